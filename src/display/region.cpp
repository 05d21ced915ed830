// Pixel sets over pixman's banded regions.
#include "src/display/region.h"

#include <algorithm>
#include <climits>

namespace vyrel::display {

bool box_of(const _WRect& area, pixman_box32_t& box) {
    if (area.w <= 0 || area.h <= 0)
        return false;
    box.x1 = area.x;
    box.y1 = area.y;
    box.x2 = static_cast<int32_t>(std::min<int64_t>(int64_t(area.x) + area.w, INT32_MAX));
    box.y2 = static_cast<int32_t>(std::min<int64_t>(int64_t(area.y) + area.h, INT32_MAX));
    return box.x2 > box.x1 && box.y2 > box.y1;
}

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
} // namespace

Region::Region() {
    pixman_region32_init(&m_region);
}

Region::~Region() {
    pixman_region32_fini(&m_region);
}

void Region::Assign(const std::vector<_WRect>& areas) {
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(areas.size());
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

void Region::Outside(const _WRect& area, std::vector<_WRect>& pieces) const {
    pixman_box32_t b;
    if (!box_of(area, b))
        return;
    pixman_region32_t piece, rest;
    pixman_region32_init_with_extents(&piece, &b);
    pixman_region32_init(&rest);
    pixman_region32_subtract(&rest, &piece, const_cast<pixman_region32_t*>(&m_region));
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&rest, &count);
    for (int i = 0; i < count; ++i)
        pieces.push_back(rect_of(boxes[i]));
    pixman_region32_fini(&rest);
    pixman_region32_fini(&piece);
}

void Region::Rectangles(std::vector<_WRect>& out) const {
    int count = 0;
    const pixman_box32_t* boxes =
        pixman_region32_rectangles(const_cast<pixman_region32_t*>(&m_region), &count);
    for (int i = 0; i < count; ++i)
        out.push_back(rect_of(boxes[i]));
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

namespace vyrel::display {

void ComposePlan::Build(const std::vector<Node>& nodes, size_t limit) {
    m_bWhole = true;
    m_pieces.clear();
    m_first.clear();
    if (nodes.size() < 2 || nodes.size() > limit)
        return;
    // Disjoint areas hide nothing of each other: the common case costs a sort or one union.
    std::vector<_WRect> areas;
    int64_t sum = 0;
    for (const Node& n : nodes) {
        if (n.area.w > 0 && n.area.h > 0) {
            areas.push_back(n.area);
            sum += int64_t(n.area.w) * n.area.h;
        }
    }
    std::vector<_WRect> sorted = areas;
    if (plainly_disjoint(sorted))
        return;
    Region all;
    all.Assign(areas);
    if (all.Area() == sum)
        return;
    m_bWhole = false;
    std::vector<std::vector<_WRect>> pieces(nodes.size());
    Region hidden;
    for (size_t i = nodes.size(); i-- > 0;) {
        const Node& n = nodes[i];
        if (n.area.w <= 0 || n.area.h <= 0)
            continue;
        hidden.Outside(n.area, pieces[i]);
        if (!n.opaque)
            continue;
        _WRect written;
        if (::IntersectRect(&written, &n.area, &n.source))
            hidden.Unite(written);
    }
    m_first.reserve(nodes.size() + 1);
    for (const std::vector<_WRect>& p : pieces) {
        m_first.push_back(m_pieces.size());
        m_pieces.insert(m_pieces.end(), p.begin(), p.end());
    }
    m_first.push_back(m_pieces.size());
}

void ComposePlan::Pieces(size_t i, const _WRect& area, std::vector<_WRect>& out) const {
    out.clear();
    if (m_bWhole || i + 1 >= m_first.size()) {
        out.push_back(area);
        return;
    }
    out.assign(m_pieces.begin() + static_cast<std::ptrdiff_t>(m_first[i]),
               m_pieces.begin() + static_cast<std::ptrdiff_t>(m_first[i + 1]));
}

} // namespace vyrel::display
