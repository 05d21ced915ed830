// The intersection test of IntersectRect, inline for loops that make it per child and piece.
#pragma once

#include <algorithm>
#include <cstdint>

#include "vyrel/geometry.h"

namespace vyrel::geometry {

inline bool meet(_WRect* out, const _WRect* a, const _WRect* b) {
    const int64_t ar = int64_t(a->x) + a->w - 1, ab = int64_t(a->y) + a->h - 1;
    const int64_t br = int64_t(b->x) + b->w - 1, bb = int64_t(b->y) + b->h - 1;
    if (a->x > br || a->y > bb || b->x > ar || b->y > ab) {
        if (out)
            *out = _WRect{0, 0, 0, 0};
        return false;
    }
    if (out) {
        const int32_t x = std::max(a->x, b->x), y = std::max(a->y, b->y);
        const int64_t w = std::min(ar, br) - x + 1, h = std::min(ab, bb) - y + 1;
        *out = _WRect{x, y, int32_t(w), int32_t(h)};
    }
    return true;
}

} // namespace vyrel::geometry
