// Shapes drawn by widgets: every paint road gives the same pixels.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vyrel/animate.h"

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

// The list's dragged row casts the style's shadow on the rows around it, and leaves none behind
// once it is docked, with and without the docking glide.
class FloatingShadow : public ::testing::TestWithParam<bool> {
  protected:
    static constexpr COLORREF kRow = RGB(240, 240, 240);
    std::vector<uint32_t> Pixels() {
        std::vector<uint32_t> out;
        for (int y = 0; y < scene.Height(); ++y)
            for (int x = 0; x < scene.Width(); ++x)
                out.push_back(scene.Pixel(x, y));
        return out;
    }
    void Mouse(int code, int x, int y) {
        _WPoint p{x, y};
        scene.root.HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
    }
    widget_test::Scene scene{160, 160};
    CListWidget list;
    std::vector<std::unique_ptr<widget_test::ColourWidget>> rows;
};

TEST_P(FloatingShadow, FollowsTheDragAndGoesWithIt) {
    list.m_bAnimatedMoves = GetParam();
    _WRect r{20, 10, 120, 140};
    list.SetRect(&r, true);
    scene.root.InsertWidget(-1, &list);
    for (int i = 0; i < 6; ++i) {
        rows.push_back(
            std::make_unique<widget_test::ColourWidget>(kRow, widget_test::Rect(0, 0, 0, 20)));
        list.AddItem(rows.back().get(), -1);
    }
    scene.Paint();
    EXPECT_EQ(scene.Pixel(60, 75), kRow);
    Mouse(WEVENT_MOUSE_DOWN, 60, 15);
    Mouse(WEVENT_MOUSE_MOVE, 60, 40);
    Mouse(WEVENT_MOUSE_MOVE, 60, 55);
    ASSERT_NE(list.m_pFloatingItem, nullptr);
    _WRect lifted;
    list.m_pFloatingItem->GetRectAsScreen(&lifted);
    // Just below the lifted row the rows under the shadow are darker; far above they are not.
    const int below = lifted.y + lifted.h + 2;
    EXPECT_LT(GetRValue(scene.Pixel(60, below)), GetRValue(kRow)) << below;
    EXPECT_GE(GetRValue(scene.Pixel(60, lifted.y - 30)), GetRValue(kRow)) << "out of its reach";
    Mouse(WEVENT_MOUSE_UP, 60, 55);
    for (int i = 0; i < 200 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
        VyAnimateTick();
    EXPECT_EQ(list.GetRunningAnimationCount(), 0);
    const std::vector<uint32_t> shown = Pixels();
    scene.Paint();
    EXPECT_EQ(Pixels(), shown) << "what the drop left equals a fresh repaint";
    scene.root.RemoveWidget(&list);
}

TEST_P(FloatingShadow, AStyleWithoutShadowCastsNone) {
    list.m_bAnimatedMoves = GetParam();
    VyStyle flat;
    flat.shadowOpacity = 0;
    list.SetStyle(&flat);
    _WRect r{20, 10, 120, 140};
    list.SetRect(&r, true);
    scene.root.InsertWidget(-1, &list);
    for (int i = 0; i < 6; ++i) {
        rows.push_back(
            std::make_unique<widget_test::ColourWidget>(kRow, widget_test::Rect(0, 0, 0, 20)));
        list.AddItem(rows.back().get(), -1);
    }
    scene.Paint();
    Mouse(WEVENT_MOUSE_DOWN, 60, 15);
    Mouse(WEVENT_MOUSE_MOVE, 60, 40);
    Mouse(WEVENT_MOUSE_MOVE, 60, 55);
    _WRect lifted;
    list.m_pFloatingItem->GetRectAsScreen(&lifted);
    EXPECT_EQ(scene.Pixel(60, lifted.y + lifted.h + 2), kRow);
    Mouse(WEVENT_MOUSE_UP, 60, 55);
    for (int i = 0; i < 200 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
        VyAnimateTick();
    scene.root.RemoveWidget(&list);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FloatingShadow, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "gliding" : "at_once"; });

} // namespace
