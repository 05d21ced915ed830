// Decoded pictures: the stand-in for the platform's picture decoder (BMP, PNG, GIF, JPEG, ICO).
// A picture is reference-counted; Release drops one reference and frees it at zero.
// A picture may be decoded on any thread and used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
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

// Why a picture could not be had. The kind is for code that reacts to it; the message (static
// text such as "truncated LZW data") is for the person reading the trace.
enum class Fault : uint8_t {
    Unreadable,  // the file could not be opened or read
    NotAPicture, // no reader here knows the content
    Truncated,   // the data ends before the picture does
    Malformed,   // a header or the coded data breaks its format
    Unsupported, // a valid variant no reader here handles
    TooLarge,    // larger than the image limits or than the data could hold
    OutOfMemory, // the storage for it could not be had
};

// A word for the kind, for the trace and for test output: "truncated", "too large", ...
const char* fault_name(Fault fault);

struct Failure {
    Fault fault = Fault::Malformed;
    const char* message = "";
};

// A value or the reason there is none. Converts to true when it holds the value; failure() is
// meaningful only when it does not.
template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_failure(failure), m_ok(false) {}

    explicit operator bool() const { return m_ok; }
    T& value() & { return m_value; }
    const T& value() const& { return m_value; }
    T&& value() && { return std::move(m_value); }
    const Failure& failure() const { return m_failure; }

  private:
    T m_value{};
    Failure m_failure{};
    bool m_ok = true;
};

// A step that gives nothing back but may fail; `return {};` is success.
template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : m_failure(failure), m_ok(false) {}

    explicit operator bool() const { return m_ok; }
    const Failure& failure() const { return m_failure; }

  private:
    Failure m_failure{};
    bool m_ok = true;
};
using Status = Result<void>;

// The pixel limit guards memory; a side is bounded only by it and by its format (a GIF or
// JPEG side by 16 bits), unless a host sets a lower limit per side.
constexpr int64_t kMaxPixels = int64_t(1) << 28;
constexpr int64_t kMaxSide = kMaxPixels;

// Sniffs the content and decodes the first image.
Result<Image> decode(const uint8_t* data, size_t size);

// Picture objects over decoded images; the caller releases the picture it is given.
Result<IPicture*> load_picture(const uint8_t* data, size_t size);
Result<IPicture*> load_picture_path(const char* path);
// The same, null on failure, as the platform's picture loader answers.
IPicture* OleLoadPicture(const uint8_t* data, size_t size);
IPicture* OleLoadPicturePath(const char* path);

// A .bmp or .png file (told apart by content, not name) decoded at its own size; `png` says
// which it was.
Result<Image> decode_bitmap_file(const char* path, bool* png = nullptr);

// A GDI bitmap of the image's colours; the caller deletes it. Bitmaps keep no alpha: with
// `over_black` each pixel is its colour drawn over black (a PNG's transparent parts are black),
// otherwise the colour as stored (a BMP's alpha is ignored).
Result<HBITMAP> bitmap_of_image(const Image& image, bool over_black);

// A .bmp or .png file as a GDI bitmap at its own size (see bitmap_of_image); the caller deletes
// it. LoadImageA answers with this, null on failure.
Result<HBITMAP> load_bitmap_file(const char* path);

// Draws the piece (sx, sy, width, height) of the image unscaled at (dx, dy) of the DC, each
// pixel blended over what the DC holds by its alpha; the piece's parts outside the image and
// the DC's clip are left alone.
void draw_image_blended(HDC dc, const Image& image, int sx, int sy, int width, int height, int dx,
                        int dy);

} // namespace vyrel::codec
