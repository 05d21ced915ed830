// Reference kernels: plain C++, the definition every SIMD level is tested against.
#include <cstddef>

#include "platform/raster/raster.h"

#include <cstring>

namespace vyrel::raster {
namespace {

// Works on rows of 32-bit pixels one at a time: copying, filling, blending, combining bits, and
// converting to and from 1-bit masks. The rectangle forms of copy, fill, constant blend and keyed
// blit call their row kernel once per line, while the glyph blend has its own double loop. Callers
// reach all of it through the table at the end, and no state is kept between calls.
void copy_bgrx(uint32_t* dst, const uint32_t* src, int count) {
    // A negative count cast to size_t would turn into a huge length.
    if (count > 0)
        std::memmove(dst, src, static_cast<size_t>(count) * 4);
}

void blend_const_bgrx(uint32_t* dst, const uint32_t* src, int count, int alpha) {
    const uint32_t a = static_cast<uint32_t>(alpha);
    const uint32_t inverse = 255 - a;
    for (int i = 0; i < count; ++i) {
        const uint32_t s = src[i];
        const uint32_t d = dst[i];
        uint32_t out = d & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t sc = (s >> shift) & 0xFF;
            const uint32_t dc = (d >> shift) & 0xFF;
            // The weights add up to 255, so the sum stays within the 255 * 255 that div255_round
            // accepts. With source 200, destination 100 and alpha 128 it is 25600 + 12700 = 38300,
            // giving 150.
            out |= div255_round(sc * a + dc * inverse) << shift;
        }
        dst[i] = out;
    }
}

void fill_bgrx(uint32_t* dst, uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
        dst[i] = value;
}

void fill_rect_bgrx(uint32_t* dst, int stride, int width, int height, uint32_t value) {
    for (int y = 0; y < height; ++y)
        fill_bgrx(dst + static_cast<std::ptrdiff_t>(y) * stride, value, width);
}

void rop_and_bgrx(uint32_t* dst, const uint32_t* src, int count) {
    for (int i = 0; i < count; ++i)
        dst[i] &= src[i];
}

void rop_or_bgrx(uint32_t* dst, const uint32_t* src, int count) {
    for (int i = 0; i < count; ++i)
        dst[i] |= src[i];
}

void rop_xor_bgrx(uint32_t* dst, const uint32_t* src, int count) {
    for (int i = 0; i < count; ++i)
        dst[i] ^= src[i];
}

void expand_mono_to_bgrx(uint32_t* dst, const uint8_t* bits, int count, uint32_t zero,
                         uint32_t one) {
    for (int i = 0; i < count; ++i)
        dst[i] = ((bits[i >> 3] >> (7 - (i & 7))) & 1) ? one : zero;
}

void reduce_bgrx_to_mono(uint8_t* bits, const uint32_t* src, int count, uint32_t key) {
    // Pixels are compared with their X byte masked off, so a key that kept a nonzero X byte would
    // match nothing.
    key &= 0x00FFFFFFu;
    const int bytes = (count + 7) / 8;
    for (int b = 0; b < bytes; ++b) {
        uint8_t value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const int i = b * 8 + bit;
            // The bounds test comes first, so src is not read past count and the spare bits stay
            // 0. With count 10, the second byte uses two bits.
            if (i < count && (src[i] & 0x00FFFFFFu) == key)
                value |= static_cast<uint8_t>(0x80 >> bit);
        }
        bits[b] = value;
    }
}

void keyed_bgrx(uint32_t* dst, const uint32_t* src, int count, uint32_t key, uint32_t zero,
                uint32_t one) {
    key &= 0x00FFFFFFu;
    for (int i = 0; i < count; ++i) {
        const uint32_t s = src[i];
        // With zero = 0 and one = 0xFFFFFFFF, a matching pixel keeps dst with the source's X byte
        // ORed in, and any other becomes src.
        dst[i] =
            (s & 0x00FFFFFFu) == key ? (dst[i] & one) | (s & 0xFF000000u) : (dst[i] & zero) | s;
    }
}

void stretch_nearest_bgrx(uint32_t* dst, int count, const uint32_t* src, int64_t start,
                          int64_t step) {
    // Position carries 16 fraction bits: from start 0, a step of 0x8000 reads source pixels 0, 0,
    // 1, 1.
    int64_t position = start;
    for (int i = 0; i < count; ++i, position += step)
        dst[i] = src[position >> 16];
}

void copy_rect_bgrx(uint32_t* dst, ptrdiff_t dst_stride, const uint32_t* src, ptrdiff_t src_stride,
                    int width, int height) {
    for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride)
        copy_bgrx(dst, src, width);
}

void blend_const_rect_bgrx(uint32_t* dst, ptrdiff_t dst_stride, const uint32_t* src,
                           ptrdiff_t src_stride, int width, int height, int alpha) {
    for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride)
        blend_const_bgrx(dst, src, width, alpha);
}

void keyed_rect_bgrx(uint32_t* dst, ptrdiff_t dst_stride, const uint32_t* src, ptrdiff_t src_stride,
                     int width, int height, uint32_t key, uint32_t zero, uint32_t one) {
    for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride)
        keyed_bgrx(dst, src, width, key, zero, one);
}

void mask_blend_rect_bgrx(uint32_t* dst, ptrdiff_t dst_stride, const uint8_t* cov,
                          ptrdiff_t cov_stride, int width, int height, uint32_t colour, int) {
    const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    const uint32_t full = colour & 0x00FFFFFFu;
    for (int y = 0; y < height; ++y, dst += dst_stride, cov += cov_stride) {
        for (int x = 0; x < width; ++x) {
            const uint32_t a = cov[x];
            if (a == 0)
                continue;
            // Gives what the blend below would at weight 255, without reading dst.
            if (a == 255) {
                dst[x] = full;
                continue;
            }
            const uint32_t d = dst[x], inverse = 255 - a;
            // Nothing is ORed into the top byte, so a blended pixel ends with X byte 0, unlike in
            // blend_const_bgrx.
            dst[x] = (div255_round(r * a + ((d >> 16) & 0xFF) * inverse) << 16) |
                     (div255_round(g * a + ((d >> 8) & 0xFF) * inverse) << 8) |
                     div255_round(b * a + (d & 0xFF) * inverse);
        }
    }
}

} // namespace

// Entries are matched to the fields of Kernels by position. The three rop kernels share one
// signature, so swapping them would still compile.
const Kernels scalar_kernels = {
    Level::Scalar,
    "scalar",
    copy_bgrx,
    blend_const_bgrx,
    fill_bgrx,
    fill_rect_bgrx,
    rop_and_bgrx,
    rop_or_bgrx,
    rop_xor_bgrx,
    expand_mono_to_bgrx,
    reduce_bgrx_to_mono,
    stretch_nearest_bgrx,
    keyed_bgrx,
    copy_rect_bgrx,
    blend_const_rect_bgrx,
    keyed_rect_bgrx,
    mask_blend_rect_bgrx,
};

} // namespace vyrel::raster
