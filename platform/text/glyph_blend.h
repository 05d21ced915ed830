// Glyph coverage put into 32-bit BGRX pixels in one colour: where coverage is full the pixel
// takes the colour, where partial it is mixed in that proportion. No locks of its own; the
// caller holds what guards the bitmap.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi_internal.h"

namespace vyrel::text {

// The colour a run of glyphs is drawn in, split once for the blends.
struct GlyphInk {
    explicit GlyphInk(COLORREF colour)
        : r(GetRValue(colour)), g(GetGValue(colour)), b(GetBValue(colour)),
          pixel((r << 16) | (g << 8) | b) {}
    uint32_t r, g, b;
    uint32_t pixel; // BGRX
};

// Blends a glyph's coverage (rows of width bytes, its top-left pixel at (x, y)) into the
// bitmap's pixels inside box; box lies within both the glyph and the bitmap. The SIMD kernels
// read coverage in groups of 8 bytes: 7 bytes past the last row must be readable.
void blend_coverage(gdi::Bitmap* bitmap, const RECT& box, const uint8_t* coverage, int width, int x,
                    int y, const GlyphInk& ink);

// Fills area (within the bitmap) with the ink's colour: underlines and strikeouts.
void fill_with_ink(gdi::Bitmap* bitmap, const RECT& area, const GlyphInk& ink);

} // namespace vyrel::text
