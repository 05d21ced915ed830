/*
 * Paints small widget trees into a window and compares pixels and draw counts, to pin down how
 * containers clip, scroll, stack and blend their children. A test builds a scene and its widgets
 * as locals, links them into the tree, paints, and reads the window back. Child rectangles are
 * relative to the parent's content, while the checked areas are in window coordinates, so parent
 * offsets and scrolling have to be added by hand. The widgets are unlinked at the end of each
 * test, before the locals are destroyed.
 */
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "widget_scene.h"

using namespace widget_test;

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kGrey = RGB(128, 128, 128);
const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kGreen = RGB(0, 255, 0);
const COLORREF kBlue = RGB(0, 0, 255);

// Answers that drawing should not go on past the view, so the container's draw loop ends at the
// first child lying outside it.
class StopAtViewEdge : public ColourContainer {
  public:
    using ColourContainer::ColourContainer;
    bool IsContinueWhileOutView() override { return false; }
};

// Paints its whole screen rectangle, whatever the clip, through a function of the test's.
class WholeArea : public CWidget {
  public:
    WholeArea(std::function<void(CFrameSurface*, _WRect)> paint, _WRect rect)
        : m_paint(std::move(paint)) {
        SetRect(&rect, true);
    }
    int CustDraw(CFrameSurface* surface) override {
        // This is the child's full area in screen coordinates, regardless of any viewport, so
        // cutting it is left to the surface.
        _WRect screen;
        GetRectAsScreen(&screen);
        m_paint(surface, screen);
        return 0;
    }

  private:
    std::function<void(CFrameSurface*, _WRect)> m_paint;
};

} // namespace

// Positions add up: inner starts at 20 + 30 = 50 and 20 + 25 = 45, and tip at 55. Tip would reach
// 85 but is cut at 70, where inner ends. The bar's span of 10 to 110 is cut to the panel's 20 to
// 80.
TEST(ContainerScene, NestedViewportsClipAndScroll) {
    Scene scene(120, 100, kWhite);
    ColourContainer panel(kGrey, Rect(20, 20, 60, 40));
    ColourWidget bar(kRed, Rect(-10, 10, 100, 10)); // wider than the panel on both sides
    ColourContainer inner(kBlue, Rect(30, 25, 20, 10));
    ColourWidget tip(kGreen, Rect(5, 0, 30, 5)); // runs past the inner container's right edge
    scene.root.InsertWidget(-1, &panel);
    panel.InsertWidget(-1, &bar);
    panel.InsertWidget(-1, &inner);
    inner.InsertWidget(-1, &tip);
    scene.Paint();

    EXPECT_TRUE(scene.Filled(Rect(20, 30, 60, 10), kRed));
    EXPECT_TRUE(scene.Filled(Rect(0, 30, 20, 10), kWhite));
    EXPECT_TRUE(scene.Filled(Rect(80, 30, 40, 10), kWhite));
    EXPECT_TRUE(scene.Filled(Rect(20, 20, 60, 10), kGrey));
    EXPECT_TRUE(scene.Filled(Rect(50, 45, 5, 5), kBlue));
    EXPECT_TRUE(scene.Filled(Rect(55, 45, 15, 5), kGreen));
    EXPECT_TRUE(scene.Filled(Rect(70, 45, 10, 5), kGrey)); // cut at the inner viewport
    EXPECT_TRUE(scene.Filled(Rect(50, 50, 20, 5), kBlue));

    // Scrolling the panel by 10 rows moves its content up; the rows it no longer shows are
    // repainted at once and show what lies below the panel.
    ASSERT_TRUE(panel.Scroll(0, 10));
    // The view's origin moves down 10 rows, and of the panel's 40 rows only 30 remain in view. The
    // bar, at content row 10, now shows from screen row 20.
    _WRect view;
    panel.GetViewPort(&view);
    EXPECT_EQ(view, Rect(0, 10, 60, 30));
    EXPECT_TRUE(scene.Filled(Rect(20, 20, 60, 10), kRed));
    EXPECT_TRUE(scene.Filled(Rect(50, 35, 5, 5), kBlue));
    EXPECT_TRUE(scene.Filled(Rect(55, 35, 15, 5), kGreen));
    EXPECT_TRUE(scene.Filled(Rect(20, 50, 60, 10), kWhite));
    scene.Paint();
    EXPECT_TRUE(scene.Filled(Rect(20, 50, 60, 10), kWhite));
    EXPECT_TRUE(scene.Filled(Rect(20, 20, 60, 10), kRed));
    EXPECT_TRUE(scene.Filled(Rect(20, 30, 30, 10), kGrey));

    inner.RemoveWidget(&tip);
    panel.RemoveWidget(&inner);
    panel.RemoveWidget(&bar);
    scene.root.RemoveWidget(&panel);
}

TEST(ContainerScene, StackingOrderDecidesTheOverlap) {
    Scene scene(60, 60, kWhite);
    ColourWidget a(kRed, Rect(10, 10, 30, 30)), b(kBlue, Rect(20, 20, 30, 30));
    scene.root.InsertWidget(&a, 5u);
    scene.root.InsertWidget(&b, 1u); // lower level: below a although inserted later
    scene.Paint();
    EXPECT_TRUE(scene.Filled(Rect(20, 20, 20, 20), kRed));
    EXPECT_TRUE(scene.Filled(Rect(40, 40, 10, 10), kBlue));
    // Focus lifts b above a despite its lower level.
    b.GainFocus();
    scene.Paint();
    EXPECT_TRUE(scene.Filled(Rect(20, 20, 30, 30), kBlue));
    EXPECT_TRUE(scene.Filled(Rect(10, 10, 10, 30), kRed));
    scene.root.RemoveWidget(&a);
    scene.root.RemoveWidget(&b);
}

// Tries both ends of the alpha range and their neighbours. Alpha 0 still goes through a bitmap of
// its own; of these values only 255 draws straight into the surface's bitmap.
TEST(ContainerScene, TranslucentChildrenBlendAtTheirAlpha) {
    for (int alpha : {0, 1, 100, 128, 254, 255}) {
        Scene scene(80, 80, kWhite);
        ColourWidget under(kBlue, Rect(10, 10, 40, 40));
        ColourWidget veil(kRed, Rect(30, 30, 40, 40));
        scene.root.InsertWidget(-1, &under);
        scene.root.InsertWidget(-1, &veil);
        veil.SetAlpha(alpha);
        scene.Paint();
        // The veil lies over blue in columns 30 to 49 and over white beyond them, so one draw is
        // checked against two backgrounds.
        EXPECT_TRUE(scene.Filled(Rect(30, 30, 20, 20), Blend(kRed, kBlue, alpha))) << alpha;
        EXPECT_TRUE(scene.Filled(Rect(50, 50, 20, 20), Blend(kRed, kWhite, alpha))) << alpha;
        EXPECT_TRUE(scene.Filled(Rect(10, 10, 20, 20), kBlue)) << alpha;
        EXPECT_EQ(veil.lastAlpha, alpha);
        if (alpha < 255) {
            // Drawn into a bitmap of its own, not into the surface's.
            ASSERT_NE(veil.lastBitmap, nullptr);
            EXPECT_NE(veil.lastBitmap, under.lastBitmap);
        } else {
            EXPECT_EQ(veil.lastBitmap, under.lastBitmap);
        }
        scene.root.RemoveWidget(&under);
        scene.root.RemoveWidget(&veil);
    }
}

TEST(ContainerScene, TranslucentChildGetsAFreshBitmapOnEveryDraw) {
    Scene scene(40, 40, kWhite);
    ColourWidget veil(kRed, Rect(5, 5, 20, 20));
    veil.SetAlpha(128);
    scene.root.InsertWidget(-1, &veil);
    _WRect area = Rect(0, 0, 40, 40);
    for (int draw = 1; draw <= 2; ++draw) {
        // Drives the surface by hand, because its state has to be read just before and after the
        // root's draw, while the surface still exists.
        CFrameSurface* s = scene.Display()->BeginPaint(&area);
        s->SetClipRect(&area);
        s->SetViewPort(&area);
        CMemBitmap* own = s->GetSurfaceBitmap();
        const int before = s->GetGarbageCount();
        scene.root.Draw(s);
        // The child's temporary bitmap joins the surface's garbage, one for each draw, and so
        // lives until the flush.
        EXPECT_EQ(s->GetGarbageCount(), before + 1);
        EXPECT_EQ(s->GetSurfaceBitmap(), own); // restored after the child
        EXPECT_EQ(s->GetAlpha(), 255);
        _WRect clip;
        s->GetClipRect(&clip);
        EXPECT_EQ(clip, area);
        ASSERT_NE(veil.lastBitmap, own);
        EXPECT_EQ(veil.lastBitmap->x, 5);
        EXPECT_EQ(veil.lastBitmap->w, 20);
        EXPECT_EQ(veil.lastClip, Rect(5, 5, 20, 20));
        scene.Display()->EndPaint(s); // the flush deletes s and its garbage
    }
    // Two draws still show a single blend, because the root paints white under the veil again each
    // time.
    EXPECT_TRUE(scene.Filled(Rect(5, 5, 20, 20), Blend(kRed, kWhite, 128)));
    scene.root.RemoveWidget(&veil);
}

// The panel sits at 10, 10 and shows 20 of its 40 columns. The veil still spans screen columns 10
// to 49, so its left half blends with the panel's grey and its right half with the white of the
// root.
TEST(ContainerScene, TranslucentChildIsNotCutToTheViewport) {
    Scene scene(80, 80, kWhite);
    ColourContainer panel(kGrey, Rect(10, 10, 40, 40));
    ColourWidget opaque(kGreen, Rect(0, 0, 40, 20));
    ColourWidget veil(kRed, Rect(0, 20, 40, 20));
    veil.SetAlpha(128);
    scene.root.InsertWidget(-1, &panel);
    panel.InsertWidget(-1, &opaque);
    panel.InsertWidget(-1, &veil);
    _WRect view = Rect(0, 0, 20, 40); // the panel shows only its left half
    ASSERT_TRUE(panel.SetViewPort(&view));
    scene.Paint();
    EXPECT_TRUE(scene.Filled(Rect(10, 10, 20, 20), kGreen));
    EXPECT_TRUE(scene.Filled(Rect(30, 10, 20, 20), kWhite)); // opaque child cut
    EXPECT_TRUE(scene.Filled(Rect(10, 30, 20, 20), Blend(kRed, kGrey, 128)));
    EXPECT_TRUE(scene.Filled(Rect(30, 30, 20, 20), Blend(kRed, kWhite, 128)));
    panel.RemoveWidget(&opaque);
    panel.RemoveWidget(&veil);
    scene.root.RemoveWidget(&panel);
}

TEST(ContainerScene, InvisibleAndOutOfViewChildren) {
    for (bool stopAtEdge : {false, true}) {
        Scene scene(100, 60, kWhite);
        ColourContainer plain(kGrey, Rect(0, 0, 100, 60));
        StopAtViewEdge stopping(kGrey, Rect(0, 0, 100, 60));
        ColourContainer& box = stopAtEdge ? static_cast<ColourContainer&>(stopping) : plain;
        _WRect view = Rect(0, 0, 50, 60);
        ASSERT_TRUE(box.SetViewPort(&view));
        ColourWidget hidden(kRed, Rect(0, 0, 10, 10));
        ColourWidget shown(kBlue, Rect(10, 0, 10, 10));
        ColourWidget outside(kRed, Rect(60, 0, 10, 10)); // right of the viewport
        ColourWidget after(kGreen, Rect(20, 20, 10, 10));
        hidden.SetVisible(false);
        scene.root.InsertWidget(-1, &box);
        // The order matters: outside comes before after, so a container that stops at its edge
        // does not reach the latter. Hidden comes first to show that an invisible child does not
        // end the loop.
        for (CWidget* w : std::initializer_list<CWidget*>{&hidden, &shown, &outside, &after})
            box.InsertWidget(-1, w);
        scene.Paint();
        EXPECT_EQ(hidden.draws, 0);
        EXPECT_TRUE(scene.Filled(Rect(0, 0, 10, 10), kGrey));
        EXPECT_TRUE(scene.Filled(Rect(10, 0, 10, 10), kBlue));
        EXPECT_EQ(outside.draws, 0);
        EXPECT_TRUE(scene.Filled(Rect(60, 0, 10, 10), kWhite));
        // A container that stops at its view's edge draws none of the children after it.
        EXPECT_EQ(after.draws, stopAtEdge ? 0 : 1) << stopAtEdge;
        EXPECT_TRUE(scene.Filled(Rect(20, 20, 10, 10), stopAtEdge ? kGrey : kGreen));
        for (CWidget* w : std::initializer_list<CWidget*>{&hidden, &shown, &outside, &after})
            box.RemoveWidget(w);
        scene.root.RemoveWidget(&box);
    }
}

TEST(ContainerScene, ChildrenOutsideThePaintClipCostNothing) {
    Scene scene(100, 100, kWhite);
    ColourWidget left(kRed, Rect(0, 0, 20, 20)), right(kBlue, Rect(60, 60, 20, 20));
    scene.root.InsertWidget(-1, &left);
    scene.root.InsertWidget(-1, &right);
    scene.Paint();
    EXPECT_EQ(left.draws, 1);
    EXPECT_EQ(right.draws, 1);
    // Takes away the count of the first paint, so the later reading covers the invalidation alone.
    scene.TakePresented();
    // Repaints at once, without a call to Paint. The clip is the widget's own 20 by 20 area, so
    // right, at 60, 60, is skipped.
    left.InvalidateContent(nullptr);
    EXPECT_EQ(left.draws, 2);
    EXPECT_EQ(right.draws, 1);
    EXPECT_EQ(scene.TakePresented(), 20 * 20);
    scene.root.RemoveWidget(&left);
    scene.root.RemoveWidget(&right);
}

// The part of a child outside its container's viewport must not show where a later node of the
// same paint covers it: here a sibling's text, whose transparent background lets the surface
// show through.
TEST(ContainerScene, HiddenPartsOfAChildStayHiddenUnderLaterNodes) {
    char redText[] = "<font color=#FF0000>MMMMMMMMMMMMMMMM</font>";
    // A single dot leaves nearly the whole cover transparent, so red spilling out of the child
    // would show through it.
    char coverText[] = ".";
    struct Case {
        const char* name;
        std::function<void(CFrameSurface*, _WRect)> paint;
        COLORREF colour;
    } cases[] = {
        {"fill", [](CFrameSurface* s, _WRect r) { s->FillRect(&r, int(kRed)); }, kRed},
        {"text",
         [&](CFrameSurface* s, _WRect r) { s->DrawTextA(redText, -1, &r, DT_LEFT | DT_TOP); },
         kRed},
        {"lines",
         [](CFrameSurface* s, _WRect r) {
             for (int y = r.y; y < r.y + r.h; y += 2) {
                 s->MoveTo(r.x, y);
                 s->LineTo(r.x + r.w, y, int(kRed));
             }
         },
         kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(100, 60, kWhite);
        // The box shows content x 0..40 at screen x 10..50; the child spans 30..70 on screen.
        ColourContainer box(kWhite, Rect(10, 10, 40, 40));
        WholeArea child(c.paint, Rect(20, 0, 40, 40));
        WholeArea cover(
            [&](CFrameSurface* s, _WRect r) { s->DrawTextA(coverText, -1, &r, DT_LEFT | DT_TOP); },
            Rect(50, 10, 40, 40));
        scene.root.InsertWidget(-1, &box);
        box.InsertWidget(-1, &child);
        // Inserted after the box and so painted later, over screen columns 50 to 89, which include
        // the child's hidden part at 50 to 69.
        scene.root.InsertWidget(-1, &cover);
        scene.Paint();
        // Text edges can be mixed with the white background, so a pixel counts as red when its red
        // is above 128 and its green below.
        auto isColour = [&](COLORREF p) {
            return c.colour == kRed ? GetRValue(p) > 128 && GetGValue(p) < 128 : p == c.colour;
        };
        EXPECT_GT(scene.Count(Rect(30, 10, 20, 40), isColour), 0) << "the visible half";
        EXPECT_EQ(scene.Count(Rect(50, 10, 20, 40), isColour), 0) << "the hidden half";
        // The picture is saved even when a count above fails, since EXPECT lets the test go on.
        const std::string png = TempPath(std::string("hidden_") + c.name + ".png");
        EXPECT_NE(VySavePNG(scene.Window(), png.c_str()), 0) << png;
        box.RemoveWidget(&child);
        scene.root.RemoveWidget(&box);
        scene.root.RemoveWidget(&cover);
    }
}
