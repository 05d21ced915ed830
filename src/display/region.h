// Sets of screen pixels as disjoint rectangles, for the flush: the areas a flush records are
// reduced to these so that no pixel is composed or copied twice. Values own their storage;
// one thread uses a region at a time.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <pixman.h>

#include "vyrel/geometry.h"

namespace vyrel::display {

class Region {
  public:
    Region();
    ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    // Replaces the region by the union of the areas (empty ones add nothing).
    void Assign(const std::vector<_WRect>& areas);
    void Unite(const _WRect& area);
    void Intersect(const _WRect& area);
    void Subtract(const _WRect& area);
    // Appends the disjoint pieces of area that lie outside this region.
    void Outside(const _WRect& area, std::vector<_WRect>& pieces) const;
    // The region's rectangles, disjoint, top to bottom and left to right within a band.
    void Rectangles(std::vector<_WRect>& out) const;
    int64_t Area() const;
    bool Empty() const;

  private:
    pixman_region32_t m_region;
};

// A small set of pixels as a plain list of disjoint rectangles, in no order: cheap where a set
// holds a few areas and loses whole ones at a time (a paint's pixels not yet drawn, which a
// fill over the area empties). A subtraction splits each rectangle it cuts into at most four.
class RectList {
  public:
    void Assign(const _WRect& area);
    // Replaces the list by its intersection with the disjoint pieces.
    void KeepOnly(const std::vector<_WRect>& pieces);
    void Clear() { m_rects.clear(); }
    bool Empty() const { return m_rects.empty(); }
    // Returns whether anything was taken out.
    bool Subtract(const _WRect& area);
    // Appends the list's pixels inside area, as disjoint rectangles.
    void Within(const _WRect& area, std::vector<_WRect>& out);
    // Appends the pixels of area outside the list, as disjoint rectangles.
    void Outside(const _WRect& area, std::vector<_WRect>& out) const;
    const std::vector<_WRect>& Rectangles() const { return m_rects; }

  private:
    // The rectangle holding all of area, looked for from the one found last (draws come piece
    // by piece); m_rects.size() when none does.
    size_t Holding(const _WRect& area);
    std::vector<_WRect> m_rects;
    size_t m_nHint = 0;
};

// True when the areas are seen at once to be disjoint: after sorting, they form rows of equal
// top and height that do not overlap each other, and no two areas in a row overlap. False says
// only that the region code must decide. Sorts the areas; empty ones are ignored.
bool plainly_disjoint(std::vector<_WRect>& areas);

// The box of an area, clamped so that its far edges stay representable; false when empty.
inline bool box_of(const _WRect& area, pixman_box32_t& box) {
    if (area.w <= 0 || area.h <= 0)
        return false;
    box.x1 = area.x;
    box.y1 = area.y;
    box.x2 = static_cast<int32_t>(std::min<int64_t>(int64_t(area.x) + area.w, INT32_MAX));
    box.y2 = static_cast<int32_t>(std::min<int64_t>(int64_t(area.y) + area.h, INT32_MAX));
    return box.x2 > box.x1 && box.y2 > box.y1;
}

} // namespace vyrel::display
