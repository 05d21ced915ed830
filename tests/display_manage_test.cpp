// The display manager: paint cycles, the compositor's rules, surface registry and resources.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "display_fixture.h"
#include "src/display/display_internal.h"
#include "src/display/hooks.h"

using namespace display_test;

namespace {

// Each test drives the manager the way a program does, through begin and EndPaint or through a
// registered memory surface that is marked updated and flushed. It then reads the window, the back
// buffer and the list of presented areas. The manager deletes flushed or destroyed surfaces
// itself, so a test must not touch such a pointer afterwards.
class ManageTest : public Scene {
  protected:
    // A registered memory surface with one content node over its whole area.
    CMemoryFrameSurface* memory_surface(_WRect r, COLORREF fill) {
        // The fill between BeginMemoryPaint and EndMemoryPaint leaves the one content node, and
        // AddFrameSurface then puts the surface in the manager's list. A test that wants nodes of
        // its own clears the dirty table first. Nothing reaches the window until the caller sets
        // the updated flag and flushes.
        CMemoryFrameSurface* s = manager->BeginMemoryPaint(&r);
        s->SetClipRect(&r);
        s->FillRect(&r, static_cast<int>(fill));
        manager->EndMemoryPaint(s);
        manager->AddFrameSurface(s);
        return s;
    }
    // Declared in the base fixture so that the same checks run once on a shared back buffer and
    // once on a copying one; windowMargin decides which.
    void EraseKeepsTheBackBuffer();
};

TEST_F(ManageTest, PaintCycleReachesTheWindowAndDeletesTheSurface) {
    EXPECT_EQ(g_pDisplayManage, manager);
    // The surface covers x 10 to 49 and y 10 to 39, so fill lies inside it and outside, which ends
    // at x 4, has no pixel in common with it.
    CFrameSurface* s = begin({10, 10, 40, 30});
    _WRect fill{20, 15, 10, 10}, outside{0, 0, 5, 5};
    s->FillRect(&fill, RGB(255, 0, 0));
    s->FillRect(&outside, RGB(0, 255, 0)); // beyond the clip: reported as an empty area
    // Empties the record of presented areas, so that the comparison at the end sees what EndPaint
    // alone has shown.
    take_presented();
    // EndPaint flushes and deletes the surface in one go: the count drops to 0 and s is dangling
    // from here on.
    manager->EndPaint(s);
    EXPECT_EQ(manager->GetSurfaceCount(), 0);
    EXPECT_EQ(window_pixel(20, 15), RGB(255, 0, 0));
    // The fill starts at 20, 15 and is 10 wide and high, so 29, 24 is its last pixel and x 30 is
    // the first column beyond it.
    EXPECT_EQ(window_pixel(29, 24), RGB(255, 0, 0));
    EXPECT_EQ(window_pixel(30, 24), RGB(0, 0, 0));
    EXPECT_EQ(window_pixel(2, 2), RGB(0, 0, 0));
    EXPECT_EQ(take_presented(), (std::vector<_WRect>{{20, 15, 10, 10}}));
}

TEST_F(ManageTest, EmptyFlushShowsNothing) {
    take_presented();
    // With no surface registered there is nothing to compose, and the flush returns 0. The free
    // function FlushDisplay must be just as quiet.
    EXPECT_EQ(manager->FlushSurface(), 0);
    FlushDisplay();
    EXPECT_TRUE(take_presented().empty());
}

TEST_F(ManageTest, NeighbouringNodesReachTheWindowAsOneCopy) {
    CFrameSurface* s = begin({0, 0, 100, 100});
    // The bands start at y 10, 15, 20 and 25 and share x and width, so together they are exactly
    // 30 by 20 at 10, 10. The fifth fill touches none of them and must stay a copy of its own.
    for (int row = 0; row < 4; ++row) {
        _WRect band{10, 10 + row * 5, 30, 5};
        s->FillRect(&band, RGB(0, 0, 255));
    }
    _WRect apart{60, 60, 10, 10};
    s->FillRect(&apart, RGB(0, 0, 255));
    take_presented();
    manager->EndPaint(s);
    EXPECT_EQ(take_presented(), (std::vector<_WRect>{{10, 10, 30, 20}, {60, 60, 10, 10}}));
}

TEST_F(ManageTest, ViewportClipsNodesAndKeepsThoseOutside) {
    CMemoryFrameSurface* s = memory_surface({0, 0, 100, 100}, RGB(0, 200, 0));
    // The viewport spans 20 to 49 both ways. The node inside lies within it, across runs from 40
    // to 69 and keeps just 40 to 49, and outside begins at x 70 and shares nothing with it.
    _WRect viewport{20, 20, 30, 30};
    s->SetViewPort(&viewport);
    // Drops the node left by the helper's fill, which covers the whole surface and would hide what
    // the three nodes below do.
    s->GetDirtyTable()->Clear();
    _WRect inside{25, 25, 10, 10}, across{40, 40, 30, 30}, outside{70, 0, 10, 10};
    // Alpha -1 and a null bitmap mean the surface's own alpha and bitmap. The last two flags make
    // this a node with the plus-offset mark that is not a background.
    s->AddDirtyRect(&inside, -1, nullptr, false, true, false);
    s->AddDirtyRect(&across, -1, nullptr, false, true, false);
    s->AddDirtyRect(&outside, -1, nullptr, false, true, false);
    // One-shot nodes are deleted once composed, so the nodes left after the flush tell which ones
    // were skipped.
    for (SDL_Rect* n = s->GetDirtyTable()->GetFirst(); n; n = n->next)
        n->SetDrawOp(DRAWOP_ONCE);
    s->SetUpdated(true);
    manager->FlushSurface();
    EXPECT_EQ(window_pixel(25, 25), RGB(0, 200, 0));
    EXPECT_EQ(window_pixel(49, 49), RGB(0, 200, 0));
    EXPECT_EQ(window_pixel(50, 50), RGB(0, 0, 0)); // the part of across beyond the viewport
    EXPECT_EQ(window_pixel(75, 5), RGB(0, 0, 0));
    // The node outside is neither composed nor deleted, though it is one-shot.
    ASSERT_EQ(s->GetDirtyTable()->GetCount(), 1);
    EXPECT_EQ(area_of(s->GetDirtyTable()->GetFirst()), outside);
    EXPECT_EQ(manager->GetSurfaceCount(), 1);
}

TEST_F(ManageTest, AlphaRulesOfTheFlush) {
    // Rounded integer blend, the sum the compositor has to match exactly. For 250 over 0 at alpha
    // 128 it gives (32000 + 127) / 255 = 125, and for 0 over 100 it gives (12700 + 127) / 255 =
    // 50.
    auto blend = [](int src, int dst, int a) { return (src * a + dst * (255 - a) + 127) / 255; };
    // A background node is composed opaque whatever both alphas say. A content node whose alpha is
    // 255 takes the surface's alpha, so 128 and 255 give 128. With any other value in the table
    // the node's alpha wins alone: 128 and 200 give 200, not a product of the two.
    struct Case {
        int surfaceAlpha, nodeAlpha;
        bool background;
        int expected; // effective alpha
    } cases[] = {
        {255, 255, false, 255}, {128, 255, false, 128}, {255, 64, false, 64}, {128, 64, false, 64},
        {128, 200, false, 200}, {100, 255, true, 255},  {255, 10, true, 255}, {0, 255, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.surfaceAlpha << "/" << c.nodeAlpha << "/" << c.background);
        // The previous case has blended into this area, so each case starts again from the same
        // blue of 100.
        fill_bitmap(manager->GetScreenBuffer()->GetBackBuffer(), 0, 0, kWidth, kHeight,
                    RGB(0, 0, 100));
        CMemoryFrameSurface* s = memory_surface({0, 0, 20, 20}, RGB(250, 0, 0));
        s->GetDirtyTable()->Clear();
        _WRect area{0, 0, 20, 20};
        s->AddDirtyRect(&area, c.nodeAlpha, nullptr, false, !c.background, c.background);
        // Set after the node was added, so the expected values hold only if the surface's alpha is
        // read at the flush and not when the node is made.
        s->SetAlpha(c.surfaceAlpha);
        s->SetUpdated(true);
        manager->FlushSurface();
        EXPECT_EQ(back_pixel(10, 10), RGB(blend(250, 0, c.expected), 0, blend(0, 100, c.expected)));
        EXPECT_EQ(window_pixel(10, 10), back_pixel(10, 10));
        // The first flush has cleared the updated flag, and the destroy flag alone makes the
        // second one delete the surface. Otherwise each of the eight cases would leave one behind
        // for the count below.
        s->SetDestroyFlag(true);
        manager->FlushSurface();
    }
    EXPECT_EQ(manager->GetSurfaceCount(), 0);
}

TEST_F(ManageTest, DrawOpsAcrossFlushes) {
    CMemoryFrameSurface* s = memory_surface({0, 0, 90, 30}, RGB(10, 10, 10));
    s->GetDirtyTable()->Clear();
    // Three columns side by side, each 30 wide, so that a single pixel at x 5, 35 or 65 tells what
    // became of its node. The third keeps the draw op it was added with.
    _WRect once{0, 0, 30, 30}, suspended{30, 0, 30, 30}, every{60, 0, 30, 30};
    s->AddDirtyRect(&once, -1, nullptr, false, true, false);
    s->AddDirtyRect(&suspended, -1, nullptr, false, true, false);
    s->AddDirtyRect(&every, -1, nullptr, false, true, false);
    SDL_Rect* n = s->GetDirtyTable()->GetFirst();
    n->SetDrawOp(DRAWOP_ONCE);
    n->next->SetDrawOp(DRAWOP_SUSPENDED);

    // A memory surface is composed only when marked updated. The flush clears the mark, as checked
    // below, so it has to be set anew before each flush that should show something.
    s->SetUpdated(true);
    manager->FlushSurface();
    EXPECT_EQ(window_pixel(5, 5), RGB(10, 10, 10));
    EXPECT_EQ(window_pixel(35, 5), RGB(0, 0, 0));
    EXPECT_EQ(window_pixel(65, 5), RGB(10, 10, 10));
    // The one-shot node has been composed and deleted. The suspended node sat this flush out and
    // was put back to 2, the persistent op, so the next updated flush draws it.
    ASSERT_EQ(s->GetDirtyTable()->GetCount(), 2);
    EXPECT_EQ(s->GetDirtyTable()->GetFirst()->GetDrawOp(), 2u);
    EXPECT_TRUE(s->IsPaintFinished());
    EXPECT_FALSE(s->IsUpdated());

    // Not updated: left in the list, nothing composed.
    fill_bitmap(s->GetSurfaceBitmap(), 0, 0, 90, 30, RGB(99, 99, 99));
    manager->FlushSurface();
    EXPECT_EQ(manager->GetSurfaceCount(), 1);
    EXPECT_EQ(window_pixel(65, 5), RGB(10, 10, 10));

    s->SetUpdated(true);
    manager->FlushSurface();
    EXPECT_EQ(window_pixel(5, 5), RGB(10, 10, 10)); // the one-shot node is gone
    EXPECT_EQ(window_pixel(35, 5), RGB(99, 99, 99));
    EXPECT_EQ(window_pixel(65, 5), RGB(99, 99, 99));
}

TEST_F(ManageTest, RemoveAndDestroyFlags) {
    CMemoryFrameSurface* kept = memory_surface({0, 0, 10, 10}, RGB(1, 1, 1));
    CMemoryFrameSurface* removed = memory_surface({10, 0, 10, 10}, RGB(2, 2, 2));
    CMemoryFrameSurface* destroyed = memory_surface({20, 0, 10, 10}, RGB(3, 3, 3));
    // The remove flag only unlinks the surface and leaves the object to the caller, who deletes it
    // below. The destroy flag lets the manager delete it during the flush, so destroyed is not
    // used again after that.
    removed->SetRemoveFlag(true);
    destroyed->SetDestroyFlag(true);
    // Marked updated as well, because the point is the order within one flush: compose first,
    // delete afterwards.
    destroyed->SetUpdated(true);
    manager->FlushSurface();
    EXPECT_EQ(manager->GetSurfaceCount(), 1);
    EXPECT_EQ(manager->IsFrameSurfaceAlreadyIn(kept), 1);
    EXPECT_EQ(manager->IsFrameSurfaceAlreadyIn(removed), 0);
    EXPECT_EQ(window_pixel(25, 5), RGB(3, 3, 3)); // composed before its deletion
    delete removed;                               // unlinked, still the caller's

    // Returns 1 when the surface was in the list and 0 when it was not, so removing twice does no
    // harm. The object itself survives and can be added again.
    EXPECT_EQ(manager->RemoveFrameSurface(kept), 1);
    EXPECT_EQ(manager->RemoveFrameSurface(kept), 0);
    EXPECT_EQ(manager->AddFrameSurface(kept), kept);
    // Adding a surface that is already listed returns the same pointer and makes no second entry,
    // which is why the count stays 1.
    EXPECT_EQ(manager->AddFrameSurface(kept), kept);
    EXPECT_EQ(manager->GetSurfaceCount(), 1);
}

TEST_F(ManageTest, CurrentSurfaceBelongsToItsThread) {
    EXPECT_EQ(manager->GetCurFrameSurface(), nullptr);
    EXPECT_EQ(manager->GetSurfaceCount(), 0);
    _WRect r{0, 0, 30, 30}, clip{1, 2, 3, 4}, out{0, 0, 0, 0};
    manager->SetClipRect(&clip); // no current surface: nothing happens
    // Creates the calling thread's current surface and registers it. While one exists, a further
    // call returns that one and ignores the request for a new one.
    CFrameSurface* mine = manager->CreateFrameSurface(&r);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(manager->GetSurfaceCount(), 1);
    EXPECT_EQ(manager->CreateFrameSurface(&r), mine);
    EXPECT_EQ(manager->GetCurFrameSurface(), mine);
    // The manager's clip calls act on the current surface, so the clip read back must be the one
    // just set. The same call before a surface existed left nothing behind.
    manager->SetClipRect(&clip);
    manager->GetClipRect(&out);
    EXPECT_EQ(out, clip);

    CFrameSurface* theirs = nullptr;
    // A value that is not null, so the check for null after the join passes only if the other
    // thread really stored its own result.
    CFrameSurface* theirsBefore = reinterpret_cast<CFrameSurface*>(1);
    std::thread other([&] {
        theirsBefore = manager->GetCurFrameSurface();
        theirs = manager->CreateFrameSurface(&r);
    });
    // The thread writes both pointers through captured references, so they may be read only after
    // the join.
    other.join();
    EXPECT_EQ(theirsBefore, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(manager->GetSurfaceCount(), 2);

    // The next flush finishes and deletes both ordinary surfaces, updated or not.
    manager->FlushSurface();
    EXPECT_EQ(manager->GetSurfaceCount(), 0);
    // The current-surface entry has to be forgotten together with the deleted surface, or the next
    // call on this thread would hand out a dangling pointer.
    EXPECT_EQ(manager->GetCurFrameSurface(), nullptr);
}

class CopyingManageTest : public ManageTest {
  protected:
    // Set in the constructor because googletest runs it before SetUp, so the margin is known in
    // time. The window is then wider than the manager and the back buffer keeps pixels of its own.
    CopyingManageTest() { windowMargin = 8; }
};

// Erasing paints the window and leaves the back buffer as it was, whether the back buffer is the
// window's own memory (a window of the manager's size) or a copy (a wider window): what is
// composed afterwards blends over the back buffer, never over the erase. Once all of the erased
// area has been flushed anew, the back buffer is the window's memory again where it was.
void ManageTest::EraseKeepsTheBackBuffer() {
    // Read before the first erase, because erasing gives the back buffer separate memory and
    // m_bSharesWindow changes with it. The value is the state that must come back at the end.
    const bool shares = manager->GetScreenBuffer()->m_bSharesWindow;
    EXPECT_EQ(shares, windowMargin == 0);
    fill_bitmap(manager->GetScreenBuffer()->GetBackBuffer(), 0, 0, kWidth, kHeight, RGB(5, 5, 5));
    manager->SetBackGroundColor(RGB(0, 90, 180));
    take_presented();
    _WRect r{10, 10, 5, 5};
    manager->EraseScreen(&r);
    EXPECT_EQ(window_pixel(10, 10), RGB(0, 90, 180));
    EXPECT_EQ(window_pixel(14, 14), RGB(0, 90, 180));
    // The first pixel beyond the 5 by 5 erase. A shared window already shows the 5s written to the
    // back buffer, while a copying window has not been flushed yet and is still black.
    EXPECT_EQ(window_pixel(15, 15), shares ? RGB(5, 5, 5) : RGB(0, 0, 0));
    EXPECT_EQ(back_pixel(10, 10), RGB(5, 5, 5));
    EXPECT_EQ(take_presented(), (std::vector<_WRect>{{10, 10, 5, 5}}));

    // A blend at 128 over black, on a white window.
    fill_bitmap(manager->GetScreenBuffer()->GetBackBuffer(), 0, 0, kWidth, kHeight, RGB(0, 0, 0));
    manager->SetBackGroundColor(RGB(255, 255, 255));
    _WRect all{0, 0, kWidth, kHeight};
    manager->EraseScreen(&all);
    CMemoryFrameSurface* s = memory_surface({0, 0, 40, 40}, RGB(0, 0, 255));
    s->SetAlpha(128);
    s->SetUpdated(true);
    // Updated and destroy together make this a single-use surface: one flush composes it and then
    // deletes it.
    s->SetDestroyFlag(true);
    manager->FlushSurface();
    // Over the black back buffer the blue is (255 * 128 + 127) / 255 = 128 and red and green stay
    // 0. Had it blended over the white on the window, red and green would come out as 127.
    EXPECT_EQ(window_pixel(20, 20), RGB(0, 0, 128));
    EXPECT_EQ(window_pixel(100, 100), RGB(255, 255, 255));
    EXPECT_EQ(back_pixel(100, 100), RGB(0, 0, 0));

    // Part of the erased area flushed anew, then the rest.
    for (_WRect part : {_WRect{0, 0, kWidth, 60}, _WRect{0, 60, kWidth, 60}}) {
        // Checked before each half is painted. On the second pass the top 60 rows have been
        // flushed but the rest still shows the erase, so the buffer must not go back to the
        // window's memory yet.
        EXPECT_FALSE(manager->GetScreenBuffer()->m_bSharesWindow);
        CFrameSurface* paint = begin(part);
        paint->FillRect(&part, RGB(0, 160, 0));
        manager->EndPaint(paint);
    }
    // Both halves are flushed by now, so a buffer that was shared at the start is shared again,
    // and one that copied goes on copying.
    EXPECT_EQ(manager->GetScreenBuffer()->m_bSharesWindow, shares);
    // The first and last rows of both halves, where an area one row too short would show.
    for (int y : {0, 59, 60, kHeight - 1}) {
        EXPECT_EQ(window_pixel(kWidth - 1, y), RGB(0, 160, 0));
        EXPECT_EQ(back_pixel(kWidth - 1, y), RGB(0, 160, 0));
    }
    // Writes one pixel without any flush. It appears in the window at once if the two are one
    // memory; otherwise the window keeps the green painted before.
    fill_bitmap(manager->GetScreenBuffer()->GetBackBuffer(), 0, 0, 1, 1, RGB(9, 9, 9));
    EXPECT_EQ(window_pixel(0, 0), shares ? RGB(9, 9, 9) : RGB(0, 160, 0));
}

TEST_F(ManageTest, EraseKeepsTheBackBufferOnAWindowOfItsSize) {
    EraseKeepsTheBackBuffer();
}

TEST_F(CopyingManageTest, EraseKeepsTheBackBufferOnAWiderWindow) {
    EraseKeepsTheBackBuffer();
}

// Records the last call and counts the calls, so a test can see both that the request arrived and
// that its arguments came through unchanged. The rectangle is copied, not kept by pointer.
struct FakeRoot : CWidgetDisplayInterface {
    void InvalidateScreenRectFromDisplay(_WRect* rect, bool flag) override {
        last = *rect;
        lastFlag = flag;
        ++calls;
    }
    _WRect last{0, 0, 0, 0};
    bool lastFlag = false;
    int calls = 0;
};

TEST_F(ManageTest, InvalidationGoesToTheRegisteredRoot) {
    _WRect r{1, 2, 3, 4};
    manager->InvalidateScreenRectFromDisplay(&r, true); // no root yet: ignored
    FakeRoot root;
    manager->RegisterRootContainer(&root);
    manager->InvalidateScreenRectFromDisplay(&r, true);
    // The count is 1 and not 2: a request made before a root is registered is dropped, not kept
    // for later delivery.
    EXPECT_EQ(root.calls, 1);
    EXPECT_EQ(root.last, r);
    EXPECT_TRUE(root.lastFlag);
}

// Stands in for a widget and its container: cuts a sibling's area out before composition.
struct FakeWidgets {
    // The hooks are plain function pointers without an object, so this state is static and
    // outlives a test. A test sets the siblings it needs and resets what it is going to check.
    static inline std::vector<_WRect> siblings;
    static inline int calls = 0;
    static inline void* seenWidget = nullptr;
    static void* container_of(void* widget) {
        // Noted before the lookup, so a test can tell a widget without a container from a widget
        // that was never asked about. A null result means no container, and recalculate is then
        // not called.
        seenWidget = widget;
        return widget == &withContainer ? &container : nullptr;
    }
    static int recalculate(void* c, CMemoryFrameSurface* surface) {
        EXPECT_EQ(c, &container);
        ++calls;
        // Iterates over copies, because the call takes a pointer to a rectangle it could change
        // and siblings must stay the same for the next flush.
        for (_WRect r : siblings)
            surface->ReCalSurfaceByExcludeRect(&r);
        return 0;
    }
    // Their values do not matter; the addresses serve as identities for two widgets and the one
    // container.
    static inline int withContainer = 0, withoutContainer = 0, container = 0;
    // In place of the widget layer's hooks for a scope.
    struct Installed {
        // Initialised before the constructor body installs the new hooks, so it holds the set to
        // go back to. The installed pointer refers to a member of this object, hence the
        // destructor must restore the old set before the object goes. That also happens when a
        // failed ASSERT leaves the test early.
        const vyrel::display::WidgetHooks* previous = vyrel::display::widget_hooks();
        vyrel::display::WidgetHooks hooks{&container_of, &recalculate};
        Installed() { vyrel::display::set_widget_hooks(&hooks); }
        ~Installed() { vyrel::display::set_widget_hooks(previous); }
    };
};

TEST_F(ManageTest, MemorySurfaceIsCutByItsContainerBeforeComposition) {
    FakeWidgets::Installed installed;
    FakeWidgets::siblings = {{10, 10, 10, 10}};
    FakeWidgets::calls = 0;

    // The surface spans 0 to 39 and the sibling cuts out 10 to 19, so 5 and 25 lie on either side
    // of the hole and 15 lies in it.
    CMemoryFrameSurface* s = memory_surface({0, 0, 40, 40}, RGB(0, 0, 250));
    s->SetWidget(&FakeWidgets::withContainer);
    s->SetUpdated(true);
    manager->FlushSurface();
    EXPECT_EQ(FakeWidgets::calls, 1);
    EXPECT_EQ(window_pixel(5, 5), RGB(0, 0, 250));
    EXPECT_EQ(window_pixel(15, 15), RGB(0, 0, 0)); // under the sibling
    EXPECT_EQ(window_pixel(25, 25), RGB(0, 0, 250));
    // The persistent node sat out; its one-shot clones are gone.
    ASSERT_EQ(s->GetDirtyTable()->GetCount(), 1);
    // The cut had suspended this node so that its clones could be drawn in its place. The flush
    // put it back to 2, ready for the next round.
    EXPECT_EQ(s->GetDirtyTable()->GetFirst()->GetDrawOp(), 2u);

    // The widget is looked up but has no container, so calls stays at 1 and the whole area is
    // drawn, including the part that was cut out before.
    s->SetWidget(&FakeWidgets::withoutContainer);
    s->SetUpdated(true);
    manager->FlushSurface();
    EXPECT_EQ(FakeWidgets::calls, 1);
    EXPECT_EQ(FakeWidgets::seenWidget, &FakeWidgets::withoutContainer);
    EXPECT_EQ(window_pixel(15, 15), RGB(0, 0, 250));

    // Ordinary surfaces never ask.
    CFrameSurface* plain = begin({0, 0, 10, 10});
    plain->SetWidget(&FakeWidgets::withContainer);
    FakeWidgets::seenWidget = nullptr;
    manager->EndPaint(plain);
    EXPECT_EQ(FakeWidgets::seenWidget, nullptr);
}

TEST_F(ManageTest, EmptyOneShotNodesUnderAViewportAreDeleted) {
    FakeWidgets::Installed installed;
    FakeWidgets::siblings = {{10, 10, 10, 10}};
    // No width, no height, a negative width, and nothing at all: four shapes that compose no
    // pixel. Such a node must still count as composed, not as lying outside the viewport, where
    // nodes are kept.
    const _WRect empties[] = {{50, 0, 0, 20}, {50, 0, 20, 0}, {50, 0, -5, 20}, {0, 0, 0, 0}};
    for (const _WRect& empty : empties) {
        SCOPED_TRACE(testing::Message() << empty);
        CMemoryFrameSurface* s = memory_surface({0, 0, 80, 40}, RGB(0, 90, 0));
        _WRect viewport{0, 0, 80, 40};
        // The viewport covers the whole surface, so it clips nothing away here; it is set because
        // nodes are tested against a viewport only when there is one.
        s->SetViewPort(&viewport);
        s->GetDirtyTable()->Clear();
        _WRect area = empty;
        s->AddDirtyRect(&area, -1, nullptr, false, true, false);
        s->GetDirtyTable()->GetFirst()->SetDrawOp(DRAWOP_ONCE);
        s->SetUpdated(true);
        manager->FlushSurface();
        EXPECT_EQ(s->GetDirtyTable()->GetCount(), 0) << "a one-shot node composed as nothing";

        // A persistent empty node beside a sibling is cut into an empty one-shot clone at every
        // flush; the clones must not pile up.
        s->AddDirtyRect(&area, -1, nullptr, false, true, false);
        s->SetWidget(&FakeWidgets::withContainer);
        // If clones stayed behind, the count would grow with each tick and end at 4, one
        // persistent node and three clones, instead of 1.
        for (int tick = 0; tick < 3; ++tick) {
            // Needed on every tick, since the flush clears the mark and would pass over the
            // surface the next time.
            s->SetUpdated(true);
            manager->FlushSurface();
        }
        EXPECT_EQ(s->GetDirtyTable()->GetCount(), 1);
        s->SetDestroyFlag(true);
        manager->FlushSurface();
    }
    EXPECT_EQ(manager->GetSurfaceCount(), 0);
}

// Uses no Scene, because it creates and deletes managers itself and follows g_pDisplayManage
// through each step.
TEST(DisplayManageLifetime, CreateDestroyCyclesReleaseEverything) {
    HWND window = VyCreateWindowSurface(64, 48);
    for (int i = 0; i < 5; ++i) {
        auto* manager = new CDisplayManage(window, 64, 48);
        EXPECT_EQ(g_pDisplayManage, manager);
        _WRect r{0, 0, 10, 10};
        manager->AddFrameSurface(manager->CreateNewMemorySurface(&r)); // still registered
        // The thread's current surface is left open too, and the load below leaves a resource
        // without a picture. Deleting the manager has to cope with all three.
        manager->CreateFrameSurface(&r);
        manager->LoadImageA(const_cast<char*>("/nonexistent/file.bmp"), nullptr);
        delete manager;
        EXPECT_EQ(g_pDisplayManage, nullptr);
    }
    // A paint on an older manager reaches its own window, not the newest manager's.
    HWND other = VyCreateWindowSurface(64, 48);
    auto* older = new CDisplayManage(window, 64, 48);
    // The global now points to newer, so a paint through older that went by the global would land
    // in the wrong window.
    auto* newer = new CDisplayManage(other, 64, 48);
    _WRect area{0, 0, 8, 8};
    CFrameSurface* s = older->BeginPaint(&area);
    s->SetClipRect(&area);
    s->FillRect(&area, static_cast<int>(RGB(0, 0, 255)));
    older->EndPaint(s);
    EXPECT_EQ(older->GetSurfaceCount(), 0);
    int w = 0, h = 0;
    EXPECT_EQ(colour_of_word(VyWindowPixels(window, &w, &h)[0]), RGB(0, 0, 255));
    EXPECT_EQ(colour_of_word(VyWindowPixels(other, &w, &h)[0]), RGB(0, 0, 0));
    delete newer;
    delete older;
    VyDestroyWindowSurface(other);

    // An older manager's destruction leaves the newer one in place.
    auto* first = new CDisplayManage(window, 64, 48);
    auto* second = new CDisplayManage(window, 64, 48);
    delete first;
    EXPECT_EQ(g_pDisplayManage, second);
    delete second;
    EXPECT_EQ(g_pDisplayManage, nullptr);
    FlushDisplay(); // no manager: nothing happens
    _WRect r{0, 0, 1, 1};
    // Lives on the stack and has no screen buffer. With no manager present the add must leave it
    // alone, as nobody else may delete it.
    CFrameSurface orphan(nullptr, &r);
    AddFrameSurfaceToDisplay(&orphan);
    VyDestroyWindowSurface(window);
}

// --- Resources --------------------------------------------------------------------------------

class ResourceTest : public Scene {
  protected:
    // The scene comes first, then the picture on which most of these tests rest. It is written
    // afresh for each test.
    void SetUp() override {
        Scene::SetUp();
        path = picture("masks.bmp");
    }
    void TearDown() override {
        // The scene goes down before its files are removed. Entries in written may be whole
        // directories, which remove_all deletes with their content.
        Scene::TearDown();
        for (const std::string& file : written)
            std::filesystem::remove_all(file);
    }
    // Left half red with a blue square, right half a grey ramp.
    std::string picture(const std::string& name) {
        // Noted before the file is written, so that TearDown also removes a file whose writing
        // went wrong.
        written.push_back(temp_path(name.c_str()));
        return write_bmp(written.back(), 64, 32, [](int x, int y) -> COLORREF {
            if (x < 32)
                return (x >= 8 && x < 16 && y >= 8 && y < 16) ? RGB(0, 0, 255) : RGB(255, 0, 0);
            // Grey is four times the column: 128 at x 32, 160 at x 40 and 252 at x 63. A pixel
            // read from a mask thus tells which column of the picture it was cut from.
            return RGB(x * 4, x * 4, x * 4);
        });
    }
    CWidgetResource* load(const std::string& name, const char* spec) {
        return static_cast<CWidgetResource*>(manager->LoadImageA(
            const_cast<char*>(name.c_str()), spec ? const_cast<char*>(spec) : nullptr));
    }
    static COLORREF pixel(CBitmap* b, int x, int y) {
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        // A bitmap has to be selected into a device context to be read. The previous object is
        // selected back afterwards, so the bitmap is free again when this context goes.
        HGDIOBJ previous = ::SelectObject(dc.GetSafeHdc(), b->GetSafeHandle());
        const COLORREF c = dc.GetPixel(x, y);
        ::SelectObject(dc.GetSafeHdc(), previous);
        return c;
    }
    static SIZE size(CBitmap* b) {
        BITMAP info{};
        ::GetObjectA(b->GetSafeHandle(), sizeof info, &info);
        return SIZE{info.bmWidth, info.bmHeight};
    }
    std::string path;
    std::vector<std::string> written;
};

TEST_F(ResourceTest, MaskSpecificationCutsBothHalves) {
    // After BMP_MASK: comes the number of masks, then x, y, width and height for each, every
    // number followed by a comma. Here that is 0, 0, 32, 32 for the left half and 32, 0, 32, 32
    // for the right one.
    CWidgetResource* r = load(path, "SELF_MASK;BMP_MASK:2,0,0,32,32,32,0,32,32,");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_nWidth, 64);
    EXPECT_EQ(r->m_nHeight, 32);
    ASSERT_NE(r->m_pMask1, nullptr);
    ASSERT_NE(r->m_pMask2, nullptr);
    EXPECT_EQ(size(r->m_pMask1).cx, 32);
    EXPECT_EQ(size(r->m_pMask2).cy, 32);
    EXPECT_EQ(pixel(r->m_pMask1, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(pixel(r->m_pMask1, 8, 8), RGB(0, 0, 255));
    // Column 0 of the second mask is column 32 of the picture, so its grey is 32 * 4 = 128. Its
    // last column is 63 and gives 252.
    EXPECT_EQ(pixel(r->m_pMask2, 0, 0), RGB(128, 128, 128));
    EXPECT_EQ(pixel(r->m_pMask2, 31, 31), RGB(252, 252, 252));
    EXPECT_EQ(pixel(r->m_pImage, 40, 3), RGB(160, 160, 160));

    // The same name and masks again: the same resource.
    EXPECT_EQ(load(path, "H,1,0,0,8,8,1,BMP_MASK:2,0,0,32,32,32,0,32,32,"), r);
    EXPECT_EQ(manager->GetResourceCount(), 1);
    EXPECT_EQ(manager->GetResource(const_cast<char*>(path.c_str())), r);
}

// Each request gets the masks its own specification cuts, whatever was asked for before it: a
// second widget showing the picture with other masks must not draw with the first one's.
TEST_F(ResourceTest, MasksFollowEachSpecificationInAnyLoadOrder) {
    // The fifth case asks for a mask 99 wide from a picture of 64. That one is not made, and the
    // second group still becomes the second mask, 8 wide, instead of moving up into the first
    // place.
    struct Case {
        const char* spec;
        int mask1Width, mask2Width; // -1: names no masks, any will do
        COLORREF mask1Corner;
    } cases[] = {
        {"SELF_MASK;BMP_MASK:2,0,0,32,32,32,0,32,32,", 32, 32, RGB(255, 0, 0)},
        {"H,1,0,0,8,8,1,BMP_MASK:1,8,8,4,4,", 4, 0, RGB(0, 0, 255)},
        {"V,1,0,0,8,8,1,BMP_MASK:1,8,8,4,4,", 4, 0, RGB(0, 0, 255)}, // the masks of the one above
        {"BMP_MASK:", 0, 0, 0},                                      // names masks, cuts none
        {"BMP_MASK:2,0,0,99,8,40,0,8,4,", 0, 8, 0},                  // the first is too wide
        {"H,1,0,0,8,8,1,", -1, -1, 0},
    };
    constexpr int kCases = int(std::size(cases));
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "loaded last to first" : "loaded first to last");
        // Each direction loads a file name of its own; otherwise the second round would find the
        // resources of the first and the order would not matter.
        const std::string name = picture(backwards ? "backwards.bmp" : "forwards.bmp");
        CWidgetResource* got[kCases] = {};
        for (int k = 0; k < kCases; ++k) {
            const int i = backwards ? kCases - 1 - k : k;
            got[i] = load(name, cases[i].spec);
        }
        for (int i = 0; i < kCases; ++i) {
            SCOPED_TRACE(cases[i].spec);
            CWidgetResource* r = got[i];
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(pixel(r->m_pImage, 40, 3), RGB(160, 160, 160));
            // A specification that names no masks may be given any resource already loaded for
            // that name, so its masks depend on the order and are not checked.
            if (cases[i].mask1Width < 0)
                continue;
            EXPECT_EQ(r->m_pMask1 ? size(r->m_pMask1).cx : 0, cases[i].mask1Width);
            EXPECT_EQ(r->m_pMask2 ? size(r->m_pMask2).cx : 0, cases[i].mask2Width);
            if (r->m_pMask1) {
                EXPECT_EQ(pixel(r->m_pMask1, 0, 0), cases[i].mask1Corner);
            }
        }
        // The second and third specifications differ in their layout but cut the same masks, so
        // they share a resource. The first cuts others and must not.
        EXPECT_EQ(got[1], got[2]);
        EXPECT_NE(got[0], got[1]);
    }
    // Per name: both halves, the small square, none, the second half alone.
    EXPECT_EQ(manager->GetResourceCount(), 8);
}

TEST_F(ResourceTest, MalformedSpecificationsStopWhereTheyBreak) {
    // A group is used only if it is complete and its mask is no larger than the picture of 64 by
    // 32. In the last case the second mask starts at x 8 and is 64 wide: it would end at 72 but is
    // made all the same, as its size alone is compared. A count above two still yields two masks.
    struct Case {
        const char* spec;
        bool mask1, mask2;
        int mask1Width;
    } cases[] = {
        {nullptr, false, false, 0},
        {"no masks here", false, false, 0},
        {"BMP_MASK:", false, false, 0},
        {"BMP_MASK:1,0,0,8,8", false, false, 0},      // last number lacks its comma
        {"BMP_MASK:2,0,0,8,8,0,0,4", true, false, 8}, // second group incomplete
        {"BMP_MASK:3,0,0,8,8,1,1,2,2,3,3,5,5,", true, true, 8},
        {"BMP_MASK:1,0,0,00000000000000008,8,", false, false, 0}, // 17 characters
        {"BMP_MASK:1,0,0,000000000000008,8,", true, false, 8},    // 15 characters
        {"BMP_MASK:99999999999999,0,0,8,8,", true, false, 8},
        {"BMP_MASK:1,0,0,0,8,", false, false, 0}, // an empty mask is not made
        {"BMP_MASK:-1,0,0,8,8,", false, false, 0},
        {"BMP_MASK:2,0,0,12000,20023,0,0,64,33,", false, false, 0}, // larger than the picture
        {"BMP_MASK:2,0,0,65,8,8,0,64,32,", false, true, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec ? c.spec : "(null)");
        // Each case under its own name: a known name would ignore its mask text.
        const std::string name = picture("case" + std::to_string(index++) + ".bmp");
        CWidgetResource* r = load(name, c.spec);
        // A broken mask text never costs the picture: there is a resource in each case, and its
        // image has a bitmap.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->m_pMask1 != nullptr, c.mask1);
        EXPECT_EQ(r->m_pMask2 != nullptr, c.mask2);
        if (c.mask1) {
            EXPECT_EQ(size(r->m_pMask1).cx, c.mask1Width);
        }
        EXPECT_NE(r->m_pImage->GetSafeHandle(), nullptr);
    }
}

TEST_F(ResourceTest, LongNamesAreKeyedOnTheirFirst255Characters) {
    // The file lives at a path longer than the name field; it still loads by its full name.
    std::string dir = temp_path("") + std::string(200, 'd');
    std::filesystem::create_directories(dir);
    written.push_back(dir);
    std::string longPath = dir + "/" + std::string(100, 'f') + ".bmp";
    write_bmp(longPath, 4, 4, [](int, int) { return RGB(9, 8, 7); });
    // Guards the test itself: on a path of 255 characters or fewer nothing would be cut and the
    // checks below would prove nothing.
    ASSERT_GT(longPath.size(), 255u);
    CWidgetResource* r = load(longPath, nullptr);
    ASSERT_NE(r, nullptr);
    // The stored name is cut to 255 characters and still ends in a terminator, while the file was
    // opened by its full name.
    EXPECT_EQ(std::strlen(r->m_szName), 255u);
    EXPECT_EQ(std::string(r->m_szName), longPath.substr(0, 255));
    EXPECT_EQ(r->m_nWidth, 4);
    EXPECT_EQ(load(longPath, nullptr), r);
    // Names are compared by their first 255 characters, so the shortened path finds the same
    // resource without any file of that name.
    EXPECT_EQ(load(longPath.substr(0, 255), nullptr), r);
    EXPECT_EQ(manager->GetResourceCount(), 1);
    EXPECT_EQ(r->isMe(const_cast<char*>(longPath.c_str())), 1);
    EXPECT_EQ(r->isMe(const_cast<char*>("other")), 0);
    EXPECT_EQ(r->isMe(nullptr), 0);
}

TEST_F(ResourceTest, UnloadableFileYieldsAnEmptyImageThatDrawsNothing) {
    CWidgetResource* r = load(temp_path("missing.bmp"), "BMP_MASK:1,0,0,8,8,");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->m_pImage, nullptr);
    // The image object exists but holds no bitmap, so code that draws it has to look at the handle
    // and not at the pointer alone.
    EXPECT_EQ(r->m_pImage->GetSafeHandle(), nullptr);
    EXPECT_EQ(r->m_pMask1, nullptr);
    EXPECT_EQ(r->m_nWidth, 0);

    const char* layouts[] = {"H,1,0,0,8,8,3,", "V,1,0,0,8,8,2,SELF_MASK",
                             "H,1,0,0,8,8,1,BMP_MASK:1,0,0,8,8,"};
    for (const char* layout : layouts) {
        SCOPED_TRACE(layout);
        CFrameSurface* s = begin({0, 0, 40, 40});
        // Clears the table and fills the bitmap with a known colour, so that any node or pixel
        // produced by DrawImage would stand out.
        s->GetDirtyTable()->Clear();
        fill_bitmap(s->GetSurfaceBitmap(), 0, 0, 40, 40, RGB(1, 2, 3));
        _WRect where{0, 0, 40, 40};
        s->DrawImage(r, &where, false, const_cast<char*>(layout));
        EXPECT_EQ(s->GetDirtyTable()->GetCount(), 0);
        EXPECT_EQ(pixel_of(s->GetSurfaceBitmap(), 4, 4), RGB(1, 2, 3));
        manager->EndPaint(s);
    }
}

} // namespace
