// SSE2 kernels: four pixels per step, scalar tails; must match scalar.cpp bit for bit.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "platform/raster/raster.h"
#include "platform/raster/simd_common.h"

namespace vyrel::raster {
namespace {

void copy_bgrx(uint32_t* dst, const uint32_t* src, int count) {
    // A negative count would turn into a huge size_t, so it has to be stopped before the cast.
    if (count > 0)
        std::memcpy(dst, src, static_cast<size_t>(count) * 4);
}

// Rows carry no 16-byte alignment guarantee, so loads and stores use the unaligned forms; the
// aligned ones would fault on such addresses.
inline __m128i load(const uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(uint32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Eight 16-bit channels: (s * a + d * (255 - a) + 127) / 255 as ((x + 128) * 257) >> 16.
inline __m128i blend16(__m128i s, __m128i d, __m128i a, __m128i inverse) {
    // The sum peaks at 255 * 255 = 65025, and adding 128 gives 65153, so neither step overflows an
    // unsigned 16-bit lane. This holds only while a + inverse is 255.
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, inverse));
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    // The high half must be taken unsigned, because sums above 32767 would count as negative in
    // the signed form. A sum of 38300 becomes 38428, times 257 is 9875996, and its high half is
    // 150.
    return _mm_mulhi_epu16(x, _mm_set1_epi16(257));
}

// Shared by the row and rectangle kernels. Bytes are widened to 16 bits, blended two pixels at a
// time, then packed back to four pixels.
[[gnu::always_inline]] inline void blend_row(uint32_t* dst, const uint32_t* src, int count,
                                             int alpha) {
    const __m128i a = _mm_set1_epi16(static_cast<short>(alpha));
    const __m128i inverse = _mm_set1_epi16(static_cast<short>(255 - alpha));
    const __m128i zero = _mm_setzero_si128();
    const __m128i x_byte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = load(src + i);
        const __m128i d = load(dst + i);
        const __m128i lo =
            blend16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), a, inverse);
        const __m128i hi =
            blend16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), a, inverse);
        // Packing saturates, but no lane exceeds 255 after the blend, so nothing is altered.
        const __m128i out = _mm_packus_epi16(lo, hi);
        // The top byte was blended along with the others. That result is dropped here and the byte
        // of dst put back, as the scalar kernel does.
        store(dst + i, _mm_or_si128(_mm_andnot_si128(x_byte, out), _mm_and_si128(x_byte, d)));
    }
    // At most three pixels are left for the scalar kernel. A count of zero or less skips the
    // vector loop and does nothing there either.
    scalar_kernels.blend_const_bgrx(dst + i, src + i, count - i, alpha);
}

void blend_const_bgrx(uint32_t* dst, const uint32_t* src, int count, int alpha) {
    blend_row(dst, src, count, alpha);
}

// Every word gets the same value, so head and tail stores may overlap the body: one store
// for the head, the body from the next 16-byte boundary in 128-byte steps, one store ending
// exactly at the row's end. 16-byte stores measured faster than 32-byte ones for rows in
// cache, so the AVX2 level fills through here too. (Unaligned stores throughout: a row need
// not even be 4-byte aligned.)
[[gnu::always_inline]] inline void fill_row(uint32_t* dst, uint32_t value, int count) {
    // A 16-byte store would write beyond a row this short, and the final store, at count - 4,
    // would begin before it.
    if (count < 4) {
        for (int i = 0; i < count; ++i)
            dst[i] = value;
        return;
    }
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    store(dst, v);
    // Counts the whole pixels up to the next 16-byte boundary. An address ending in 4 gives 12 / 4
    // = 3, an aligned one gives 0. The result is at most 3, so the head store has already covered
    // every pixel skipped.
    int i = static_cast<int>((16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15) / 4;
    for (; i + 32 <= count; i += 32) {
        store(dst + i, v);
        store(dst + i + 4, v);
        store(dst + i + 8, v);
        store(dst + i + 12, v);
        store(dst + i + 16, v);
        store(dst + i + 20, v);
        store(dst + i + 24, v);
        store(dst + i + 28, v);
    }
    for (; i + 4 <= count; i += 4)
        store(dst + i, v);
    // Covers the last pixels by stepping back over ones already filled. For an aligned row of 10,
    // the loop above stops at 8 and this store writes pixels 6 to 9.
    store(dst + count - 4, v);
}

void fill_bgrx(uint32_t* dst, uint32_t value, int count) {
    fill_row(dst, value, count);
}

// Past the caches the string store wins: it writes whole lines without reading them first.
// Only for wide rows, as each row pays its start-up.
void fill_rect_bgrx(uint32_t* dst, int stride, int width, int height, uint32_t value) {
    // The byte total is computed in 64 bits so that large sizes don't overflow int. The limit is 1
    // MiB for the whole rectangle, reached for instance by 256 pixels by 1024 rows.
    const bool streaming = width >= 256 && int64_t(width) * height * 4 >= (int64_t(1) << 20);
    // Whole rows side by side are one run: one start-up, and the store sees how long it is.
    if (streaming && stride == width) {
        // Both factors are positive here, since streaming requires a width of at least 256 and a
        // positive total, so the casts can't wrap.
        size_t words = static_cast<size_t>(width) * static_cast<size_t>(height);
        // The instruction advances the pointer and counts words down to zero, hence the read-write
        // operands. The memory clobber tells the compiler that the pixels changed. It relies on
        // the direction flag being clear, as the ABI guarantees at function entry.
        asm volatile("rep stosl" : "+D"(dst), "+c"(words) : "a"(value) : "memory");
        return;
    }
    for (int y = 0; y < height; ++y) {
        // Each row's address is computed afresh from dst, because the string store leaves row
        // pointing past the pixels it wrote.
        uint32_t* row = dst + static_cast<std::ptrdiff_t>(y) * stride;
        if (streaming) {
            size_t words = static_cast<size_t>(width);
            asm volatile("rep stosl" : "+D"(row), "+c"(words) : "a"(value) : "memory");
        } else {
            fill_row(row, value, width);
        }
    }
}

// Applies op(dst, src) to eight pixels, then four, then one at a time. op must treat each 32-bit
// lane on its own, or the result would depend on which loop handled a pixel.
template <typename Op> void rop(uint32_t* dst, const uint32_t* src, int count, Op op) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        store(dst + i, op(load(dst + i), load(src + i)));
        store(dst + i + 4, op(load(dst + i + 4), load(src + i + 4)));
    }
    for (; i + 4 <= count; i += 4)
        store(dst + i, op(load(dst + i), load(src + i)));
    for (; i < count; ++i) {
        // The tail moves single pixels through a vector register so that the same op serves it,
        // with no separate scalar version to keep in step.
        const __m128i r = op(_mm_cvtsi32_si128(static_cast<int>(dst[i])),
                             _mm_cvtsi32_si128(static_cast<int>(src[i])));
        dst[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(r));
    }
}

void rop_and_bgrx(uint32_t* dst, const uint32_t* src, int count) {
    rop(dst, src, count, [](__m128i d, __m128i s) { return _mm_and_si128(d, s); });
}
void rop_or_bgrx(uint32_t* dst, const uint32_t* src, int count) {
    rop(dst, src, count, [](__m128i d, __m128i s) { return _mm_or_si128(d, s); });
}
void rop_xor_bgrx(uint32_t* dst, const uint32_t* src, int count) {
    rop(dst, src, count, [](__m128i d, __m128i s) { return _mm_xor_si128(d, s); });
}

void expand_mono_to_bgrx(uint32_t* dst, const uint8_t* bits, int count, uint32_t zero,
                         uint32_t one) {
    const __m128i z = _mm_set1_epi32(static_cast<int>(zero));
    // XORing zero with this difference gives one, so masking the difference selects between the
    // two values without a branch.
    const __m128i difference = _mm_set1_epi32(static_cast<int>(zero ^ one));
    const __m128i high = _mm_setr_epi32(0x80, 0x40, 0x20, 0x10);
    const __m128i low = _mm_setr_epi32(0x08, 0x04, 0x02, 0x01);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        // The byte is copied to four lanes and each lane tests its own bit: high serves pixels 0
        // to 3, low pixels 4 to 7. For 0xA0, lanes 0 and 2 of high match, so pixels 0 and 2 get
        // one.
        const __m128i byte = _mm_set1_epi32(bits[i >> 3]);
        const __m128i m0 = _mm_cmpeq_epi32(_mm_and_si128(byte, high), high);
        const __m128i m1 = _mm_cmpeq_epi32(_mm_and_si128(byte, low), low);
        store(dst + i, _mm_xor_si128(z, _mm_and_si128(m0, difference)));
        store(dst + i + 4, _mm_xor_si128(z, _mm_and_si128(m1, difference)));
    }
    // i is a multiple of 8 here, so the tail starts on a fresh byte of bits.
    for (; i < count; ++i)
        dst[i] = ((bits[i >> 3] >> (7 - (i & 7))) & 1) ? one : zero;
}

void reduce_bgrx_to_mono(uint8_t* bits, const uint32_t* src, int count, uint32_t key) {
    // Clears the top byte of each source pixel before the comparison. The key is masked likewise,
    // otherwise a key with its top byte set could never match.
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i k = _mm_set1_epi32(static_cast<int>(key & 0x00FFFFFFu));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i m0 = _mm_cmpeq_epi32(_mm_and_si128(load(src + i), colour), k);
        const __m128i m1 = _mm_cmpeq_epi32(_mm_and_si128(load(src + i + 4), colour), k);
        // movemask puts the first pixel in bit 0, and the second group is shifted above the first.
        // If pixels 0 and 3 match, this gives 0x09, which reverses to 0x90.
        const int lsb_first =
            _mm_movemask_ps(_mm_castsi128_ps(m0)) | (_mm_movemask_ps(_mm_castsi128_ps(m1)) << 4);
        bits[i >> 3] = reverse_bits(static_cast<uint8_t>(lsb_first));
    }
    // i is a multiple of 8, so the scalar kernel begins on a byte boundary. It masks the key
    // itself and clears the unused bits of the last byte.
    if (i < count)
        scalar_kernels.reduce_bgrx_to_mono(bits + (i >> 3), src + i, count - i, key);
}

void stretch_nearest_bgrx(uint32_t* dst, int count, const uint32_t* src, int64_t start,
                          int64_t step) {
    // No gather before AVX2: unrolled scalar reads.
    int64_t position = start;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // The offsets are exact integer multiples of step, so the four indices equal those of the
        // one-at-a-time loop, with no rounding to build up.
        const uint32_t p0 = src[position >> 16];
        const uint32_t p1 = src[(position + step) >> 16];
        const uint32_t p2 = src[(position + 2 * step) >> 16];
        const uint32_t p3 = src[(position + 3 * step) >> 16];
        store(dst + i, _mm_setr_epi32(static_cast<int>(p0), static_cast<int>(p1),
                                      static_cast<int>(p2), static_cast<int>(p3)));
        position += 4 * step;
    }
    for (; i < count; ++i, position += step)
        dst[i] = src[position >> 16];
}

[[gnu::always_inline]] inline void keyed_row(uint32_t* dst, const uint32_t* src, int count,
                                             uint32_t key, uint32_t zero, uint32_t one) {
    // Done once up front because both the vector comparison and the scalar tail use the masked
    // key.
    key &= 0x00FFFFFFu;
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i high = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i k = _mm_set1_epi32(static_cast<int>(key));
    const __m128i z = _mm_set1_epi32(static_cast<int>(zero));
    const __m128i o = _mm_set1_epi32(static_cast<int>(one));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = load(src + i), d = load(dst + i);
        const __m128i keyed = _mm_cmpeq_epi32(_mm_and_si128(s, colour), k);
        // What stays of dst: one where keyed, zero elsewhere; of src: its X byte where keyed.
        const __m128i kept = _mm_or_si128(_mm_and_si128(keyed, o), _mm_andnot_si128(keyed, z));
        // ANDNOT with all ones inverts keyed, so unkeyed pixels pass src whole. ORing in high lets
        // the top byte through everywhere, leaving 0xFF000000 for a keyed pixel.
        const __m128i shown = _mm_or_si128(_mm_andnot_si128(keyed, _mm_set1_epi32(-1)), high);
        store(dst + i, _mm_or_si128(_mm_and_si128(d, kept), _mm_and_si128(s, shown)));
    }
    for (; i < count; ++i) {
        const uint32_t s = src[i];
        dst[i] =
            (s & 0x00FFFFFFu) == key ? (dst[i] & one) | (s & 0xFF000000u) : (dst[i] & zero) | s;
    }
}

void keyed_bgrx(uint32_t* dst, const uint32_t* src, int count, uint32_t key, uint32_t zero,
                uint32_t one) {
    keyed_row(dst, src, count, key, zero, one);
}

void copy_rect_bgrx(uint32_t* dst, ptrdiff_t dst_stride, const uint32_t* src, ptrdiff_t src_stride,
                    int width, int height) {
    // A negative width would become a huge length in the cast below.
    if (width <= 0)
        return;
    for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride)
        std::memcpy(dst, src, static_cast<size_t>(width) * 4);
}

void blend_const_rect_bgrx(uint32_t* dst, ptrdiff_t dst_stride, const uint32_t* src,
                           ptrdiff_t src_stride, int width, int height, int alpha) {
    // Strides count pixels and are signed, so a negative one walks the rows upwards.
    for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride)
        blend_row(dst, src, width, alpha);
}

void keyed_rect_bgrx(uint32_t* dst, ptrdiff_t dst_stride, const uint32_t* src, ptrdiff_t src_stride,
                     int width, int height, uint32_t key, uint32_t zero, uint32_t one) {
    for (int y = 0; y < height; ++y, dst += dst_stride, src += src_stride)
        keyed_row(dst, src, width, key, zero, one);
}

// Four pixels per step with the coverage spread over each pixel's four 16-bit channels; the
// scalar level takes the last one to three unless the slack allows a whole step, whose words
// past the row are written back as read.
void mask_blend_rect_bgrx(uint32_t* dst, ptrdiff_t dst_stride, const uint8_t* cov,
                          ptrdiff_t cov_stride, int width, int height, uint32_t colour, int slack) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ink =
        _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour & 0x00FFFFFFu)), zero);
    const __m128i m255 = _mm_set1_epi16(255);
    const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
    const int rounded = (width + 3) & ~3;
    const int body = width + slack >= rounded ? rounded : width & ~3;
    // Coverage past the row in a whole last step counts as 0.
    const int last = width & 3;
    for (int y = 0; y < height; ++y, dst += dst_stride, cov += cov_stride) {
        for (int x = 0; x < body; x += 4) {
            uint32_t four;
            std::memcpy(&four, cov + x, 4);
            if (x + 4 > width)
                four &= (1u << (8 * last)) - 1; // little-endian: the first bytes are the low ones
            if (four == 0)
                continue;
            const __m128i a8 = _mm_cvtsi32_si128(static_cast<int>(four));
            const __m128i a16 = _mm_unpacklo_epi8(a8, zero); // a0 a1 a2 a3 as words
            const __m128i a2 = _mm_unpacklo_epi16(a16, a16); // a0 a0 a1 a1 a2 a2 a3 a3
            const __m128i alo = _mm_unpacklo_epi32(a2, a2);  // a0 x4, a1 x4
            const __m128i ahi = _mm_unpackhi_epi32(a2, a2);  // a2 x4, a3 x4
            const __m128i d = load(dst + x);
            const __m128i lo =
                blend16(ink, _mm_unpacklo_epi8(d, zero), alo, _mm_sub_epi16(m255, alo));
            const __m128i hi =
                blend16(ink, _mm_unpackhi_epi8(d, zero), ahi, _mm_sub_epi16(m255, ahi));
            // Where the coverage is 0 the whole word stays; elsewhere the X byte becomes 0.
            const __m128i untouched = _mm_cmpeq_epi32(_mm_unpacklo_epi16(a16, zero), zero);
            const __m128i out = _mm_and_si128(_mm_packus_epi16(lo, hi), colours);
            store(dst + x,
                  _mm_or_si128(_mm_andnot_si128(untouched, out), _mm_and_si128(untouched, d)));
        }
        if (body < width)
            scalar_kernels.mask_blend_rect_bgrx(dst + body, 0, cov + body, 0, width - body, 1,
                                                colour, 0);
    }
}

} // namespace

const Kernels sse2_kernels = {
    Level::SSE2,
    "sse2",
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
