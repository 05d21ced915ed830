// Device-independent bitmaps: reading and writing pixels through BITMAPINFO, and DIB sections.
#include <cstring>
#include <vector>

#include "platform/gdi/pixels.h"
#include "platform/raster/raster.h"
#include "platform/window/window_drawing.h"

namespace vyrel::gdi {
namespace {

// The longest side a picture format can give; memory is bounded by the pixel count.
constexpr int64_t kMaxSide = 65535;

// Bytes per DIB row: DWORD-aligned.
int64_t dib_stride(int64_t width, int bits) {
    return (width * bits + 31) / 32 * 4;
}

struct Layout {
    int64_t width = 0;
    int64_t height = 0; // rows, always positive
    bool top_down = false;
    int bits = 0;
    int64_t stride = 0;
};

// Accepts the formats this layer converts: 32 and 24 bits, and 1, 4, 8 bits with a palette.
bool read_layout(const BITMAPINFO* info, bool writing, Layout* out) {
    if (!info)
        return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biWidth > kMaxSide ||
        h.biHeight == 0 || h.biHeight < -kMaxSide || h.biHeight > kMaxSide)
        return false;
    const int bits = h.biBitCount;
    if (writing) {
        if (bits != 32 && bits != 24 && bits != 8 && bits != 4 && bits != 1)
            return false;
    } else if (bits != 32) {
        return false;
    }
    if (h.biCompression == BI_BITFIELDS) {
        // Only the layout every 32-bit view uses: red, green, blue masks of BGRX.
        const auto* masks = reinterpret_cast<const DWORD*>(info->bmiColors);
        if (bits != 32 || masks[0] != 0x00FF0000u || masks[1] != 0x0000FF00u ||
            masks[2] != 0x000000FFu)
            return false;
    } else if (h.biCompression != BI_RGB) {
        return false;
    }
    out->width = h.biWidth;
    out->top_down = h.biHeight < 0;
    out->height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    out->bits = bits;
    out->stride = dib_stride(out->width, bits);
    return true;
}

// The bitmap row a DIB scan line lands on (scan line 0 is the bottom row of a bottom-up DIB).
int64_t bitmap_row(const Layout& l, int64_t scan) {
    return l.top_down ? scan : l.height - 1 - scan;
}

void fill_header(const Bitmap* b, BITMAPINFOHEADER* h) {
    // A caller asking for the 32-bit view (bit count already 32) keeps it, and its row order.
    const bool keep_top_down = h->biHeight < 0;
    const int bits = h->biBitCount == 32 ? 32 : b->bits_per_pixel;
    const DWORD size = h->biSize; // a larger header stays what it is; its extra fields too
    std::memset(h, 0, sizeof(*h));
    h->biSize = size;
    h->biWidth = b->width;
    h->biHeight = keep_top_down ? -b->height : b->height;
    h->biPlanes = 1;
    h->biBitCount = static_cast<WORD>(bits);
    h->biCompression = BI_RGB;
    h->biSizeImage = static_cast<DWORD>(dib_stride(b->width, bits) * b->height);
}

// The colour table follows the header, whose size says where it ends (v4 and v5 headers too).
const RGBQUAD* colour_table(const BITMAPINFO* info) {
    return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) +
                                            info->bmiHeader.biSize);
}

// One DIB row converted to BGRX words.
void decode_row(const Layout& l, const BITMAPINFO* info, const uint8_t* in, uint32_t* out) {
    const int64_t w = l.width;
    switch (l.bits) {
    case 32:
        std::memcpy(out, in, static_cast<size_t>(w) * 4);
        return;
    case 24:
        for (int64_t x = 0; x < w; ++x)
            out[x] =
                uint32_t(in[3 * x]) | uint32_t(in[3 * x + 1]) << 8 | uint32_t(in[3 * x + 2]) << 16;
        return;
    default: {
        const uint32_t entries = 1u << l.bits;
        const uint32_t used = info->bmiHeader.biClrUsed;
        const uint32_t palette_size = (used && used < entries) ? used : entries;
        for (int64_t x = 0; x < w; ++x) {
            const int64_t bit = x * l.bits;
            const unsigned index =
                (in[bit >> 3] >> (8 - l.bits - (bit & 7))) & ((1u << l.bits) - 1);
            if (index >= palette_size) {
                out[x] = 0;
                continue;
            }
            const RGBQUAD& q = colour_table(info)[index];
            out[x] = uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16;
        }
        return;
    }
    }
}

} // namespace
} // namespace vyrel::gdi

using namespace vyrel::gdi;

extern "C" {

int GetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage) {
    (void)dc;
    (void)usage;
    Bitmap* b = to_bitmap(handle);
    if (!b || !info)
        return 0;
    if (!bits) {
        // Only an info header has room for what fill_header writes.
        if (info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER))
            return 0;
        fill_header(b, &info->bmiHeader);
        return b->height > 0 ? b->height : 1;
    }
    Layout l;
    if (!read_layout(info, false, &l) || start >= l.height)
        return 0;
    const int64_t count = std::min<int64_t>(lines, l.height - start);
    const int64_t copied_width = std::min<int64_t>(l.width, b->width);
    const vyrel::raster::Kernels& k = vyrel::raster::kernels();
    std::vector<uint8_t> bit_row(static_cast<size_t>((b->width + 7) / 8 + 1));
    vyrel::window::PixelAccess access(b);
    for (int64_t i = 0; i < count; ++i) {
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + i * l.stride);
        std::memset(out, 0, static_cast<size_t>(l.stride));
        const int64_t row = bitmap_row(l, start + i);
        if (row < 0 || row >= b->height)
            continue;
        if (b->bits_per_pixel == 32)
            std::memcpy(out, b->row(static_cast<int>(row)), static_cast<size_t>(copied_width) * 4);
        else
            k.expand_mono_to_bgrx(out, b->row(static_cast<int>(row)),
                                  static_cast<int>(copied_width), 0x000000u, 0xFFFFFFu);
    }
    return static_cast<int>(count);
}

int SetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage) {
    (void)dc;
    (void)usage;
    Bitmap* b = to_bitmap(handle);
    Layout l;
    if (!b || !bits || !read_layout(info, true, &l) || start >= l.height)
        return 0;
    const int64_t count = std::min<int64_t>(lines, l.height - start);
    const int64_t copied_width = std::min<int64_t>(l.width, b->width);
    std::vector<uint32_t> colour_row(static_cast<size_t>(l.width));
    int64_t top = b->height, bottom = -1;
    vyrel::window::PixelAccess access(b);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t row = bitmap_row(l, start + i);
        if (row < 0 || row >= b->height)
            continue;
        decode_row(l, info, static_cast<const uint8_t*>(bits) + i * l.stride, colour_row.data());
        uint8_t* out = b->row(static_cast<int>(row));
        if (b->bits_per_pixel == 32) {
            std::memcpy(out, colour_row.data(), static_cast<size_t>(copied_width) * 4);
        } else {
            for (int64_t x = 0; x < copied_width; ++x)
                put_bit(out, x, colour_to_bit(bgrx_to_colour(colour_row[x])));
        }
        top = std::min(top, row);
        bottom = std::max(bottom, row);
    }
    if (b->window && bottom >= top)
        vyrel::window::notify_drawn(b->window,
                                    RECT{0, static_cast<LONG>(top), static_cast<LONG>(copied_width),
                                         static_cast<LONG>(bottom + 1)});
    return static_cast<int>(count);
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
    (void)dc;
    (void)usage;
    (void)offset;
    if (bits)
        *bits = nullptr;
    Layout l;
    if (section || !read_layout(info, false, &l))
        return nullptr;
    // The pixels are kept top-down; handing out a pointer to them for a bottom-up layout would
    // show every write upside down, so such a request with a pointer is refused.
    if (bits && !l.top_down)
        return nullptr;
    Bitmap* b = new_bitmap(static_cast<int>(l.width), static_cast<int>(l.height), 32);
    if (b && bits)
        *bits = b->data();
    return reinterpret_cast<HBITMAP>(b);
}

} // extern "C"
