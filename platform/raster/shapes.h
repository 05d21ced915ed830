// Anti-aliased shapes drawn into BGRX pixels: rounded rectangles (filled or outlined, a radius per
// corner), lines of any width and soft shadows. Each pixel gets the exact share of its area the
// shape covers (the corners' arcs are integrated, not sampled), blended in one colour.
// Owns nothing; the caller holds whatever guards the pixels. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vyrel::raster {

// Where a shape may draw: rows `stride` words apart, and the pixels it may touch, half-open.
struct PixelTarget {
    uint32_t* pixels;
    ptrdiff_t stride;
    int left, top, right, bottom;
};

// Pixel (x, y) covers [x, x + 1) x [y, y + 1). Radii are in the order top-left, top-right,
// bottom-right, bottom-left.
struct RoundRect {
    double left = 0, top = 0, right = 0, bottom = 0;
    double radius[4] = {0, 0, 0, 0};
};

// The rectangle with its radii made to fit: negative ones become 0, and when two on one side
// would need more than that side, all four shrink by one factor (so a circle stays a circle).
RoundRect fit_round_rect(double left, double top, double right, double bottom,
                         const double radius[4]);

// The rectangle `inset` pixels inside on every side, each radius shrunk by as much (not below 0):
// the inner edge of an outline `inset` wide. Empty (right <= left) when the outline fills it.
RoundRect inset_round_rect(const RoundRect& shape, double inset);

// The exact share of pixel (x, y) inside the shape, from 0 to 1.
double round_rect_coverage(const RoundRect& shape, int x, int y);

// The area of the pixels a call changed, half-open; empty (right <= left) when none.
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// colour is a BGRX word; alpha (0 to 255) scales every pixel's coverage.
PixelBox fill_round_rect(const PixelTarget& target, const RoundRect& shape, uint32_t colour,
                         int alpha);
// The ring between the shape and its inset by width.
PixelBox stroke_round_rect(const PixelTarget& target, const RoundRect& shape, double width,
                           uint32_t colour, int alpha);
// A straight stroke `width` wide centred on the segment, cut square at both ends.
PixelBox draw_line(const PixelTarget& target, double x0, double y0, double x1, double y1,
                   double width, uint32_t colour, int alpha);
// The exact share of pixel (x, y) inside that stroke.
double line_coverage(double x0, double y0, double x1, double y1, double width, int x, int y);

// The shape blurred by a Gaussian of deviation blur / 2, laid down in colour at opacity (0 to
// 255) where it is whole. Nothing is drawn more than 1.5 x blur (rounded up) outside the shape;
// what the blur puts beyond that is below half a level. Radii beyond kMaxShadowRadius and blurs
// beyond kMaxShadowBlur are drawn as those.
constexpr int kMaxShadowRadius = 128;
constexpr int kMaxShadowBlur = 128;
PixelBox draw_shadow(const PixelTarget& target, const RoundRect& shape, double blur,
                     uint32_t colour, int opacity);

} // namespace vyrel::raster
