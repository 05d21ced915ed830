// Rules of glyph ink in BGRX pixels.
#include "platform/text/glyph_blend.h"

#include "platform/raster/raster.h"

namespace vyrel::text {

void fill_with_ink(gdi::Bitmap* bitmap, const RECT& area, const GlyphInk& ink) {
    if (area.right <= area.left || area.bottom <= area.top)
        return;
    // The kernel steps from row to row in 32-bit pixels while the bitmap keeps its stride in
    // bytes, so a stride of 40 is passed as 10.
    uint32_t* first = reinterpret_cast<uint32_t*>(bitmap->row(area.top)) + area.left;
    raster::kernels().fill_rect_bgrx(first, bitmap->stride / 4, area.right - area.left,
                                     area.bottom - area.top, ink.pixel);
}

} // namespace vyrel::text
