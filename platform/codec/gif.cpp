// GIF reader over giflib: the first frame on its logical screen, keyed transparency.
#include "platform/codec/decoders.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace vyrel::codec {
namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int read_memory(GifFileType* gif, GifByteType* out, int length) {
    auto* src = static_cast<Source*>(gif->UserData);
    if (length <= 0)
        return 0;
    const size_t n = std::min(size_t(length), src->size - src->pos);
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
    return int(n);
}

// No LZW code is narrower than one bit nor stands for more than 4096 pixels, so the bytes left
// bound the pixels a frame can hold; a tiny file claiming a huge frame fails before allocating.
int64_t max_pixels_from(const Source& src) {
    return int64_t(src.size - src.pos) * 8 * 4096;
}

struct Closer {
    GifFileType* gif;
    ~Closer() {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Rows in the order an interlaced frame stores them.
std::vector<int> row_order(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            order.push_back(y);
    return order;
}

bool read_first_frame(GifFileType* gif, Image& out) {
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return false;
        if (record == TERMINATE_RECORD_TYPE)
            return false; // no frame at all
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return false;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return false;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return false;
        break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        return false;
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0)
        return false;
    if (!dimensions_allowed(desc.Width, desc.Height) || desc.Left < 0 || desc.Top < 0)
        return false;
    if (int64_t(desc.Width) * desc.Height > max_pixels_from(*static_cast<Source*>(gif->UserData)))
        return false;
    // A screen of no size takes the frame's extent, as viewers do.
    int64_t screen_w = gif->SWidth, screen_h = gif->SHeight;
    if (screen_w <= 0 || screen_h <= 0) {
        screen_w = int64_t(desc.Left) + desc.Width;
        screen_h = int64_t(desc.Top) + desc.Height;
    }
    if (!dimensions_allowed(screen_w, screen_h))
        return false;

    uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = i < map->ColorCount ? argb(map->Colors[i].Red, map->Colors[i].Green,
                                                map->Colors[i].Blue)
                                         : kOpaque; // past the colour map: black
    if (transparent >= 0 && transparent < 256)
        colours[transparent] = 0;
    if (!allocate_image(out, int(screen_w), int(screen_h), 0))
        return false;
    std::vector<GifPixelType> line;
    std::vector<int> order;
    try {
        line.resize(size_t(desc.Width));
        order = row_order(desc.Height, desc.Interlace);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int visible = int(std::clamp<int64_t>(screen_w - desc.Left, 0, desc.Width));
    for (int y : order) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
            return false;
        const int64_t screen_y = int64_t(desc.Top) + y;
        if (screen_y >= screen_h || visible == 0)
            continue;
        uint32_t* dst = out.pixels.data() + size_t(screen_y) * out.width + desc.Left;
        for (int x = 0; x < visible; ++x)
            dst[x] = colours[line[x]];
    }
    return true;
}

} // namespace

bool decode_gif(const uint8_t* data, size_t size, Image& out) {
    out = Image{};
    if (!data || size < 6 ||
        (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return false;
    Source src{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, read_memory, &error);
    if (!gif)
        return false;
    Closer closer{gif};
    if (!read_first_frame(gif, out)) {
        out = Image{};
        return false;
    }
    note_transparency(out);
    return true;
}

} // namespace vyrel::codec
