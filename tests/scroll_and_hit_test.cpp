// What users see of scrolling and clicking: the area a scroll leaves behind is repainted, and a
// click reaches only widgets visible at the point.
#include <gtest/gtest.h>

#include <string>

#include "widget_scene.h"

using namespace widget_test;

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBlue = RGB(0, 0, 255);
const COLORREF kRed = RGB(255, 0, 0);

// Counts the presses its own handler receives.
class PressCounter : public CWidget {
  public:
    explicit PressCounter(_WRect rect) { SetRect(&rect, true); }
    bool HandleMouseEvent(int code, _WPoint* p, int extra) override {
        if (code == WEVENT_MOUSE_DOWN)
            ++presses;
        return CWidget::HandleMouseEvent(code, p, extra);
    }
    int presses = 0;
};

int Press(CWidget& w, int x, int y) {
    _WPoint p{x, y};
    return w.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&p), 0);
}

} // namespace

// The viewport's top-left corner moves and the widget's visible part shrinks: the strips it
// gives up must show what lies below it again, not the pixels from before the scroll.
TEST(ScrollRepaint, TheVacatedBandShowsWhatLiesBelow) {
    struct Case {
        int dx, dy;
    } cases[] = {{10, 0}, {0, 10}, {10, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        Scene scene(100, 100, kWhite);
        ColourContainer box(kBlue, Rect(10, 10, 60, 60));
        ColourWidget fill(kRed, Rect(0, 0, 60, 60));
        box.InsertWidget(-1, &fill);
        scene.root.InsertWidget(-1, &box);
        scene.Paint();
        ASSERT_TRUE(scene.Filled(Rect(10, 10, 60, 60), kRed));

        ASSERT_TRUE(box.Scroll(c.dx, c.dy));
        const int w = 60 - c.dx, h = 60 - c.dy;
        EXPECT_TRUE(scene.Filled(Rect(10, 10, w, h), kRed));
        if (c.dx) {
            EXPECT_TRUE(scene.Filled(Rect(10 + w, 10, c.dx, 60), kWhite));
        }
        if (c.dy) {
            EXPECT_TRUE(scene.Filled(Rect(10, 10 + h, 60, c.dy), kWhite));
        }
        EXPECT_TRUE(scene.Filled(Rect(0, 0, 100, 10), kWhite));
    }
}

// A scroll that leaves the viewport no width gives the widget its whole content back as the
// viewport: all of it must be repainted, not only the viewport from before and the empty one.
// No height (with some width) is an empty viewport, and nothing of the widget shows.
TEST(ScrollRepaint, AScrollToAViewportOfNoWidthRepaintsTheWholeContent) {
    struct Case {
        _WRect start; // the viewport before the scroll
        int dx, dy;
        _WRect view;
        COLORREF shown; // over the widget's rectangle
    } cases[] = {
        {Rect(0, 0, 20, 30), 20, 0, Rect(0, 0, 60, 60), kRed},
        {Rect(10, 15, 50, 45), 50, 5, Rect(0, 0, 60, 60), kRed},
        {Rect(0, 0, 60, 60), 0, 60, Rect(0, 60, 60, 0), kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.start) + " by " + std::to_string(c.dx) + "," +
                     std::to_string(c.dy));
        Scene scene(100, 100, kWhite);
        ColourContainer box(kBlue, Rect(10, 10, 60, 60));
        ColourWidget fill(kRed, Rect(0, 0, 60, 60));
        box.InsertWidget(-1, &fill);
        scene.root.InsertWidget(-1, &box);
        _WRect start = c.start;
        ASSERT_TRUE(box.SetViewPort(&start));
        scene.Paint();
        ASSERT_TRUE(box.Scroll(c.dx, c.dy));
        _WRect view;
        box.GetViewPort(&view);
        EXPECT_EQ(view, c.view);
        EXPECT_TRUE(scene.Filled(Rect(10, 10, 60, 60), c.shown));
    }
}

// A rejected scroll changes nothing and paints nothing.
TEST(ScrollRepaint, ARejectedScrollPaintsNothing) {
    Scene scene(100, 100, kWhite);
    ColourContainer box(kBlue, Rect(10, 10, 60, 60));
    scene.root.InsertWidget(-1, &box);
    scene.Paint();
    scene.TakePresented();
    EXPECT_FALSE(box.Scroll(-1, 0));
    EXPECT_FALSE(box.Scroll(0, -1));
    EXPECT_EQ(scene.TakePresented(), 0);
}

// An item scrolled out of its list's view lies, on the screen, beneath the header above the
// list: a press on the header must not reach it, nor one on the list's far side.
TEST(MouseVisibility, AWidgetOutsideAnAncestorsVisibleAreaGetsNoPress) {
    CContainerWidget root;
    _WRect rr = Rect(0, 0, 100, 100);
    root.SetRect(&rr, true);
    PressCounter header(Rect(0, 0, 100, 20));
    CContainerWidget list;
    _WRect lr = Rect(0, 20, 100, 40);
    list.SetRect(&lr, true);
    PressCounter first(Rect(0, 0, 100, 20)), second(Rect(0, 30, 100, 20)),
        far(Rect(0, 80, 100, 20));
    list.InsertWidget(-1, &first);
    list.InsertWidget(-1, &second);
    list.InsertWidget(-1, &far);
    _WRect content = Rect(0, 0, 100, 100);
    list.SetRect(&content, true); // tall content, so the viewport may move down...
    _WRect view = Rect(0, 30, 100, 40);
    ASSERT_TRUE(list.SetViewPort(&view));
    list.SetRect(&lr, true); // ...then the list keeps its 40-high place below the header
    root.InsertWidget(-1, &list);
    root.InsertWidget(-1, &header);

    // first lies at screen y -10..9 (under the header), second at 20..39, far at 70..89.
    struct Case {
        int x, y;
        int header, first, second, far;
    } cases[] = {
        {50, 5, 1, 0, 0, 0},  // on the header, where the scrolled-away first item lies
        {50, 25, 0, 0, 1, 0}, // on the second item, inside the list's view
        {50, 75, 0, 0, 0, 0}, // below the list's view, where the far item lies
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        header.presses = first.presses = second.presses = far.presses = 0;
        Press(root, c.x, c.y);
        EXPECT_EQ(header.presses, c.header);
        EXPECT_EQ(first.presses, c.first);
        EXPECT_EQ(second.presses, c.second);
        EXPECT_EQ(far.presses, c.far);
    }
}

// Nested clipping: the grandparent's visible area limits a grandchild too.
TEST(MouseVisibility, EveryAncestorLimitsThePress) {
    CContainerWidget root, outer, inner;
    _WRect rr = Rect(0, 0, 200, 200), orr = Rect(0, 0, 50, 50), ir = Rect(0, 0, 150, 150);
    root.SetRect(&rr, true);
    outer.SetRect(&orr, true);
    inner.SetRect(&ir, true);
    PressCounter deep(Rect(60, 60, 20, 20)); // inside inner, outside outer
    inner.InsertWidget(-1, &deep);
    outer.InsertWidget(-1, &inner);
    root.InsertWidget(-1, &outer);
    Press(root, 70, 70);
    EXPECT_EQ(deep.presses, 0);
    PressCounter shallow(Rect(10, 10, 20, 20));
    inner.InsertWidget(-1, &shallow);
    Press(root, 20, 20);
    EXPECT_EQ(shallow.presses, 1);
    inner.RemoveWidget(&shallow);
    inner.RemoveWidget(&deep);
}

// A hidden widget, or one inside a hidden container, is seen nowhere: the press goes to what
// is seen there instead (here the widget below, as a hidden item's picture moves away).
TEST(MouseVisibility, HiddenWidgetsGetNoPress) {
    CContainerWidget root, panel;
    _WRect rr = Rect(0, 0, 100, 100), pr = Rect(0, 0, 100, 100);
    root.SetRect(&rr, true);
    panel.SetRect(&pr, true);
    PressCounter below(Rect(0, 0, 50, 50)), item(Rect(0, 0, 50, 50)), inPanel(Rect(0, 0, 50, 50));
    root.InsertWidget(-1, &below);
    root.InsertWidget(-1, &item);
    panel.InsertWidget(-1, &inPanel);
    root.InsertWidget(-1, &panel);
    item.SetVisible(false);
    panel.SetVisible(false);
    Press(root, 10, 10);
    EXPECT_EQ(item.presses, 0);
    EXPECT_EQ(inPanel.presses, 0);
    EXPECT_EQ(below.presses, 1);
    item.SetVisible(true);
    panel.SetVisible(true);
    Press(root, 10, 10);
    EXPECT_EQ(item.presses, 1);
    EXPECT_EQ(inPanel.presses, 1);
    panel.RemoveWidget(&inPanel);
}
