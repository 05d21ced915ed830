// AVX2 kernels: eight pixels per step, tails handed to the SSE2 level; must match scalar.cpp
// bit for bit.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "platform/raster/raster.h"
#include "platform/raster/simd_common.h"

namespace vyrel::raster {
namespace {

void copy_bgrx(uint32_t* dst, const uint32_t* src, int count) {
    if (count > 0)
        std::memcpy(dst, src, static_cast<size_t>(count) * 4);
}

inline __m256i load(const uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void store(uint32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Eight pixels. Each channel pair (s, d) is one multiply-add of the bytes (s - 128, d - 128) by
// (alpha, 255 - alpha): alpha * s + (255 - alpha) * d - 128 * 255, at most 32640 from zero, so
// it never saturates. Adding 0x8000 (mod 2^16) makes that x + 128, and ((x + 128) * 257) >> 16
// is the rounded division.
inline __m256i blend8(__m256i s, __m256i d, __m256i weights) {
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i half = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i m257 = _mm256_set1_epi16(257);
    const __m256i x_byte = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i sb = _mm256_xor_si256(s, bias), db = _mm256_xor_si256(d, bias);
    // Unpack and pack both work within 128-bit lanes, so the pixel order comes back intact.
    __m256i lo = _mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(sb, db));
    __m256i hi = _mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(sb, db));
    lo = _mm256_mulhi_epu16(_mm256_add_epi16(lo, half), m257);
    hi = _mm256_mulhi_epu16(_mm256_add_epi16(hi, half), m257);
    const __m256i out = _mm256_packus_epi16(lo, hi);
    return _mm256_or_si256(_mm256_andnot_si256(x_byte, out), _mm256_and_si256(x_byte, d));
}

// The first n (0 to 7) lanes.
inline __m256i lanes(int n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

[[gnu::always_inline]] inline void blend_row(uint32_t* dst, const uint32_t* src, int count,
                                             int alpha) {
    const __m256i weights = _mm256_set1_epi16(static_cast<short>(alpha | ((255 - alpha) << 8)));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i r0 = blend8(load(src + i), load(dst + i), weights);
        const __m256i r1 = blend8(load(src + i + 8), load(dst + i + 8), weights);
        store(dst + i, r0);
        store(dst + i + 8, r1);
    }
    for (; i + 8 <= count; i += 8)
        store(dst + i, blend8(load(src + i), load(dst + i), weights));
    // The tail through masked loads and stores: words past the row are neither read nor written.
    if (i < count) {
        const __m256i mask = lanes(count - i);
        int* const out = reinterpret_cast<int*>(dst + i);
        const __m256i s = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), mask);
        const __m256i d = _mm256_maskload_epi32(out, mask);
        _mm256_maskstore_epi32(out, mask, blend8(s, d, weights));
    }
}

void blend_const_bgrx(uint32_t* dst, const uint32_t* src, int count, int alpha) {
    blend_row(dst, src, count, alpha);
}

// 16-byte stores measured faster than 32-byte ones here (see sse2.cpp).
// Whole 32-byte stores, aligned after the first; the last one may overlap what came before.
// Short rows are left to the SSE2 level.
inline void fill_row(uint32_t* dst, uint32_t value, int count) {
    const __m256i v = _mm256_set1_epi32(static_cast<int>(value));
    store(dst, v);
    int i = static_cast<int>((32 - (reinterpret_cast<uintptr_t>(dst) & 31)) & 31) / 4;
    for (; i + 32 <= count; i += 32) {
        store(dst + i, v);
        store(dst + i + 8, v);
        store(dst + i + 16, v);
        store(dst + i + 24, v);
    }
    for (; i + 8 <= count; i += 8)
        store(dst + i, v);
    store(dst + count - 8, v);
}

void fill_bgrx(uint32_t* dst, uint32_t value, int count) {
    if (count < 64)
        sse2_kernels.fill_bgrx(dst, value, count);
    else
        fill_row(dst, value, count);
}

void fill_rect_bgrx(uint32_t* dst, int stride, int width, int height, uint32_t value) {
    // The string store of large areas stays with the SSE2 level.
    if (width < 64 || (width >= 256 && int64_t(width) * height * 4 >= (int64_t(1) << 20))) {
        sse2_kernels.fill_rect_bgrx(dst, stride, width, height, value);
        return;
    }
    for (int y = 0; y < height; ++y)
        fill_row(dst + static_cast<std::ptrdiff_t>(y) * stride, value, width);
}

template <typename Op> void rop(uint32_t* dst, const uint32_t* src, int count, Op op) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        store(dst + i, op(load(dst + i), load(src + i)));
        store(dst + i + 8, op(load(dst + i + 8), load(src + i + 8)));
    }
    for (; i + 8 <= count; i += 8)
        store(dst + i, op(load(dst + i), load(src + i)));
    for (; i < count; ++i) {
        const __m256i r = op(_mm256_set1_epi32(static_cast<int>(dst[i])),
                             _mm256_set1_epi32(static_cast<int>(src[i])));
        dst[i] = static_cast<uint32_t>(_mm256_cvtsi256_si32(r));
    }
}

void rop_and_bgrx(uint32_t* dst, const uint32_t* src, int count) {
    rop(dst, src, count, [](__m256i d, __m256i s) { return _mm256_and_si256(d, s); });
}
void rop_or_bgrx(uint32_t* dst, const uint32_t* src, int count) {
    rop(dst, src, count, [](__m256i d, __m256i s) { return _mm256_or_si256(d, s); });
}
void rop_xor_bgrx(uint32_t* dst, const uint32_t* src, int count) {
    rop(dst, src, count, [](__m256i d, __m256i s) { return _mm256_xor_si256(d, s); });
}

void expand_mono_to_bgrx(uint32_t* dst, const uint8_t* bits, int count, uint32_t zero,
                         uint32_t one) {
    const __m256i z = _mm256_set1_epi32(static_cast<int>(zero));
    const __m256i difference = _mm256_set1_epi32(static_cast<int>(zero ^ one));
    const __m256i select = _mm256_setr_epi32(0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i byte = _mm256_set1_epi32(bits[i >> 3]);
        const __m256i mask = _mm256_cmpeq_epi32(_mm256_and_si256(byte, select), select);
        store(dst + i, _mm256_xor_si256(z, _mm256_and_si256(mask, difference)));
    }
    for (; i < count; ++i)
        dst[i] = ((bits[i >> 3] >> (7 - (i & 7))) & 1) ? one : zero;
}

void reduce_bgrx_to_mono(uint8_t* bits, const uint32_t* src, int count, uint32_t key) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i k = _mm256_set1_epi32(static_cast<int>(key & 0x00FFFFFFu));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i m = _mm256_cmpeq_epi32(_mm256_and_si256(load(src + i), colour), k);
        bits[i >> 3] =
            reverse_bits(static_cast<uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m))));
    }
    if (i < count)
        scalar_kernels.reduce_bgrx_to_mono(bits + (i >> 3), src + i, count - i, key);
}

void stretch_nearest_bgrx(uint32_t* dst, int count, const uint32_t* src, int64_t start,
                          int64_t step) {
    // Hardware gathers lose to plain loads here; eight loads make one store.
    int64_t p = start;
    int i = 0;
    for (; i + 8 <= count; i += 8, p += 8 * step) {
        const __m256i v = _mm256_setr_epi32(static_cast<int>(src[p >> 16]),
                                            static_cast<int>(src[(p + step) >> 16]),
                                            static_cast<int>(src[(p + 2 * step) >> 16]),
                                            static_cast<int>(src[(p + 3 * step) >> 16]),
                                            static_cast<int>(src[(p + 4 * step) >> 16]),
                                            static_cast<int>(src[(p + 5 * step) >> 16]),
                                            static_cast<int>(src[(p + 6 * step) >> 16]),
                                            static_cast<int>(src[(p + 7 * step) >> 16]));
        store(dst + i, v);
    }
    scalar_kernels.stretch_nearest_bgrx(dst + i, count - i, src, p, step);
}

void keyed_bgrx(uint32_t* dst, const uint32_t* src, int count, uint32_t key, uint32_t zero,
                uint32_t one) {
    key &= 0x00FFFFFFu;
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i high = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
    const __m256i z = _mm256_set1_epi32(static_cast<int>(zero));
    const __m256i o = _mm256_set1_epi32(static_cast<int>(one));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = load(src + i), d = load(dst + i);
        const __m256i keyed = _mm256_cmpeq_epi32(_mm256_and_si256(s, colour), k);
        // What stays of dst: one where keyed, zero elsewhere; of src: its X byte where keyed.
        const __m256i kept =
            _mm256_or_si256(_mm256_and_si256(keyed, o), _mm256_andnot_si256(keyed, z));
        const __m256i shown =
            _mm256_or_si256(_mm256_andnot_si256(keyed, _mm256_set1_epi32(-1)), high);
        store(dst + i, _mm256_or_si256(_mm256_and_si256(d, kept), _mm256_and_si256(s, shown)));
    }
    for (; i < count; ++i) {
        const uint32_t s = src[i];
        dst[i] =
            (s & 0x00FFFFFFu) == key ? (dst[i] & one) | (s & 0xFF000000u) : (dst[i] & zero) | s;
    }
}

// Rows this short are copied in 32-byte steps, the last one overlapping the one before; the
// library's copy pays more for its call and its size checks than such a row costs.
constexpr int kInlineCopy = 256;

void copy_rect_bgrx(uint32_t* dst, ptrdiff_t dst_stride, const uint32_t* src, ptrdiff_t src_stride,
                    int width, int height) {
    if (width <= 0)
        return;
    if (width < 8 || width > kInlineCopy) {
        for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride)
            std::memcpy(dst, src, static_cast<size_t>(width) * 4);
        return;
    }
    for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride) {
        for (int i = 0; i + 8 < width; i += 8)
            store(dst + i, load(src + i));
        store(dst + width - 8, load(src + width - 8));
    }
}

void blend_const_rect_bgrx(uint32_t* dst, ptrdiff_t dst_stride, const uint32_t* src,
                           ptrdiff_t src_stride, int width, int height, int alpha) {
    for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride)
        blend_row(dst, src, width, alpha);
}

// keyed_bgrx with its masks set up once and two operations fewer per step: what stays of dst is
// zero ^ (keyed & (zero ^ one)), and src loses its colour channels where keyed.
void keyed_rect_bgrx(uint32_t* dst, ptrdiff_t dst_stride, const uint32_t* src, ptrdiff_t src_stride,
                     int width, int height, uint32_t key, uint32_t zero, uint32_t one) {
    key &= 0x00FFFFFFu;
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
    const __m256i z = _mm256_set1_epi32(static_cast<int>(zero));
    const __m256i flip = _mm256_set1_epi32(static_cast<int>(zero ^ one));
    if (zero == 0 && one == 0x00FFFFFFu) {
        // A DC's own colours (black text, white background): what stays of dst and what src
        // loses are the same mask, the keyed lanes' colour channels.
        for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride) {
            int i = 0;
            for (; i + 8 <= width; i += 8) {
                const __m256i s = load(src + i), d = load(dst + i);
                const __m256i kept =
                    _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(s, colour), k), colour);
                store(dst + i, _mm256_or_si256(_mm256_and_si256(d, kept),
                                               _mm256_andnot_si256(kept, s)));
            }
            for (; i < width; ++i) {
                const uint32_t sv = src[i];
                dst[i] = (sv & 0x00FFFFFFu) == key ? (dst[i] & 0x00FFFFFFu) | (sv & 0xFF000000u)
                                                   : sv;
            }
        }
        return;
    }
    for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride) {
        int i = 0;
        for (; i + 8 <= width; i += 8) {
            const __m256i s = load(src + i), d = load(dst + i);
            const __m256i keyed = _mm256_cmpeq_epi32(_mm256_and_si256(s, colour), k);
            const __m256i kept = _mm256_xor_si256(z, _mm256_and_si256(keyed, flip));
            const __m256i shown = _mm256_andnot_si256(_mm256_and_si256(keyed, colour), s);
            store(dst + i, _mm256_or_si256(_mm256_and_si256(d, kept), shown));
        }
        for (; i < width; ++i) {
            const uint32_t s = src[i];
            dst[i] =
                (s & 0x00FFFFFFu) == key ? (dst[i] & one) | (s & 0xFF000000u) : (dst[i] & zero) | s;
        }
    }
}

// The first n (1 to 7) words of v: plain stores of four, two and one, since a masked store
// costs several times more on some cores.
inline void store_first(uint32_t* p, __m256i v, int n) {
    __m128i part = _mm256_castsi256_si128(v);
    if (n & 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), part);
        p += 4;
        part = _mm256_extracti128_si256(v, 1);
    }
    if (n & 2) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), part);
        p += 2;
        part = _mm_srli_si128(part, 8);
    }
    if (n & 1)
        *p = static_cast<uint32_t>(_mm_cvtsi128_si32(part));
}

// Eight pixels per step through blend8's multiply-add, each pixel's weights (cov, 255 - cov)
// spread over its four channels by one byte shuffle. A row's last one to seven pixels go
// through a masked load and store_first, so no word past the row is touched; or, when the
// slack allows, through a whole step whose words past the row are written back as read: glyph
// rows are mostly shorter than a step, and a whole one costs far less.
void mask_blend_rect_bgrx(uint32_t* dst, ptrdiff_t dst_stride, const uint8_t* cov,
                          ptrdiff_t cov_stride, int width, int height, uint32_t colour, int slack) {
    const __m256i ink = _mm256_set1_epi32(static_cast<int>(colour & 0x00FFFFFFu));
    const __m128i m255 = _mm_set1_epi16(255);
    // Within each 128-bit lane: unpacklo holds pixels 0, 1 (lane 0) and 4, 5 (lane 1);
    // unpackhi 2, 3 and 6, 7. Each index pair picks the 16-bit weight of one pixel.
    const __m256i spread_lo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 8, 9,
                                               8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11);
    const __m256i spread_hi =
        _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7, 12, 13, 12, 13, 12, 13, 12,
                         13, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i half = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i m257 = _mm256_set1_epi16(257);
    const __m256i colours = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i all = _mm256_set1_epi32(-1);
    const __m256i sb = _mm256_xor_si256(ink, bias);
    // One step of eight pixels; past marks lanes beyond the row, to be left as they are.
    auto step = [&](uint32_t* out, const uint8_t* a, __m256i past, bool whole, int n) {
        const __m128i a8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
        const __m256i untouched =
            _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(a8), zero), past);
        const __m128i a16 = _mm_cvtepu8_epi16(a8);
        const __m128i w16 = _mm_or_si128(a16, _mm_slli_epi16(_mm_sub_epi16(m255, a16), 8));
        const __m256i w = _mm256_broadcastsi128_si256(w16);
        const __m256i d =
            whole ? load(out) : _mm256_maskload_epi32(reinterpret_cast<int*>(out), lanes(n));
        const __m256i db = _mm256_xor_si256(d, bias);
        __m256i lo =
            _mm256_maddubs_epi16(_mm256_shuffle_epi8(w, spread_lo), _mm256_unpacklo_epi8(sb, db));
        __m256i hi =
            _mm256_maddubs_epi16(_mm256_shuffle_epi8(w, spread_hi), _mm256_unpackhi_epi8(sb, db));
        lo = _mm256_mulhi_epu16(_mm256_add_epi16(lo, half), m257);
        hi = _mm256_mulhi_epu16(_mm256_add_epi16(hi, half), m257);
        const __m256i blended = _mm256_and_si256(_mm256_packus_epi16(lo, hi), colours);
        const __m256i result = _mm256_or_si256(_mm256_andnot_si256(untouched, blended),
                                               _mm256_and_si256(untouched, d));
        if (whole)
            store(out, result);
        else
            store_first(out, result, n);
    };
    const int body = width & ~7, rest = width & 7;
    const bool whole_rest = rest > 0 && rest + slack >= 8;
    const __m256i past = _mm256_xor_si256(lanes(rest), all);
    int y = 0;
    if (width > 0 && width <= 4) {
        // Narrow rows two at a time, one in each 128-bit lane: the lanes' unpacks and the
        // spread shuffles work within lanes, so each row gets its own four weights.
        const __m128i four = _mm256_castsi256_si128(lanes(width));
        const __m256i past2 =
            _mm256_xor_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(four), four, 1), all);
        const bool whole = width + slack >= 4;
        for (; y + 1 < height; y += 2, dst += 2 * dst_stride, cov += 2 * cov_stride) {
            uint32_t c0, c1;
            std::memcpy(&c0, cov, 4);
            std::memcpy(&c1, cov + cov_stride, 4);
            const __m128i a8 =
                _mm_cvtsi64_si128(static_cast<long long>(uint64_t(c0) | (uint64_t(c1) << 32)));
            const __m256i untouched =
                _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(a8), zero), past2);
            const __m128i a16 = _mm_cvtepu8_epi16(a8);
            const __m128i w16 = _mm_or_si128(a16, _mm_slli_epi16(_mm_sub_epi16(m255, a16), 8));
            const __m256i w = _mm256_broadcastsi128_si256(w16);
            uint32_t* const row1 = dst + dst_stride;
            const __m128i d0 = whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst))
                                     : _mm_maskload_epi32(reinterpret_cast<int*>(dst), four);
            const __m128i d1 = whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1))
                                     : _mm_maskload_epi32(reinterpret_cast<int*>(row1), four);
            const __m256i d = _mm256_inserti128_si256(_mm256_castsi128_si256(d0), d1, 1);
            const __m256i db = _mm256_xor_si256(d, bias);
            __m256i lo = _mm256_maddubs_epi16(_mm256_shuffle_epi8(w, spread_lo),
                                              _mm256_unpacklo_epi8(sb, db));
            __m256i hi = _mm256_maddubs_epi16(_mm256_shuffle_epi8(w, spread_hi),
                                              _mm256_unpackhi_epi8(sb, db));
            lo = _mm256_mulhi_epu16(_mm256_add_epi16(lo, half), m257);
            hi = _mm256_mulhi_epu16(_mm256_add_epi16(hi, half), m257);
            const __m256i blended = _mm256_and_si256(_mm256_packus_epi16(lo, hi), colours);
            const __m256i result = _mm256_or_si256(_mm256_andnot_si256(untouched, blended),
                                                   _mm256_and_si256(untouched, d));
            const __m128i r0 = _mm256_castsi256_si128(result);
            const __m128i r1 = _mm256_extracti128_si256(result, 1);
            if (whole) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), r0);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row1), r1);
            } else {
                store_first(dst, _mm256_castsi128_si256(r0), width);
                store_first(row1, _mm256_castsi128_si256(r1), width);
            }
        }
    }
    for (; y < height; ++y, dst += dst_stride, cov += cov_stride) {
        for (int x = 0; x < body; x += 8)
            step(dst + x, cov + x, zero, true, 8);
        if (rest)
            step(dst + body, cov + body, past, whole_rest, rest);
    }
}

} // namespace

const Kernels avx2_kernels = {
    Level::AVX2,
    "avx2",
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
