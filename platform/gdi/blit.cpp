// BitBlt and AlphaBlend: clipping against both bitmaps and the destination clip, format
// conversion between mono and colour, and the row kernels of platform/raster.
#include <cstring>
#include <vector>

#include "platform/gdi/pixels.h"
#include "platform/raster/raster.h"
#include "platform/sys/workers.h"
#include "platform/window/window_drawing.h"

namespace vyrel::gdi {
namespace {

// Copies, combines, blends and colour-keys pixels between device contexts. BitBlt, AlphaBlend and
// keyed_blit follow one path: reject what they cannot handle, clip in destination device
// coordinates, hold a PixelAccess while they write, then report the damaged area. The clip step
// also yields an offset (dx, dy) that turns a destination device pixel into its source pixel, and
// the later steps rely on both staying inside the bitmaps. BitBlt turns its raster code into an Op
// and hands it to blit_rows, which picks a route by the two pixel depths. Mono rows pass through a
// scratch buffer aligned to bit 0, so shifting and edge masking stay in extract_bits and
// combine_bits.
enum class Op { Copy, And, Or, Xor, Black, White };

// Leaves *op unset for a code outside this list, so the caller must test the result before using
// it.
bool op_of(DWORD rop, Op* op) {
    switch (rop) {
    case SRCCOPY:
        *op = Op::Copy;
        return true;
    case SRCAND:
        *op = Op::And;
        return true;
    case SRCPAINT:
        *op = Op::Or;
        return true;
    case SRCINVERT:
        *op = Op::Xor;
        return true;
    case BLACKNESS:
        *op = Op::Black;
        return true;
    case WHITENESS:
        *op = Op::White;
        return true;
    default:
        return false;
    }
}

// Black and White do nothing here because they have no source row; blit_rows fills for them and
// returns before it gets this far.
void combine_row(const raster::Kernels& k, Op op, uint32_t* dst, const uint32_t* src, int count) {
    switch (op) {
    case Op::Copy:
        k.copy_bgrx(dst, src, count);
        break;
    case Op::And:
        k.rop_and_bgrx(dst, src, count);
        break;
    case Op::Or:
        k.rop_or_bgrx(dst, src, count);
        break;
    case Op::Xor:
        k.rop_xor_bgrx(dst, src, count);
        break;
    case Op::Black:
    case Op::White:
        break;
    }
}

// Copies `count` bits of a mono row starting at bit `start` into `out`, starting at bit 0.
void extract_bits(const uint8_t* row, int64_t stride, int64_t start, int count, uint8_t* out) {
    // Bit 0 is the top bit of a byte. For start 11 and count 10, shift is 3 and reading begins at
    // row[1]: out[0] takes the low five bits of row[1] and the top three of row[2]. Bits of the
    // last output byte past `count` hold whatever follows in the row, which combine_bits masks
    // away.
    const int shift = static_cast<int>(start & 7);
    const uint8_t* first = row + (start >> 3);
    const int bytes = (count + 7) / 8;
    const uint8_t* row_end = row + stride;
    for (int i = 0; i < bytes; ++i) {
        unsigned value = static_cast<unsigned>(first[i]) << shift;
        // The last byte of a row has no successor in that row, so its missing low bits stay zero
        // instead of being read from past the stride.
        if (shift && first + i + 1 < row_end)
            value |= first[i + 1] >> (8 - shift);
        out[i] = static_cast<uint8_t>(value);
    }
}

// Works on whole bytes, including bits that lie outside the blit; combine_bits puts those back
// from the old destination byte.
uint8_t combine_byte(Op op, uint8_t d, uint8_t s) {
    switch (op) {
    case Op::Copy:
        return s;
    case Op::And:
        return d & s;
    case Op::Or:
        return d | s;
    case Op::Xor:
        return d ^ s;
    case Op::Black:
        return 0;
    case Op::White:
        return 0xFF;
    }
    return d;
}

// Combines `count` bits (from bit 0 of `bits`) into a mono row at bit `left`, a byte at a time.
void combine_bits(Op op, uint8_t* row, int64_t left, const uint8_t* bits, int count) {
    if (count <= 0)
        return;
    // For left 5 and count 6, shift is 5, total 11 and bytes 2. The first byte takes bits[0] >> 5
    // under mask 0x07, the second takes bits[0] << 3 under mask 0xE0, which makes 3 + 3 bits
    // written.
    const int shift = static_cast<int>(left & 7);
    uint8_t* out = row + (left >> 3);
    const int64_t total = shift + static_cast<int64_t>(count);
    const int64_t bytes = (total + 7) / 8;
    const int64_t source_bytes = (count + 7) / 8;
    for (int64_t j = 0; j < bytes; ++j) {
        // Source bits 8j - shift .. 8j - shift + 7 line up with destination byte j.
        const unsigned high = j > 0 ? bits[j - 1] : 0u;
        // The shifted run can touch one more destination byte than the source has, so the final
        // step may have only the carried `high` byte to use.
        const unsigned low = j < source_bytes ? bits[j] : 0u;
        const uint8_t source = static_cast<uint8_t>(((high << 8) | low) >> shift);
        unsigned mask = 0xFF;
        if (j == 0)
            mask &= 0xFFu >> shift;
        if (j == bytes - 1)
            mask &= (0xFFu << (bytes * 8 - total)) & 0xFF;
        // The masks matter at both ends: a run inside one byte gets both of them, so left 2 and
        // count 3 gives 0x3F & 0xF8 = 0x38, and the neighbouring pixels keep their value.
        out[j] = static_cast<uint8_t>((out[j] & ~mask) | (combine_byte(op, out[j], source) & mask));
    }
}

// True when no pixel of the bitmap lies outside the area. blit_rows asks this only for a plain
// copy from another bitmap, since And, Or and Xor need the old destination pixels.
bool covers(const Box& area, const Bitmap* b) {
    return area.left <= 0 && area.top <= 0 && area.right >= b->width && area.bottom >= b->height;
}

// Colour of the destination pixels: pixel words or mono bits, combined with the operation.
void blit_rows(Op op, DC* dst, const Box& area, DC* src, int64_t src_dx, int64_t src_dy) {
    // `area` must be non-empty and already clipped to both bitmaps, as the rows are addressed
    // without further checks. `src` may be null only for Black and White, which return before `s`
    // is dereferenced.
    Bitmap* d = dst->state.bitmap;
    Bitmap* s = src ? src->state.bitmap : nullptr;
    const int width = static_cast<int>(area.right - area.left);
    const int top = static_cast<int>(area.top), bottom = static_cast<int>(area.bottom);
    const int64_t left = area.left;
    const raster::Kernels& k = raster::kernels();

    if (op == Op::Black || op == Op::White) {
        if (d->bits_per_pixel == 32) {
            k.fill_rect_bgrx(reinterpret_cast<uint32_t*>(d->row(top)) + left, d->width, width,
                             bottom - top, op == Op::White ? 0x00FFFFFFu : 0u);
            return;
        }
        // combine_bits still loads bytes from its source pointer before combine_byte discards
        // them, so the buffer has to exist and cover the width.
        const std::vector<uint8_t> unused((width + 7) / 8); // these ops read no source
        for (int y = top; y < bottom; ++y)
            combine_bits(op, d->row(y), left, unused.data(), width);
        return;
    }

    // A blit within one bitmap reads a private copy of the source, so overlap cannot smear.
    std::vector<uint8_t> snapshot;
    int64_t snapshot_stride = 0;
    const uint8_t* source_base = s->data();
    int64_t source_stride = s->stride;
    // Source column and row of the area's top left corner, relative to source_base. They must
    // change together with source_base and source_stride when a snapshot takes over.
    int64_t sx0 = left + src_dx, sy0 = top + src_dy;
    if (s == d) {
        if (s->bits_per_pixel == 32) {
            // The colour snapshot holds just the blitted area, packed without padding, which is
            // why both source offsets drop to zero below.
            snapshot_stride = static_cast<int64_t>(width) * 4;
            snapshot.resize(static_cast<size_t>(snapshot_stride) * (bottom - top));
            for (int y = top; y < bottom; ++y)
                std::memcpy(snapshot.data() + (y - top) * snapshot_stride,
                            s->row(static_cast<int>(y + src_dy)) + sx0 * 4, snapshot_stride);
            source_base = snapshot.data();
            source_stride = snapshot_stride;
            sx0 = 0;
            sy0 = 0;
        } else {
            // The whole mask is copied with its layout intact, so sx0, sy0 and the stride stay
            // valid and no bits need shifting here.
            snapshot.assign(s->data(), s->data() + s->size()); // masks are small
            source_base = snapshot.data();
        }
    }
    // Takes a destination row. With top 10 and src_dy -4, sy0 is 6, so y = 12 reads source row 8.
    // The column is left out because sx0 counts pixels, which are bits in a mono row and words in
    // a colour one.
    auto source_row = [&](int y) { return source_base + (y - top + sy0) * source_stride; };

    std::vector<uint32_t> colour_row;
    std::vector<uint8_t> bit_row;
    // A copy over all of a fresh bitmap needs no zeros under it.
    if (op == Op::Copy && s != d && covers(area, d))
        d->overwrite();
    if (d->bits_per_pixel == 32 && s->bits_per_pixel == 32) {
        // Rows are independent: a large composition shares them out.
        uint32_t* const out = reinterpret_cast<uint32_t*>(d->row(top)) + left;
        const ptrdiff_t out_stride = d->stride / 4;
        const uint32_t* const in = reinterpret_cast<const uint32_t*>(source_row(top)) + sx0;
        const ptrdiff_t in_stride = static_cast<ptrdiff_t>(source_stride / 4);
        // `begin` and `end` count from the top of the area, not of the bitmap, since `out` and
        // `in` already point at its first pixel.
        auto rows = [&](int begin, int end) {
            if (op == Op::Copy) {
                k.copy_rect_bgrx(out + begin * out_stride, out_stride, in + begin * in_stride,
                                 in_stride, width, end - begin);
                return;
            }
            for (int y = begin; y < end; ++y)
                combine_row(k, op, out + y * out_stride, in + y * in_stride, width);
        };
        sys::split_rows(bottom - top, int64_t(width) * (bottom - top), rows);
    } else if (d->bits_per_pixel == 32) {
        // Mono to colour: 1 is the destination's background colour, 0 its text colour.
        colour_row.resize(width);
        bit_row.resize((width + 7) / 8 + 1);
        // Both colours come from the destination DC, whereas the conversion to mono below takes
        // its key from the source DC.
        const uint32_t zero = colour_to_bgrx(dst->state.text_colour);
        const uint32_t one = colour_to_bgrx(dst->state.bk_colour);
        for (int y = top; y < bottom; ++y) {
            extract_bits(source_row(y), s->stride, sx0, width, bit_row.data());
            k.expand_mono_to_bgrx(colour_row.data(), bit_row.data(), width, zero, one);
            // The operation is applied after expansion, so it acts on colours: with black text on
            // a white background, SRCAND clears the colour where the mask is 0 and keeps it where
            // it is 1.
            combine_row(k, op, reinterpret_cast<uint32_t*>(d->row(y)) + left, colour_row.data(),
                        width);
        }
    } else {
        // To mono: from colour, pixels equal to the source's background colour become 1.
        bit_row.resize((width + 7) / 8 + 1);
        const uint32_t key = colour_to_bgrx(src->state.bk_colour);
        for (int y = top; y < bottom; ++y) {
            const uint8_t* row = source_row(y);
            if (s->bits_per_pixel == 32) {
                k.reduce_bgrx_to_mono(bit_row.data(), reinterpret_cast<const uint32_t*>(row) + sx0,
                                      width, key);
            } else {
                // A mono source is copied bit for bit and the key plays no part. s->stride also
                // fits the snapshot, which keeps the bitmap's layout.
                extract_bits(row, s->stride, sx0, width, bit_row.data());
            }
            combine_bits(op, d->row(y), left, bit_row.data(), width);
        }
    }
}

// The destination device area a w x h blit may touch: the destination's drawable area and,
// with a source, the source bitmap moved by (dx, dy), which turns destination device
// coordinates into source pixels.
Box clip_blit(const DC* dst, int x, int y, int width, int height, const DC* src, int src_x,
              int src_y, int64_t* dx, int64_t* dy) {
    Box area = device_box(dst, x, y, width, height).intersect(box_of(drawable_area(dst)));
    *dx = *dy = 0;
    if (src) {
        // The offset is taken from the unclipped corners, because clipping may already have moved
        // area.left. If the destination corner is at device x 15 and the source box starts at 40,
        // dx is 25; a source 100 pixels wide then covers destination columns -25 to 75, and the
        // area is cut to that.
        const Box source = device_box(src, src_x, src_y, width, height);
        *dx = source.left - (static_cast<int64_t>(x) - dst->state.origin.x);
        *dy = source.top - (static_cast<int64_t>(y) - dst->state.origin.y);
        area = area.intersect(bounds_of(src->state.bitmap).offset(-*dx, -*dy));
    }
    return area;
}

} // namespace

// Takes the key colour from the source pixel at (sx, sy), the piece's own top left corner.
bool keyed_blit(HDC dst, int x, int y, int width, int height, HBITMAP image, int sx, int sy) {
    return keyed_blit(dst, x, y, width, height, image, sx, sy, sx, sy);
}

// False means this routine cannot do the blit and has drawn nothing; true covers both a finished
// blit and one with nothing to draw.
bool keyed_blit(HDC dst_handle, int x, int y, int width, int height, HBITMAP image, int sx, int sy,
                int kx, int ky) {
    DC* dst = to_dc(dst_handle);
    Bitmap* s = to_bitmap(image);
    if (!dst || !s)
        return false;
    Bitmap* d = dst->state.bitmap;
    if (!d || width <= 0 || height <= 0)
        return true;
    // The source is read in place with no private copy, so a blit within one bitmap is turned down
    // along with mono ones.
    if (d->bits_per_pixel != 32 || s->bits_per_pixel != 32 || d == s)
        return false;
    // The long way could not make its piece or mask this large: it draws nothing then.
    constexpr int64_t kMaxSide = 65535, kMaxPixels = int64_t(1) << 28;
    if (width > kMaxSide || height > kMaxSide || int64_t(width) * height > kMaxPixels)
        return true;
    const Box source = bounds_of(s);
    auto inside = [&](int64_t px, int64_t py) {
        return px >= source.left && px < source.right && py >= source.top && py < source.bottom;
    };
    // The key's top byte is masked off, leaving only the colour. A key position outside the bitmap
    // counts as black, the same as the piece's pixels out there.
    const uint32_t key =
        inside(kx, ky) ? s->pixels32()[int64_t(ky) * (s->stride / 4) + kx] & 0x00FFFFFFu : 0u;
    const Box area = device_box(dst, x, y, width, height).intersect(box_of(drawable_area(dst)));
    if (area.empty())
        return true;
    // These act as AND masks on the destination: with black text and a white background, `one`
    // keeps a pixel's colour and `zero` turns it black.
    const uint32_t zero = colour_to_bgrx(dst->state.text_colour);
    const uint32_t one = colour_to_bgrx(dst->state.bk_colour);
    // Past the bitmap the piece is black: keyed when the key is black too.
    const uint32_t outside = key == 0 ? one : zero;
    // Destination device (ax, ay) shows source (ax + dx, ay + dy).
    const int64_t dx = int64_t(sx) - (int64_t(x) - dst->state.origin.x);
    const int64_t dy = int64_t(sy) - (int64_t(y) - dst->state.origin.y);
    // The part of the area that has source pixels behind it. For a source 10 wide, a destination
    // starting at device x 20 and sx 4, dx is -16 and the source lies over columns 16 to 26; an
    // area of 20 to 35 shows 20 to 26, and the rest counts as outside.
    const Box shown = area.intersect(source.offset(-dx, -dy));
    const raster::Kernels& k = raster::kernels();
    vyrel::window::PixelAccess access(d, s);
    uint32_t* const pixels = d->pixels32();
    const ptrdiff_t stride = d->stride / 4;
    // Pixels outside the bitmap, then what it shows in one call.
    auto mask_outside = [&](int64_t row, int64_t left, int64_t right) {
        uint32_t* out = pixels + row * stride;
        for (int64_t col = left; col < right; ++col)
            out[col] &= outside;
    };
    // An empty box has no edges to divide the area by, so this case masks the full area instead of
    // going through the bands below.
    if (shown.empty()) {
        for (int64_t row = area.top; row < area.bottom; ++row)
            mask_outside(row, area.left, area.right);
    } else {
        // The area is split into a band above the shown box, strips to its left and right, and a
        // band below, so that the AND never touches pixels the keyed kernel will handle.
        for (int64_t row = area.top; row < shown.top; ++row)
            mask_outside(row, area.left, area.right);
        if (shown.left > area.left || shown.right < area.right)
            for (int64_t row = shown.top; row < shown.bottom; ++row) {
                mask_outside(row, area.left, shown.left);
                mask_outside(row, shown.right, area.right);
            }
        for (int64_t row = shown.bottom; row < area.bottom; ++row)
            mask_outside(row, area.left, area.right);
        const ptrdiff_t in_stride = s->stride / 4;
        const uint32_t* in = s->pixels32() + (shown.top + dy) * in_stride + shown.left + dx;
        k.keyed_rect_bgrx(pixels + shown.top * stride + shown.left, stride, in, in_stride,
                          static_cast<int>(shown.right - shown.left),
                          static_cast<int>(shown.bottom - shown.top), key, zero, one);
    }
    // Reports the full area rather than `shown`, because the pixels outside the source were masked
    // too.
    report_damage(dst, area.to_rect());
    return true;
}

} // namespace vyrel::gdi

using namespace vyrel::gdi;

extern "C" {

// FALSE is for arguments that cannot be used; a missing bitmap or a fully clipped blit is a
// success that draws nothing.
BOOL BitBlt(HDC dst_handle, int x, int y, int width, int height, HDC src_handle, int srcX, int srcY,
            DWORD rop) {
    DC* dst = to_dc(dst_handle);
    Op op;
    if (!dst || !op_of(rop, &op) || width < 0 || height < 0)
        return FALSE;
    // BLACKNESS and WHITENESS ignore the source handle, so a null or unusable one does not make
    // them fail.
    const bool needs_source = op != Op::Black && op != Op::White;
    DC* src = needs_source ? to_dc(src_handle) : nullptr;
    if (needs_source && !src)
        return FALSE;
    Bitmap* d = dst->state.bitmap;
    if (!d)
        return TRUE; // nothing to draw on
    if (needs_source && !src->state.bitmap)
        return TRUE;
    int64_t dx, dy;
    const Box area = clip_blit(dst, x, y, width, height, src, srcX, srcY, &dx, &dy);
    // blit_rows relies on this test: it sizes buffers and takes row pointers from the area without
    // checking for emptiness.
    if (area.empty())
        return TRUE;
    vyrel::window::PixelAccess access(d, needs_source ? src->state.bitmap : nullptr);
    blit_rows(op, dst, area, src, dx, dy);
    report_damage(dst, area.to_rect());
    return TRUE;
}

// Handles unscaled blends with one constant alpha between 32-bit bitmaps. Differing source and
// destination sizes, or a request for per-pixel alpha, return FALSE with nothing drawn.
BOOL AlphaBlend(HDC dst_handle, int x, int y, int width, int height, HDC src_handle, int srcX,
                int srcY, int srcWidth, int srcHeight, BLENDFUNCTION blend) {
    DC* dst = to_dc(dst_handle);
    DC* src = to_dc(src_handle);
    if (!dst || !src || width < 0 || height < 0 || width != srcWidth || height != srcHeight ||
        blend.BlendOp != AC_SRC_OVER || (blend.AlphaFormat & AC_SRC_ALPHA))
        return FALSE;
    Bitmap* d = dst->state.bitmap;
    Bitmap* s = src->state.bitmap;
    if (!d || !s)
        return TRUE;
    if (d->bits_per_pixel != 32 || s->bits_per_pixel != 32)
        return FALSE;
    int64_t dx, dy;
    const Box area = clip_blit(dst, x, y, width, height, src, srcX, srcY, &dx, &dy);
    if (area.empty())
        return TRUE;
    const int count = static_cast<int>(area.right - area.left);
    const int alpha = blend.SourceConstantAlpha;
    const vyrel::raster::Kernels& k = vyrel::raster::kernels();
    vyrel::window::PixelAccess access(d, s);
    // Takes a destination row and points at the source pixel for the area's left edge, with both
    // offsets applied.
    auto source_row = [&](int64_t row) {
        return reinterpret_cast<const uint32_t*>(s->row(static_cast<int>(row + dy))) + area.left +
               dx;
    };
    // Blending a bitmap onto itself reads a private copy, so overlapping rows stay unblended.
    std::vector<uint32_t> copy;
    const uint32_t* in = source_row(area.top);
    ptrdiff_t in_stride = s->stride / 4;
    if (s == d) {
        // Only the clipped area is copied, with rows packed together, so the input stride becomes
        // `count` instead of the bitmap's own. The copy must be complete before any row is
        // blended.
        copy.resize(static_cast<size_t>(count) * (area.bottom - area.top));
        for (int64_t row = area.top; row < area.bottom; ++row)
            std::memcpy(copy.data() + (row - area.top) * count, source_row(row),
                        static_cast<size_t>(count) * 4);
        in = copy.data();
        in_stride = count;
    }
    uint32_t* const out =
        reinterpret_cast<uint32_t*>(d->row(static_cast<int>(area.top))) + area.left;
    const ptrdiff_t out_stride = d->stride / 4;
    // Row numbers are relative to the area's top, matching `out` and `in`. Ranges can be blended
    // independently because no range reads pixels that another one writes.
    auto rows = [&](int begin, int end) {
        k.blend_const_rect_bgrx(out + begin * out_stride, out_stride, in + begin * in_stride,
                                in_stride, count, end - begin, alpha);
    };
    vyrel::sys::split_rows(static_cast<int>(area.bottom - area.top),
                           int64_t(count) * (area.bottom - area.top), rows);
    report_damage(dst, area.to_rect());
    return TRUE;
}

} // extern "C"
