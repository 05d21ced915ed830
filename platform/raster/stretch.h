// Whole-image resampling on top of the row kernels (nearest neighbour for now).
// The caller owns both pixel buffers; nothing is kept.
// Any thread; the buffers must not change during the call.
#pragma once

#include <cstdint>

namespace vyrel::raster {

// Scales src (width x height, stride in pixels) to fill dst: each destination pixel takes the
// source pixel under its centre. Sizes <= 0 do nothing. Buffers must not overlap.
void stretch_nearest(uint32_t* dst, int dst_width, int dst_height, int dst_stride,
                     const uint32_t* src, int src_width, int src_height, int src_stride);

} // namespace vyrel::raster
