// PNG reader over libpng, for PNG entries of icons. Errors unwind through setjmp.
#include "platform/codec/decoders.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace vyrel::codec {
namespace {

// A read cursor over the caller's bytes, which it does not own. pos never passes size, because
// read_memory tests the length before it advances.
struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void read_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    // Comparing with the remaining bytes avoids a sum that could wrap. png_error does not return,
    // so the copy below runs only when it fits.
    if (length > src->size - src->pos)
        png_error(png, "truncated");
    std::memcpy(out, src->data + src->pos, length);
    src->pos += length;
}

void on_error(png_structp png, png_const_charp) {
    // libpng requires its error handler not to return; this lands at the setjmp in read_png.
    longjmp(png_jmpbuf(png), 1);
}
void on_warning(png_structp, png_const_charp) {}

// Kept out of decode_png so that no object with a destructor lives across setjmp.
bool read_png(png_structp png, png_infop info, Source& src, Image& out,
              std::vector<png_bytep>& rows) {
    // Any later libpng error comes back here with a nonzero value. The image and the row table
    // belong to the caller, so they are still destroyed normally.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &src, read_memory);
    const ImageLimits limits = image_limits();
    // Set before png_read_info so that an oversized header fails there; dimensions_allowed then
    // also checks the total pixel count.
    png_set_user_limits(png, png_uint_32(limits.side), png_uint_32(limits.side));
    png_set_chunk_malloc_max(png, 64u << 20);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!dimensions_allowed(width, height))
        return false;
    // These transforms bring every colour type to four bytes, B, G, R, A. The filler supplies
    // opaque alpha only where the image has none. They must all be set before
    // png_read_update_info.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers below are spaced four bytes per pixel, so any other row size would write
    // past a row.
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        return false;
    if (!allocate_image(out, int(width), int(height), 0))
        return false;
    rows.resize(height);
    // libpng decodes straight into the image, so its pixel vector must not be resized until
    // reading ends.
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(out.pixels.data() + size_t(y) * width);
    png_read_image(png, rows.data());
    return true;
}

} // namespace

bool decode_png(const uint8_t* data, size_t size, Image& out) {
    out = Image{};
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Source src{data, size, 0};
    std::vector<png_bytep> rows;
    const bool ok = read_png(png, info, src, out, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    // An error midway can leave rows half filled; the caller gets an empty image instead.
    if (!ok) {
        out = Image{};
        return false;
    }
    note_transparency(out);
    return true;
}

} // namespace vyrel::codec
