// Anti-aliased shapes against an exact coverage reference: each pixel's covered area found by
// integrating the shape's vertical section across the pixel (a different road from the
// drawing's, which integrates the corner arcs in closed form and clips polygons). Every pixel
// must be within 1/255 of the reference in every channel. Shadows: symmetric, bounded, and a
// square-cornered one as the product of two edge profiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/raster/raster.h"
#include "platform/raster/shapes.h"

namespace vyrel::raster {
namespace {

// A picture of w x h BGRX pixels, all one colour to start.
struct Canvas {
    // Rows are stored top to bottom with a stride of w pixels and no padding, so (x, y) is at y *
    // w + x.
    int w, h;
    std::vector<uint32_t> pixels;
    Canvas(int width, int height, uint32_t fill = 0)
        : w(width), h(height), pixels(size_t(width) * height, fill) {}
    PixelTarget target() { return PixelTarget{pixels.data(), w, 0, 0, w, h}; }
    // Narrows only the area that may be drawn; the pixel pointer and stride stay those of the
    // whole canvas, so coordinates do not shift.
    PixelTarget target(int l, int t, int r, int b) {
        return PixelTarget{pixels.data(), w, l, t, r, b};
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * w + x]; }
    // The shift picks the channel: 0 is blue, 8 green and 16 red.
    int channel(int x, int y, int shift) const { return int((at(x, y) >> shift) & 0xFF); }
};

// The area of [x, x + 1] x [y, y + 1] under a shape whose vertical section at abscissa t is
// [top(t), bottom(t)] (empty when bottom <= top), by the midpoint rule on fine steps.
double integrate(int x, int y, const std::function<std::pair<double, double>(double)>& section) {
    // A vertical edge inside a pixel is off by at most half a step, 1/4000 of the area, far below
    // the 1/255 that the drawing tests allow.
    constexpr int kSteps = 2000;
    double area = 0;
    for (int i = 0; i < kSteps; ++i) {
        const double t = x + (i + 0.5) / kSteps;
        const auto [top, bottom] = section(t);
        // Clips the section to the pixel's row: with y = 2, a section [2.25, 9] adds 3 - 2.25 =
        // 0.75. The outer max turns an empty or missed section into 0 instead of a negative
        // height.
        area += std::max(0.0, std::min<double>(y + 1, bottom) - std::max<double>(y, top));
    }
    return area / kSteps;
}

// The vertical section of a rounded rectangle (radii already fitted) at abscissa t.
std::pair<double, double> round_rect_section(const RoundRect& s, double t) {
    if (t < s.left || t > s.right)
        return {0, 0};
    double top = s.top, bottom = s.bottom;
    // How far the corner arc lies inside the straight edge at t, with cx the abscissa of the arc's
    // centre. For r = 8 and u = 4.8 it is 8 - sqrt(64 - 23.04) = 1.6. It runs from 0 at the centre
    // to r at the side; the max keeps rounding from giving sqrt a negative number.
    auto dip = [&](double r, double cx) {
        const double u = std::abs(t - cx);
        return r - std::sqrt(std::max(0.0, r * r - u * u));
    };
    // The radii go clockwise from the top left: top left, top right, bottom right, bottom left.
    const double* r = s.radius;
    if (r[0] > 0 && t < s.left + r[0])
        top = std::max(top, s.top + dip(r[0], s.left + r[0]));
    if (r[1] > 0 && t > s.right - r[1])
        top = std::max(top, s.top + dip(r[1], s.right - r[1]));
    if (r[2] > 0 && t > s.right - r[2])
        bottom = std::min(bottom, s.bottom - dip(r[2], s.right - r[2]));
    if (r[3] > 0 && t < s.left + r[3])
        bottom = std::min(bottom, s.bottom - dip(r[3], s.left + r[3]));
    return {top, bottom};
}

// The vertical section of a convex polygon at abscissa t.
std::pair<double, double> polygon_section(const std::vector<std::pair<double, double>>& p,
                                          double t) {
    // Starts inside out, so if no edge spans t the section has bottom < top and counts as empty.
    double top = 1e300, bottom = -1e300;
    for (size_t i = 0; i < p.size(); ++i) {
        auto [ax, ay] = p[i];
        auto [bx, by] = p[(i + 1) % p.size()];
        // Vertical edges would divide by zero below. Skipping them loses nothing, as their end
        // points also belong to the neighbouring edges.
        if ((t < std::min(ax, bx)) || (t > std::max(ax, bx)) || ax == bx)
            continue;
        // Where the edge crosses t. A convex outline is crossed at one top and one bottom, so the
        // smallest and largest y are the whole section; a concave one would have its gaps filled
        // in.
        const double y = ay + (by - ay) * (t - ax) / (bx - ax);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    return {top, bottom};
}

// Every pixel of the canvas against coverage in each channel: within one level of
// colour * coverage + background * (1 - coverage).
void expect_matches(const Canvas& canvas, uint32_t background, uint32_t colour,
                    const std::function<double(int, int)>& coverage, const char* what) {
    int worst = 0;
    for (int y = 0; y < canvas.h; ++y)
        for (int x = 0; x < canvas.w; ++x) {
            // Taken once per pixel and reused for the three channels, since the callback may run a
            // full 2000-step integration.
            const double c = coverage(x, y);
            for (int shift = 0; shift < 24; shift += 8) {
                // Left unrounded on purpose: orange 0xFF8000 over teal 0x208080 at half coverage
                // expects red 255 * 0.5 + 32 * 0.5 = 143.5, so drawing may round to 143 or 144.
                const double expected =
                    ((colour >> shift) & 0xFF) * c + ((background >> shift) & 0xFF) * (1 - c);
                // Rounds the error up to whole levels; the 1e-9 keeps floating-point noise on an
                // error of exactly 1 from counting as 2.
                const int error =
                    int(std::ceil(std::abs(canvas.channel(x, y, shift) - expected) - 1e-9));
                worst = std::max(worst, error);
                // A failure returns from this function only, so the caller goes on with its next
                // colours.
                ASSERT_LE(std::abs(canvas.channel(x, y, shift) - expected), 1.0)
                    << what << " at (" << x << ", " << y << ") coverage " << c;
            }
        }
    SCOPED_TRACE(what);
    EXPECT_LE(worst, 1);
}

struct RoundRectCase {
    const char* name;
    double left, top, right, bottom;
    // In the order round_rect_section reads them: top left, top right, bottom right, bottom left.
    // These are the requested radii, before fitting.
    double radius[4];
    double stroke; // 0: filled
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const RoundRectCase& c, std::ostream* os) {
    *os << c.name;
}

// Some rows sit on limits. In "radii shrunk to fit" two radii need 60 where the shape has 50
// across and 20 down. In "outline past the radius" the stroke of 6 exceeds three of the radii but
// not the 9. In "outline filling the shape" a stroke of 8 from both sides of a 12 x 10 shape
// leaves no hole.
const RoundRectCase kRoundRects[] = {
    {"even corners", 3, 2, 43, 32, {8, 8, 8, 8}, 0},
    {"a radius per corner", 1, 1, 38, 27, {0, 5, 12, 3}, 0},
    {"circle", 2, 2, 32, 32, {15, 15, 15, 15}, 0},
    {"radii shrunk to fit", 0, 4, 50, 24, {30, 30, 30, 30}, 0},
    {"large circle", 1, 1, 61, 61, {30, 30, 30, 30}, 0},
    {"one pixel radius", 4, 4, 20, 14, {1, 1, 1, 1}, 0},
    {"pill", 2, 6, 46, 20, {7, 7, 7, 7}, 0},
    {"outline", 2, 2, 42, 32, {8, 8, 8, 8}, 3},
    {"hairline ring", 1, 1, 31, 31, {15, 15, 15, 15}, 1},
    {"outline past the radius", 1, 1, 41, 31, {4, 9, 2, 0}, 6},
    {"outline filling the shape", 2, 2, 14, 12, {3, 3, 3, 3}, 8},
};

class RoundRectCoverage : public ::testing::TestWithParam<RoundRectCase> {};

// Builds the reference once, as the outer shape's area less the hole's, then draws the shape in
// two colour pairs against it. The fitted shape feeds both the drawing and the reference, so
// fit_round_rect itself is taken as given.
TEST_P(RoundRectCoverage, EveryPixelWithinOneLevelOfTheExactArea) {
    const RoundRectCase& c = GetParam();
    const RoundRect shape = fit_round_rect(c.left, c.top, c.right, c.bottom, c.radius);
    // Leaves empty columns and rows past the shape, so paint that spills beyond its right or
    // bottom edge is caught too.
    const int w = int(c.right) + 3, h = int(c.bottom) + 3;
    const RoundRect hole = inset_round_rect(shape, c.stroke);
    std::vector<double> reference(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double area = integrate(x, y, [&](double t) { return round_rect_section(shape, t); });
            // A stroke wide enough to use up the shape leaves no hole to subtract, and the outline
            // must then equal the filled shape.
            if (c.stroke > 0 && hole.right > hole.left)
                area -= integrate(x, y, [&](double t) { return round_rect_section(hole, t); });
            reference[size_t(y) * w + x] = area;
        }
    // White on black shows the coverage itself; an orange on teal also checks the mix.
    for (auto [background, colour] : {std::pair<uint32_t, uint32_t>{0, 0xFFFFFF},
                                      std::pair<uint32_t, uint32_t>{0x208080, 0xFF8000}}) {
        // A fresh canvas for each pair, as partly covered edge pixels mix with what is already
        // there.
        Canvas canvas(w, h, background);
        if (c.stroke > 0)
            stroke_round_rect(canvas.target(), shape, c.stroke, colour, 255);
        else
            fill_round_rect(canvas.target(), shape, colour, 255);
        expect_matches(
            canvas, background, colour, [&](int x, int y) { return reference[size_t(y) * w + x]; },
            c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, RoundRectCoverage, ::testing::ValuesIn(kRoundRects),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique within the suite.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The closed-form coverage itself against the reference, over a whole picture (so the test
// does not depend on how drawing rounds).
TEST(RoundRectCoverage, ClosedFormAgreesWithIntegration) {
    // These radii fit the 30.25 x 23.75 shape without shrinking: the largest sum along a side is
    // 11.5 + 7.25 = 18.75 on the left. The 0 keeps one square corner in the mix.
    const double radius[4] = {11.5, 4, 0, 7.25};
    // The sides at 0.5 and 30.75 fall on whole numbers of the 2000 steps (1000 and 1500), so they
    // add no error from the midpoint rule and the 1e-4 limit below can hold.
    const RoundRect shape = fit_round_rect(0.5, 1.25, 30.75, 25, radius);
    double worst = 0;
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 32; ++x) {
            const double ref =
                integrate(x, y, [&](double t) { return round_rect_section(shape, t); });
            worst = std::max(worst, std::abs(round_rect_coverage(shape, x, y) - ref));
        }
    EXPECT_LT(worst, 1e-4);
}

// width is the full thickness, half of it on either side of the line from (x0, y0) to (x1, y1).
struct LineCase {
    const char* name;
    double x0, y0, x1, y1, width;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

// "thin" is narrower than a pixel, so none is fully covered; "backwards" runs right to left and
// checks that the order of the end points does not matter.
const LineCase kLines[] = {
    {"shallow", 2.5, 3.5, 40.2, 20.7, 1}, {"steep", 10, 2, 14, 36, 1.5},
    {"vertical", 5.25, 3, 5.25, 30, 2},   {"thick diagonal", 6, 34, 35, 4, 4.5},
    {"thin", 3, 10, 37, 15, 0.5},         {"backwards", 38, 30, 4, 6, 2},
};

class LineCoverage : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineCoverage, EveryPixelWithinOneLevelOfTheExactArea) {
    const LineCase& c = GetParam();
    Canvas canvas(44, 40, 0x101010);
    draw_line(canvas.target(), c.x0, c.y0, c.x1, c.y1, c.width, 0xF0E0D0, 255);
    const double dx = c.x1 - c.x0, dy = c.y1 - c.y0, length = std::hypot(dx, dy);
    // The line's normal scaled to half the width. For "vertical", dx = 0 and dy = 27 give nx = -1
    // and ny = 0, so the band spans x from 4.25 to 6.25. A line of zero length would divide by
    // zero here; the table has none.
    const double nx = -dy / length * c.width / 2, ny = dx / length * c.width / 2;
    // The corners must go round the outline, because polygon_section joins each to the next and
    // the last to the first. The ends are cut square at the end points, with no caps.
    const std::vector<std::pair<double, double>> quad = {{c.x0 + nx, c.y0 + ny},
                                                         {c.x1 + nx, c.y1 + ny},
                                                         {c.x1 - nx, c.y1 - ny},
                                                         {c.x0 - nx, c.y0 - ny}};
    expect_matches(
        canvas, 0x101010, 0xF0E0D0,
        [&](int x, int y) {
            return integrate(x, y, [&](double t) { return polygon_section(quad, t); });
        },
        c.name);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LineCoverage, ::testing::ValuesIn(kLines), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

TEST(LineCoverage, AStrokeAlongAPixelRowCoversItWhole) {
    Canvas canvas(20, 5);
    // Width 1 about y = 2.5 covers exactly row 2, and the square ends fall on pixel borders at 2
    // and 12, so exact colours can be expected.
    draw_line(canvas.target(), 2, 2.5, 12, 2.5, 1, 0xFFFFFF, 255);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(canvas.at(x, y) & 0xFFFFFF, (y == 2 && x >= 2 && x < 12) ? 0xFFFFFFu : 0u)
                << x << "," << y;
}

// Shapes keep to the target's area (the clip), and alpha scales their coverage.
TEST(ShapeDrawing, KeepsInsideTheTargetArea) {
    Canvas canvas(40, 40, 0x0000FF);
    const double radius[4] = {10, 10, 10, 10};
    // Larger than the canvas, with corner centres such as (5, 5) outside the clip, so each pixel
    // in the clip is fully covered and must be pure white.
    const RoundRect shape = fit_round_rect(-5, -5, 45, 45, radius);
    // The returned box is the area after clipping, not the shape's own bounds.
    const PixelBox box = fill_round_rect(canvas.target(10, 12, 25, 30), shape, 0xFFFFFF, 255);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 12);
    EXPECT_EQ(box.right, 25);
    EXPECT_EQ(box.bottom, 30);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x < 25 && y >= 12 && y < 30;
            ASSERT_EQ(canvas.at(x, y), inside ? 0xFFFFFFu : 0x0000FFu) << x << "," << y;
        }
}

TEST(ShapeDrawing, AlphaScalesCoverage) {
    Canvas canvas(20, 20);
    const double radius[4] = {0, 0, 0, 0};
    // The edges lie on whole pixels, so coverage is 1 and alpha alone decides: 255 * 128 / 255 =
    // 128, or 0x80.
    fill_round_rect(canvas.target(), fit_round_rect(2, 2, 18, 18, radius), 0xFFFFFF, 128);
    EXPECT_EQ(canvas.at(5, 5), 0x808080u);
    EXPECT_EQ(canvas.at(1, 1), 0u);
}

TEST(ShapeDrawing, DegenerateShapesDrawNothing) {
    Canvas canvas(16, 16, 0x123456);
    const double radius[4] = {3, 3, 3, 3};
    const double odd[4] = {NAN, -4, INFINITY, 2};
    // A right edge of 0 stands for an empty box here: anything drawn at these places would end
    // further right.
    EXPECT_EQ(
        fill_round_rect(canvas.target(), fit_round_rect(5, 5, 5, 12, radius), 0xFFFFFF, 255).right,
        0);
    EXPECT_EQ(draw_line(canvas.target(), 3, 3, 3, 3, 2, 0xFFFFFF, 255).right, 0);
    EXPECT_EQ(draw_line(canvas.target(), 3, 3, 9, 9, 0, 0xFFFFFF, 255).right, 0);
    EXPECT_EQ(draw_line(canvas.target(), 3, NAN, 9, 9, 1, 0xFFFFFF, 255).right, 0);
    EXPECT_EQ(
        stroke_round_rect(canvas.target(), fit_round_rect(1, 1, 9, 9, radius), -1, 0xFFFFFF, 255)
            .right,
        0);
    // Radii that are not numbers count as none; the shape is still drawn, far shapes clipped.
    fill_round_rect(canvas.target(), fit_round_rect(-1e12, 2, 1e12, 4, odd), 0xFFFFFF, 255);
    EXPECT_EQ(canvas.at(8, 3) & 0xFFFFFF, 0xFFFFFFu);
    // Row 8 is outside the 2 to 4 band and crossed by the refused diagonal lines, so it also shows
    // that they left no paint.
    EXPECT_EQ(canvas.at(8, 8), 0x123456u);
}

// --- shadows ----------------------------------------------------------------------------------

struct ShadowCase {
    const char* name;
    int left, top, right, bottom;
    double radius;
    // The tests below take the shadow to end 1.5 * blur beyond the shape, and the profile test
    // takes blur / 2 as the Gaussian's sigma, so that end is at three sigmas.
    double blur;
    int opacity;
};

void PrintTo(const ShadowCase& c, std::ostream* os) {
    *os << c.name;
}

// Each shape is centred on the 120 x 100 canvas (left + right = 120, top + bottom = 100), so a
// pixel's mirror image is on the canvas as well.
const ShadowCase kShadows[] = {
    {"square corners", 30, 30, 90, 70, 0, 12, 255},
    {"rounded", 30, 30, 90, 70, 10, 12, 200},
    {"blur wider than the shape", 50, 44, 70, 56, 6, 30, 255},
    {"pill", 30, 40, 90, 60, 10, 8, 160},
    {"sharp", 40, 40, 80, 60, 8, 0, 255},
};

class Shadow : public ::testing::TestWithParam<ShadowCase> {
  protected:
    static constexpr int kW = 120, kH = 100;
    // White on black makes a channel's value the shadow's strength. draw_shadow is given no
    // offset, so dx and dy move the shape itself.
    Canvas draw(int dx = 0, int dy = 0) {
        const ShadowCase& c = GetParam();
        Canvas canvas(kW, kH);
        const double r[4] = {c.radius, c.radius, c.radius, c.radius};
        draw_shadow(canvas.target(),
                    fit_round_rect(c.left + dx, c.top + dy, c.right + dx, c.bottom + dy, r), c.blur,
                    0xFFFFFF, c.opacity);
        return canvas;
    }
};

TEST_P(Shadow, IsSymmetricAcrossBothAxes) {
    const ShadowCase& c = GetParam();
    const Canvas canvas = draw();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Mirrors pixel middles about the shape's centre, hence the - 1: for edges 30 and 90,
            // column 30, the first inside, pairs with 89, the last inside.
            const int mx = c.left + c.right - 1 - x, my = c.top + c.bottom - 1 - y;
            if (mx < 0 || mx >= kW || my < 0 || my >= kH)
                continue;
            ASSERT_EQ(canvas.at(x, y), canvas.at(mx, y)) << x << "," << y;
            ASSERT_EQ(canvas.at(x, y), canvas.at(x, my)) << x << "," << y;
        }
}

TEST_P(Shadow, IsBoundedAndFallsAwayFromTheShape) {
    const ShadowCase& c = GetParam();
    const Canvas canvas = draw();
    // For a blur of 12 this is 18, so columns 12 to 107 may hold shadow around a shape from 30 to
    // 90. A blur of 0 leaves no room beyond the shape.
    const int reach = int(std::ceil(1.5 * c.blur));
    int peak = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int v = canvas.channel(x, y, 0);
            peak = std::max(peak, v);
            const bool near = x >= c.left - reach && x < c.right + reach && y >= c.top - reach &&
                              y < c.bottom + reach;
            if (!near) {
                ASSERT_EQ(canvas.at(x, y), 0u) << x << "," << y;
            }
            // Grey: every channel alike.
            ASSERT_EQ(canvas.channel(x, y, 8), v);
            ASSERT_EQ(canvas.channel(x, y, 16), v);
        }
    EXPECT_LE(peak, c.opacity);
    // From the centre outwards along both axes the shadow never grows.
    const int cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
    // Walks right and then down only; the symmetry test covers the other two directions.
    for (int x = cx; x + 1 < kW; ++x)
        ASSERT_GE(canvas.channel(x, cy, 0), canvas.channel(x + 1, cy, 0)) << x;
    for (int y = cy; y + 1 < kH; ++y)
        ASSERT_GE(canvas.channel(cx, y, 0), canvas.channel(cx, y + 1, 0)) << y;
    // Where the blur reaches the middle of a shape far wider than it, the shadow is whole.
    if (c.right - c.left > 4 * c.blur && c.bottom - c.top > 4 * c.blur) {
        // Each edge is then more than 2 * blur, four sigmas, from the centre. The "sharp" case
        // gets here with its blur of 0; "square corners" does not, since its height of 40 is not
        // above 48.
        EXPECT_EQ(canvas.channel(cx, cy, 0), c.opacity);
    }
}

TEST_P(Shadow, MovesWithItsOffset) {
    // Whole-pixel offsets leave the shape's position within the pixel grid unchanged, so the two
    // pictures must match exactly and not just closely.
    const Canvas still = draw(), moved = draw(7, -5);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The source of a moved pixel: (37, 25) must equal (30, 30) of the unmoved picture.
            // Pixels whose source is off the canvas are skipped.
            const int sx = x - 7, sy = y + 5;
            if (sx >= 0 && sx < kW && sy >= 0 && sy < kH) {
                ASSERT_EQ(moved.at(x, y), still.at(sx, sy)) << x << "," << y;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Shadow, ::testing::ValuesIn(kShadows), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

// A square-cornered shadow is the product of the blur of its two extents: the Gaussian's
// cumulative function at each edge, taken at the pixel's middle.
TEST(ShadowProfile, SquareCornersAreTheProductOfTwoEdgeProfiles) {
    Canvas canvas(100, 80);
    const double none[4] = {0, 0, 0, 0};
    const double blur = 10, sigma = blur / 2;
    draw_shadow(canvas.target(), fit_round_rect(25, 20, 75, 60, none), blur, 0xFFFFFF, 255);
    // The normal distribution's cumulative function for this sigma, written with erfc: phi(0) is
    // 0.5, and it nears 1 a few sigmas above.
    auto phi = [&](double v) { return 0.5 * std::erfc(-v / (sigma * std::sqrt(2.0))); };
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // Splits into x and y because both the Gaussian and a square-cornered shape do;
            // rounded corners would break this. At pixel (25, 40), just inside the left edge, x
            // gives about 1 - 0.46 = 0.54 and y about 1, so the level is near 138.
            const double v = (phi(75 - px) - phi(25 - px)) * (phi(60 - py) - phi(20 - py));
            // One level also covers the cut at three sigmas, where the profile is down to about
            // 0.0013, or 0.34 of a level.
            ASSERT_NEAR(canvas.channel(x, y, 0), 255 * v, 1.0) << x << "," << y;
        }
}

TEST(ShadowProfile, HugeRadiiAndBlursStayBounded) {
    Canvas canvas(64, 64);
    // Radii of 1e9 exceed even the sides of 2e8, so fitting has to shrink them, and the blur
    // reaches far past the canvas; the box must still end within it.
    const double huge[4] = {1e9, 1e9, 1e9, 1e9};
    const PixelBox box = draw_shadow(canvas.target(), fit_round_rect(-1e8, -1e8, 1e8, 1e8, huge),
                                     1e6, 0xFFFFFF, 255);
    EXPECT_LE(box.right, 64);
    EXPECT_LE(box.bottom, 64);
}

} // namespace
} // namespace vyrel::raster
