// Pixel sets over pixman's banded regions.
#include "src/display/region.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <type_traits>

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

struct Span {
    int32_t x1, x2;
};

// Builds banded output one band at a time, merging a band into the one above when it touches
// it and has the same spans. Out holds boxes (pixman_box32_t) or areas (_WRect). False once
// more than `capacity` items would be needed.
template <typename Out> class BandWriter {
  public:
    BandWriter(Out& out, size_t capacity) : m_out(out), m_capacity(capacity), m_start(out.size()) {}
    bool Add(int32_t y1, int32_t y2, const Span* spans, size_t count) {
        if (count == 0 || y1 >= y2)
            return true;
        const size_t size = m_out.size();
        if (size > m_start && m_lastY2 == y1 && size - m_last == count) {
            bool same = true;
            for (size_t i = 0; i < count && same; ++i)
                same = left(m_out[m_last + i]) == spans[i].x1 &&
                       right(m_out[m_last + i]) == spans[i].x2;
            if (same) {
                for (size_t i = m_last; i < size; ++i)
                    extend(m_out[i], y2);
                m_lastY2 = y2;
                return true;
            }
        }
        if (size - m_start + count > m_capacity)
            return false;
        m_last = size;
        for (size_t i = 0; i < count; ++i)
            m_out.push_back(make(spans[i], y1, y2));
        m_lastY2 = y2;
        return true;
    }

  private:
    static int32_t left(const pixman_box32_t& b) { return b.x1; }
    static int32_t right(const pixman_box32_t& b) { return b.x2; }
    static void extend(pixman_box32_t& b, int32_t y2) { b.y2 = y2; }
    static int32_t left(const _WRect& r) { return r.x; }
    static int32_t right(const _WRect& r) { return r.x + r.w; }
    static void extend(_WRect& r, int32_t y2) { r.h = y2 - r.y; }
    static typename Out::value_type make(const Span& s, int32_t y1, int32_t y2) {
        if constexpr (std::is_same_v<typename Out::value_type, _WRect>)
            return _WRect{s.x1, y1, s.x2 - s.x1, y2 - y1};
        else
            return pixman_box32_t{s.x1, y1, s.x2, y2};
    }

    Out& m_out;
    size_t m_capacity, m_start, m_last = 0;
    int32_t m_lastY2 = 0;
};

// A fixed array with the few vector operations the writer needs.
template <size_t N> struct BoxArray {
    using value_type = pixman_box32_t;
    pixman_box32_t* items;
    size_t count = 0;
    size_t size() const { return count; }
    pixman_box32_t& operator[](size_t i) { return items[i]; }
    void push_back(const pixman_box32_t& b) { items[count++] = b; }
};

// Walks a banded region's bands in order: band(y1, y2, first box, box count).
template <typename Band> void for_each_band(const pixman_box32_t* boxes, int count, Band band) {
    for (int i = 0; i < count;) {
        int j = i + 1;
        while (j < count && boxes[j].y1 == boxes[i].y1)
            ++j;
        band(boxes[i].y1, boxes[i].y2, boxes + i, j - i);
        i = j;
    }
}

// The union of up to `kLimit` non-empty boxes in banded form, into out (room for `capacity`);
// false when it needs more.
constexpr int kLimit = 32;
bool banded_union(const pixman_box32_t* boxes, int count, pixman_box32_t* out, int capacity,
                  int& written) {
    int32_t ys[2 * kLimit];
    int edges = 0;
    for (int i = 0; i < count; ++i) {
        ys[edges++] = boxes[i].y1;
        ys[edges++] = boxes[i].y2;
    }
    std::sort(ys, ys + edges);
    edges = static_cast<int>(std::unique(ys, ys + edges) - ys);
    BoxArray<0> array{out};
    BandWriter<BoxArray<0>> writer(array, static_cast<size_t>(capacity));
    Span spans[kLimit];
    for (int k = 0; k + 1 < edges; ++k) {
        const int32_t y1 = ys[k], y2 = ys[k + 1];
        size_t n = 0;
        for (int i = 0; i < count; ++i)
            if (boxes[i].y1 <= y1 && boxes[i].y2 >= y2)
                spans[n++] = {boxes[i].x1, boxes[i].x2};
        std::sort(spans, spans + n, [](const Span& a, const Span& b) { return a.x1 < b.x1; });
        // Overlapping and touching spans merge.
        size_t merged = 0;
        for (size_t i = 0; i < n; ++i) {
            if (merged > 0 && spans[i].x1 <= spans[merged - 1].x2)
                spans[merged - 1].x2 = std::max(spans[merged - 1].x2, spans[i].x2);
            else
                spans[merged++] = spans[i];
        }
        if (!writer.Add(y1, y2, spans, merged))
            return false;
    }
    written = static_cast<int>(array.count);
    return true;
}

// A banded region with one more box, in banded form; false when `capacity` is too small.
bool banded_union_box(const pixman_box32_t* boxes, int count, const pixman_box32_t& b,
                      pixman_box32_t* out, int capacity, int& written) {
    BoxArray<0> array{out};
    BandWriter<BoxArray<0>> writer(array, static_cast<size_t>(capacity));
    const Span alone{b.x1, b.x2};
    Span spans[kLimit + 1];
    int32_t covered = b.y1; // the box's rows from here down are still to be written
    bool ok = true;
    for_each_band(boxes, count, [&](int32_t y1, int32_t y2, const pixman_box32_t* band, int n) {
        if (!ok)
            return;
        // The box alone over the gap above this band.
        if (covered < b.y2 && covered < y1) {
            ok = writer.Add(covered, std::min(y1, b.y2), &alone, 1);
            covered = std::min(y1, b.y2);
        }
        size_t m = 0;
        for (int i = 0; i < n; ++i)
            spans[m++] = {band[i].x1, band[i].x2};
        if (b.y2 <= y1 || b.y1 >= y2) {
            ok = ok && writer.Add(y1, y2, spans, m);
            return;
        }
        ok = ok && writer.Add(y1, b.y1, spans, m);
        // Where the box crosses the band its span joins the band's, merging what it meets.
        Span joined[kLimit + 1];
        size_t k = 0, i = 0;
        while (i < m && spans[i].x2 < b.x1)
            joined[k++] = spans[i++];
        Span merged = alone;
        while (i < m && spans[i].x1 <= b.x2) {
            merged.x1 = std::min(merged.x1, spans[i].x1);
            merged.x2 = std::max(merged.x2, spans[i].x2);
            ++i;
        }
        joined[k++] = merged;
        while (i < m)
            joined[k++] = spans[i++];
        ok = ok && writer.Add(std::max(y1, b.y1), std::min(y2, b.y2), joined, k);
        ok = ok && writer.Add(b.y2, y2, spans, m);
        covered = std::max(covered, std::min(y2, b.y2));
    });
    if (ok && covered < b.y2)
        ok = writer.Add(covered, b.y2, &alone, 1);
    written = static_cast<int>(array.count);
    return ok;
}

} // namespace

Region::Region() {
    pixman_region32_init(&m_region);
}

Region::~Region() {
    pixman_region32_fini(&m_region);
}

void Region::Spill() {
    if (!m_bSmall)
        return;
    pixman_region32_fini(&m_region);
    if (!pixman_region32_init_rects(&m_region, m_boxes, m_nBoxes)) {
        pixman_region32_init(&m_region);
        for (int i = 0; i < m_nBoxes; ++i)
            pixman_region32_union_rect(&m_region, &m_region, m_boxes[i].x1, m_boxes[i].y1,
                                       unsigned(m_boxes[i].x2 - m_boxes[i].x1),
                                       unsigned(m_boxes[i].y2 - m_boxes[i].y1));
    }
    m_bSmall = false;
    m_nBoxes = 0;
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
    pixman_region32_init(&m_region);
    m_bSmall = true;
    m_nBoxes = 0;
    if (boxes.size() <= size_t(kBoxes) &&
        banded_union(boxes.data(), int(boxes.size()), m_boxes, kBoxes, m_nBoxes))
        return;
    m_bSmall = false;
    m_nBoxes = 0;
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
    if (!box_of(area, b))
        return;
    if (m_bSmall) {
        pixman_box32_t boxes[kBoxes];
        int written = 0;
        if (banded_union_box(m_boxes, m_nBoxes, b, boxes, kBoxes, written)) {
            std::copy(boxes, boxes + written, m_boxes);
            m_nBoxes = written;
            return;
        }
    }
    Spill();
    pixman_region32_union_rect(&m_region, &m_region, b.x1, b.y1, unsigned(b.x2 - b.x1),
                               unsigned(b.y2 - b.y1));
}

void Region::Intersect(const _WRect& area) {
    pixman_box32_t b;
    if (!box_of(area, b)) {
        pixman_region32_clear(&m_region);
        m_bSmall = true;
        m_nBoxes = 0;
        return;
    }
    if (m_bSmall) {
        // Cut to the box, the bands merged again where the cut made neighbours equal.
        pixman_box32_t boxes[kBoxes];
        int count = 0;
        for (int i = 0; i < m_nBoxes; ++i) {
            const pixman_box32_t c{std::max(m_boxes[i].x1, b.x1), std::max(m_boxes[i].y1, b.y1),
                                   std::min(m_boxes[i].x2, b.x2), std::min(m_boxes[i].y2, b.y2)};
            if (c.x1 < c.x2 && c.y1 < c.y2)
                boxes[count++] = c;
        }
        int written = 0;
        banded_union(boxes, count, m_boxes, kBoxes, written); // never more than it had
        m_nBoxes = written;
        return;
    }
    pixman_region32_intersect_rect(&m_region, &m_region, b.x1, b.y1, unsigned(b.x2 - b.x1),
                                   unsigned(b.y2 - b.y1));
}

void Region::Subtract(const _WRect& area) {
    pixman_box32_t b;
    if (!box_of(area, b) || Empty())
        return;
    Spill();
    pixman_region32_t cut;
    pixman_region32_init_with_extents(&cut, &b);
    pixman_region32_subtract(&m_region, &m_region, &cut);
    pixman_region32_fini(&cut);
}

void Region::Outside(const _WRect& area, std::vector<_WRect>& pieces) const {
    pixman_box32_t b;
    if (!box_of(area, b))
        return;
    if (m_bSmall) {
        BandWriter<std::vector<_WRect>> writer(pieces, SIZE_MAX);
        const Span alone{b.x1, b.x2};
        int32_t covered = b.y1;
        Span spans[kBoxes + 1];
        for_each_band(m_boxes, m_nBoxes,
                      [&](int32_t y1, int32_t y2, const pixman_box32_t* band, int n) {
                          if (y2 <= b.y1 || y1 >= b.y2)
                              return;
                          // All of the area's width over the gap above this band.
                          if (covered < y1)
                              writer.Add(covered, y1, &alone, 1);
                          // What the band's spans leave of the area's width.
                          size_t m = 0;
                          int32_t x = b.x1;
                          for (int i = 0; i < n && x < b.x2; ++i) {
                              if (band[i].x2 <= x || band[i].x1 >= b.x2)
                                  continue;
                              if (band[i].x1 > x)
                                  spans[m++] = {x, band[i].x1};
                              x = band[i].x2;
                          }
                          if (x < b.x2)
                              spans[m++] = {x, b.x2};
                          writer.Add(std::max(y1, b.y1), std::min(y2, b.y2), spans, m);
                          covered = std::min(y2, b.y2);
                      });
        if (covered < b.y2)
            writer.Add(covered, b.y2, &alone, 1);
        return;
    }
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
    if (m_bSmall) {
        for (int i = 0; i < m_nBoxes; ++i)
            out.push_back(rect_of(m_boxes[i]));
        return;
    }
    int count = 0;
    const pixman_box32_t* boxes =
        pixman_region32_rectangles(const_cast<pixman_region32_t*>(&m_region), &count);
    for (int i = 0; i < count; ++i)
        out.push_back(rect_of(boxes[i]));
}

int64_t Region::Area() const {
    int count = m_nBoxes;
    const pixman_box32_t* boxes =
        m_bSmall ? m_boxes
                 : pixman_region32_rectangles(const_cast<pixman_region32_t*>(&m_region), &count);
    int64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += int64_t(boxes[i].x2 - boxes[i].x1) * (boxes[i].y2 - boxes[i].y1);
    return total;
}

bool Region::Empty() const {
    if (m_bSmall)
        return m_nBoxes == 0;
    return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&m_region));
}

} // namespace vyrel::display
