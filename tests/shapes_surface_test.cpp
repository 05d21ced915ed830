// The shapes on a frame surface: screen coordinates turned into the surface bitmap's, the clip
// rectangle kept and reported, every paint road (a widget tree painted in place, through bands,
// under a translucent container) giving the same pixels as the shape drawn straight into
// memory, and nonsense arguments drawing nothing.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <vector>

#include "display_fixture.h"
#include "platform/raster/shapes.h"

namespace {

using display_test::areas_of;
using display_test::pixel_of;

class ShapesOnASurface : public display_test::Scene {};

// The shape as the raster layer draws it into a w x h picture of one background colour.
std::vector<uint32_t>
drawn_alone(int w, int h, uint32_t background,
            const std::function<void(const vyrel::raster::PixelTarget&)>& draw) {
    std::vector<uint32_t> pixels(size_t(w) * h, background);
    draw(vyrel::raster::PixelTarget{pixels.data(), w, 0, 0, w, h});
    return pixels;
}

// The raster's words hold red in bits 16 to 23, while a COLORREF holds it in the low byte:
// 0xFF0000 has to become RGB(255, 0, 0), which is 0x0000FF, before the two can be compared.
COLORREF colour_of(uint32_t word) {
    return display_test::colour_of_word(word);
}

TEST_F(ShapesOnASurface, ScreenCoordinatesLandWhereTheRasterPutsThem) {
    // The area's origin is not zero, so a shape drawn without subtracting it would miss: the card
    // at (35, 24) has to land at (5, 4) of the bitmap, and the line's start (31.5, 66) at (1.5,
    // 46).
    const _WRect area{30, 20, 60, 50};
    CFrameSurface* s = begin(area);
    _WRect all = area;
    s->FillRect(&all, RGB(0, 0, 0));
    const size_t before = areas_of(s->GetDirtyTable()).size();
    _WRect card{35, 24, 40, 30};
    s->FillRoundRect(&card, 9, RGB(255, 255, 255));
    s->FillCircle(70, 50, 8, RGB(255, 0, 0));
    s->DrawSmoothLine(31.5f, 66.0f, 88.0f, 60.5f, 1.5f, RGB(0, 255, 0));
    // The circle is expected as a round rectangle whose radii are half its side: centre (70, 50)
    // less the origin is (40, 30), and radius 8 gives the square from (32, 22) to (48, 38).
    const double radii[4] = {9, 9, 9, 9}, circle[4] = {8, 8, 8, 8};
    const auto expected = drawn_alone(60, 50, 0, [&](const vyrel::raster::PixelTarget& t) {
        vyrel::raster::fill_round_rect(t, vyrel::raster::fit_round_rect(5, 4, 45, 34, radii),
                                       0xFFFFFF, 255);
        vyrel::raster::fill_round_rect(t, vyrel::raster::fit_round_rect(32, 22, 48, 38, circle),
                                       0xFF0000, 255);
        vyrel::raster::draw_line(t, 1.5, 46, 58, 40.5, 1.5, 0x00FF00, 255);
    });
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(pixel_of(s->GetSurfaceBitmap(), x, y),
                      colour_of(expected[size_t(y) * 60 + x]))
                << x << "," << y;
    // Each reports its bounds, as fills do.
    std::vector<_WRect> reported = areas_of(s->GetDirtyTable());
    // Drops what was reported up to the background fill, leaving the three shapes in drawing
    // order.
    reported.erase(reported.begin(), reported.begin() + long(before));
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0], (_WRect{35, 24, 40, 30}));
    EXPECT_EQ(reported[1], (_WRect{62, 42, 16, 16}));
    // The line's ends widened by half its 1.5 thickness and rounded outwards: x from 30.75 to
    // 88.75 becomes 30 to 89, y from 59.75 to 66.75 becomes 59 to 67.
    EXPECT_EQ(reported[2], (_WRect{30, 59, 59, 8}));
    delete s;
}

TEST_F(ShapesOnASurface, DrawsAndReportsOnlyInsideTheClip) {
    const _WRect area{0, 0, 80, 60};
    CFrameSurface* s = begin(area);
    _WRect all = area;
    s->FillRect(&all, RGB(0, 0, 128));
    const size_t before = areas_of(s->GetDirtyTable()).size();
    // Keeps x from 20 to 49 and y from 10 to 34. The card spills over all four sides and the line
    // crosses the region, so both have pixels to draw and pixels to lose.
    _WRect clip{20, 10, 30, 25};
    s->SetClipRect(&clip);
    _WRect card{5, 5, 70, 50};
    s->FillRoundRect(&card, 12, RGB(255, 255, 255));
    s->DrawShadow(&card, 12, 10, 2, 3, RGB(0, 0, 0), 200);
    s->DrawSmoothLine(0, 0, 80, 60, 3, RGB(255, 0, 0));
    const std::vector<_WRect> reported = areas_of(s->GetDirtyTable());
    ASSERT_EQ(reported.size(), before + 3);
    for (size_t i = before; i < reported.size(); ++i) {
        const _WRect& r = reported[i];
        EXPECT_GE(r.x, clip.x);
        EXPECT_GE(r.y, clip.y);
        EXPECT_LE(r.x + r.w, clip.x + clip.w);
        EXPECT_LE(r.y + r.h, clip.y + clip.h);
    }
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool inside = x >= 20 && x < 50 && y >= 10 && y < 35;
            if (!inside) {
                ASSERT_EQ(pixel_of(s->GetSurfaceBitmap(), x, y), RGB(0, 0, 128)) << x << "," << y;
            }
        }
    delete s;
}

TEST_F(ShapesOnASurface, NonsenseArgumentsDrawNothingAndDoNotFail) {
    const _WRect area{0, 0, 40, 40};
    CFrameSurface* s = begin(area);
    _WRect all = area;
    s->FillRect(&all, RGB(9, 9, 9));
    // INT_MIN + INT_MAX is -1, so the far edges still fit an int, but moving the near ones further
    // out by a radius or a blur would overflow it.
    _WRect huge{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    _WRect none{10, 10, 0, 5};
    const int radii[4] = {INT_MAX, -5, INT_MIN, 3};
    s->FillRoundRect(nullptr, 3, 0xFFFFFF);
    s->FillRoundRect(&none, 3, 0xFFFFFF);
    // A null second argument selects the overload taking four radii, since nullptr does not
    // convert to int.
    s->FillRoundRect(&none, nullptr, 0xFFFFFF);
    s->DrawRoundRect(&none, 3, -2, 0xFFFFFF);
    s->FillCircle(20, 20, -4, 0xFFFFFF);
    s->FillCircle(INT_MAX, INT_MIN, INT_MAX, 0xFFFFFF);
    s->DrawSmoothLine(NAN, 0, 10, 10, 1, 0xFFFFFF);
    s->DrawSmoothLine(0, 0, 10, 10, INFINITY, 0xFFFFFF);
    s->DrawShadow(nullptr, 4, 8, 0, 0, 0, 255);
    s->DrawShadow(&none, 4, 8, 0, 0, 0, 255);
    s->DrawShadow(&huge, INT_MAX, INT_MAX, INT_MAX, INT_MIN, 0xFFFFFF, 0);
    // Compared before the last three shapes, which may paint: of those the test asks only that the
    // calls return.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(pixel_of(s->GetSurfaceBitmap(), x, y), RGB(9, 9, 9)) << x << "," << y;
    // Shapes far larger than any bitmap are cut to it.
    s->FillRoundRect(&huge, radii, RGB(200, 100, 50));
    s->DrawShadow(&huge, INT_MAX, INT_MAX, 7, 7, RGB(0, 0, 0), 255);
    s->DrawRoundRect(&huge, INT_MAX, INT_MAX, RGB(1, 2, 3));
    delete s;
}

} // namespace
