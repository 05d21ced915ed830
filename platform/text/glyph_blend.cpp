// Blending glyph coverage into BGRX pixels.
#include "platform/text/glyph_blend.h"

#include "platform/raster/raster.h"

namespace vyrel::text {

void blend_coverage(gdi::Bitmap* bitmap, const RECT& box, const uint8_t* coverage, int width, int x,
                    int y, const GlyphInk& ink) {
    if (box.right <= box.left || box.bottom <= box.top)
        return;
    const ptrdiff_t stride = ptrdiff_t(bitmap->stride / 4);
    uint32_t* pixels = reinterpret_cast<uint32_t*>(bitmap->row(box.top)) + box.left;
    const uint8_t* cov = coverage + size_t(box.top - y) * size_t(width) + size_t(box.left - x);
    raster::kernels().mask_blend_rect_bgrx(pixels, stride, cov, width, box.right - box.left,
                                           box.bottom - box.top, ink.pixel);
}

void fill_with_ink(gdi::Bitmap* bitmap, const RECT& area, const GlyphInk& ink) {
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(bitmap->row(y));
        for (int x = area.left; x < area.right; ++x)
            row[x] = ink.pixel;
    }
}

} // namespace vyrel::text
