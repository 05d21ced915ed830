// Contact sheet writer: 2 x 2 box-filtered thumbnails on a neutral ground, saved with libpng.
#include "sheet.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

namespace gallery {
namespace {

// Averages 2 x 2 blocks of source pixels into an RGB canvas laid out as a grid, then encodes that
// canvas row by row. WriteContactSheet takes the cell size from the first frame, fills the canvas
// and owns the file handle; WritePng encodes into the open handle and leaves closing it to the
// caller. The result is true only when both the encoding and the close succeed.
bool WritePng(FILE* file, const uint8_t* rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_init_io(png, file);
    // libpng reports errors by jumping back here, so this must be set before the calls below.
    // Neither png nor info changes afterwards, so both are still valid for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgb + size_t(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool WriteContactSheet(const std::string& path, const std::vector<Frame>& frames, int columns) {
    if (frames.empty() || columns < 1)
        return false;
    const int gap = 8;
    const int tw = frames[0].width / 2, th = frames[0].height / 2;
    // Rounds up, so a part-filled row still gets its space: 5 frames in 2 columns give (5 + 1) / 2
    // = 3 rows.
    const int rows = int((frames.size() + columns - 1) / columns);
    const int width = gap + columns * (tw + gap), height = gap + rows * (th + gap);
    std::vector<uint8_t> rgb(size_t(width) * height * 3, 48);

    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        const int ox = gap + int(i % columns) * (tw + gap),
                  oy = gap + int(i / columns) * (th + gap);
        // Keeps the lower row of each block inside the frame. A frame smaller than the first
        // leaves ground showing, a larger one is cropped to the cell.
        for (int y = 0; y < th && 2 * y + 1 < f.height; ++y)
            for (int x = 0; x < tw && 2 * x + 1 < f.width; ++x) {
                int sum[3] = {0, 0, 0};
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const uint32_t p = f.pixels[size_t(2 * y + dy) * f.width + 2 * x + dx];
                        sum[0] += (p >> 16) & 0xFF, sum[1] += (p >> 8) & 0xFF, sum[2] += p & 0xFF;
                    }
                uint8_t* out = &rgb[(size_t(oy + y) * width + ox + x) * 3];
                // Adding 2 rounds to nearest: a sum of 7 gives 2, and the largest, 1020, gives
                // 255.
                for (int c = 0; c < 3; ++c)
                    out[c] = uint8_t((sum[c] + 2) / 4);
            }
    }

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = WritePng(file, rgb.data(), width, height);
    // Closing comes first so that it happens even after a failed encode; it also flushes, so a
    // late write error shows up here.
    return std::fclose(file) == 0 && written;
}

} // namespace gallery
