// Format readers behind vyrel::codec::decode, one per file, each usable on its own.
// Every reader fills the caller's Image and leaves it empty when it returns false.
// Readers keep no state between calls: any thread may call them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/codec/picture.h"

namespace vyrel::codec {

// A whole .bmp file (BITMAPFILEHEADER first).
bool decode_bmp(const uint8_t* data, size_t size, Image& out);

// A DIB without its file header: the info header, masks, palette and pixels back to back.
// As an icon entry the height is doubled and a 1-bit AND mask (1 = transparent) follows the
// colour pixels; a 32-bit icon with any non-zero alpha takes its transparency from alpha.
bool decode_dib(const uint8_t* data, size_t size, bool icon, Image& out);

bool decode_ico(const uint8_t* data, size_t size, Image& out);
bool decode_png(const uint8_t* data, size_t size, Image& out);
bool decode_jpeg(const uint8_t* data, size_t size, Image& out);
bool decode_gif(const uint8_t* data, size_t size, Image& out);

// The limits in force: the defaults (kMaxPixels, kMaxSide) or lower ones a host set through
// VySetImageLimits or VYREL_IMAGE_LIMITS.
struct ImageLimits {
    int64_t pixels;
    int64_t side;
};
ImageLimits image_limits();

// Whether a width and height fit the limits in force.
bool dimensions_allowed(int64_t width, int64_t height);

// Sizes the pixel array; false when the allocation fails (the image is then left empty).
bool allocate_image(Image& out, int width, int height, uint32_t fill);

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
// Reads a whole regular file of at most 256 MiB; false (out empty) otherwise.
bool read_file_bounded(const char* path, std::vector<uint8_t>& out);
} // namespace vyrel::codec
