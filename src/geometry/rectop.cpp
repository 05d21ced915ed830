// Rectangle algebra. Edges are inclusive or exclusive per operation; each choice is deliberate.
#include "vyrel/geometry.h"

#include <algorithm>
#include <cstdlib>

#include "src/geometry/coords.h"
#include "src/geometry/rect_meet.h"

using vyrel::coords::end;
using vyrel::coords::wrap;

// Works on rectangles stored as a corner plus width and height: intersection, bounding box,
// relative position, containment, scaling and the part of one rectangle left uncovered by another.
// Far edges are formed with end() and compared as 64-bit values, then narrowed when a rectangle is
// written. The position predicates come in two groups, one comparing edges and one comparing
// centres. CalDirty builds on IsRectSame and IntersectRect and is the one operation that hands
// memory to its caller.
bool IntersectRect(_WRect* out, const _WRect* a, const _WRect* b) {
    return vyrel::geometry::meet(out, a, b);
}

// An empty input is not skipped: {0,0,0,0} with {10,10,5,5} gives {0,0,15,15}. The output may
// alias an input, as it is written last.
void UnionRect(_WRect* out, const _WRect* a, const _WRect* b) {
    const int32_t x = std::min(a->x, b->x), y = std::min(a->y, b->y);
    const int64_t r = std::max(end(a->x, a->w), end(b->x, b->w));
    const int64_t btm = std::max(end(a->y, a->h), end(b->y, b->h));
    *out = _WRect{x, y, wrap(r - x), wrap(btm - y)};
}

namespace {
struct Centre {
    int64_t x, y;
};
// Integer division truncates toward zero, as the predicates expect.
Centre centre(const _WRect* r) {
    return {end(r->x, r->w / 2), end(r->y, r->h / 2)};
}
} // namespace

// Strict, so rectangles that merely touch do not qualify: an end of 10 against a top of 10 gives
// false.
bool CRectOp::BottomOverTop(_WRect* a, _WRect* b) {
    return end(a->y, a->h) < b->y;
}
bool CRectOp::TopLowBottom(_WRect* a, _WRect* b) {
    return end(b->y, b->h) < a->y;
}
bool CRectOp::RightBeforeLeft(_WRect* a, _WRect* b) {
    return end(a->x, a->w) < b->x;
}
bool CRectOp::LeftAfterRight(_WRect* a, _WRect* b) {
    return end(b->x, b->w) < a->x;
}

// The diagonal tests are strict on both axes, while Top, Bottom, Left and Right need exact
// equality on one. Coincident centres therefore satisfy none of the eight.
bool CRectOp::TopLeft(_WRect* a, _WRect* b) {
    Centre ca = centre(a), cb = centre(b);
    return ca.x < cb.x && ca.y < cb.y;
}
bool CRectOp::TopRight(_WRect* a, _WRect* b) {
    Centre ca = centre(a), cb = centre(b);
    return cb.x < ca.x && ca.y < cb.y;
}
bool CRectOp::BottomLeft(_WRect* a, _WRect* b) {
    Centre ca = centre(a), cb = centre(b);
    return ca.x < cb.x && cb.y < ca.y;
}
bool CRectOp::BottomRight(_WRect* a, _WRect* b) {
    Centre ca = centre(a), cb = centre(b);
    return cb.x < ca.x && cb.y < ca.y;
}
bool CRectOp::Top(_WRect* a, _WRect* b) {
    Centre ca = centre(a), cb = centre(b);
    return ca.x == cb.x && ca.y < cb.y;
}
bool CRectOp::Bottom(_WRect* a, _WRect* b) {
    Centre ca = centre(a), cb = centre(b);
    return ca.x == cb.x && cb.y < ca.y;
}
bool CRectOp::Left(_WRect* a, _WRect* b) {
    Centre ca = centre(a), cb = centre(b);
    return ca.x < cb.x && ca.y == cb.y;
}
bool CRectOp::Right(_WRect* a, _WRect* b) {
    Centre ca = centre(a), cb = centre(b);
    return cb.x < ca.x && ca.y == cb.y;
}

// Both far edges count as inside, so a width of 10 at x = 0 accepts 0 through 10.
bool CRectOp::IsPtIn(int px, int py, _WRect* r) {
    return r->x <= px && px <= end(r->x, r->w) && r->y <= py && py <= end(r->y, r->h);
}
bool CRectOp::IsPtIn(_WPoint* p, _WRect* r) {
    return IsPtIn(p->x, p->y, r);
}

bool CRectOp::IsRectSame(_WRect* a, _WRect* b) {
    return a->x == b->x && a->y == b->y && a->w == b->w && a->h == b->h;
}

// Returns one of the arguments, not a copy. Shared edges count as contained, and identical
// rectangles yield a.
_WRect* CRectOp::IsRectContain(_WRect* a, _WRect* b) {
    auto inside = [](const _WRect* outer, const _WRect* inner) {
        return inner->x >= outer->x && inner->y >= outer->y &&
               end(inner->x, inner->w) <= end(outer->x, outer->w) &&
               end(inner->y, inner->h) <= end(outer->y, outer->h);
    };
    if (inside(a, b))
        return a;
    if (inside(b, a))
        return b;
    return nullptr;
}

// Scales about the centre: {10,10,20,20} by 2 becomes {0,0,40,40}. src and dst may be the same
// object.
void CRectOp::ZoomRect(_WRect* src, _WRect* dst, float scale) {
    float fw = float(src->w), fh = float(src->h);
    const float cx = float(src->x) + fw / 2, cy = float(src->y) + fh / 2;
    fw = fw * scale;
    fh = fh * scale;
    using vyrel::coords::wrap_truncated;
    const _WRect r{wrap_truncated(cx - fw / 2), wrap_truncated(cy - fh / 2), wrap_truncated(fw),
                   wrap_truncated(fh)};
    *dst = r;
}

// Returns how many pieces of a lie outside b. A nonzero count leaves a malloc block in out that
// the caller must free; zero leaves out null, also when allocation fails.
int CRectOp::CalDirty(_WRect* a, _WRect* b, _WRect*& out) {
    out = nullptr;
    if (IsRectSame(a, b))
        return 0;
    _WRect in;
    if (!::IntersectRect(&in, a, b)) {
        out = static_cast<_WRect*>(std::malloc(sizeof(_WRect)));
        if (!out)
            return 0;
        out[0] = *a;
        return 1;
    }
    // An overlap as large as a means b covers it completely.
    if (in.w == a->w && in.h == a->h)
        return 0;
    out = static_cast<_WRect*>(std::malloc(8 * sizeof(_WRect)));
    if (!out)
        return 0;
    struct Cell {
        int64_t x, y, w, h;
    };
    const int64_t x0 = a->x, x1 = in.x, x2 = end(in.x, in.w);
    const int64_t w0 = x1 - x0, w1 = in.w, w2 = end(a->x, a->w) - x2;
    const int64_t y0 = a->y, y1 = in.y, y2 = end(in.y, in.h);
    const int64_t h0 = y1 - y0, h1 = in.h, h2 = end(a->y, a->h) - y2;
    // The overlap splits a into a 3x3 grid whose middle is omitted. For a {0,0,10,10} and b
    // {5,0,10,10}, w0 is 5 but w2, h0 and h2 are 0, leaving only {0,0,5,10}.
    const Cell cells[8] = {{x0, y0, w0, h0}, {x0, y1, w0, h1}, {x0, y2, w0, h2}, {x1, y0, w1, h0},
                           {x2, y0, w2, h0}, {x2, y1, w2, h1}, {x2, y2, w2, h2}, {x1, y2, w1, h2}};
    int count = 0;
    // A cell starting past the last column or row covers nothing that exists.
    for (const Cell& c : cells)
        if (c.w > 0 && c.h > 0 && c.x <= INT32_MAX && c.y <= INT32_MAX)
            out[count++] = _WRect{wrap(c.x), wrap(c.y), wrap(c.w), wrap(c.h)};
    if (count == 0) {
        std::free(out);
        out = nullptr;
    }
    return count;
}
