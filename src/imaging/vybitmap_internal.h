// Pixel kernels of the image effects, on plain 32-bit view arrays, and the commit of such an
// array into an image. Kernels own nothing: the caller owns both arrays.
// Pure functions; any thread, one array per thread at a time.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "vyrel/vybitmap.h"
#include "platform/codec/picture.h"

namespace vyrel::imaging {

struct ConstView {
    const RGBX* pixels;
    int width;
    int height;
};

struct View {
    RGBX* pixels;
    int width;
    int height;
};

// Conversion toward zero. Values an int cannot hold (and NaN) give INT_MIN, as the
// processor's own conversion instruction does, so that no conversion is undefined.
inline int truncate_to_int(double v) {
    if (v > -2147483649.0 && v < 2147483648.0)
        return static_cast<int>(v);
    return INT_MIN;
}

struct RotateBox {
    int x1, y1, x2, y2;
};

// Destination size of a stretch: (trunc(W·sx), trunc(H·sy)).
CSize stretch_size(int width, int height, double sx, double sy);
void stretch(ConstView source, View canvas, int offsetX, int offsetY, double sx, double sy);

// Projected box of an image turned by angle degrees about its vertical centre line, relative
// to the image's centre.
RotateBox rotate_y_box(int width, int height, double angle, double distance);
void rotate_y(ConstView source, View canvas, int offsetX, int offsetY, double angle,
              double distance, int alpha);

void tractrix_x(ConstView source, View canvas, int offsetX, int offsetY, float a, float b);

// Mixes source with the background beneath it, in place.
void alpha_blend(View source, ConstView background, int offsetX, int offsetY, double alpha);

// Draws the source upside down with a fading opacity over the canvas.
void dao_yin(ConstView source, View canvas);

void fill(RGBX* pixels, int width, int height, DWORD colour);

// Replaces the image's bitmap by a screen-compatible one holding the pixels; false (image
// unchanged) when any step fails.
bool commit_pixels(CBitmap& image, const RGBX* pixels, int width, int height);

// The name of a picture's double-density twin: "dir/icon.bmp" gives "dir/icon@2x.bmp"; a name
// without an extension gets "@2x" at its end.
std::string double_density_name(const char* path);

// A picture widgets load by name, decoded for a display of that scale. From scale 2 up the
// twin is tried first and stands for the picture at twice its size; whichever file is read is
// then enlarged by nearest neighbour to the scale, so that each of its pixels stays a crisp
// block. A picture too large to enlarge within the image limits is kept at its own size. png
// says which format was read, as decode_bitmap_file does.
vyrel::codec::Result<vyrel::codec::Image> decode_picture_for_scale(const char* path, float scale,
                                                                   bool* png);

// An image that keeps its decoded pixels and their alpha beside its bitmap, so that drawing it
// plainly can blend it over what lies beneath. Everything else sees the bitmap: the picture
// drawn over black.
class BlendedImage final : public CVyBitmap {
  public:
    // Takes the bitmap made of the picture as its own.
    BlendedImage(vyrel::codec::Image picture, HBITMAP bitmap);

    // False once the bitmap was replaced (a copy, a restore, an effect): the kept pixels no
    // longer show it, and the bitmap is drawn as it is.
    bool Blends() const { return m_hPictureBitmap && GetSafeHandle() == m_hPictureBitmap; }

    // Blends the piece (sx, sy, width, height) of the picture unscaled at (dx, dy) of the DC.
    void DrawBlended(HDC dc, int sx, int sy, int width, int height, int dx, int dy) const;

  private:
    vyrel::codec::Image m_Picture;
    HGDIOBJ m_hPictureBitmap = nullptr;
};

} // namespace vyrel::imaging
