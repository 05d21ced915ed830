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

// What the graphic control extension says about the image block that follows it.
struct Control {
    int transparent = -1;
    int disposal = DISPOSAL_UNSPECIFIED;
    int delay = 0;
};

// Reads the sub-blocks of an extension, taking a graphic control block into `control`.
bool read_extension(GifFileType* gif, Control& control) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
            control.transparent = gcb.TransparentColor;
            control.disposal = gcb.DisposalMode;
            control.delay = gcb.DelayTime;
        }
    }
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

bool skip_image_data(GifFileType* gif) {
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR)
        return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

// The first frame as a viewer shows it: every image block up to and including the first one
// with a delay, drawn in turn on the logical screen with its transparency, each disposed of as
// it asks before the next is drawn. Empty blocks are skipped. Once one block is drawn, data
// that breaks off ends the frame with what was drawn.
class FirstFrame {
  public:
    FirstFrame(GifFileType* gif, Image& out) : gif_(gif), out_(out) {}

    bool read() {
        Control pending;
        for (;;) {
            GifRecordType record;
            if (DGifGetRecordType(gif_, &record) == GIF_ERROR)
                return drawn_;
            if (record == TERMINATE_RECORD_TYPE)
                break;
            if (record == EXTENSION_RECORD_TYPE) {
                if (!read_extension(gif_, pending))
                    return drawn_;
                continue;
            }
            if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif_) == GIF_ERROR)
                return drawn_;
            const Control control = pending;
            pending = Control{};
            const GifImageDesc& desc = gif_->Image;
            if (desc.Width <= 0 || desc.Height <= 0) {
                if (!skip_image_data(gif_))
                    return drawn_;
                continue;
            }
            // Blocks that together cover the screen many times over are no still: the frame
            // ends there, so a file of many large blocks costs a bounded multiple of one.
            const int64_t area = int64_t(desc.Width) * desc.Height;
            if (drawn_ &&
                composed_ + area > kComposeScreens * std::max<int64_t>(out_.pixels.size(), 1 << 16))
                break;
            if (!draw(control))
                return drawn_ && out_.width > 0;
            composed_ += area;
            drawn_ = true;
            if (control.delay > 0)
                break;
        }
        if (out_.width > 0)
            return true;
        // A screen without any image shows nothing but the screen; no screen and no image is
        // no picture.
        return gif_->SWidth > 0 && gif_->SHeight > 0 &&
               dimensions_allowed(gif_->SWidth, gif_->SHeight) &&
               allocate_image(out_, gif_->SWidth, gif_->SHeight, 0);
    }

  private:
    // The screen is sized at the first drawn block: a screen of no size takes that block's
    // extent, as viewers do.
    bool ensure_screen(const GifImageDesc& desc) {
        if (out_.width > 0)
            return true;
        int64_t screen_w = gif_->SWidth, screen_h = gif_->SHeight;
        if (screen_w <= 0 || screen_h <= 0) {
            screen_w = int64_t(desc.Left) + desc.Width;
            screen_h = int64_t(desc.Top) + desc.Height;
        }
        return dimensions_allowed(screen_w, screen_h) &&
               allocate_image(out_, int(screen_w), int(screen_h), 0);
    }

    bool draw(const Control& control) {
        const GifImageDesc desc = gif_->Image;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif_->SColorMap;
        if (!map || !map->Colors || map->ColorCount <= 0)
            return false;
        if (!dimensions_allowed(desc.Width, desc.Height) || desc.Left < 0 || desc.Top < 0)
            return false;
        if (int64_t(desc.Width) * desc.Height >
            max_pixels_from(*static_cast<Source*>(gif_->UserData)))
            return false;
        if (!ensure_screen(desc))
            return false;
        uint32_t colours[256];
        for (int i = 0; i < 256; ++i)
            colours[i] = i < map->ColorCount ? argb(map->Colors[i].Red, map->Colors[i].Green,
                                                    map->Colors[i].Blue)
                                             : kOpaque; // past the colour map: black
        // The block's part of the screen.
        const int x0 = std::min(int(desc.Left), out_.width);
        const int x1 = int(std::min<int64_t>(int64_t(desc.Left) + desc.Width, out_.width));
        const int y0 = std::min(int(desc.Top), out_.height);
        const int y1 = int(std::min<int64_t>(int64_t(desc.Top) + desc.Height, out_.height));
        std::vector<GifPixelType> line;
        std::vector<int> order;
        // Rows are saved for a later restore only as they are drawn, so a block whose data
        // breaks off early costs no more than what it drew.
        const bool restore = control.disposal == DISPOSE_PREVIOUS && control.delay == 0;
        std::vector<uint32_t> previous;
        std::vector<int> saved_rows;
        try {
            line.resize(size_t(desc.Width));
            order = row_order(desc.Height, desc.Interlace);
        } catch (const std::bad_alloc&) {
            return false;
        }
        bool complete = true;
        for (int y : order) {
            if (DGifGetLine(gif_, line.data(), desc.Width) == GIF_ERROR) {
                complete = false;
                break;
            }
            const int screen_y = desc.Top + y;
            if (screen_y >= y1)
                continue;
            uint32_t* dst = row(screen_y);
            if (restore) {
                try {
                    previous.insert(previous.end(), dst + x0, dst + x1);
                    saved_rows.push_back(screen_y);
                } catch (const std::bad_alloc&) {
                    return false;
                }
            }
            for (int x = x0; x < x1; ++x) {
                const GifPixelType index = line[size_t(x - desc.Left)];
                if (index != control.transparent)
                    dst[x] = colours[index];
            }
        }
        if (!complete)
            return false;
        if (control.delay > 0)
            return true; // shown as it is: its disposal belongs to the next frame
        if (control.disposal == DISPOSE_BACKGROUND) {
            for (int y = y0; y < y1; ++y)
                std::fill(row(y) + x0, row(y) + x1, 0u);
        } else if (restore) {
            const size_t width = size_t(x1 - x0);
            for (size_t i = 0; i < saved_rows.size(); ++i)
                std::copy_n(previous.begin() + ptrdiff_t(i * width), width,
                            row(saved_rows[i]) + x0);
        }
        return true;
    }

    uint32_t* row(int y) { return out_.pixels.data() + size_t(y) * out_.width; }

    static constexpr int64_t kComposeScreens = 16;

    GifFileType* gif_;
    Image& out_;
    bool drawn_ = false;
    int64_t composed_ = 0; // pixels of the blocks drawn so far
};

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
    if (!FirstFrame(gif, out).read()) {
        out = Image{};
        return false;
    }
    note_transparency(out);
    return true;
}

} // namespace vyrel::codec
