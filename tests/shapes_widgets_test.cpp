// Shapes drawn by widgets: every paint road gives the same pixels.
#include <gtest/gtest.h>

#include <vector>

#include "src/display/paint_cycle.h"
#include "widget_scene.h"

namespace {

// A widget that draws a card with a shadow and an outlined circle, as an application would:
// a widget draws only inside its own rectangle, so the card lies inset by the shadow's reach.
class CardWidget : public CWidget {
  public:
    int CustDraw(CFrameSurface* surface) override {
        _WRect r;
        GetRectAsScreen(&r);
        _WRect card{r.x + 16, r.y + 12, r.w - 32, r.h - 32};
        surface->DrawShadow(&card, 8, 10, 0, 4, RGB(0, 0, 0), 120);
        surface->FillRoundRect(&card, 8, RGB(250, 250, 250));
        surface->DrawCircle(card.x + card.w / 2, card.y + card.h / 2, 10, 2, RGB(200, 30, 30));
        return 0;
    }
};

// The same card through the paint roads a tree may take: the window shows the same pixels.
TEST(ShapesInATree, EveryPaintRoadShowsTheSamePixels) {
    auto paint = [](bool direct, int64_t bandBytes) {
        const vyrel::display::RenderOptions saved = vyrel::display::render_options();
        vyrel::display::RenderOptions options = saved;
        options.directPaint = direct;
        options.bandBytes = bandBytes;
        vyrel::display::set_render_options(options);
        widget_test::Scene scene(120, 90, RGB(60, 90, 120));
        CardWidget card;
        _WRect r{4, 3, 102, 82};
        card.SetRect(&r, true);
        scene.root.InsertWidget(&card, 0u);
        scene.Paint();
        std::vector<COLORREF> pixels;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x)
                pixels.push_back(scene.Pixel(x, y));
        scene.root.RemoveWidget(&card);
        vyrel::display::set_render_options(saved);
        return pixels;
    };
    const std::vector<COLORREF> inPlace = paint(true, 0);
    EXPECT_EQ(paint(false, 0), inPlace) << "through a bitmap";
    EXPECT_EQ(paint(false, 120 * 4 * 7), inPlace) << "in bands";
    // And the card is there: its middle is the fill, its shadow darkens below it.
    EXPECT_EQ(inPlace[size_t(40) * 120 + 30], RGB(250, 250, 250));
    EXPECT_LT(GetRValue(inPlace[size_t(68) * 120 + 55]), 50);
    EXPECT_EQ(inPlace[size_t(2) * 120 + 2], RGB(60, 90, 120));
}

} // namespace
