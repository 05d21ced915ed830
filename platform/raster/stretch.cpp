// Nearest-neighbour stretch: 16.16 fixed-point steps, sampled at pixel centres.
#include "platform/raster/stretch.h"

#include "platform/raster/raster.h"

namespace vyrel::raster {

void stretch_nearest(uint32_t* dst, int dst_width, int dst_height, int dst_stride,
                     const uint32_t* src, int src_width, int src_height, int src_stride) {
    if (!dst || !src || dst_width <= 0 || dst_height <= 0 || src_width <= 0 || src_height <= 0)
        return;
    // Centre of destination pixel i sits at source (i + 0.5) * step; floor picks the pixel.
    // The last centre is below the source's edge, so every index stays in range.
    const int64_t step_x = (int64_t(src_width) << 16) / dst_width;
    const int64_t step_y = (int64_t(src_height) << 16) / dst_height;
    const int64_t start_x = step_x / 2;
    const Kernels& k = kernels();
    int64_t y_position = step_y / 2;
    int64_t previous_row = -1;
    for (int y = 0; y < dst_height; ++y, y_position += step_y) {
        const int64_t source_row = y_position >> 16;
        uint32_t* out = dst + int64_t(y) * dst_stride;
        // Enlarging repeats source rows: copying the row just made beats resampling it again.
        if (source_row == previous_row)
            k.copy_bgrx(out, out - dst_stride, dst_width);
        else
            k.stretch_nearest_bgrx(out, dst_width, src + source_row * src_stride, start_x, step_x);
        previous_row = source_row;
    }
}

} // namespace vyrel::raster
