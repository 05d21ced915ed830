// Pixel sets as pixman regions.
#include "src/display/region.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace vyrel::display {

// Turns lists of screen rectangles into disjoint ones by three routes: a sort-and-scan test that
// may prove a list disjoint as it stands, a plain vector of rectangles that subtraction splits,
// and a pixman region. The vector and the region take their input through box_of, which drops
// empty areas and clamps far edges to INT32_MAX; far edges are otherwise summed in 64 bits.
// RectList stays disjoint because it starts from one rectangle and is afterwards only split or
// intersected. Queries that fill a caller's vector append to it and leave earlier entries in
// place.
bool plainly_disjoint(std::vector<_WRect>& areas) {
    std::erase_if(areas, [](const _WRect& a) { return a.w <= 0 || a.h <= 0; });
    auto before = [](const _WRect& a, const _WRect& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    };
    // Tables are mostly filled top to bottom already.
    if (!std::is_sorted(areas.begin(), areas.end(), before))
        std::sort(areas.begin(), areas.end(), before);
    // The lowest 64-bit value lets the first area pass the row test whatever its top, even a
    // negative one.
    int64_t rowBottom = INT64_MIN, rowRight = INT64_MIN;
    bool rows = true;
    for (size_t i = 0; i < areas.size() && rows; ++i) {
        const _WRect& a = areas[i];
        // Equal top with another height starts a new row, which then fails because its top lies
        // above rowBottom; such a list goes on to the pair test. {0,0,10,10} and {10,0,5,10} share
        // a row, since 10 >= rowRight 10.
        const bool sameRow = i > 0 && a.y == areas[i - 1].y && a.h == areas[i - 1].h;
        if (!sameRow) {
            rows = a.y >= rowBottom;
            rowBottom = int64_t(a.y) + a.h;
        } else {
            rows = a.x >= rowRight;
        }
        rowRight = int64_t(a.x) + a.w;
    }
    if (rows)
        return true;
    // Scattered areas (a frame's separate repaints) are no rows: each is tried against those
    // that start above its bottom, within a bounded number of tries.
    int tries = 4096;
    for (size_t i = 0; i < areas.size(); ++i) {
        const _WRect& a = areas[i];
        const int64_t bottom = int64_t(a.y) + a.h;
        // Sorting by top lets the scan stop at the first area starting at or below this bottom.
        // Those before it already overlap a vertically, so only the columns are compared.
        for (size_t j = i + 1; j < areas.size() && areas[j].y < bottom; ++j) {
            if (--tries < 0)
                return false;
            const _WRect& b = areas[j];
            if (b.x < int64_t(a.x) + a.w && a.x < int64_t(b.x) + b.w)
                return false;
        }
    }
    return true;
}

namespace {

// The parts of a outside b (b meeting a), as at most four disjoint rectangles: the rows above and
// below b at a's full width, then the columns beside b in the rows they share.
template <typename Out> void cut_out(const _WRect& a, const _WRect& b, Out out) {
    const int64_t ar = int64_t(a.x) + a.w, ab = int64_t(a.y) + a.h;
    const int64_t br = int64_t(b.x) + b.w, bb = int64_t(b.y) + b.h;
    // top and bottom bound the rows a and b share. With a {0,0,10,10} and b {3,3,4,4} the parts
    // are {0,0,10,3}, {0,7,10,3}, {0,3,3,4} and {7,3,3,4}: 84 pixels, which is 100 less 16. If b
    // did not meet a, these parts could reach outside a.
    const int64_t top = std::max<int64_t>(a.y, b.y), bottom = std::min(ab, bb);
    if (b.y > a.y)
        out(_WRect{a.x, a.y, a.w, int32_t(b.y - int64_t(a.y))});
    if (bb < ab)
        out(_WRect{a.x, int32_t(bb), a.w, int32_t(ab - bb)});
    if (b.x > a.x)
        out(_WRect{a.x, int32_t(top), int32_t(b.x - int64_t(a.x)), int32_t(bottom - top)});
    if (br < ar)
        out(_WRect{int32_t(br), int32_t(top), int32_t(ar - br), int32_t(bottom - top)});
}

bool meet(const _WRect& a, const _WRect& b, _WRect* both) {
    const int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int64_t right = std::min(int64_t(a.x) + a.w, int64_t(b.x) + b.w);
    const int64_t bottom = std::min(int64_t(a.y) + a.h, int64_t(b.y) + b.h);
    // Rectangles that merely touch share no pixel and do not meet; both is then left unwritten.
    if (right <= left || bottom <= top)
        return false;
    if (both)
        *both = {int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
    return true;
}

// An empty area becomes all zeros, so callers need to test only the width. An area at x 2147483000
// with width 1000 keeps 647 columns, ending at INT32_MAX.
_WRect clamped(const _WRect& area) {
    pixman_box32_t b;
    if (!box_of(area, b))
        return {0, 0, 0, 0};
    return {b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1};
}

} // namespace

void RectList::Assign(const _WRect& area) {
    m_rects.clear();
    const _WRect a = clamped(area);
    if (a.w > 0)
        m_rects.push_back(a);
}

// Each rectangle is paired with each piece, so overlapping pieces would put shared pixels in the
// list twice. The result is built aside because m_rects is still being read.
void RectList::KeepOnly(const std::vector<_WRect>& pieces) {
    std::vector<_WRect> kept;
    for (const _WRect& r : m_rects)
        for (const _WRect& piece : pieces) {
            _WRect both;
            if (meet(r, clamped(piece), &both))
                kept.push_back(both);
        }
    m_rects.swap(kept);
}

size_t RectList::Holding(const _WRect& a) {
    const size_t n = m_rects.size();
    for (size_t k = 0; k < n; ++k) {
        // The modulo keeps a remembered index valid after the list has shrunk; with an empty list
        // the loop body never runs, so nothing is divided by zero.
        const size_t i = (m_nHint + k) % n;
        const _WRect& r = m_rects[i];
        // One rectangle must contain all of a. An area covered only by two neighbours together is
        // not found here, and callers fall back to going through the list.
        if (a.x >= r.x && a.y >= r.y && int64_t(a.x) + a.w <= int64_t(r.x) + r.w &&
            int64_t(a.y) + a.h <= int64_t(r.y) + r.h) {
            m_nHint = i;
            return i;
        }
    }
    return n;
}

bool RectList::Subtract(const _WRect& area) {
    const _WRect cut = clamped(area);
    if (cut.w <= 0)
        return false;
    // Inside one rectangle, the cut meets no other: that one alone is split.
    if (const size_t i = Holding(cut); i < m_rects.size()) {
        // A copy, because its slot is overwritten next and the pieces pushed back may move the
        // vector's storage.
        const _WRect r = m_rects[i];
        m_rects[i] = m_rects.back();
        m_rects.pop_back();
        cut_out(r, cut, [this](const _WRect& piece) { m_rects.push_back(piece); });
        return true;
    }
    bool taken = false;
    // Pieces split off are appended past the end and are outside the cut: not looked at again.
    for (size_t i = 0, n = m_rects.size(); i < n;) {
        // Copied for the same reason: cut_out appends to m_rects while it still reads r.
        const _WRect r = m_rects[i];
        if (!meet(r, cut, nullptr)) {
            ++i;
            continue;
        }
        taken = true;
        cut_out(r, cut, [this](const _WRect& piece) { m_rects.push_back(piece); });
        // The last of the first n takes the freed place; what was split off stays after them.
        m_rects[i] = m_rects[n - 1];
        // With n = 3, cutting A out of [A,B,C] into P and Q gives [A,B,C,P,Q], then [C,B,C,P,Q],
        // then [C,B,P,Q] with n = 2. The index stays put so that C, now in A's place, is tested
        // too.
        m_rects.erase(m_rects.begin() + ptrdiff_t(n - 1));
        --n;
    }
    return taken;
}

void RectList::Within(const _WRect& area, std::vector<_WRect>& out) {
    const _WRect a = clamped(area);
    if (a.w <= 0)
        return;
    // The rectangles are disjoint, so when one holds the whole area no other can add to it.
    if (Holding(a) < m_rects.size()) {
        out.push_back(a);
        return;
    }
    for (const _WRect& r : m_rects) {
        _WRect both;
        if (meet(r, a, &both))
            out.push_back(both);
    }
}

// Works on a temporary list that starts as the area and loses each of this list's rectangles in
// turn, stopping once nothing is left. Area {0,0,10,10} against a list of {0,0,4,10} appends
// {4,0,6,10}.
void RectList::Outside(const _WRect& area, std::vector<_WRect>& out) const {
    RectList rest;
    rest.Assign(area);
    for (const _WRect& r : m_rects)
        if (rest.Subtract(r) && rest.Empty())
            break;
    out.insert(out.end(), rest.m_rects.begin(), rest.m_rects.end());
}

namespace {

_WRect rect_of(const pixman_box32_t& b) {
    return _WRect{b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1};
}

void append(const pixman_region32_t* region, std::vector<_WRect>& out) {
    int count = 0;
    // The boxes belong to the region, so it must stay alive and unchanged until they are copied.
    // The cast only satisfies pixman's non-const parameter.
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
    // The old storage is released first, since initialising overwrites the structure without
    // freeing what it held.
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
    // box_of returns true only when both far edges exceed the near ones, so the unsigned extents
    // are positive.
    if (box_of(area, b))
        pixman_region32_union_rect(&m_region, &m_region, b.x1, b.y1, unsigned(b.x2 - b.x1),
                                   unsigned(b.y2 - b.y1));
}

void Region::Intersect(const _WRect& area) {
    pixman_box32_t b;
    // No pixel lies in an empty area, so the region is emptied here, whereas Unite and Subtract
    // leave it as it was.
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
    // The cut is wrapped in a one-box region because pixman subtracts region from region.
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
    // The operands are reversed from Subtract: the area loses this region's pixels, and m_region
    // itself is not changed.
    pixman_region32_subtract(&rest, &piece, const_cast<pixman_region32_t*>(&m_region));
    append(&rest, pieces);
    pixman_region32_fini(&rest);
    pixman_region32_fini(&piece);
}

void Region::Rectangles(std::vector<_WRect>& out) const {
    append(&m_region, out);
}

// The boxes are disjoint, so their sum counts each pixel once. Widening the first factor makes the
// product 64-bit: 70000 by 70000 is 4900000000, past the 32-bit range.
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
