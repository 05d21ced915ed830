// Format readers behind vyrel::codec::decode, one per file, each usable on its own.
// Every reader gives the image, or the reason it has none.
// Readers keep no state between calls: any thread may call them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/codec/picture.h"

namespace vyrel::codec {

// A whole .bmp file (BITMAPFILEHEADER first).
Result<Image> decode_bmp(const uint8_t* data, size_t size);

// A DIB without its file header: the info header, masks, palette and pixels back to back.
// As an icon entry the height is doubled and a 1-bit AND mask (1 = transparent) follows the
// colour pixels; a 32-bit icon with any non-zero alpha takes its transparency from alpha.
Result<Image> decode_dib(const uint8_t* data, size_t size, bool icon);

Result<Image> decode_ico(const uint8_t* data, size_t size);
Result<Image> decode_png(const uint8_t* data, size_t size);
Result<Image> decode_jpeg(const uint8_t* data, size_t size);
Result<Image> decode_gif(const uint8_t* data, size_t size);

// The limits in force: the defaults (kMaxPixels, kMaxSide) or lower ones a host set through
// VySetImageLimits or VYREL_IMAGE_LIMITS.
struct ImageLimits {
    int64_t pixels;
    int64_t side;
};
ImageLimits image_limits();

// Whether a width and height make a picture within the limits in force, and if not, why.
Status check_dimensions(int64_t width, int64_t height);

// An image of that size, every pixel `fill`; fails when the size is refused or the memory
// cannot be had.
Result<Image> allocate_image(int width, int height, uint32_t fill);

constexpr uint32_t kOpaque = 0xFF000000u;

// Little-endian fields of the BMP and ICO headers; the caller has checked the bytes are there.
inline uint16_t rd16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Sets has_transparency when any pixel is not fully opaque.
inline void note_transparency(Image& image) {
    for (uint32_t p : image.pixels)
        if ((p >> 24) != 0xFF) {
            image.has_transparency = true;
            return;
        }
}

inline uint32_t argb(uint8_t r, uint8_t g, uint8_t b) {
    return kOpaque | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

} // namespace vyrel::codec

namespace vyrel::codec {
// A whole regular file of at most 256 MiB.
Result<std::vector<uint8_t>> read_file_bounded(const char* path);
} // namespace vyrel::codec
