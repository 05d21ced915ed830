// Saving window surfaces and bitmaps as PNG files (libpng): colour as RGB, masks as gray.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/sys/memory.h"
#include "platform/window/window_internal.h"

namespace vyrel::window {
namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Rows are converted one at a time, so a failed write leaves nothing allocated behind.
int save_png(gdi::Bitmap* b, const char* path) {
    if (!b || !path || b->width <= 0 || b->height <= 0)
        return 0;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return 0;
    }
    const bool mono = b->bits_per_pixel == 1;
    std::vector<png_byte> row(static_cast<size_t>(b->width) * (mono ? 1 : 3));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(b->width), static_cast<png_uint_32>(b->height),
                 mono ? 1 : 8, mono ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < b->height; ++y) {
        const uint8_t* in = b->row(y);
        if (mono) {
            // A 1-bit gray PNG packs its row MSB first, as our masks do.
            png_write_row(png, in);
            continue;
        }
        for (int x = 0; x < b->width; ++x) {
            row[3 * x] = in[4 * x + 2];
            row[3 * x + 1] = in[4 * x + 1];
            row[3 * x + 2] = in[4 * x];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file.get()) != 0)
        return 0;
    return std::fclose(file.release()) == 0 ? 1 : 0;
}

} // namespace
} // namespace vyrel::window

extern "C" {

int VySavePNG(HWND window, const char* path) {
    // A copy taken between two flushes, encoded after the lock so painters wait only for it.
    vyrel::gdi::Bitmap copy;
    int width = 0, height = 0;
    const uint32_t* pixels = VyLockWindowPixels(window, &width, &height);
    if (!pixels)
        return 0;
    copy.width = width;
    copy.height = height;
    copy.stride = width * 4;
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
    const bool copied = vyrel::sys::try_allocate(
        [&] { copy.assign(bytes, static_cast<size_t>(width) * height * 4); });
    VyUnlockWindowPixels(window);
    if (!copied)
        return 0;
    return vyrel::window::save_png(&copy, path);
}

int VySaveBitmapPNG(HBITMAP bitmap, const char* path) {
    return vyrel::window::save_png(vyrel::gdi::to_bitmap(bitmap), path);
}

} // extern "C"
