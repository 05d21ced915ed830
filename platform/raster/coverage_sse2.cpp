// SSE2 coverage kernels: four pixels per step, scalar tails; must match coverage_scalar.cpp bit
// for bit.
#include <emmintrin.h>

#include <cstring>

#include "platform/raster/coverage.h"

namespace vyrel::raster {
namespace {

void blend_mask_bgrx(uint32_t* dst, const uint8_t* coverage, int count, uint32_t colour) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i x_byte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // The colour's X lane is never used: its weight is 0 there.
    const __m128i ink = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i round = _mm_set1_epi16(128);
    const __m128i scale = _mm_set1_epi16(257);
    const __m128i colour_lanes = _mm_set1_epi32(static_cast<int>(colour & 0x00FFFFFFu));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t four;
        std::memcpy(&four, coverage + i, 4);
        if (four == 0)
            continue;
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        const __m128i d = _mm_loadu_si128(p);
        if (four == 0xFFFFFFFFu) {
            _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(d, x_byte), colour_lanes));
            continue;
        }
        // c0 c1 c2 c3 -> each pixel's coverage in its three colour bytes, 0 in its X byte.
        __m128i c = _mm_cvtsi32_si128(static_cast<int>(four));
        c = _mm_unpacklo_epi8(c, c);
        c = _mm_unpacklo_epi16(c, c);
        c = _mm_andnot_si128(x_byte, c);
        auto blend = [&](__m128i d16, __m128i c16) {
            __m128i x = _mm_add_epi16(_mm_mullo_epi16(ink, c16),
                                      _mm_mullo_epi16(d16, _mm_sub_epi16(full, c16)));
            return _mm_mulhi_epu16(_mm_add_epi16(x, round), scale);
        };
        const __m128i lo = blend(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i hi = blend(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(c, zero));
        _mm_storeu_si128(p, _mm_packus_epi16(lo, hi));
    }
    scalar_coverage_kernels.blend_mask_bgrx(dst + i, coverage + i, count - i, colour);
}

} // namespace

const CoverageKernels sse2_coverage_kernels = {Level::SSE2, "sse2", blend_mask_bgrx};

} // namespace vyrel::raster
