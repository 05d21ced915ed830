// Pictures of widgets travel inside what every container around them lets be seen, and show the
// widget itself even where it lay out of sight: a list taller than the panel that holds it,
// stepped one tick at a time while its rows slide.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vyrel/animate.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

constexpr COLORREF kRoot = RGB(255, 255, 255);
constexpr COLORREF kPanel = RGB(90, 90, 90);
constexpr COLORREF kList = RGB(230, 230, 230);

COLORREF RowColour(int i) {
    return RGB(40 + 50 * (i % 4), 200 - 30 * (i % 5), 60 + 40 * (i % 3));
}

// A 100 x 60 panel at (20, 10) holding a 100 x 140 list of seven 20-row rows: the last four
// lie below the panel, out of sight.
class PictureClip : public ::testing::Test {
  protected:
    void SetUp() override {
        scene.root.InsertWidget(-1, &panel);
        list.SetBackgroundColor(int(kList));
        _WRect r = Rect(0, 0, 100, 140);
        list.SetRect(&r, true);
        panel.InsertWidget(-1, &list);
        for (int i = 0; i < 7; ++i) {
            rows.push_back(std::make_unique<ColourWidget>(RowColour(i), Rect(0, 0, 0, 20)));
            list.AddItem(rows.back().get(), -1);
        }
        scene.Paint();
    }
    void TearDown() override {
        for (int i = 0; i < 1000 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
            VyAnimateTick();
    }

    Scene scene{200, 160, kRoot};
    ColourContainer panel{kPanel, Rect(20, 10, 100, 60)};
    CListWidget list;
    std::vector<std::unique_ptr<ColourWidget>> rows;
};

TEST_F(PictureClip, SlidingRowsStayInThePanelAndShowThemselves) {
    ASSERT_TRUE(scene.Filled(Rect(20, 50, 100, 20), RowColour(2)));
    list.RemoveItem(1);
    const _WRect inside = Rect(20, 10, 100, 60);
    auto is_row_or_list = [](COLORREF c) {
        for (int i = 0; i < 7; ++i)
            if (c == RowColour(i))
                return true;
        return c == kList;
    };
    int tick = 0;
    for (; list.GetRunningAnimationCount() > 0 && tick < 300; ++tick) {
        VyAnimateTick();
        if (tick == 14)
            VySavePNG(scene.Window(), TempPath("picture_clip_tick14.png").c_str());
        // Below the panel the window shows the root only, whatever slides inside.
        ASSERT_TRUE(scene.Filled(Rect(0, 70, 200, 90), kRoot)) << "tick " << tick;
        ASSERT_TRUE(scene.Filled(Rect(120, 0, 80, 160), kRoot)) << "tick " << tick;
        // Inside it, rows and the list only: a row that came from out of sight shows itself,
        // not the root that lay beneath the panel.
        ASSERT_EQ(scene.Count(inside, is_row_or_list), inside.w * inside.h) << "tick " << tick;
    }
    ASSERT_GT(tick, 2);
    EXPECT_EQ(list.GetRunningAnimationCount(), 0);
    // Rows 2 and 3 moved up; row 3 came from below the panel.
    EXPECT_TRUE(scene.Filled(Rect(20, 10, 100, 20), RowColour(0)));
    EXPECT_TRUE(scene.Filled(Rect(20, 30, 100, 20), RowColour(2)));
    EXPECT_TRUE(scene.Filled(Rect(20, 50, 100, 20), RowColour(3)));
}

} // namespace
