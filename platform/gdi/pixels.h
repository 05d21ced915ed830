// Small helpers shared by the GDI stand-in's drawing files: colour conversion and clipping.
// Pure functions on values; no ownership.
// Any thread.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/gdi/gdi_internal.h"

namespace vyrel::gdi {

// COLORREF 0x00BBGGRR <-> BGRX word (bytes B, G, R, X in memory: 0xXXRRGGBB).
inline uint32_t colour_to_bgrx(COLORREF c) {
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline COLORREF bgrx_to_colour(uint32_t p) {
    return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

// A colour drawn on a mono bitmap becomes its nearer of black (0) and white (1).
inline bool colour_to_bit(COLORREF c) {
    return GetRValue(c) + GetGValue(c) + GetBValue(c) > 382;
}

inline bool get_bit(const uint8_t* row, int64_t x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}
inline void put_bit(uint8_t* row, int64_t x, bool on) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
    if (on)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= static_cast<uint8_t>(~mask);
}

// Half-open device rectangle in 64 bits, so that offsets never overflow.
struct Box {
    int64_t left, top, right, bottom;
    bool empty() const { return right <= left || bottom <= top; }
    Box intersect(const Box& o) const {
        return Box{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                   std::min(bottom, o.bottom)};
    }
    Box offset(int64_t dx, int64_t dy) const {
        return Box{left + dx, top + dy, right + dx, bottom + dy};
    }
    RECT to_rect() const {
        return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                    static_cast<LONG>(bottom)};
    }
};

inline Box box_of(const RECT& r) {
    return Box{r.left, r.top, r.right, r.bottom};
}
inline Box bounds_of(const Bitmap* b) {
    return b ? Box{0, 0, b->width, b->height} : Box{0, 0, 0, 0};
}

// A logical rectangle of a DC in device space.
inline Box device_box(const DC* dc, int64_t x, int64_t y, int64_t w, int64_t h) {
    const int64_t left = x - dc->state.origin.x;
    const int64_t top = y - dc->state.origin.y;
    return Box{left, top, left + w, top + h};
}

} // namespace vyrel::gdi
