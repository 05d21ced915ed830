// PNG reader over libpng: PNG files and the PNG entries of icons. Every PNG variant comes out
// as 8-bit BGRA with straight alpha (16-bit samples rounded to 8 bits, tRNS made alpha); gamma
// and colour chunks are not applied. Errors unwind through setjmp.
#include "platform/codec/decoders.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sys/memory.h"

namespace vyrel::codec {
namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
    // Why libpng gave up, when it was for want of data or memory; other errors are the data's.
    Failure failure{Fault::Malformed, "corrupt PNG data"};
};

void read_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    if (length > src->size - src->pos) {
        src->failure = {Fault::Truncated, "PNG data cut short"};
        png_error(png, "truncated");
    }
    std::memcpy(out, src->data + src->pos, length);
    src->pos += length;
}

void on_error(png_structp png, png_const_charp) {
    // libpng requires its error handler not to return; this lands at the setjmp in read_png.
    longjmp(png_jmpbuf(png), 1);
}
void on_warning(png_structp, png_const_charp) {}

// libpng's allocations go through here, so that running out of memory is told apart from
// broken data.
png_voidp allocate(png_structp png, png_alloc_size_t size) {
    png_voidp memory = std::malloc(size);
    if (!memory)
        static_cast<Source*>(png_get_mem_ptr(png))->failure = {Fault::OutOfMemory,
                                                               "no memory for the PNG decoder"};
    return memory;
}
void release(png_structp, png_voidp memory) {
    std::free(memory);
}

// Kept out of decode_png so that no object with a destructor lives across setjmp.
Status read_png(png_structp png, png_infop info, Source& src, Image& out,
                std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png)))
        return src.failure;
    png_set_read_fn(png, &src, read_memory);
    // The image limits are applied below, where a refusal says why; libpng's own would only
    // call the header broken.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(png, 64u << 20);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (Status allowed = check_dimensions(width, height); !allowed)
        return allowed;
    // Deflate packs at most 1032 bytes into one, so the file bounds the rows it can hold: a tiny
    // file claiming a huge picture fails before its pixels are allocated.
    const uint64_t row_bytes =
        1 + (uint64_t(width) * png_get_channels(png, info) * png_get_bit_depth(png, info) + 7) / 8;
    if (row_bytes * height > uint64_t(src.size) * 1032 + 1024)
        return Failure{Fault::Truncated, "picture larger than its data could hold"};
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        return Failure{Fault::Unsupported, "unsupported PNG pixel format"};
    {
        // Gone before libpng runs again: nothing with a destructor may be alive at a longjmp.
        Result<Image> allocated = allocate_image(int(width), int(height), 0);
        if (!allocated)
            return allocated.failure();
        out = std::move(allocated).value();
    }
    if (!sys::try_allocate([&] { rows.resize(height); }))
        return Failure{Fault::OutOfMemory, "no memory for the PNG rows"};
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(out.pixels.data() + size_t(y) * width);
    png_read_image(png, rows.data());
    return {};
}

// libpng sizes the buffer of a chunk before the first IDAT from the length the chunk states, so a
// few bytes stating a long chunk would cost gigabytes. Such a chunk runs past the end of the
// data, which reading it would find anyway; it is caught here, before anything is allocated.
// IDAT data is streamed, and libpng reads nothing past the image, so the walk stops there.
bool chunks_fit(const uint8_t* data, size_t size) {
    size_t at = 8;
    while (size - at >= 8) {
        const uint32_t length = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                                uint32_t(data[at + 2]) << 8 | data[at + 3];
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0)
            return true;
        if (uint64_t(length) + 12 > size - at)
            return false;
        at += size_t(length) + 12;
    }
    return true;
}

} // namespace

Result<Image> decode_png(const uint8_t* data, size_t size) {
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return Failure{Fault::NotAPicture, "not a PNG"};
    if (!chunks_fit(data, size))
        return Failure{Fault::Truncated, "PNG data cut short"};
    constexpr Failure kNoMemory{Fault::OutOfMemory, "no memory for the PNG decoder"};
    Source src{data, size, 0};
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning,
                                               &src, allocate, release);
    if (!png)
        return kNoMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kNoMemory;
    }
    Image image;
    std::vector<png_bytep> rows;
    const Status read = read_png(png, info, src, image, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read)
        return read.failure();
    note_transparency(image);
    return image;
}

} // namespace vyrel::codec
