// Blending glyph coverage into BGRX pixels.
#include "platform/text/glyph_blend.h"

namespace vyrel::text {
namespace {

// src * a + dst * (255 - a), divided by 255 with rounding.
inline uint32_t blend_channel(uint32_t src, uint32_t dst, uint32_t a) {
    uint32_t v = src * a + dst * (255 - a) + 128;
    return (v + (v >> 8)) >> 8;
}

} // namespace

void blend_coverage(gdi::Bitmap* bitmap, const RECT& box, const uint8_t* coverage, int width, int x,
                    int y, const GlyphInk& ink) {
    for (int row = box.top; row < box.bottom; ++row) {
        const uint8_t* cov = coverage + size_t(row - y) * size_t(width);
        uint32_t* pixels = reinterpret_cast<uint32_t*>(bitmap->row(row));
        for (int px = box.left; px < box.right; ++px) {
            uint32_t a = cov[px - x];
            if (a == 0)
                continue;
            if (a == 255) {
                pixels[px] = ink.pixel;
                continue;
            }
            uint32_t d = pixels[px];
            pixels[px] = (blend_channel(ink.r, (d >> 16) & 0xFF, a) << 16) |
                         (blend_channel(ink.g, (d >> 8) & 0xFF, a) << 8) |
                         blend_channel(ink.b, d & 0xFF, a);
        }
    }
}

void fill_with_ink(gdi::Bitmap* bitmap, const RECT& area, const GlyphInk& ink) {
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(bitmap->row(y));
        for (int x = area.left; x < area.right; ++x)
            row[x] = ink.pixel;
    }
}

} // namespace vyrel::text
