// Straightforward pixel effects, one pixel at a time in the documented loop order, with every
// term recomputed per pixel. The library's kernels must match these bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "vyrel/vybitmap.h"

namespace reference {

// Computes each pixel effect in the plainest way, to serve as the expected result for the faster
// kernels. An Image is a row-major block of pixels. Most effects read a source and draw into a
// canvas in place, while alpha_blend changes its source and only reads the background. Coordinates
// are widened to long long and tested with inside before the unchecked at is used on a shifted
// position. The effects change the three colour bytes and leave the reserved byte alone; only fill
// writes all four. The float and double types, the order of terms and the truncation are part of
// the result, so rewriting an expression can change a byte.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<RGBX> pixels;

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {}
    bool inside(long long x, long long y) const {
        return x >= 0 && y >= 0 && x < width && y < height;
    }
    RGBX& at(long long x, long long y) { return pixels[static_cast<size_t>(y * width + x)]; }
    const RGBX& at(long long x, long long y) const {
        return pixels[static_cast<size_t>(y * width + x)];
    }
};

// Random pixels, reserved byte included, reproducible from the seed.
inline Image random_image(int w, int h, uint32_t seed) {
    Image img(w, h);
    std::mt19937 rng(seed);
    for (RGBX& p : img.pixels) {
        const uint32_t v = rng();
        p.blue = BYTE(v), p.green = BYTE(v >> 8), p.red = BYTE(v >> 16), p.reserved = BYTE(v >> 24);
    }
    return img;
}

// Toward zero; out-of-range values give INT_MIN, as the processor's conversion does.
inline int trunc(double v) {
    // The lower bound is exclusive so that values such as -2147483648.5, which still truncate to
    // INT_MIN, take the cast. NaN fails both comparisons and falls through to INT_MIN.
    if (v > -2147483649.0 && v < 2147483648.0)
        return static_cast<int>(v);
    return static_cast<int>(0x80000000u);
}

inline void take_channels(RGBX& to, const RGBX& from) {
    to.blue = from.blue;
    to.green = from.green;
    to.red = from.red;
}

inline void stretch(const Image& src, Image& canvas, int ox, int oy, double sx, double sy) {
    // A zero or negative factor gives a size of zero or less, so the loops do not run.
    const int destW = trunc(src.width * sx), destH = trunc(src.height * sy);
    for (int i = 0; i < destW; ++i)
        for (int j = 0; j < destH; ++j) {
            // Walks the destination and looks up the source: with sx = 2, column 5 reads trunc(0.5
            // * 5) = 2. The rounded reciprocal is multiplied, which can differ in the last bit
            // from i / sx.
            const int xs = trunc((1 / sx) * i);
            const int ys = trunc((1 / sy) * j);
            const long long cx = (long long)i + ox, cy = (long long)j + oy;
            if (canvas.inside(cx, cy) && src.inside(xs, ys))
                take_channels(canvas.at(cx, cy), src.at(xs, ys));
        }
}

inline void angle_terms(double angle, double& c, double& s) {
    c = std::cos(angle / 180 * 3.141592653589793);
    s = std::sin(angle / 180 * 3.141592653589793);
    // Angle 0 sets the cosine to 0 as well, not 1. rotate_box then finds a box of zero width.
    if (angle == 0)
        c = s = 0;
}

struct Box {
    int x1, y1, x2, y2;
};

inline Box rotate_box(int w, int h, double angle, double d) {
    double c, s;
    angle_terms(angle, c, s);
    // Integer halves, so a width of 41 counts as 20 on either side of the axis.
    const double hx = w / 2, hy = h / 2;
    const double xs[4] = {-hx, hx, -hx, hx};
    const double ys[4] = {-hy, hy, hy, -hy};
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int n = 0; n < 4; ++n) {
        // Projects a corner with perspective: the divisor xs * s + d makes the edge turned towards
        // the viewer larger. At angle 0, a 40x30 image with d = 500 gives X = 0 and Y = -15 or 15.
        const double X = d * xs[n] * c / (xs[n] * s + d);
        const double Y = ys[n] * d / (xs[n] * s + d);
        if (n == 0 || X < minX)
            minX = X;
        if (n == 0 || X > maxX)
            maxX = X;
        if (n == 0 || Y < minY)
            minY = Y;
        if (n == 0 || Y > maxY)
            maxY = Y;
    }
    return {trunc(minX), trunc(minY), trunc(maxX), trunc(maxY)};
}

inline void rotate_y(const Image& src, Image& canvas, int ox, int oy, double angle, double d,
                     int alpha) {
    double c, s;
    angle_terms(angle, c, s);
    const Box b = rotate_box(src.width, src.height, angle, d);
    if (angle == 0)
        return;
    const int hw = src.width / 2, hh = src.height / 2;
    for (long long i = b.x1; i < b.x2; ++i)
        for (long long j = b.y1; j < b.y2; ++j) {
            // Inverts the projection in rotate_box: solving X = d * xs * c / (xs * s + d) for xs
            // gives this quotient, and the next line undoes Y in the same way.
            const double xs = (i * d) / (c * d - i * s);
            const double ys = ((xs * s + d) / d) * j;
            // Written as a negated range test so that a NaN from a zero divisor is skipped too.
            if (!(-hw <= xs && xs <= hw && -hh <= ys && ys <= hh))
                continue;
            // Both range limits are inclusive, so xs = hw on a 40-wide source gives column 40,
            // which the inside test below rejects.
            const int col = trunc(xs + hw), row = trunc(ys + hh);
            const long long cx = i - b.x1 + ox, cy = j - b.y1 + oy;
            if (!canvas.inside(cx, cy) || !src.inside(col, row))
                continue;
            RGBX& to = canvas.at(cx, cy);
            const RGBX& from = src.at(col, row);
            if (alpha == 255) {
                take_channels(to, from);
                continue;
            }
            // The cast keeps the low eight bits, so an alpha outside 0..255 wraps around instead
            // of being clamped.
            to.blue = (BYTE)trunc(to.blue * (1 - alpha / 255.0) + from.blue * (alpha / 255.0));
            to.green = (BYTE)trunc(to.green * (1 - alpha / 255.0) + from.green * (alpha / 255.0));
            to.red = (BYTE)trunc(to.red * (1 - alpha / 255.0) + from.red * (alpha / 255.0));
        }
}

inline void tractrix_x(const Image& src, Image& canvas, int ox, int oy, float a, float b) {
    const float half = (b - a) / 2;
    const float mid = half + a;
    const float k = 10;
    for (int i = 0; i < src.width; ++i)
        for (int j = 0; j < src.height; ++j) {
            const float arg1 = (j - mid) / half;
            const float arg2 = (mid - j) / half;
            // This term is rounded to float while e2 stays double; the sum depends on that
            // difference.
            const float e1 = (float)std::exp((double)arg1);
            const double e2 = std::exp((double)arg2);
            // In the middle row both exponents are 0, so the shift is 10 / 2 = 5; at a and b it is
            // 10 / (e + 1/e), truncated to 3. If a equals b, the row at that position gets NaN and
            // a shift of INT_MIN, which puts its pixels past the right edge, so the row is
            // dropped.
            const long long shift = trunc(k / (e2 + e1));
            const long long to = i - shift;
            if (to < 0 || to >= src.width)
                continue;
            const long long cx = to + ox, cy = (long long)j + oy;
            if (canvas.inside(cx, cy))
                take_channels(canvas.at(cx, cy), src.at(i, j));
        }
}

inline void alpha_blend(Image& src, const Image& background, int ox, int oy, double alpha) {
    for (int i = 0; i < src.width; ++i)
        for (int j = 0; j < src.height; ++j) {
            const long long bx = (long long)i + ox, by = (long long)j + oy;
            // Where the background does not reach, the picture's pixel stays as it was.
            if (!background.inside(bx, by))
                continue;
            const RGBX& under = background.at(bx, by);
            RGBX& px = src.at(i, j);
            px.blue = (BYTE)trunc(under.blue * (1 - alpha / 255) + px.blue * (alpha / 255));
            px.green = (BYTE)trunc(under.green * (1 - alpha / 255) + px.green * (alpha / 255));
            px.red = (BYTE)trunc(under.red * (1 - alpha / 255) + px.red * (alpha / 255));
        }
}

inline void dao_yin(const Image& src, Image& canvas) {
    float v = 230;
    float step = (float)(230.0 / canvas.height * 2.2);
    for (int r = 0; r < canvas.height; ++r) {
        v = v - step;
        // The new step takes effect from the next row: the opacity falls fast down to 50 and then
        // by one per row.
        if (v < 50)
            step = 1;
        if (v < 0)
            v = 0;
        const float k = v / 255;
        const float m = 1 - v / 255;
        for (int c = 0; c < canvas.width; ++c) {
            // Row 0 takes the source's last row. Once r passes the source height, sr is negative
            // and the canvas rows stay unchanged.
            const int sr = src.height - 1 - r;
            if (!src.inside(c, sr))
                continue;
            const RGBX& from = src.at(c, sr);
            RGBX& to = canvas.at(c, r);
            to.blue = (BYTE)(int)(from.blue * k + to.blue * m);
            to.green = (BYTE)(int)(from.green * k + to.green * m);
            to.red = (BYTE)(int)(from.red * k + to.red * m);
        }
    }
}

// The doubling fill: one pixel, then ever longer copies along the first row, then rows.
inline void fill(RGBX* pixels, int w, int h, DWORD colour) {
    // White and black give all four bytes one value, so 0xFFFFFF also sets the reserved byte to
    // 0xFF.
    if (colour == 0xFFFFFFFFu || colour == 0xFFFFFFu || colour == 0) {
        const BYTE byte = colour ? 0xFF : 0;
        for (int n = 0; n < w * h; ++n)
            pixels[n].blue = pixels[n].green = pixels[n].red = pixels[n].reserved = byte;
        return;
    }
    pixels[0] = RGBX(colour);
    // With w = 5, the rounds copy 1, 2 and then min(4, 1) = 1 pixels, so the last round stops at
    // the row's end. The first row has to be complete before the loop below copies it downwards.
    for (int d = 1; d <= w; d *= 2)
        for (int n = 0; n < std::min(d, w - d); ++n)
            pixels[d + n] = pixels[n];
    for (int d = 1; d <= h; d *= 2)
        for (int n = 0; n < std::min(d, h - d) * w; ++n)
            pixels[d * w + n] = pixels[n];
}

} // namespace reference
