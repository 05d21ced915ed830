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
