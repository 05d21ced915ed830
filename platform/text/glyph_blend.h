// Glyph ink in 32-bit BGRX pixels: the colour a run is drawn in, and its rules (underline,
// strikeout). Coverage itself goes through the raster kernels' mask blend. No locks of its own;
// the caller holds what guards the bitmap.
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

// Fills area (within the bitmap) with the ink's colour: underlines and strikeouts.
void fill_with_ink(gdi::Bitmap* bitmap, const RECT& area, const GlyphInk& ink);

} // namespace vyrel::text
