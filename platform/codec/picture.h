// Decoded pictures: the stand-in for the platform's picture decoder (BMP, GIF, JPEG, ICO).
// A picture is reference-counted; Release drops one reference and frees it at zero.
// A picture may be decoded on any thread and used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vyrel/platform.h"

// Natural size in HIMETRIC (0.01 mm) at the 96-dpi logical resolution.
typedef long OLE_XSIZE_HIMETRIC;
typedef long OLE_YSIZE_HIMETRIC;

struct IPicture {
    virtual ~IPicture() = default;
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;
    virtual long get_Width(OLE_XSIZE_HIMETRIC* width) = 0;
    virtual long get_Height(OLE_YSIZE_HIMETRIC* height) = 0;
    // Draws the picture scaled to (x, y, cx, cy) of the DC, from the source box
    // (xSrc, ySrc, cxSrc, cySrc) in HIMETRIC with ySrc at the bottom and cySrc negative for
    // top-down, as the platform's pictures take it. Transparent pixels leave the DC untouched.
    virtual long Render(HDC dc, long x, long y, long cx, long cy, OLE_XSIZE_HIMETRIC xSrc,
                        OLE_YSIZE_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                        LPCRECT bounds) = 0;
};

namespace vyrel::codec {

// A decoded image: top-down pixels 0xAARRGGBB (BGRA bytes), alpha 0 or 255 for keyed formats.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    bool has_transparency = false;
};

// The pixel limit guards memory; a side is bounded only by it and by its format (a GIF or
// JPEG side by 16 bits), unless a host sets a lower limit per side.
constexpr int64_t kMaxPixels = int64_t(1) << 28;
constexpr int64_t kMaxSide = kMaxPixels;

// Sniffs the content and decodes the first image; false (image left empty) on any fault.
bool decode(const uint8_t* data, size_t size, Image& out);

// Picture objects over decoded images. Null on failure.
IPicture* OleLoadPicture(const uint8_t* data, size_t size);
IPicture* OleLoadPicturePath(const char* path);

} // namespace vyrel::codec
