// Mask, ghost and mirror widgets: placement, following, drawing and the undefined cases.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "widget_scene.h"
#include "vyrel/cmaskwidget.h"
#include "vyrel/decorwidgets.h"

using widget_test::Rect;

namespace {

// A widget that paints itself in one colour.
struct Swatch : CWidget {
    explicit Swatch(COLORREF c) { SetBackgroundColor(static_cast<int>(c)); }
    // The surface is addressed in screen coordinates, so the rectangle comes from GetRectAsScreen
    // and not from GetRect, which is relative to the container.
    int CustDraw(CFrameSurface* surface) override {
        _WRect r{};
        GetRectAsScreen(&r);
        surface->FillRect(&r, m_nBackgroundColor);
        return 0;
    }
};

} // namespace

TEST(MaskWidget, CoversItsTargetAtTheGivenAlphaUntilRetargeted) {
    widget_test::Scene scene(100, 60);
    CContainerWidget panel;
    _WRect pr{10, 10, 80, 40};
    panel.SetRect(&pr, true);
    scene.root.InsertWidget(&panel, 1u);
    // With the panel at (10, 10), the target covers x 15 to 34 and y 15 to 24 on screen, and the
    // other one x 50 to 69 in the same rows. The pixels read below, (20, 20) and (60, 20),
    // therefore lie one in each.
    Swatch target(RGB(0, 0, 200)), other(RGB(0, 200, 0));
    _WRect tr{5, 5, 20, 10}, orr{40, 5, 20, 10};
    target.SetRect(&tr, true);
    other.SetRect(&orr, true);
    panel.InsertWidget(&target, 1u);
    panel.InsertWidget(&other, 1u);
    CMaskWidget mask;
    mask.SetBackgroundColor(RGB(255, 255, 255));
    mask.SetVisible(false);
    // The mask goes in at 5 and the two targets at 1, so it lies above them and its colour is
    // blended over theirs.
    panel.InsertWidget(&mask, 5u);
    scene.Paint();

    // Mask takes over the target's rectangle, sets the alpha, shows the widget and repaints in one
    // call; the test asks for no paint of its own. Red and green become (255 * 128 + 127) / 255 =
    // 128, and blue (255 * 128 + 200 * 127 + 127) / 255 = 228.
    mask.Mask(&target, 128);
    _WRect got{};
    mask.GetRect(&got);
    EXPECT_EQ(got, tr);
    EXPECT_EQ(mask.GetAlpha(), 128);
    EXPECT_TRUE(mask.m_bVisible);
    // White over blue at 128, rounded as (src * a + dst * (255 - a) + 127) / 255.
    EXPECT_EQ(scene.Pixel(20, 20), RGB(128, 128, 228));
    EXPECT_EQ(scene.Pixel(60, 20), RGB(0, 200, 0));

    mask.Mask(&target, 200); // same target: nothing changes, not even the alpha
    EXPECT_EQ(mask.GetAlpha(), 128);

    // The mask does not follow a moved target.
    _WRect moved{5, 20, 20, 10};
    target.SetRect(&moved, true);
    mask.GetRect(&got);
    EXPECT_EQ(got, tr);
    // The target goes back to its first place so that the pixel at (20, 20) lies in it again for
    // the check after retargeting.
    target.SetRect(&tr, true);

    // A new target does take the new alpha, and both places are repainted: the one left and the
    // one now covered.
    mask.Mask(&other, 64);
    mask.GetRect(&got);
    EXPECT_EQ(got, orr);
    EXPECT_EQ(scene.Pixel(20, 20), RGB(0, 0, 200)) << "the old target is repainted bare";
    EXPECT_EQ(scene.Pixel(60, 20), RGB(64, 214, 64)) << "(255 * 64 + 200 * 191 + 127) / 255";

    // A null target hides the mask and forgets the widget it covered.
    mask.Mask(nullptr, 0);
    EXPECT_FALSE(mask.m_bVisible);
    EXPECT_EQ(mask.GetTarget(), nullptr);
    EXPECT_EQ(scene.Pixel(60, 20), RGB(0, 200, 0)) << "the previous target is redrawn bare";

    // The widgets are locals and would be destroyed before the panel that still lists them, so
    // they are unlinked first.
    for (CWidget* w : {static_cast<CWidget*>(&mask), static_cast<CWidget*>(&target),
                       static_cast<CWidget*>(&other)})
        panel.RemoveWidget(w);
    scene.root.RemoveWidget(&panel);
}

TEST(MaskWidget, WithoutAContainerItTakesNoPlace) {
    CWidget target;
    _WRect tr{5, 5, 20, 10};
    target.SetRect(&tr, true);
    CMaskWidget mask;
    // With no container there is nothing to be placed in: the target and the visibility are taken
    // over, but the rectangle stays empty.
    mask.Mask(&target, 100);
    _WRect got{};
    mask.GetRect(&got);
    EXPECT_EQ(got, Rect(0, 0, 0, 0));
    EXPECT_EQ(mask.GetTarget(), &target);
    EXPECT_TRUE(mask.m_bVisible);
    mask.Mask(nullptr, 0);
    EXPECT_FALSE(mask.m_bVisible);
}

TEST(GhostWidget, FollowsItsTargetAtItsDistance) {
    CContainerWidget panel;
    _WRect pr{30, 40, 300, 200};
    panel.SetRect(&pr, true);
    CWidget target;
    CGhostWidget ghost;
    panel.InsertWidget(&target, 1u);
    panel.InsertWidget(&ghost, 1u);
    ghost.SetDistance(5);
    EXPECT_EQ(ghost.GetDistance(), 5);
    // Attaching registers the ghost with the target's event model. The ghost gets its place only
    // when the target's rectangle is next set.
    ghost.AttachWidget(&target);
    EXPECT_EQ(target.GetGhost(), &ghost);
    _WRect got{};
    ghost.GetRect(&got);
    EXPECT_EQ(got, Rect(0, 0, 0, 0)) << "attaching does not move it";

    // The ghost keeps x, width and height, and its top is the target's y + height + distance: 20 +
    // 40 + 5 = 65, then 0 + 3 + 5 = 8. In the last case the sum is INT32_MAX + 15, which wraps to
    // INT32_MIN + 14.
    struct Case {
        _WRect target, ghost;
    } cases[] = {{{10, 20, 100, 40}, {10, 65, 100, 40}},
                 {{0, 0, 7, 3}, {0, 8, 7, 3}},
                 // Near the end of the coordinate range the place below wraps, as coordinates do.
                 {{0, INT32_MAX - 10, 7, 20}, {0, INT32_MIN + 14, 7, 20}}};
    for (const Case& c : cases) {
        _WRect r = c.target;
        target.SetRect(&r, true);
        ghost.GetRect(&got);
        EXPECT_EQ(got, c.ghost);
    }

    // Moved to a second target: its listener moves with it.
    CWidget second;
    panel.InsertWidget(&second, 1u);
    // One attachment replaces the other. The new target gives 50 + 10 + 5 = 65, and the empty
    // event model of the first shows that the listener was taken out there.
    ghost.AttachWidget(&second);
    _WRect r{50, 50, 10, 10};
    second.SetRect(&r, true);
    ghost.GetRect(&got);
    EXPECT_EQ(got, Rect(50, 65, 10, 10));
    _WRect back{0, 0, 1, 1};
    target.SetRect(&back, true);
    ghost.GetRect(&got);
    EXPECT_EQ(got, Rect(50, 65, 10, 10)) << "the first target no longer moves it";
    EXPECT_EQ(target.GetEventModel()->GetCount(), 0);

    // Attached to nothing: it stops following altogether.
    ghost.AttachWidget(nullptr);
    EXPECT_EQ(second.GetEventModel()->GetCount(), 0);
    second.SetRect(&back, true);
    ghost.GetRect(&got);
    EXPECT_EQ(got, Rect(50, 65, 10, 10));

    for (CWidget* w : {static_cast<CWidget*>(&target), static_cast<CWidget*>(&ghost),
                       static_cast<CWidget*>(&second)})
        panel.RemoveWidget(w);
}

// A ghost follows its target by setting its own rectangle, which its own followers see in turn:
// an attachment that closes a ring would set rectangles until the stack ran out.
TEST(GhostWidget, RefusesAttachmentsThatCloseARing) {
    struct Case {
        const char* name;
        int ghosts;
        // The numbers are indexes into the ghosts made for the case, and the pairs are attached in
        // the order given.
        std::vector<std::pair<int, int>> attach; // ghost, target; the last closes the ring
    } cases[] = {
        {"itself", 1, {{0, 0}}},
        {"each other", 2, {{0, 1}, {1, 0}}},
        {"a ring of three", 3, {{0, 1}, {1, 2}, {2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CContainerWidget panel;
        _WRect pr{0, 0, 200, 200};
        panel.SetRect(&pr, true);
        std::vector<std::unique_ptr<CGhostWidget>> ghosts;
        for (int i = 0; i < c.ghosts; ++i) {
            ghosts.push_back(std::make_unique<CGhostWidget>());
            panel.InsertWidget(ghosts.back().get(), 1u);
        }
        for (auto [ghost, target] : c.attach)
            ghosts[ghost]->AttachWidget(ghosts[target].get());
        // For the ring of three, last is 2 and closing is 0; for a ghost attached to itself both
        // are 0. The refused attachment must leave no trace on either side: no target, no ghost
        // and no listener.
        const auto [last, closing] = c.attach.back();
        EXPECT_EQ(ghosts[last]->GetTarget(), nullptr);
        EXPECT_EQ(ghosts[closing]->GetGhost(), nullptr);
        EXPECT_EQ(ghosts[closing]->GetEventModel()->GetCount(), 0);

        // The chain that was accepted still follows its head.
        _WRect r{10, 20, 30, 40};
        // The last ghost is the head that the others follow. With three, ghost 1 follows ghost 2
        // and ghost 0 follows ghost 1.
        ghosts[last]->SetRect(&r, true);
        _WRect got{};
        ghosts[0]->GetRect(&got);
        // The distance is left at its default of 0, so each follower sits one height of 40 lower:
        // for three ghosts, 20, 60 and 100. A single ghost has nothing to follow and keeps the
        // rectangle it was given.
        EXPECT_EQ(got, c.ghosts > 1 ? Rect(10, 20 + 40 * (c.ghosts - 1), 30, 40) : r);

        for (auto& ghost : ghosts) {
            // Detaching takes the listener out of the target's event model before any of the
            // ghosts is destroyed.
            ghost->AttachWidget(nullptr);
            panel.RemoveWidget(ghost.get());
        }
    }
}

TEST(GhostWidget, WithoutAContainerIgnoresItsTarget) {
    CWidget target;
    CGhostWidget ghost;
    // The ghost is in no container, so a change of the target's rectangle leaves its own untouched
    // even though it is attached.
    ghost.AttachWidget(&target);
    _WRect r{10, 20, 30, 40};
    target.SetRect(&r, true);
    _WRect got{};
    ghost.GetRect(&got);
    EXPECT_EQ(got, Rect(0, 0, 0, 0));
    // The ghost was declared last and is destroyed first, so its listener leaves the target's
    // event model before that.
    target.GetEventModel()->RemoveListener(ghost.GetEventListener());
}

// Target: rows of red above rows of blue; the reflection below shows them upside down, faded
// into the white background (strongest at the top).
class GhostScene : public ::testing::Test {
  protected:
    struct Stripes : CWidget {
        int CustDraw(CFrameSurface* surface) override {
            _WRect r{};
            GetRectAsScreen(&r);
            // The lower stripe takes the rest of the height, so an odd height leaves no bare row:
            // 5 splits into 2 and 3.
            _WRect top{r.x, r.y, r.w, r.h / 2}, bottom{r.x, r.y + r.h / 2, r.w, r.h - r.h / 2};
            surface->FillRect(&top, RGB(255, 0, 0));
            surface->FillRect(&bottom, RGB(0, 0, 255));
            return 0;
        }
    };

    GhostScene() : scene(80, 100) {
        _WRect tr{10, 10, 40, 20};
        target.SetRect(&tr, true);
        scene.root.InsertWidget(&target, 1u);
        scene.root.InsertWidget(&ghost, 1u);
        ghost.SetDistance(2);
        ghost.AttachWidget(&target);
        // Attaching alone does not place the ghost. Setting the same rectangle again does, and
        // puts it at y = 10 + 20 + 2 = 32.
        target.SetRect(&tr, true);
    }
    // Members are destroyed in reverse order, the ghost first. The links to the tree and to the
    // target's event model have to be gone by then.
    ~GhostScene() override {
        scene.root.RemoveWidget(&ghost);
        scene.root.RemoveWidget(&target);
        target.GetEventModel()->RemoveListener(ghost.GetEventListener());
    }

    widget_test::Scene scene;
    Stripes target;
    CGhostWidget ghost;
};

TEST_F(GhostScene, DrawsAFadingUpsideDownReflectionBelowTheTarget) {
    scene.Paint();
    _WRect g{};
    ghost.GetRectAsScreen(&g);
    ASSERT_EQ(g, Rect(10, 32, 40, 20));
    // The reflection covers rows 32 to 51; these are its first and last.
    const COLORREF first = scene.Pixel(20, g.y), last = scene.Pixel(20, g.y + g.h - 1);
    // The top row of the reflection is the target's bottom row: blue over white, strongly.
    EXPECT_GT(GetBValue(first), 200);
    // The checks are bounds and not exact colours, so they fix the direction of the fade and not
    // its curve.
    EXPECT_LT(GetRValue(first), 100);
    // Further down it is the red half, fainter.
    EXPECT_GT(GetRValue(last), GetBValue(last));
    EXPECT_GT(GetGValue(last), GetGValue(first)) << "fades toward the white background";
    // Rows 30 and 31 are the gap given by the distance of 2, and row 60 lies below the reflection.
    EXPECT_EQ(scene.Pixel(20, 31), RGB(255, 255, 255)) << "the gap stays background";
    EXPECT_EQ(scene.Pixel(20, 60), RGB(255, 255, 255));
}

TEST_F(GhostScene, MovesWithTheTargetWhenTheTargetIsDragged) {
    target.EnableMouseMove(true);
    // The press lands inside the target and the move shifts it by (15, 10), to (25, 20). The ghost
    // follows to y = 20 + 20 + 2 = 42.
    _WPoint press{20, 15}, move{35, 25};
    scene.root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&press), 0);
    scene.root.HandleEvent(WEVENT_MOUSE_MOVE, reinterpret_cast<intptr_t>(&move), 0);
    scene.root.HandleEvent(WEVENT_MOUSE_UP, reinterpret_cast<intptr_t>(&move), 0);
    _WRect g{};
    ghost.GetRect(&g);
    EXPECT_EQ(g, Rect(25, 42, 40, 20));
    EXPECT_GT(GetBValue(scene.Pixel(40, 42)), 200) << "the reflection was painted at its new place";
    // This pixel was inside the old reflection but lies left of x = 25, where both the target and
    // the ghost now begin, so it must show the background.
    EXPECT_EQ(scene.Pixel(15, 35), RGB(255, 255, 255)) << "and its old place cleared";
}

TEST(GhostWidget, NoTargetOrNoDisplayManagerDrawsNothing) {
    widget_test::Scene scene(40, 40);
    CGhostWidget lonely;
    _WRect r{0, 0, 20, 20};
    lonely.SetRect(&r, true);
    scene.root.InsertWidget(&lonely, 1u);
    scene.Paint();
    EXPECT_EQ(scene.Pixel(5, 5), RGB(255, 255, 255));
    scene.root.RemoveWidget(&lonely);

    // A target outside any tree cannot make its picture: the ghost skips drawing.
    CWidget orphan;
    orphan.SetRect(&r, true);
    CGhostWidget ghost;
    ghost.AttachWidget(&orphan);
    // The second ghost is in no tree, so no paint would reach it. Its drawing code is called
    // directly, between BeginPaint and EndPaint, on a surface clipped to the test rectangle.
    CFrameSurface* surface = scene.Display()->BeginPaint(&r);
    surface->SetClipRect(&r);
    EXPECT_EQ(ghost.CustDraw(surface), 0);
    scene.Display()->EndPaint(surface);
    orphan.GetEventModel()->RemoveListener(ghost.GetEventListener());
}

TEST(MirrorWidgets, BarListsWhatItMirrorsAndContainerIsNeverDragged) {
    CMirrorBarWidget bar;
    CWidget a;
    EXPECT_TRUE(bar.MirrorMirror(&a));
    // The bar does not look for duplicates: mirroring the same widget twice lists it twice.
    EXPECT_TRUE(bar.MirrorMirror(&a));
    EXPECT_EQ(bar.GetMirroredWidgets().GetCount(), 2);
    EXPECT_EQ(bar.GetWidgetType(), WIDGET_TYPE_PLAIN);

    CMirrorContainer mirror;
    // The expected class name is that of the list widget, not this class's own.
    EXPECT_STREQ(static_cast<const char*>(mirror.m_strClassName), "CListWidget");
    EXPECT_EQ(mirror.GetSelectedItem(), nullptr);
    EXPECT_EQ(mirror.GetWidgetType(), WIDGET_TYPE_CONTAINER);
    _WRect mr{0, 0, 100, 100}, cr{10, 10, 20, 20};
    mirror.SetRect(&mr, true);
    // Dragging is enabled on the container as well as on the child, so its staying put does not
    // come from a missing permission.
    mirror.EnableMouseMove(true);
    CWidget child;
    child.SetRect(&cr, true);
    child.EnableMouseMove(true);
    mirror.InsertWidget(&child, 1u);
    _WPoint press{15, 15}, move{25, 20};
    // The events go straight to the container, without a scene. The move by (10, 5) takes the
    // child from (10, 10) to (20, 15) while the button is still down.
    mirror.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&press), 0);
    mirror.HandleEvent(WEVENT_MOUSE_MOVE, reinterpret_cast<intptr_t>(&move), 0);
    _WRect got{};
    mirror.GetRect(&got);
    EXPECT_EQ(got, mr) << "the container stays";
    child.GetRect(&got);
    EXPECT_EQ(got, Rect(20, 15, 20, 20)) << "its child is dragged";
    mirror.RemoveWidget(&child);
}
