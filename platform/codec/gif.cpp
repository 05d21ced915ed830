// GIF reader over giflib: the first frame on its logical screen, keyed transparency.
#include "platform/codec/decoders.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/sys/memory.h"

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

// giflib's error codes in this reader's words.
Failure library_failure(int error) {
    switch (error) {
    case D_GIF_ERR_READ_FAILED:
        return {Fault::Truncated, "GIF data cut short"};
    case D_GIF_ERR_NOT_GIF_FILE:
        return {Fault::NotAPicture, "not a GIF file"};
    case D_GIF_ERR_NO_SCRN_DSCR:
        return {Fault::Truncated, "screen descriptor cut short"};
    case D_GIF_ERR_NO_IMAG_DSCR:
        return {Fault::Truncated, "image descriptor cut short"};
    case D_GIF_ERR_NO_COLOR_MAP:
        return {Fault::Malformed, "no colour map"};
    case D_GIF_ERR_WRONG_RECORD:
        return {Fault::Malformed, "unknown block type"};
    case D_GIF_ERR_DATA_TOO_BIG:
        return {Fault::Malformed, "more image data than its block holds"};
    case D_GIF_ERR_NOT_ENOUGH_MEM:
        return {Fault::OutOfMemory, "no memory for the GIF decoder"};
    case D_GIF_ERR_IMAGE_DEFECT:
        return {Fault::Malformed, "corrupt LZW data"};
    case D_GIF_ERR_EOF_TOO_SOON:
        return {Fault::Truncated, "truncated LZW data"};
    default:
        return {Fault::Malformed, "unreadable GIF data"};
    }
}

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

// An application extension that asks for the images to be played in a loop.
bool is_loop_block(const GifByteType* block, const GifByteType* next) {
    return block && block[0] == 11 &&
           (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 ||
            std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0) &&
           next && next[0] >= 1 && next[1] == 1;
}

// Reads the sub-blocks of an extension, taking a graphic control block into `control` and
// noting in `loops` an application block that makes the file an animation.
bool read_extension(GifFileType* gif, Control& control, bool& loops) {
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
    // giflib hands out one sub-block at a time, so the identifier is kept to meet the next.
    GifByteType identifier[12] = {};
    const bool application = code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11;
    if (application)
        std::memcpy(identifier, block, 12);
    bool first = true;
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
        if (application && first && is_loop_block(identifier, block))
            loops = true;
        first = false;
    }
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

// The first frame as a viewer shows it. In an animation (a file with a looping application
// block) that is its first image, drawn on the logical screen with its transparency. In a
// still picture it is every image block up to and including the first one with a delay, drawn
// in turn, each disposed of as it asks before the next is drawn; empty blocks are skipped.
// Once one block is drawn, data that breaks off ends the frame with what was drawn.
class FirstFrame {
  public:
    explicit FirstFrame(GifFileType* gif) : m_gif(gif) {}

    Result<Image> read() {
        Control pending;
        for (;;) {
            GifRecordType record;
            if (DGifGetRecordType(m_gif, &record) == GIF_ERROR)
                return broken_off(library_failure(m_gif->Error));
            if (record == TERMINATE_RECORD_TYPE)
                break;
            if (record == EXTENSION_RECORD_TYPE) {
                if (!read_extension(m_gif, pending, m_animation))
                    return broken_off(library_failure(m_gif->Error));
                // A loop declared after the first image still makes that image the frame.
                if (m_animation && m_drawn)
                    break;
                continue;
            }
            if (record != IMAGE_DESC_RECORD_TYPE)
                return broken_off({Fault::Malformed, "unknown block type"});
            if (DGifGetImageDesc(m_gif) == GIF_ERROR)
                return broken_off(library_failure(m_gif->Error));
            const Control control = pending;
            pending = Control{};
            const GifImageDesc& desc = m_gif->Image;
            if (desc.Width <= 0 || desc.Height <= 0) {
                // An empty image may lack its data altogether (its code size, then the
                // trailer): the file shows what was drawn before it, or its screen.
                if (!skip_image_data(m_gif) || m_animation)
                    break;
                continue;
            }
            // Blocks that together cover the screen many times over are no still: the frame
            // ends there, so a file of many large blocks costs a bounded multiple of one.
            const int64_t area = int64_t(desc.Width) * desc.Height;
            if (m_drawn && m_composed + area >
                               kComposeScreens * std::max<int64_t>(m_out.pixels.size(), 1 << 16))
                break;
            if (Status drawn = draw(control); !drawn)
                return broken_off(drawn.failure());
            m_composed += area;
            m_drawn = true;
            if (control.delay > 0 || m_animation)
                break;
        }
        if (m_out.width > 0)
            return std::move(m_out);
        // A screen without any image shows nothing but the screen; no screen and no image is
        // no picture. Its size costs no data, so it is believed only up to a modest size.
        if (m_gif->SWidth <= 0 || m_gif->SHeight <= 0)
            return Failure{Fault::Malformed, "no image and no screen size"};
        if (m_gif->SWidth > kEmptyScreenSide || m_gif->SHeight > kEmptyScreenSide)
            return Failure{Fault::TooLarge, "no image on a screen larger than 4096x4096"};
        return allocate_image(m_gif->SWidth, m_gif->SHeight, 0);
    }

  private:
    // Data that breaks off after a block was drawn ends the frame there.
    Result<Image> broken_off(Failure failure) {
        if (m_drawn)
            return std::move(m_out);
        return failure;
    }

    // The screen is sized at the first drawn block: a screen of no size takes that block's
    // extent, as viewers do.
    Status ensure_screen(const GifImageDesc& desc) {
        if (m_out.width > 0)
            return {};
        int64_t screen_w = m_gif->SWidth, screen_h = m_gif->SHeight;
        if (screen_w <= 0 || screen_h <= 0) {
            screen_w = int64_t(desc.Left) + desc.Width;
            screen_h = int64_t(desc.Top) + desc.Height;
        }
        if (Status allowed = check_dimensions(screen_w, screen_h); !allowed)
            return allowed;
        Result<Image> screen = allocate_image(int(screen_w), int(screen_h), 0);
        if (!screen)
            return screen.failure();
        m_out = std::move(screen).value();
        return {};
    }

    Status draw(const Control& control) {
        const GifImageDesc desc = m_gif->Image;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : m_gif->SColorMap;
        if (!map || !map->Colors || map->ColorCount <= 0)
            return Failure{Fault::Malformed, "no colour map"};
        if (Status allowed = check_dimensions(desc.Width, desc.Height); !allowed)
            return allowed;
        if (desc.Left < 0 || desc.Top < 0)
            return Failure{Fault::Malformed, "block placed off the screen"};
        if (int64_t(desc.Width) * desc.Height >
            max_pixels_from(*static_cast<Source*>(m_gif->UserData)))
            return Failure{Fault::Truncated, "frame larger than its data could hold"};
        if (Status screen = ensure_screen(desc); !screen)
            return screen;
        uint32_t colours[256];
        for (int i = 0; i < 256; ++i)
            colours[i] = i < map->ColorCount ? argb(map->Colors[i].Red, map->Colors[i].Green,
                                                    map->Colors[i].Blue)
                                             : kOpaque; // past the colour map: black
        // The block's part of the screen.
        const int x0 = std::min(int(desc.Left), m_out.width);
        const int x1 = int(std::min<int64_t>(int64_t(desc.Left) + desc.Width, m_out.width));
        const int y0 = std::min(int(desc.Top), m_out.height);
        const int y1 = int(std::min<int64_t>(int64_t(desc.Top) + desc.Height, m_out.height));
        std::vector<GifPixelType> line;
        std::vector<int> order;
        // Rows are saved for a later restore only as they are drawn, so a block whose data
        // breaks off early costs no more than what it drew.
        const bool restore = control.disposal == DISPOSE_PREVIOUS && control.delay == 0;
        std::vector<uint32_t> previous;
        std::vector<int> saved_rows;
        constexpr Failure kNoMemory{Fault::OutOfMemory, "no memory for the frame's rows"};
        if (!sys::try_allocate([&] {
                line.resize(size_t(desc.Width));
                order = row_order(desc.Height, desc.Interlace);
            }))
            return kNoMemory;
        for (int y : order) {
            if (DGifGetLine(m_gif, line.data(), desc.Width) == GIF_ERROR)
                return m_gif->Error == D_GIF_ERR_READ_FAILED
                           ? Failure{Fault::Truncated, "truncated LZW data"}
                           : library_failure(m_gif->Error);
            const int screen_y = desc.Top + y;
            if (screen_y >= y1)
                continue;
            uint32_t* dst = row(screen_y);
            if (restore && !sys::try_allocate([&] {
                    previous.insert(previous.end(), dst + x0, dst + x1);
                    saved_rows.push_back(screen_y);
                }))
                return kNoMemory;
            for (int x = x0; x < x1; ++x) {
                const GifPixelType index = line[size_t(x - desc.Left)];
                if (index != control.transparent)
                    dst[x] = colours[index];
            }
        }
        if (control.delay > 0)
            return {}; // shown as it is: its disposal belongs to the next frame
        if (control.disposal == DISPOSE_BACKGROUND) {
            for (int y = y0; y < y1; ++y)
                std::fill(row(y) + x0, row(y) + x1, 0u);
        } else if (restore) {
            const size_t width = size_t(x1 - x0);
            for (size_t i = 0; i < saved_rows.size(); ++i)
                std::copy_n(previous.begin() + ptrdiff_t(i * width), width,
                            row(saved_rows[i]) + x0);
        }
        return {};
    }

    uint32_t* row(int y) { return m_out.pixels.data() + size_t(y) * m_out.width; }

    static constexpr int64_t kComposeScreens = 16;
    static constexpr int kEmptyScreenSide = 4096;

    GifFileType* m_gif;
    Image m_out;
    bool m_drawn = false;
    bool m_animation = false; // a looping application block was read
    int64_t m_composed = 0;   // pixels of the blocks drawn so far
};

} // namespace

Result<Image> decode_gif(const uint8_t* data, size_t size) {
    if (!data || size < 6 ||
        (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return Failure{Fault::NotAPicture, "not a GIF file"};
    Source src{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, read_memory, &error);
    if (!gif)
        return library_failure(error);
    Closer closer{gif};
    Result<Image> frame = FirstFrame(gif).read();
    if (frame)
        note_transparency(frame.value());
    return frame;
}

} // namespace vyrel::codec
