// Pixel kernels: row operations on BGRX words and 1-bit mask rows, one table per CPU level.
// Kernels own nothing; callers pass rows they own and have already clipped.
// The tables are immutable after start-up; any thread may call any kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyrel::raster {

enum class Level : int { Scalar = 0, SSE2 = 1, AVX2 = 2 };

// Every kernel works on one row of `count` pixels; count may be 0. Rows may be unaligned.
// Rows passed to one call never overlap unless the kernel says so.
struct Kernels {
    Level level;
    const char* name;
    // dst = src, whole words.
    void (*copy_bgrx)(uint32_t* dst, const uint32_t* src, int count);
    // Colour channels: dst = (src * alpha + dst * (255 - alpha) + 127) / 255; dst keeps its X byte.
    void (*blend_const_bgrx)(uint32_t* dst, const uint32_t* src, int count, int alpha);
    void (*fill_bgrx)(uint32_t* dst, uint32_t value, int count);
    // The fill over `height` rows `stride` words apart: one call for a whole rectangle.
    void (*fill_rect_bgrx)(uint32_t* dst, int stride, int width, int height, uint32_t value);
    // dst = dst op src on whole words.
    void (*rop_and_bgrx)(uint32_t* dst, const uint32_t* src, int count);
    void (*rop_or_bgrx)(uint32_t* dst, const uint32_t* src, int count);
    void (*rop_xor_bgrx)(uint32_t* dst, const uint32_t* src, int count);
    // Bit i of the row (most significant bit of byte 0 first) picks one (1) or zero (0).
    void (*expand_mono_to_bgrx)(uint32_t* dst, const uint8_t* bits, int count, uint32_t zero,
                                uint32_t one);
    // Bit i becomes 1 when the colour channels of src[i] equal those of key. Writes
    // (count + 7) / 8 bytes, the unused low bits of the last byte cleared.
    void (*reduce_bgrx_to_mono)(uint8_t* bits, const uint32_t* src, int count, uint32_t key);
    // dst[i] = src[(start + i * step) >> 16]; the caller guarantees every index is in range.
    void (*stretch_nearest_bgrx)(uint32_t* dst, int count, const uint32_t* src, int64_t start,
                                 int64_t step);
    // A key-coloured blit, as a mask made from src would draw it: where the colour channels of
    // src[i] equal key, dst = (dst & one) | (src & 0xFF000000); elsewhere dst = (dst & zero) | src.
    void (*keyed_bgrx)(uint32_t* dst, const uint32_t* src, int count, uint32_t key, uint32_t zero,
                       uint32_t one);
    // copy_bgrx, blend_const_bgrx and keyed_bgrx over `height` rows of `width` pixels, rows
    // `dst_stride` and `src_stride` words apart: one call for a whole rectangle, which small
    // areas need (a call per row costs them more than their pixels).
    void (*copy_rect_bgrx)(uint32_t* dst, ptrdiff_t dst_stride, const uint32_t* src,
                           ptrdiff_t src_stride, int width, int height);
    void (*blend_const_rect_bgrx)(uint32_t* dst, ptrdiff_t dst_stride, const uint32_t* src,
                                  ptrdiff_t src_stride, int width, int height, int alpha);
    void (*keyed_rect_bgrx)(uint32_t* dst, ptrdiff_t dst_stride, const uint32_t* src,
                            ptrdiff_t src_stride, int width, int height, uint32_t key,
                            uint32_t zero, uint32_t one);
    // Glyph coverage over `height` rows of `width` pixels in one colour: where cov is 0 dst
    // stays as it is; elsewhere its colour channels become
    // (colour * cov + dst * (255 - cov) + 127) / 255 and its X byte 0. Rows of cov are
    // `cov_stride` bytes apart and may be read up to 7 bytes past their width (their values
    // unused), so the caller keeps that much readable after the last row. The `slack` (0 to
    // 7) words after each row of dst may be read and written back unchanged: no other thread
    // may be writing them.
    void (*mask_blend_rect_bgrx)(uint32_t* dst, ptrdiff_t dst_stride, const uint8_t* cov,
                                 ptrdiff_t cov_stride, int width, int height, uint32_t colour,
                                 int slack);
};

// The table chosen at start-up: the best level the CPU offers, lowered by
// VYREL_DISABLE_SIMD=avx2 (no AVX2) or VYREL_DISABLE_SIMD=sse2 (scalar only).
const Kernels& kernels();

// The level start-up picks given the best the CPU offers and VYREL_DISABLE_SIMD's value.
Level level_allowed(Level best, const char* disable);

// Every level this CPU can run, lowest first (Scalar always present), ignoring the environment.
std::vector<Level> available_levels();
// The table of one level, or null when the CPU cannot run it.
const Kernels* kernels_for(Level level);
// Replaces the active table (tests and benchmarks); false when the level is unavailable.
bool select_level(Level level);

// Per-level tables, defined in scalar.cpp, sse2.cpp and avx2.cpp.
extern const Kernels scalar_kernels;
extern const Kernels sse2_kernels;
extern const Kernels avx2_kernels;

// (x + 127) / 255 for x <= 255 * 255 without a division; exact over that whole range
// (a test checks every value). SIMD levels use the equal form ((x + 128) * 257) >> 16.
inline uint32_t div255_round(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

} // namespace vyrel::raster
