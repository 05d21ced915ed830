// Pixel sets as pixman regions.
#include "src/display/region.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace vyrel::display {

bool plainly_disjoint(std::vector<_WRect>& areas) {
    std::erase_if(areas, [](const _WRect& a) { return a.w <= 0 || a.h <= 0; });
    auto before = [](const _WRect& a, const _WRect& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    };
    // Tables are mostly filled top to bottom already.
    if (!std::is_sorted(areas.begin(), areas.end(), before))
        std::sort(areas.begin(), areas.end(), before);
    int64_t rowBottom = INT64_MIN, rowRight = INT64_MIN;
    for (size_t i = 0; i < areas.size(); ++i) {
        const _WRect& a = areas[i];
        const bool sameRow = i > 0 && a.y == areas[i - 1].y && a.h == areas[i - 1].h;
        if (!sameRow) {
            if (a.y < rowBottom)
                return false;
            rowBottom = int64_t(a.y) + a.h;
        } else if (a.x < rowRight) {
            return false;
        }
        rowRight = int64_t(a.x) + a.w;
    }
    return true;
}

namespace {

_WRect rect_of(const pixman_box32_t& b) {
    return _WRect{b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1};
}

void append(const pixman_region32_t* region, std::vector<_WRect>& out) {
    int count = 0;
    const pixman_box32_t* boxes =
        pixman_region32_rectangles(const_cast<pixman_region32_t*>(region), &count);
    for (int i = 0; i < count; ++i)
        out.push_back(rect_of(boxes[i]));
}

} // namespace

Region::Region() {
    pixman_region32_init(&m_region);
}

Region::~Region() {
    pixman_region32_fini(&m_region);
}

void Region::Assign(const std::vector<_WRect>& areas) {
    // Kept per thread: flushes assign a region each, and the boxes are dropped at once.
    thread_local std::vector<pixman_box32_t> boxes;
    boxes.clear();
    for (const _WRect& a : areas) {
        pixman_box32_t b;
        if (box_of(a, b))
            boxes.push_back(b);
    }
    pixman_region32_fini(&m_region);
    if (!pixman_region32_init_rects(&m_region, boxes.data(), static_cast<int>(boxes.size()))) {
        // Out of memory: one rectangle at a time still gives the union.
        pixman_region32_init(&m_region);
        for (const pixman_box32_t& b : boxes)
            pixman_region32_union_rect(&m_region, &m_region, b.x1, b.y1, unsigned(b.x2 - b.x1),
                                       unsigned(b.y2 - b.y1));
    }
}

void Region::Unite(const _WRect& area) {
    pixman_box32_t b;
    if (box_of(area, b))
        pixman_region32_union_rect(&m_region, &m_region, b.x1, b.y1, unsigned(b.x2 - b.x1),
                                   unsigned(b.y2 - b.y1));
}

void Region::Intersect(const _WRect& area) {
    pixman_box32_t b;
    if (!box_of(area, b)) {
        pixman_region32_clear(&m_region);
        return;
    }
    pixman_region32_intersect_rect(&m_region, &m_region, b.x1, b.y1, unsigned(b.x2 - b.x1),
                                   unsigned(b.y2 - b.y1));
}

void Region::Subtract(const _WRect& area) {
    pixman_box32_t b;
    if (!box_of(area, b) || Empty())
        return;
    pixman_region32_t cut;
    pixman_region32_init_with_extents(&cut, &b);
    pixman_region32_subtract(&m_region, &m_region, &cut);
    pixman_region32_fini(&cut);
}

void Region::Outside(const _WRect& area, std::vector<_WRect>& pieces) const {
    pixman_box32_t b;
    if (!box_of(area, b))
        return;
    pixman_region32_t piece, rest;
    pixman_region32_init_with_extents(&piece, &b);
    pixman_region32_init(&rest);
    pixman_region32_subtract(&rest, &piece, const_cast<pixman_region32_t*>(&m_region));
    append(&rest, pieces);
    pixman_region32_fini(&rest);
    pixman_region32_fini(&piece);
}

void Region::Rectangles(std::vector<_WRect>& out) const {
    append(&m_region, out);
}

int64_t Region::Area() const {
    int count = 0;
    const pixman_box32_t* boxes =
        pixman_region32_rectangles(const_cast<pixman_region32_t*>(&m_region), &count);
    int64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += int64_t(boxes[i].x2 - boxes[i].x1) * (boxes[i].y2 - boxes[i].y1);
    return total;
}

bool Region::Empty() const {
    return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&m_region));
}

} // namespace vyrel::display
