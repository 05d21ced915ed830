// AVX2 coverage kernels: eight pixels per step, the SSE2 level for the tail; must match
// coverage_scalar.cpp bit for bit.
#include <immintrin.h>

#include <cstring>

#include "platform/raster/coverage.h"

namespace vyrel::raster {
namespace {

void blend_mask_bgrx(uint32_t* dst, const uint8_t* coverage, int count, uint32_t colour) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i x_byte = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i ink = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(colour)), zero);
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i round = _mm256_set1_epi16(128);
    const __m256i scale = _mm256_set1_epi16(257);
    const __m256i colour_lanes = _mm256_set1_epi32(static_cast<int>(colour & 0x00FFFFFFu));
    // Byte k of pixel p takes coverage byte p, X bytes nothing (index -1 gives 0). The shuffle
    // stays within a 128-bit lane; both lanes hold all eight coverage bytes.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1, 4,
                                            4, 4, -1, 5, 5, 5, -1, 6, 6, 6, -1, 7, 7, 7, -1);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, coverage + i, 8);
        if (eight == 0)
            continue;
        __m256i* p = reinterpret_cast<__m256i*>(dst + i);
        const __m256i d = _mm256_loadu_si256(p);
        if (eight == ~uint64_t(0)) {
            _mm256_storeu_si256(p, _mm256_or_si256(_mm256_and_si256(d, x_byte), colour_lanes));
            continue;
        }
        const __m256i c =
            _mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<long long>(eight)), spread);
        auto blend = [&](__m256i d16, __m256i c16) {
            __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(ink, c16),
                                         _mm256_mullo_epi16(d16, _mm256_sub_epi16(full, c16)));
            return _mm256_mulhi_epu16(_mm256_add_epi16(x, round), scale);
        };
        const __m256i lo = blend(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(c, zero));
        const __m256i hi = blend(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(c, zero));
        _mm256_storeu_si256(p, _mm256_packus_epi16(lo, hi));
    }
    sse2_coverage_kernels.blend_mask_bgrx(dst + i, coverage + i, count - i, colour);
}

} // namespace

const CoverageKernels avx2_coverage_kernels = {Level::AVX2, "avx2", blend_mask_bgrx};

} // namespace vyrel::raster
