#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "vyrel/animate.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

const COLORREF kWhite = RGB(255, 255, 255);

_WRect RectOf(CWidget& w) {
    _WRect r;
    w.GetRect(&r);
    return r;
}

int Send(CWidget& w, int code, int x, int y) {
    _WPoint p{x, y};
    return w.HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
}

// A host widget such as a slider: its value follows the pointer's x across its width while
// the press that began on it is held, clamped at both ends.
class Slider : public ColourWidget {
  public:
    using ColourWidget::ColourWidget;
    bool HandleMouseEvent(int code, _WPoint* p, int extra) override {
        seen.push_back(*p);
        if (code == WEVENT_MOUSE_DOWN) {
            held = true;
            if (giveUpAtPress)
                ReleaseCapture();
        }
        if (code == WEVENT_MOUSE_UP)
            held = false;
        if (held) {
            _WRect r;
            GetRectAsScreen(&r);
            value = std::clamp(p->x - r.x, 0, r.w);
        }
        return ColourWidget::HandleMouseEvent(code, p, extra);
    }
    std::vector<_WPoint> seen;
    bool held = false;
    bool giveUpAtPress = false;
    int value = -1;
};

struct Step {
    int code, x, y;
};

struct SliderCase {
    const char* name;
    std::vector<Step> steps;
    int value;       // where the slider ended
    size_t seen;     // events its hook saw
    bool giveUp;     // it releases the capture as the press arrives
    bool holdsAfter; // it still holds the pointer at the end
};

// The slider lies in a panel, inside the window's root, at screen {50, 40, 100, 20}.
class SliderCapture : public ::testing::TestWithParam<SliderCase> {};

TEST_P(SliderCapture, MovesAndTheReleaseComeFromAnywhereUntilTheRelease) {
    Scene scene(200, 100, kWhite);
    ColourContainer panel(RGB(200, 200, 200), Rect(40, 30, 140, 50));
    Slider slider(RGB(0, 0, 255), Rect(10, 10, 100, 20));
    slider.giveUpAtPress = GetParam().giveUp;
    scene.root.InsertWidget(-1, &panel);
    panel.InsertWidget(-1, &slider);
    for (const Step& s : GetParam().steps)
        Send(scene.root, s.code, s.x, s.y);
    EXPECT_EQ(slider.value, GetParam().value);
    EXPECT_EQ(slider.seen.size(), GetParam().seen);
    EXPECT_EQ(slider.HasCapture(), GetParam().holdsAfter);
    panel.RemoveWidget(&slider);
    scene.root.RemoveWidget(&panel);
}

constexpr int D = WEVENT_MOUSE_DOWN, M = WEVENT_MOUSE_MOVE, U = WEVENT_MOUSE_UP;

INSTANTIATE_TEST_SUITE_P(
    Drags, SliderCapture,
    ::testing::Values(
        SliderCase{"inside", {{D, 60, 50}, {M, 90, 50}, {U, 90, 50}}, 40, 3, false, false},
        // Off the right of the window: clamped at the end, and the release is seen there.
        SliderCase{"off_the_window",
                   {{D, 60, 50}, {M, 500, 50}, {M, 900, -300}, {U, 900, -300}},
                   100,
                   4,
                   false,
                   false},
        SliderCase{"off_the_left", {{D, 60, 50}, {M, -40, 200}, {U, -40, 200}}, 0, 3, false, false},
        // After the release outside, moves over it are plain moves again.
        SliderCase{"after_the_release",
                   {{D, 60, 50}, {M, 500, 50}, {U, 500, 50}, {M, 70, 50}, {M, 800, 50}},
                   100,
                   4,
                   false,
                   false},
        // A press elsewhere gives it nothing to follow.
        SliderCase{"pressed_elsewhere",
                   {{D, 5, 5}, {M, 70, 50}, {M, 500, 50}, {U, 500, 50}},
                   -1,
                   1,
                   false,
                   false},
        // Given up at the press: the rest outside never reaches it.
        SliderCase{"given_up", {{D, 60, 50}, {M, 500, 50}, {U, 500, 50}}, 10, 1, true, false},
        // A release never sent: the capture holds until the next press starts afresh.
        SliderCase{"release_lost", {{D, 60, 50}, {M, 500, 50}}, 100, 2, false, true},
        SliderCase{"next_press_afresh",
                   {{D, 60, 50}, {M, 500, 50}, {D, 5, 5}, {M, 700, 50}},
                   100,
                   2,
                   false,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// The base drag: the widget follows the pointer out of the window and the drag ends with the
// release there; one widget left the tree while it held the pointer, another was destroyed.
TEST(PointerCapture, DragsLeavingTheWindowEndWithTheReleaseThere) {
    Scene scene(100, 80, kWhite);
    ColourWidget w(RGB(255, 0, 0), Rect(10, 10, 20, 20));
    w.EnableMouseMove(true);
    scene.root.InsertWidget(-1, &w);
    Send(scene.root, D, 15, 15);
    Send(scene.root, M, -85, 15);
    Send(scene.root, M, -85, 215);
    EXPECT_EQ(RectOf(w), Rect(-90, 210, 20, 20));
    Send(scene.root, U, -300, 400);
    EXPECT_FALSE(w.m_bPressed);
    EXPECT_FALSE(w.HasCapture());
    Send(scene.root, M, -80, 215);
    EXPECT_EQ(RectOf(w), Rect(-90, 210, 20, 20));
    scene.root.RemoveWidget(&w);
}

TEST(PointerCapture, ACaptorThatLeavesOrIsDestroyedGetsNothingMore) {
    Scene scene(100, 80, kWhite);
    auto doomed = std::make_unique<Slider>(RGB(1, 2, 3), Rect(10, 10, 30, 30));
    Slider removed(RGB(4, 5, 6), Rect(10, 10, 30, 30));
    scene.root.InsertWidget(-1, doomed.get());
    scene.root.InsertWidget(-1, &removed);
    Send(scene.root, D, 20, 20);
    ASSERT_TRUE(removed.HasCapture());
    doomed.reset(); // AddressSanitizer watches the moves below
    scene.root.RemoveWidget(&removed);
    Send(scene.root, M, 300, 20);
    Send(scene.root, U, 300, 20);
    EXPECT_EQ(removed.seen.size(), 1u);
    EXPECT_FALSE(removed.HasCapture()); // the release ended it though it was not reached
}

// The list's rows are routed only where the pointer is; a row that took the press still gets
// the rest from outside the list and the window.
TEST(PointerCapture, ARowOfAListFollowsThePointerOutOfTheList) {
    Scene scene(200, 150, kWhite);
    CListWidget list;
    _WRect r = Rect(20, 10, 100, 100);
    list.SetRect(&r, true);
    list.m_bDragEnabled = false;
    scene.root.InsertWidget(-1, &list);
    std::vector<std::unique_ptr<Slider>> rows;
    for (int i = 0; i < 5; ++i) {
        rows.push_back(std::make_unique<Slider>(RGB(10 * i, 0, 0), Rect(0, 0, 0, 20)));
        list.AddItem(rows.back().get(), -1);
    }
    for (int i = 0; i < 100 && list.GetRunningAnimationCount() > 0; ++i)
        VyAnimateTick();
    Send(scene.root, D, 30, 35); // the second row
    Send(scene.root, M, 190, 140);
    Send(scene.root, M, -50, -50);
    Send(scene.root, U, -50, -50);
    ASSERT_EQ(rows[1]->seen.size(), 4u);
    EXPECT_EQ(rows[1]->seen.back().x, -50);
    EXPECT_EQ(rows[1]->value, 0);
    for (int i : {0, 2, 3, 4})
        EXPECT_TRUE(rows[size_t(i)]->seen.empty()) << i;
    EXPECT_EQ(list.GetSelectedItem(), nullptr); // released over no row
    EXPECT_FALSE(list.m_bPressed);
    for (auto& row : rows)
        list.m_ItemContainer.RemoveWidget(row.get());
    scene.root.RemoveWidget(&list);
}

} // namespace
