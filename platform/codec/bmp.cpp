// BMP and DIB reader: core, OS/2 v2 and info headers v1 to v5; palettes, bit fields, RLE.
#include "platform/codec/decoders.h"

#include <algorithm>
#include <array>

namespace vyrel::codec {
namespace {

constexpr uint32_t kAlphaBitfields = 6; // BI_ALPHABITFIELDS

constexpr Failure kHeaderCut{Fault::Truncated, "info header cut short"};
constexpr Failure kBadDepth{Fault::Unsupported, "unsupported bit depth"};
constexpr Failure kBadCompression{Fault::Unsupported, "unsupported compression"};
constexpr Failure kPaletteCut{Fault::Truncated, "palette cut short"};
constexpr Failure kPixelsCut{Fault::Truncated, "pixel data cut short"};
constexpr Failure kRunsCut{Fault::Truncated, "run-length data cut short"};

// Holds the header fields in one form for the supported header layouts. Dimensions are 64-bit so
// that decode_common can negate a stored height of -2147483648 without overflow, and fields a
// short header lacks keep the defaults given here.
struct Header {
    size_t size = 0; // bytes of the header itself
    int64_t width = 0;
    int64_t height = 0; // negative: top-down
    int bits = 0;
    uint32_t compression = BI_RGB;
    uint32_t colours_used = 0;
    std::array<uint32_t, 4> masks{}; // red, green, blue, alpha
    bool has_masks = false;
    size_t masks_after = 0; // bytes of masks stored after a 40-byte header
    size_t entry_size = 4;  // palette entry: 3 for the core header
};

Result<Header> parse_header(const uint8_t* p, size_t avail) {
    Header h;
    if (avail < 12)
        return kHeaderCut;
    h.size = rd32(p);
    if (h.size > avail)
        return kHeaderCut;
    if (h.size == 12) {
        h.width = rd16(p + 4);
        h.height = rd16(p + 6);
        h.bits = rd16(p + 10);
        h.entry_size = 3;
        if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 24)
            return kBadDepth;
        return h;
    }
    const bool info =
        h.size == 40 || h.size == 52 || h.size == 56 || h.size == 108 || h.size == 124;
    const bool os2v2 = !info && h.size >= 16 && h.size <= 64;
    if (!info && !os2v2)
        return Failure{Fault::Unsupported, "unknown info header size"};
    h.width = int32_t(rd32(p + 4));
    h.height = int32_t(rd32(p + 8));
    h.bits = rd16(p + 14);
    if (h.size >= 20)
        h.compression = rd32(p + 16);
    if (h.size >= 36)
        h.colours_used = rd32(p + 32);
    if (os2v2 && h.compression != BI_RGB && h.compression != BI_RLE8 && h.compression != BI_RLE4)
        return kBadCompression; // OS/2 uses 3 and 4 for Huffman and RLE24, which we do not read
    if (h.compression == BI_BITFIELDS || h.compression == kAlphaBitfields) {
        const size_t count = h.compression == kAlphaBitfields ? 4 : 3;
        const uint8_t* m = p + 40;
        if (h.size == 40) {
            h.masks_after = count * 4;
            if (40 + h.masks_after > avail)
                return Failure{Fault::Truncated, "bit-field masks cut short"};
        } else if (h.size < 52 + (count == 4 ? 4 : 0)) {
            return Failure{Fault::Malformed, "info header too small for its bit-field masks"};
        }
        for (size_t i = 0; i < count; ++i)
            h.masks[i] = rd32(m + 4 * i);
        if (count == 3 && h.size >= 56)
            h.masks[3] = rd32(p + 52);
        h.has_masks = true;
    }
    switch (h.bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return kBadDepth;
    }
    bool fits = true;
    switch (h.compression) {
    case BI_RGB:
        break;
    case BI_RLE8:
        fits = h.bits == 8;
        break;
    case BI_RLE4:
        fits = h.bits == 4;
        break;
    case BI_BITFIELDS:
    case kAlphaBitfields:
        fits = h.bits == 16 || h.bits == 32;
        break;
    default:
        return kBadCompression; // embedded JPEG or PNG and unknown codes
    }
    if (!fits)
        return Failure{Fault::Malformed, "compression does not fit the bit depth"};
    return h;
}

// Extracts one colour component from a packed pixel and scales it to 8 bits. For the mask 0x03E0,
// shift is 5 and bits is 5.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m) : mask(m) {
        // The count-zeros builtins are undefined for 0, so an empty mask leaves bits at 0 and the
        // channel then yields 0 for every pixel.
        if (!m)
            return;
        shift = __builtin_ctz(m);
        bits = 32 - __builtin_clz(m >> shift);
    }
    uint8_t operator()(uint32_t pixel) const {
        if (!bits)
            return 0;
        // Wide channels keep their top 8 bits. Narrow ones are scaled with rounding so that the
        // maximum becomes 255: with 5 bits, 31 gives 255 and 16 gives (4080 + 15) / 31 = 132.
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return uint8_t(v >> (bits - 8));
        const uint32_t max = (1u << bits) - 1;
        return uint8_t((v * 255 + max / 2) / max);
    }
};

struct Palette {
    std::array<uint32_t, 256> colours;
    Palette() { colours.fill(kOpaque); } // indices past the stored palette are black
};

// Entries are stored blue, green, red; the fourth byte of a 4-byte entry is ignored. The caller
// must already have checked that all the entries lie inside the buffer.
Palette read_palette(const uint8_t* p, size_t entries, size_t entry_size) {
    Palette pal;
    entries = std::min<size_t>(entries, 256);
    for (size_t i = 0; i < entries; ++i, p += entry_size)
        pal.colours[i] = argb(p[2], p[1], p[0]);
    return pal;
}

class Target {
  public:
    Target(Image& out, bool topDown) : m_out(out), m_topDown(topDown) {}
    uint32_t* row(int storedRow) {
        const int y = m_topDown ? storedRow : m_out.height - 1 - storedRow;
        return m_out.pixels.data() + size_t(y) * m_out.width;
    }

  private:
    Image& m_out;
    bool m_topDown;
};

// The bytes of uncompressed pixels: every row padded to 4 bytes, except that the final row may
// lack its padding.
size_t pixel_bytes(const Header& h, int64_t width, int64_t height) {
    const size_t stride = (size_t(width) * h.bits + 31) / 32 * 4;
    return stride * size_t(height - 1) + (size_t(width) * h.bits + 7) / 8;
}

// The caller has checked that `data` holds pixel_bytes of the image.
void decode_uncompressed(const Header& h, const uint8_t* data, const Palette& pal, bool keep_alpha,
                         Image& out, Target& target) {
    const int width = out.width, height = out.height;
    const size_t stride = (size_t(width) * h.bits + 31) / 32 * 4;
    uint32_t masks[4];
    for (int i = 0; i < 4; ++i)
        masks[i] = h.masks[i];
    if (!h.has_masks) {
        if (h.bits == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
        } else {
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000u;
        }
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    for (int r = 0; r < height; ++r) {
        const uint8_t* src = data + stride * r;
        uint32_t* dst = target.row(r);
        switch (h.bits) {
        case 1:
        case 2:
        case 4:
        case 8: {
            const int per_byte = 8 / h.bits;
            const unsigned index_mask = (1u << h.bits) - 1;
            for (int x = 0; x < width; ++x) {
                const int shift = 8 - h.bits * (x % per_byte + 1);
                dst[x] = pal.colours[(src[x / per_byte] >> shift) & index_mask];
            }
            break;
        }
        case 24:
            for (int x = 0; x < width; ++x, src += 3)
                dst[x] = argb(src[2], src[1], src[0]);
            break;
        case 16:
        case 32:
            for (int x = 0; x < width; ++x) {
                const uint32_t v = h.bits == 16 ? rd16(src + 2 * x) : rd32(src + 4 * x);
                const uint32_t a = keep_alpha && h.bits == 32 ? alpha(v) : 0xFF;
                dst[x] = (a << 24) | (uint32_t(red(v)) << 16) | (uint32_t(green(v)) << 8) | blue(v);
            }
            break;
        }
    }
}

// Pixels that deltas and line ends skip keep the fill (transparent). A stream that ends before
// its end-of-bitmap code is accepted only when every row was ended.
Status decode_rle(const Header& h, const uint8_t* d, size_t size, const Palette& pal, Image& out,
                  Target& target) {
    const int width = out.width, height = out.height;
    const bool four = h.compression == BI_RLE4;
    size_t pos = 0;
    int x = 0, y = 0;
    auto put = [&](unsigned index) {
        if (x < width && y < height)
            target.row(y)[x] = pal.colours[index];
        if (x < width)
            ++x;
    };
    while (y < height) {
        if (size - pos < 2)
            return kRunsCut;
        const uint8_t count = d[pos], value = d[pos + 1];
        pos += 2;
        if (count) {
            for (int i = 0; i < count && x < width; ++i)
                put(four ? (i & 1 ? value & 15 : value >> 4) : value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return {};
        case 2: // delta
            if (size - pos < 2)
                return kRunsCut;
            x = std::min(width, x + d[pos]);
            y += d[pos + 1];
            pos += 2;
            break;
        default: { // absolute run, padded to a 16-bit boundary
            const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
            const size_t padded = (bytes + 1) & ~size_t(1);
            if (size - pos < padded)
                return kRunsCut;
            for (int i = 0; i < value; ++i) {
                const uint8_t b = d[pos + (four ? i / 2 : i)];
                put(four ? (i & 1 ? b & 15 : b >> 4) : b);
            }
            pos += padded;
            break;
        }
        }
    }
    return {};
}

Status apply_and_mask(const uint8_t* mask, size_t avail, Image& out) {
    const size_t stride = (size_t(out.width) + 31) / 32 * 4;
    if (avail == 0)
        return {}; // no mask stored: opaque
    if (avail < stride * out.height)
        return Failure{Fault::Truncated, "icon mask cut short"};
    for (int r = 0; r < out.height; ++r) {
        const uint8_t* src = mask + stride * r;
        uint32_t* dst = out.pixels.data() + size_t(out.height - 1 - r) * out.width;
        for (int x = 0; x < out.width; ++x)
            if (src[x / 8] & (0x80 >> (x % 8)))
                dst[x] &= 0x00FFFFFFu;
    }
    return {};
}

// header_at: where the info header starts. pixel_offset: where the pixels start, or 0 when
// they follow the palette directly (a DIB without its file header).
Result<Image> decode_common(const uint8_t* d, size_t size, size_t header_at, size_t pixel_offset,
                            bool icon) {
    if (header_at > size)
        return kHeaderCut;
    Result<Header> parsed = parse_header(d + header_at, size - header_at);
    if (!parsed)
        return parsed.failure();
    const Header& h = parsed.value();
    int64_t height = h.height;
    const bool top_down = height < 0;
    if (top_down)
        height = -height;
    if (icon) {
        if (top_down || h.compression == BI_RLE4 || h.compression == BI_RLE8)
            return Failure{Fault::Unsupported, "icon entry stored top-down or run-length coded"};
        height /= 2;
    }
    if (Status allowed = check_dimensions(h.width, height); !allowed)
        return allowed.failure();

    const size_t palette_at = header_at + h.size + h.masks_after;
    if (palette_at > size)
        return kPaletteCut;
    size_t entries = 0;
    if (h.bits <= 8)
        entries = h.colours_used ? std::min<size_t>(h.colours_used, size_t(1) << h.bits)
                                 : size_t(1) << h.bits;
    if (pixel_offset == 0) {
        // Without a file header the palette holds exactly the entries the header counts.
        size_t stored = h.colours_used ? h.colours_used : entries;
        if (stored > (size - palette_at) / h.entry_size)
            return kPaletteCut;
        pixel_offset = palette_at + stored * h.entry_size;
    } else {
        if (pixel_offset < palette_at)
            return Failure{Fault::Malformed, "pixel offset inside the headers"};
        if (pixel_offset > size)
            return kPixelsCut;
        entries = std::min(entries, (pixel_offset - palette_at) / h.entry_size);
    }
    const Palette pal = read_palette(d + palette_at, entries, h.entry_size);

    const bool rle = h.compression == BI_RLE4 || h.compression == BI_RLE8;
    // Refuse short pixel data before allocating, so a small file cannot claim a huge image.
    if (!rle && size - pixel_offset < pixel_bytes(h, h.width, height))
        return kPixelsCut;
    Result<Image> allocated = allocate_image(int(h.width), int(height), rle ? 0u : kOpaque);
    if (!allocated)
        return allocated;
    Image& out = allocated.value();
    Target target(out, top_down);
    const uint8_t* pixels = d + pixel_offset;
    const size_t avail = size - pixel_offset;
    if (rle) {
        if (Status runs = decode_rle(h, pixels, avail, pal, out, target); !runs)
            return runs.failure();
    } else {
        decode_uncompressed(h, pixels, pal, icon, out, target);
        if (icon) {
            bool alpha_used = false;
            if (h.bits == 32)
                for (uint32_t p : out.pixels)
                    alpha_used |= (p >> 24) != 0;
            if (!alpha_used) {
                for (uint32_t& p : out.pixels)
                    p |= kOpaque;
                const size_t xor_bytes = (size_t(out.width) * h.bits + 31) / 32 * 4 * height;
                const size_t mask_at = std::min(avail, xor_bytes);
                if (Status masked = apply_and_mask(pixels + mask_at, avail - mask_at, out); !masked)
                    return masked.failure();
            }
        }
    }
    note_transparency(out);
    return allocated;
}

} // namespace

Result<Image> decode_bmp(const uint8_t* data, size_t size) {
    if (!data || size < 2 || data[0] != 'B' || data[1] != 'M')
        return Failure{Fault::NotAPicture, "not a BMP file"};
    if (size < 14 + 12)
        return Failure{Fault::Truncated, "file shorter than its headers"};
    // Some writers leave the offset out (0); the pixels then follow the palette.
    return decode_common(data, size, 14, rd32(data + 10), false);
}

Result<Image> decode_dib(const uint8_t* data, size_t size, bool icon) {
    if (!data)
        return kHeaderCut;
    return decode_common(data, size, 0, 0, icon);
}

} // namespace vyrel::codec
