// The list widget: members, placement, scrolling, selection, input states, animated removal,
// drag and dock, stepped one tick at a time with VyAnimateTick.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "vyrel/animate.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

// Grey differs from the root's white and from every colour ItemColour can give, so a pixel check
// can tell bare list from root and from rows.
constexpr COLORREF kListColour = RGB(230, 230, 230);
// The default selection colour (the style's).
constexpr COLORREF kHighlight = RGB(0, 116, 220);

// The top is in content coordinates, as stored in the widget, not in window coordinates. It stands
// outside the fixture because the threshold and display tests build their own scene and need it
// too.
int TopOf(CWidget* w) {
    _WRect r;
    w->GetRect(&r);
    return r.y;
}

// The three channels repeat after 4, 5 and 3 items, so a colour comes back only after 60 items and
// a row can be told by its pixels. ItemColour(1) is RGB(90, 170, 100), ItemColour(2) is RGB(140,
// 140, 140).
COLORREF ItemColour(int i) {
    return RGB(40 + 50 * (i % 4), 200 - 30 * (i % 5), 60 + 40 * (i % 3));
}

// A 100 x 100 list at (20, 10) of a 200 x 160 window, items added with AddItem(-1).
class ListTest : public ::testing::Test {
  protected:
    // The final Paint gives the window a known starting picture. With the list's top at window y
    // 10, a mouse y of 15 in the tests means content y 5 as long as nothing is scrolled.
    void SetUp() override {
        list.SetBackgroundColor(int(kListColour));
        _WRect r = Rect(20, 10, 100, 100);
        list.SetRect(&r, true);
        scene.root.InsertWidget(-1, &list);
        scene.Paint();
    }
    // The engine belongs to the process, not to the fixture, so a thread left here would go on
    // ticking in the next test. Drain waits only for this list's animations; the loop after it
    // gives other remaining threads up to 100 ticks, and the count must then be zero.
    void TearDown() override {
        Drain();
        CAnimateEngine& engine = ProcessAnimateEngine();
        for (int i = 0; i < 100 && engine.GetThreadCount() > 0; ++i)
            VyAnimateTick();
        EXPECT_EQ(engine.GetThreadCount(), 0);
    }

    // The colour follows the order of creation, not the place in the list: items[n] has
    // ItemColour(n) even when it was inserted in front of others. The width of 0 is a placeholder
    // that the list replaces with its own width. The vector owns the widget and the list only
    // refers to it.
    ColourWidget* Add(int height, int index = -1) {
        const int n = int(items.size());
        items.push_back(std::make_unique<ColourWidget>(ItemColour(n), Rect(0, 0, 0, height)));
        EXPECT_EQ(list.AddItem(items.back().get(), index), 1);
        return items.back().get();
    }
    void AddStack(int count, int height) {
        for (int i = 0; i < count; ++i)
            Add(height);
    }

    // Ticks until the list's own animations have ended; the number of ticks taken.
    int Drain() {
        // The cap of 1000 ticks turns an animation that does not end into a failed expectation
        // instead of a hanging test run.
        int ticks = 0;
        while (list.GetRunningAnimationCount() > 0 && ticks < 1000) {
            VyAnimateTick();
            ++ticks;
        }
        EXPECT_EQ(list.GetRunningAnimationCount(), 0);
        return ticks;
    }

    // The event enters at the root in window coordinates, so it takes the same path through the
    // tree as real input, including the routing of a drag that leaves the list. The point is
    // passed by address and lives only for the duration of the call.
    void Mouse(int code, int x, int y) {
        _WPoint p{x, y};
        scene.root.HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
    }

    _WRect RectOf(CWidget* w) {
        _WRect r;
        w->GetRect(&r);
        return r;
    }

    // Returns a copy, because the buffer behind the pointer is the live window and changes with
    // the next paint.
    std::vector<uint32_t> Pixels() {
        int w = 0, h = 0;
        const uint32_t* p = VyWindowPixels(scene.Window(), &w, &h);
        return std::vector<uint32_t>(p, p + size_t(w) * h);
    }

    // The window as it stands against a fresh repaint of the whole tree.
    ::testing::AssertionResult EqualsFreshRepaint(const std::string& name) {
        // The picture must be copied before Paint overwrites the window. What is found this way is
        // stale or misplaced pixels that step-by-step drawing left behind. The window holds the
        // repaint afterwards, so a pixel check placed after this call would no longer test the
        // animated drawing.
        const std::vector<uint32_t> before = Pixels();
        // Saved before the repaint, so that after a failure the file shows the window as the test
        // left it.
        VySavePNG(scene.Window(), TempPath(name + "_final.png").c_str());
        scene.Paint();
        const std::vector<uint32_t> after = Pixels();
        // The buffer is stored row by row and the first difference ends the search. In the 200
        // wide window, index 2030 is reported as pixel (30,10).
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i])
                return ::testing::AssertionFailure()
                       << "pixel (" << i % scene.Width() << "," << i / scene.Width() << ") is "
                       << std::hex << before[i] << ", a repaint gives " << after[i];
        return ::testing::AssertionSuccess();
    }

    // Counts the threads of the whole engine, while GetRunningAnimationCount on the list covers
    // that list's own. Tests that use both can notice a thread the list does not account for.
    int Threads() { return ProcessAnimateEngine().GetThreadCount(); }

    // Members are destroyed in reverse order: first the items, then the list, then the scene. So
    // items go while the list still holds them, and the list goes while the root still holds it.
    // Both rely on a widget leaving its parent when it is destroyed.
    Scene scene{200, 160};
    CListWidget list;
    std::vector<std::unique_ptr<ColourWidget>> items;
};

TEST_F(ListTest, MembersLieInTheirLayersWithTheirDefaults) {
    CListWidget fresh;
    EXPECT_EQ(Children(fresh),
              (std::vector<CWidget*>{&fresh.m_BackGround, &fresh.m_ItemContainer, &fresh.m_Mask}));
    // The levels put the background at the bottom, the items above it and the hover mask on top. A
    // mask below the items would be hidden by the row it is meant to mark.
    EXPECT_EQ(fresh.m_BackGround.m_nZLevel, 0u);
    EXPECT_EQ(fresh.m_ItemContainer.m_nZLevel, 1u);
    EXPECT_EQ(fresh.m_Mask.m_nZLevel, unsigned(WIDGET_LEVEL_TOP));
    // A COLORREF keeps red in its low byte, so 255 is pure red, the colour the hover test blends
    // over a row.
    EXPECT_EQ(fresh.m_Mask.m_nBackgroundColor, 255);
    EXPECT_STREQ(static_cast<const char*>(fresh.m_strClassName), "CListWidget");
    EXPECT_EQ(fresh.GetWidgetType(), unsigned(WIDGET_TYPE_CONTAINER));
    EXPECT_TRUE(fresh.m_bAnimatedMoves);
    EXPECT_TRUE(fresh.m_bDragEnabled);
    EXPECT_EQ(fresh.m_pBackGroundSnapshot, nullptr);
    EXPECT_EQ(fresh.GetSelectedItem(), nullptr);
    EXPECT_FALSE(fresh.IsContinueWhileOutView());
    EXPECT_TRUE(fresh.HandleKeyDown(1, 2, 3));
}

TEST_F(ListTest, ACopyHasItsOwnMembersAndNoItems) {
    AddStack(2, 20);
    list.m_bDragEnabled = false;
    // The copy must have child members of its own. If it took over the source's child pointers,
    // two lists would share the same widgets and destroying one would damage the other.
    CListWidget copy(list);
    EXPECT_EQ(Children(copy),
              (std::vector<CWidget*>{&copy.m_BackGround, &copy.m_ItemContainer, &copy.m_Mask}));
    EXPECT_EQ(copy.m_ItemContainer.m_nChildCount, 0);
    EXPECT_FALSE(copy.m_bDragEnabled);
    // Geometry and settings are copied, the items are not: a widget can hang under only one
    // parent, so both rows stay with the source.
    EXPECT_EQ(copy.m_ItemContainer.m_Rect, Rect(0, 0, 100, 100));
    EXPECT_EQ(list.m_ItemContainer.m_nChildCount, 2);
    EXPECT_EQ(Children(list).size(), 3u);
}

TEST_F(ListTest, SetRectLaysTheMembersOverTheWholeArea) {
    EXPECT_EQ(RectOf(&list), Rect(20, 10, 100, 100));
    // The list's rectangle is relative to the root, its members' rectangles are relative to the
    // list. That is why they start at (0, 0) and not at (20, 10).
    EXPECT_EQ(list.m_ItemContainer.m_Rect, Rect(0, 0, 100, 100));
    _WRect view;
    list.m_ItemContainer.GetViewPort(&view);
    EXPECT_EQ(view, Rect(0, 0, 100, 100));
    EXPECT_EQ(list.m_BackGround.m_Rect, Rect(0, 0, 100, 100));
    EXPECT_EQ(list.m_BackGround.m_nBackgroundColor, int(kListColour));
}

struct PlacementCase {
    int listHeight;
    int containerHeight;
};

class ListPlacement : public ListTest, public ::testing::WithParamInterface<PlacementCase> {};

// The three items add up to 60. In a list 40 high the container has to grow to 60; in a list 100
// high it stays at 100, as there is room already.
TEST_P(ListPlacement, StacksItemsAndGrowsTheContainerButNeverShrinksIt) {
    // SetUp has already laid the list out 100 high. The 40 high case therefore also needs SetRect
    // to bring the still empty container down, or it would end at 100 instead of 60.
    _WRect r = Rect(20, 10, 100, GetParam().listHeight);
    list.SetRect(&r, true);
    Add(20);
    Add(30);
    Add(10);
    EXPECT_EQ(RectOf(items[0].get()), Rect(0, 0, 100, 20));
    EXPECT_EQ(RectOf(items[1].get()), Rect(0, 20, 100, 30));
    EXPECT_EQ(RectOf(items[2].get()), Rect(0, 50, 100, 10));
    EXPECT_EQ(list.m_ItemContainer.m_Rect.h, GetParam().containerHeight);
}

INSTANTIATE_TEST_SUITE_P(Heights, ListPlacement,
                         ::testing::Values(PlacementCase{40, 60}, PlacementCase{100, 100}));

TEST_F(ListTest, AddItemRefusesWhatItCannotInsertAndMakesRoomForTheNewItem) {
    Add(20);
    Add(20);
    ColourWidget stray(RGB(1, 2, 3), Rect(0, 0, 0, 15));
    EXPECT_EQ(list.AddItem(&stray, 5), 0);
    EXPECT_EQ(list.AddItem(nullptr, -1), 0);
    EXPECT_EQ(list.AddItem(items[0].get(), -1), 0); // already an item
    EXPECT_EQ(list.m_ItemContainer.m_nChildCount, 2);
    // A refused widget must come back untouched. Had it been laid out before the refusal, its
    // width would be 100 here.
    EXPECT_EQ(RectOf(&stray), Rect(0, 0, 0, 15));

    // In front of the second: placed under the first, the second makes room below it.
    EXPECT_EQ(list.AddItem(&stray, 1), 1);
    EXPECT_EQ(RectOf(&stray), Rect(0, 20, 100, 15));
    Drain();
    // The second item moves down by the height of the new one: 20 + 15 = 35.
    EXPECT_EQ(RectOf(items[1].get()), Rect(0, 35, 100, 20));
    // The widget is a local and ends before the fixture's list does, so it has to leave the
    // container here. RemoveWidget on the container starts no slide, which RemoveItem would do for
    // a widget that is about to go.
    list.m_ItemContainer.RemoveWidget(&stray);
}

struct ScrollCase {
    int itemHeight;
    int dy;
    bool moves;
    _WRect viewport;
};

class ListScroll : public ListTest, public ::testing::WithParamInterface<ScrollCase> {};

// The furthest offset is the content height less the view height: 300 - 100 = 200. A step to 200
// succeeds, a step to 201 is refused as a whole and not cut down to the limit, and a refused step
// leaves the viewport where it was. Content 60 high fits in the view, so nothing scrolls.
TEST_P(ListScroll, MovesTheWholeViewportInsideTheItems) {
    Add(GetParam().itemHeight);
    EXPECT_EQ(list.Scroll(0, GetParam().dy), GetParam().moves);
    _WRect view;
    list.m_ItemContainer.GetViewPort(&view);
    EXPECT_EQ(view, GetParam().viewport);
}

INSTANTIATE_TEST_SUITE_P(Limits, ListScroll,
                         ::testing::Values(ScrollCase{60, 10, false, Rect(0, 0, 100, 100)},
                                           ScrollCase{300, 10, true, Rect(0, 10, 100, 100)},
                                           ScrollCase{300, 200, true, Rect(0, 200, 100, 100)},
                                           ScrollCase{300, 201, false, Rect(0, 0, 100, 100)},
                                           ScrollCase{300, -1, false, Rect(0, 0, 100, 100)}));

TEST_F(ListTest, ScrolledItemsAreHitAndPaintedWhereTheyShow) {
    AddStack(10, 30);
    ASSERT_TRUE(list.Scroll(0, 45));
    _WPoint p{30, 10 + 5}; // content y 50: the second item
    EXPECT_EQ(list.GetItem(&p), items[1].get());
    // The third item covers content y 60 to 90. Scrolled by 45 it shows at 15 to 45 in the list,
    // which is 25 to 55 in the window; the check covers rows 26 to 54.
    EXPECT_TRUE(scene.Filled(Rect(20, 10 + 16, 100, 29), ItemColour(2)));
}

TEST_F(ListTest, RemoveItemRefusesNullOutOfRangeAndStrangers) {
    AddStack(3, 20);
    ColourWidget stranger(RGB(9, 9, 9), Rect(0, 0, 10, 10));
    EXPECT_EQ(list.RemoveItem(static_cast<CWidget*>(nullptr)), 0);
    EXPECT_EQ(list.RemoveItem(7), 0);
    EXPECT_EQ(list.RemoveItem(-1), 0);
    EXPECT_EQ(list.RemoveItem(&stranger), 0);
    EXPECT_EQ(list.m_ItemContainer.m_nChildCount, 3);
    // A refused removal must not start a slide or a follow-up move either.
    EXPECT_EQ(Threads(), 0);
}

TEST_F(ListTest, RemovingTheMiddleItemSlidesItOutAndMovesTheLastUp) {
    Add(20);
    Add(30);
    Add(10);
    scene.Paint();
    CWidget* first = items[0].get();
    CWidget* middle = items[1].get();
    CWidget* last = items[2].get();
    EXPECT_EQ(list.RemoveItem(1), 1);
    EXPECT_EQ(Threads(), 2); // the slide, and the wait-then-move of the last item
    // The item leaves the child list at once; what slides out afterwards is only its picture.
    // Indexes passed to later calls therefore already count without it.
    EXPECT_EQ(Children(list.m_ItemContainer), (std::vector<CWidget*>{first, last}));

    // The rectangles stay until the threads end; the last item's picture waits 10 ticks.
    for (int i = 0; i < 10; ++i) {
        // The wait is checked on both sides: the stored rectangle and the pixels on the window
        // must stay at content y 50 for each of these ticks.
        VyAnimateTick();
        EXPECT_EQ(RectOf(last), Rect(0, 50, 100, 10)) << i;
        EXPECT_TRUE(scene.Filled(Rect(20, 10 + 50, 100, 10), ItemColour(2))) << i;
    }
    Drain();
    EXPECT_EQ(RectOf(first), Rect(0, 0, 100, 20));
    // The last item rises by the height of the removed one: 50 - 30 = 20.
    EXPECT_EQ(RectOf(last), Rect(0, 20, 100, 10));
    EXPECT_TRUE(last->m_bVisible);
    EXPECT_EQ(RectOf(middle), Rect(0, 20, 100, 30)); // handed back as it was
    EXPECT_TRUE(scene.Filled(Rect(20, 10 + 20, 100, 10), ItemColour(2)));
    EXPECT_TRUE(scene.Filled(Rect(20, 10 + 30, 100, 70), kListColour));
    EXPECT_TRUE(EqualsFreshRepaint("remove_middle"));
}

TEST_F(ListTest, TheSlidingPictureStaysInsideTheList) {
    AddStack(3, 30);
    scene.Paint();
    const COLORREF removed = ItemColour(1);
    list.RemoveItem(1);
    // Count calls this for the pixels of an area, and it is true for the removed row's colour, so
    // a count of zero means no part of the sliding picture got there.
    auto outside = [&](COLORREF c) { return c == removed; };
    int tick = 0;
    for (; list.GetRunningAnimationCount() > 0 && tick < 200; ++tick) {
        VyAnimateTick();
        if (tick == 1)
            VySavePNG(scene.Window(), TempPath("remove_tick1.png").c_str());
        // Right of the list, and above and below it, the window shows the root only.
        EXPECT_EQ(scene.Count(Rect(120, 0, 80, 160), outside), 0) << tick;
        EXPECT_TRUE(scene.Filled(Rect(120, 0, 80, 160), RGB(255, 255, 255))) << tick;
        // The list covers window y 10 to 110, so this area begins directly under it.
        EXPECT_TRUE(scene.Filled(Rect(0, 110, 200, 50), RGB(255, 255, 255))) << tick;
        if (tick == 1) { // moved 11 then 21 pixels: the picture's left part shows the list
            // After two steps the picture has moved 11 + 21 = 32 pixels to the right. The 32
            // columns it left must show the list's background, and the remaining 68 still show the
            // row, cut off at the list's right edge.
            EXPECT_TRUE(scene.Filled(Rect(20, 10 + 30, 32, 30), kListColour));
            EXPECT_TRUE(scene.Filled(Rect(20 + 32, 10 + 30, 68, 30), removed));
        }
    }
    EXPECT_TRUE(EqualsFreshRepaint("remove_clip"));
}

TEST_F(ListTest, ReleasesSelectAndMoveTheHighlight) {
    AddStack(3, 20);
    Mouse(WEVENT_MOUSE_DOWN, 30, 15);
    // There is no move between press and release, so nothing is lifted and the release counts as a
    // plain selection. Content y 5 lies in the first item.
    Mouse(WEVENT_MOUSE_UP, 30, 15);
    EXPECT_EQ(list.GetSelectedItem(), items[0].get());
    EXPECT_EQ(items[0]->m_nBackgroundColor, int(kHighlight));
    EXPECT_TRUE(scene.Filled(Rect(20, 10, 100, 20), kHighlight));

    // Over empty space: nothing is selected and the highlight stays.
    Mouse(WEVENT_MOUSE_DOWN, 30, 100);
    Mouse(WEVENT_MOUSE_UP, 30, 100);
    EXPECT_EQ(list.GetSelectedItem(), nullptr);
    // The selected item and the highlighted item are separate things here: GetSelectedItem is null
    // after the click on empty space, while the list still has a colour to give back to the first
    // row later.
    EXPECT_EQ(items[0]->m_nBackgroundColor, int(kHighlight));

    // Another item: the first gets its own colour back, on the window too.
    Mouse(WEVENT_MOUSE_DOWN, 30, 55);
    Mouse(WEVENT_MOUSE_UP, 30, 55);
    EXPECT_EQ(list.GetSelectedItem(), items[2].get());
    EXPECT_EQ(items[0]->m_nBackgroundColor, int(ItemColour(0)));
    EXPECT_TRUE(scene.Filled(Rect(20, 10, 100, 20), ItemColour(0)));
    EXPECT_TRUE(scene.Filled(Rect(20, 51, 100, 19), kHighlight));

    // The same item twice keeps the colour it had before the first time.
    Mouse(WEVENT_MOUSE_DOWN, 30, 55);
    Mouse(WEVENT_MOUSE_UP, 30, 55);
    Mouse(WEVENT_MOUSE_DOWN, 30, 15);
    Mouse(WEVENT_MOUSE_UP, 30, 15);
    // Selecting a row that is already highlighted must not store the highlight as the row's own
    // colour, or leaving it would give back kHighlight instead of ItemColour(2).
    EXPECT_EQ(items[2]->m_nBackgroundColor, int(ItemColour(2)));
    EXPECT_EQ(Threads(), 0);
}

TEST_F(ListTest, ASelectionTheHostTookAwayIsLeftAlone) {
    AddStack(2, 20);
    Mouse(WEVENT_MOUSE_DOWN, 30, 15);
    Mouse(WEVENT_MOUSE_UP, 30, 15);
    // Removing through the container goes past the list, so no animation starts and the other row
    // is not moved up. It still lies at 20 to 40, which is why the click at content y 25 below
    // hits it.
    list.m_ItemContainer.RemoveWidget(items[0].get());
    items[0].reset();
    // Selecting another row normally gives the former one its colour back. The former one has been
    // destroyed, so the list must find out that it is no longer an item before it touches it.
    Mouse(WEVENT_MOUSE_DOWN, 30, 35);
    Mouse(WEVENT_MOUSE_UP, 30, 35);
    EXPECT_EQ(list.GetSelectedItem(), items[1].get());
    EXPECT_EQ(items[1]->m_nBackgroundColor, int(kHighlight));
}

TEST_F(ListTest, HoverMarksTheItemUnderThePointerOnlyWhileNotPressed) {
    AddStack(3, 20);
    scene.Paint();
    Mouse(WEVENT_MOUSE_MOVE, 30, 35);
    EXPECT_EQ(list.m_Mask.GetTarget(), items[1].get());
    EXPECT_TRUE(list.m_Mask.m_bVisible);
    // The mask is a child of the list, so it takes the row's place in list coordinates: the second
    // row, 20 to 40.
    EXPECT_EQ(list.m_Mask.m_Rect, Rect(0, 20, 100, 20));
    // The mask is translucent: the pixel is red blended over the row's own colour with a strength
    // of 80, so the row stays recognisable under it.
    EXPECT_EQ(scene.Pixel(60, 35), Blend(RGB(255, 0, 0), ItemColour(1), 80));
    // Content y 90 is below the last row, which ends at 60. The mask must be hidden and must also
    // drop its target.
    Mouse(WEVENT_MOUSE_MOVE, 30, 100);
    EXPECT_EQ(list.m_Mask.GetTarget(), nullptr);
    EXPECT_FALSE(list.m_Mask.m_bVisible);
}

TEST_F(ListTest, TwoPressesWithoutAReleaseLiftNothing) {
    AddStack(3, 20);
    Mouse(WEVENT_MOUSE_DOWN, 30, 35);
    Mouse(WEVENT_MOUSE_DOWN, 30, 35);
    // The second press without a release cancels the pressed state, so the moves that follow are
    // treated as hovering and not as a drag.
    EXPECT_FALSE(list.m_bPressed);
    Mouse(WEVENT_MOUSE_MOVE, 30, 45);
    Mouse(WEVENT_MOUSE_MOVE, 30, 55);
    EXPECT_EQ(list.m_pFloatingItem, nullptr);
    EXPECT_EQ(RectOf(items[1].get()), Rect(0, 20, 100, 20));
    // The pointer was followed by the hover mark instead.
    EXPECT_EQ(list.m_Mask.GetTarget(), items[2].get());
}

TEST_F(ListTest, NothingIsLiftedOverEmptySpaceAndTheNextMoveTriesAgain) {
    AddStack(2, 20);
    Mouse(WEVENT_MOUSE_DOWN, 30, 90);
    Mouse(WEVENT_MOUSE_MOVE, 30, 95);
    EXPECT_EQ(list.m_pFloatingItem, nullptr);
    // The list is still pressed, and each move looks again for a row under the pointer. This one
    // is at content y 25, inside the second row, so that row is lifted although the press was over
    // empty space.
    Mouse(WEVENT_MOUSE_MOVE, 30, 35);
    EXPECT_EQ(list.m_pFloatingItem, items[1].get());
    Mouse(WEVENT_MOUSE_UP, 30, 35);
}

// Four items 20 high; the second is lifted by a press at screen y 35 and moved down 5 at a time.
TEST_F(ListTest, DraggingPushesTheItemsItPassesTheOtherWay) {
    AddStack(4, 20);
    CWidget *a = items[0].get(), *b = items[1].get(), *c = items[2].get(), *d = items[3].get();
    scene.Paint();
    Mouse(WEVENT_MOUSE_DOWN, 30, 35);
    struct Step {
        int floating, third, fourth;
        CWidget* displaced;
    };
    // The lifted row starts at 20 and the third at 40. Each 5 pixel step takes the lifted row down
    // 5 and the third up 5, until at pointer y 55 the third reaches 20, the slot that was left. In
    // that same step the fourth gives way from 60 to 55 and becomes the displaced item.
    const Step steps[] = {{25, 35, 60, c}, {30, 30, 60, c}, {35, 25, 60, c}, {40, 20, 55, d}};
    int y = 35;
    for (const Step& s : steps) {
        y += 5;
        Mouse(WEVENT_MOUSE_MOVE, 30, y);
        SCOPED_TRACE(y);
        EXPECT_EQ(list.m_pFloatingItem, b);
        EXPECT_EQ(RectOf(b).y, s.floating);
        EXPECT_EQ(RectOf(c).y, s.third);
        EXPECT_EQ(RectOf(d).y, s.fourth);
        EXPECT_EQ(list.m_pDisplacedItem, s.displaced);
        // The row above the lifted one is not in the way and must not move at any step.
        EXPECT_EQ(RectOf(a).y, 0);
    }
    // Lifted: translucent, on top of the other items, the hover mark hidden.
    EXPECT_EQ(b->GetAlpha(), 100);
    // The last child is drawn last, so being moved to the end together with the top level keeps
    // the lifted row over its neighbours. Its place in the order is therefore not its slot until
    // the drop puts it back.
    EXPECT_EQ(list.m_ItemContainer.m_pLastChild, b);
    EXPECT_EQ(b->m_nZLevel, unsigned(WIDGET_LEVEL_TOP));
    EXPECT_FALSE(list.m_Mask.m_bVisible);
    VySavePNG(scene.Window(), TempPath("drag_before_drop.png").c_str());

    // The drop: the fourth glides down to 60, the floating item goes in front of it at 40.
    Mouse(WEVENT_MOUSE_UP, 30, y);
    EXPECT_EQ(Children(list.m_ItemContainer), (std::vector<CWidget*>{a, c, b, d}));
    EXPECT_EQ(RectOf(b), Rect(0, 40, 100, 20));
    // The drop writes the final rectangle at once and lets only the picture travel from 55 to 60.
    // This differs from a removal, where the rectangles stay as they were until the threads end.
    EXPECT_EQ(RectOf(d), Rect(0, 60, 100, 20));
    EXPECT_EQ(b->GetAlpha(), 255);
    EXPECT_EQ(list.m_pFloatingItem, nullptr);
    EXPECT_EQ(list.m_pDisplacedItem, nullptr);
    EXPECT_EQ(list.GetRunningAnimationCount(), 1); // the floating item is already in its slot
    // The widget is hidden while its picture moves in its place, or the row would be seen twice.
    // The end of the move must show it again, otherwise it would stay invisible.
    EXPECT_FALSE(d->m_bVisible);
    Drain();
    EXPECT_TRUE(d->m_bVisible);
    EXPECT_EQ(RectOf(d), Rect(0, 60, 100, 20));
    EXPECT_TRUE(scene.Filled(Rect(20, 10 + 40, 100, 19), kHighlight)); // released over it
    EXPECT_TRUE(scene.Filled(Rect(20, 10 + 61, 100, 19), ItemColour(3)));
    EXPECT_TRUE(EqualsFreshRepaint("drop_displaced"));
}

TEST_F(ListTest, AnItemAddedDuringADragGoesUnderTheLastSlotAndEndsStacked) {
    AddStack(3, 20);
    Mouse(WEVENT_MOUSE_DOWN, 30, 35);
    Mouse(WEVENT_MOUSE_MOVE, 30, 40); // the second floats at 25, the third is pushed to 35
    CWidget* added = Add(20);
    // The third was pushed from 40 to 35 and is 20 high, so the new row goes to 55. Under the
    // floating row at 25 it would have landed at 45, on top of the third.
    EXPECT_EQ(RectOf(added).y, 55); // under the third, not under the floating item
    Mouse(WEVENT_MOUSE_UP, 30, 40);
    Drain();
    // The lifted row at 25 is still above the third at 35 when it is dropped, so the old order is
    // kept and the new row stays last.
    EXPECT_EQ(Children(list.m_ItemContainer),
              (std::vector<CWidget*>{items[0].get(), items[1].get(), items[2].get(), added}));
    int y = 0;
    for (CWidget* w : Children(list.m_ItemContainer)) {
        EXPECT_EQ(RectOf(w).y, y);
        EXPECT_TRUE(w->m_bVisible);
        y += 20;
    }
    EXPECT_TRUE(EqualsFreshRepaint("add_during_drag"));
}

TEST_F(ListTest, TheFloatingItemStopsAtTheTop) {
    AddStack(3, 20);
    Mouse(WEVENT_MOUSE_DOWN, 30, 35);
    Mouse(WEVENT_MOUSE_MOVE, 30, 35); // lifted where it lies
    Mouse(WEVENT_MOUSE_MOVE, 30, 12); // 23 up: past the top
    // From 20, a move of 23 up would give -3; the row is held at 0 and has really moved 20. The
    // first row is pushed by those 20 and not by the pointer's 23, so the two end exactly stacked.
    EXPECT_EQ(RectOf(items[1].get()).y, 0);
    // The first item moves the other way by what the floating item really moved.
    EXPECT_EQ(RectOf(items[0].get()).y, 20);
    Mouse(WEVENT_MOUSE_UP, 30, 12);
    Drain();
    EXPECT_EQ(Children(list.m_ItemContainer),
              (std::vector<CWidget*>{items[1].get(), items[0].get(), items[2].get()}));
    for (int i : {1, 0, 2})
        EXPECT_TRUE(items[size_t(i)]->m_bVisible);
    EXPECT_EQ(RectOf(items[1].get()).y, 0);
    EXPECT_EQ(RectOf(items[0].get()).y, 20);
    EXPECT_EQ(RectOf(items[2].get()).y, 40);
    EXPECT_TRUE(EqualsFreshRepaint("drop_top"));
}

struct DropCase {
    // With animation the dropped row glides back as one thread; without it the drop is finished
    // when the call returns and no thread is started.
    bool animated;
    int threadsAfterDrop;
};

class ListDrop : public ListTest, public ::testing::WithParamInterface<DropCase> {};

// The last item dragged down past every other: nothing is pushed aside.
TEST_P(ListDrop, WithoutADisplacedItemTheItemSnapsBelowItsNewPreviousSibling) {
    list.m_bAnimatedMoves = GetParam().animated;
    AddStack(3, 20);
    scene.Paint();
    Mouse(WEVENT_MOUSE_DOWN, 30, 55);
    Mouse(WEVENT_MOUSE_MOVE, 30, 62);
    EXPECT_EQ(list.m_pDisplacedItem, nullptr);
    // The pointer moves 7 down, so the row goes from 40 to 47. No row lies below it, so none is
    // pushed aside.
    EXPECT_EQ(RectOf(items[2].get()).y, 47);
    Mouse(WEVENT_MOUSE_UP, 30, 62);
    // The slot is 20 + 20 = 40, directly under the second row. The rectangle is already final in
    // both cases; the animated one differs only in the picture still on its way.
    EXPECT_EQ(RectOf(items[2].get()), Rect(0, 40, 100, 20));
    EXPECT_EQ(items[2]->GetAlpha(), 255);
    EXPECT_EQ(list.GetRunningAnimationCount(), GetParam().threadsAfterDrop);
    EXPECT_EQ(Threads(), GetParam().threadsAfterDrop);
    Drain();
    EXPECT_TRUE(items[2]->m_bVisible);
    EXPECT_EQ(Children(list.m_ItemContainer).back(), items[2].get());
    EXPECT_TRUE(EqualsFreshRepaint(GetParam().animated ? "drop_alone_animated" : "drop_alone"));
}

INSTANTIATE_TEST_SUITE_P(Moves, ListDrop, ::testing::Values(DropCase{true, 1}, DropCase{false, 0}));

TEST_F(ListTest, ADisplacedItemAlreadyInItsSlotStillDocksTheFloatingItem) {
    AddStack(3, 20);
    Mouse(WEVENT_MOUSE_DOWN, 30, 35);
    Mouse(WEVENT_MOUSE_MOVE, 30, 40); // the third moves up to 35
    Mouse(WEVENT_MOUSE_MOVE, 30, 55); // back past it: the third is now above
    ASSERT_NE(list.m_pDisplacedItem, nullptr);
    // Put the pushed-aside item into its slot by hand: the drop must leave it and go on.
    CWidget* displaced = list.m_pDisplacedItem;
    int x = 0, y = 0;
    // While the other row floats it is the last child, so the sibling before the displaced row is
    // the first row and its slot is 0 + 20 = 20.
    list.GetDockPosition(displaced, x, y);
    _WRect r = RectOf(displaced);
    // If the displaced row were still below the floating one, the floating row would be docked in
    // front of it and its slot would be one row height further down.
    if (r.y > RectOf(items[1].get()).y)
        y += 20;
    r.y = y;
    displaced->SetRect(&r, true);
    Mouse(WEVENT_MOUSE_UP, 30, 55);
    Drain();
    EXPECT_EQ(RectOf(displaced).y, y);
    // With the displaced row already in place there is no distance to animate. The drop must still
    // put the floating row back among the items, visible and opaque, and not depend on a move that
    // does not take place.
    EXPECT_NE(list.m_ItemContainer.GetWidgetIndex(items[1].get()), -1);
    EXPECT_TRUE(items[1]->m_bVisible);
    EXPECT_EQ(items[1]->GetAlpha(), 255);
    EXPECT_TRUE(EqualsFreshRepaint("drop_in_slot"));
}

TEST_F(ListTest, WithAnimatedMovesOffADropSetsEverythingAtOnce) {
    list.m_bAnimatedMoves = false;
    AddStack(4, 20);
    Mouse(WEVENT_MOUSE_DOWN, 30, 35);
    for (int y = 40; y <= 55; y += 5)
        Mouse(WEVENT_MOUSE_MOVE, 30, y);
    Mouse(WEVENT_MOUSE_UP, 30, 55);
    // This is the drag of the four-row test with animation off. The end positions are the same,
    // but they have to be there straight after the release, before any tick.
    EXPECT_EQ(Threads(), 0);
    EXPECT_EQ(RectOf(items[1].get()).y, 40);
    EXPECT_EQ(RectOf(items[3].get()).y, 60);
    EXPECT_EQ(RectOf(items[2].get()).y, 20);
    EXPECT_EQ(items[1]->GetAlpha(), 255);
    EXPECT_TRUE(EqualsFreshRepaint("drop_unanimated"));
}

TEST_F(ListTest, GetDockPositionIsBelowThePreviousItemOrAtTheTop) {
    AddStack(2, 20);
    _WRect r = Rect(7, 33, 100, 20);
    items[0]->SetRect(&r, true);
    // The results come back through the references; the -1 shows up if a call leaves one unset.
    int x = -1, y = -1;
    list.GetDockPosition(items[1].get(), x, y);
    EXPECT_EQ(x, 7);
    // The slot follows from where the previous row lies at the moment, 33 + 20 = 53, and not from
    // its regular place in the stack.
    EXPECT_EQ(y, 53);
    list.GetDockPosition(items[0].get(), x, y);
    EXPECT_EQ(x, 7);
    // The first item has no previous one, so its slot is at 0 although it lies at 33 now.
    EXPECT_EQ(y, 0);
}

// The threshold step: a derived list calls it in place of the default drag step.
class ThresholdList : public CListWidget {
  public:
    // The mouse handling calls the step through the virtual function, so press, lift and drop run
    // as usual and only the rule for the neighbours changes: a row jumps by a whole slot once it
    // is covered far enough, instead of being pushed pixel by pixel.
    void HandleFloatItemMove(_WPoint& point) override { HandleFloatItemMove1(point); }
};

struct ThresholdCase {
    int pointerDy;
    int floatingY;
    // secondY is compared with the top of items[0] and thirdY with that of items[2]; the lifted
    // row is items[1], checked against floatingY.
    int secondY, thirdY;
    int threads;
};

class ListThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(ListThreshold, SwapsOnceTheFloatingItemCoversEnoughOfAnItem) {
    // The list type differs from the fixture's, so the test builds its own scene. The list lies at
    // (0, 0), which makes its coordinates equal to the root's, and the events can be handed to it
    // directly.
    Scene scene(200, 160);
    ThresholdList list;
    _WRect r = Rect(0, 0, 100, 100);
    list.SetRect(&r, true);
    scene.root.InsertWidget(-1, &list);
    std::vector<std::unique_ptr<ColourWidget>> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(std::make_unique<ColourWidget>(ItemColour(i), Rect(0, 0, 0, 30)));
        list.AddItem(items.back().get(), -1);
    }
    // Lift the second item (30..60) and move it.
    _WPoint press{10, 45}, at{10, 45 + GetParam().pointerDy};
    list.HandleMouseEvent(WEVENT_MOUSE_DOWN, &press, 0);
    // A move to the point of the press lifts the row without moving it, so the next move applies
    // the whole distance in a single step.
    list.HandleMouseEvent(WEVENT_MOUSE_MOVE, &press, 0); // lifts it where it lies
    list.HandleMouseEvent(WEVENT_MOUSE_MOVE, &at, 0);
    EXPECT_EQ(TopOf(items[1].get()), GetParam().floatingY);
    EXPECT_EQ(TopOf(items[0].get()), GetParam().secondY);
    EXPECT_EQ(TopOf(items[2].get()), GetParam().thirdY);
    // A swap sets the other row's rectangle at once, so the tops are already final here while its
    // single animation has just begun.
    EXPECT_EQ(list.GetRunningAnimationCount(), GetParam().threads);
    list.HandleMouseEvent(WEVENT_MOUSE_UP, &at, 0);
    for (int i = 0; i < 1000 && list.GetRunningAnimationCount() > 0; ++i)
        VyAnimateTick();
    for (auto& item : items)
        EXPECT_TRUE(item->m_bVisible);
    // This class has no TearDown of its own, so remaining threads are ticked to their end here,
    // before the widgets they may refer to are destroyed.
    for (int i = 0; i < 100 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
        VyAnimateTick();
}

// The rows are 30 high. The point below is the floating row's top plus 31, the point above its top
// minus 1: with the top at 50 the first is 81, with the top at 10 the second is 9.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, ListThreshold,
    ::testing::Values(
        // Down 10: the point below (y 71) lies above 60 + 2*30/3 = 80; nothing swaps.
        ThresholdCase{10, 40, 0, 60, 0},
        // Down 20: y 81 is past two thirds of the third item, which moves up by 30.
        ThresholdCase{20, 50, 0, 30, 1},
        // Up 20: the point above (y 9) lies above 0 + 30/3 = 10; the first moves down.
        ThresholdCase{-20, 10, 30, 60, 1},
        // Up 15: y 14 is not; nothing swaps.
        ThresholdCase{-15, 15, 0, 60, 0}));

TEST_F(ListTest, MoveEndsForWidgetsThatAreNoLongerItemsAreIgnored) {
    AddStack(3, 20);
    ColourWidget stranger(RGB(5, 5, 5), Rect(3, 4, 10, 10));
    // The test builds the engine's end-of-move record itself and keeps ownership of it: the list
    // reads it but does not free it, which is why it can be used for two events and is freed
    // below.
    auto* record = static_cast<ANIMATE_MOVE_PARAM_T*>(std::calloc(1, sizeof(ANIMATE_MOVE_PARAM_T)));
    record->type = ANIMATE_TYPE_MOVE;
    record->widget = &stranger;
    record->endX = 50, record->endY = 50;
    // The event carries the address of this pointer, not the record itself. Changes made to the
    // record between the two calls are seen through the same cell, so the event needs no
    // rebuilding.
    ANIMATE_PARAM_T_struct* cell = record;
    // The cell is one pointer wide, as the engine sends it.
    ModelEvent event{ANIMATE_EVENT_THREAD_FINISHED, 0, nullptr,
                     int(sizeof cell), // NOLINT(bugprone-sizeof-expression)
                     reinterpret_cast<intptr_t>(&cell)};
    list.HandleModelEvent(&event);
    // The record asks for (50, 50), but its widget is not among the items, so the list must leave
    // it where it is.
    EXPECT_EQ(RectOf(&stranger), Rect(3, 4, 10, 10));

    // A move started by someone else for one of the items: put at the record's end point.
    record->widget = items[2].get();
    // The end point is in window coordinates. Less the list's origin (20, 10) it becomes (0, 70)
    // in the container.
    record->endX = 20 + 0, record->endY = 10 + 70;
    list.HandleModelEvent(&event);
    EXPECT_EQ(RectOf(items[2].get()), Rect(0, 70, 100, 20));
    std::free(record);

    // The host takes an item away while it waits to move up: its end changes nothing.
    list.RemoveItem(items[0].get());
    // The removal has queued this row to move from 20 to 0. When that move ends the row is no
    // longer an item, so its rectangle must stay, but it has to be visible again.
    list.m_ItemContainer.RemoveWidget(items[1].get());
    const _WRect kept = RectOf(items[1].get());
    Drain();
    EXPECT_EQ(RectOf(items[1].get()), kept);
    EXPECT_TRUE(items[1]->m_bVisible);
}

TEST_F(ListTest, RemovingDuringAnEarlierRemovalEndsWithEveryItemInItsSlot) {
    AddStack(5, 20);
    scene.Paint();
    list.RemoveItem(1);
    for (int i = 0; i < 12; ++i) // the followers are on their way up
        VyAnimateTick();
    // Passed by pointer, because the indexes have shifted: after the first removal items[3] is at
    // index 2.
    list.RemoveItem(items[3].get());
    VyAnimateTick();
    list.RemoveItem(0);
    Drain();
    EXPECT_EQ(Children(list.m_ItemContainer),
              (std::vector<CWidget*>{items[2].get(), items[4].get()}));
    // Three removals overlap, each started while rows were still travelling. The rows left over
    // must end in the slots of the final order and not where an earlier move was heading.
    EXPECT_EQ(RectOf(items[2].get()), Rect(0, 0, 100, 20));
    EXPECT_EQ(RectOf(items[4].get()), Rect(0, 20, 100, 20));
    // This includes the three removed rows: their owner gets them back visible, although only
    // their pictures were shown during the slide.
    for (auto& item : items)
        EXPECT_TRUE(item->m_bVisible);
    EXPECT_TRUE(EqualsFreshRepaint("remove_overlapping"));
}

TEST_F(ListTest, RemovingEveryItemLeavesAnEmptyList) {
    AddStack(4, 25);
    scene.Paint();
    // RemoveItem lowers the child count at once, so the loop ends after four rounds. With a single
    // tick between the rounds the slides overlap.
    while (list.m_ItemContainer.m_nChildCount > 0) {
        EXPECT_EQ(list.RemoveItem(0), 1);
        VyAnimateTick();
    }
    Drain();
    EXPECT_TRUE(scene.Filled(Rect(20, 10, 100, 100), kListColour));
    EXPECT_TRUE(EqualsFreshRepaint("remove_all"));
}

TEST_F(ListTest, RemovingTheFloatingItemEndsTheDrag) {
    AddStack(4, 20);
    scene.Paint();
    Mouse(WEVENT_MOUSE_DOWN, 30, 35);
    Mouse(WEVENT_MOUSE_MOVE, 30, 40);
    Mouse(WEVENT_MOUSE_MOVE, 30, 45);
    CWidget* floating = items[1].get();
    ASSERT_EQ(list.m_pFloatingItem, floating);
    // The removal has to end the drag as well: forget both rows, make the removed one opaque again
    // and let the pushed-aside row return to its slot.
    EXPECT_EQ(list.RemoveItem(floating), 1);
    EXPECT_EQ(list.m_pFloatingItem, nullptr);
    EXPECT_EQ(list.m_pDisplacedItem, nullptr);
    EXPECT_EQ(floating->GetAlpha(), 255);
    // The button is still down for the user, so a move and a release arrive after the drag has
    // ended and must find no row to act on.
    Mouse(WEVENT_MOUSE_MOVE, 30, 50);
    Mouse(WEVENT_MOUSE_UP, 30, 50);
    Drain();
    EXPECT_EQ(list.m_ItemContainer.GetWidgetIndex(floating), -1);
    EXPECT_EQ(Children(list.m_ItemContainer).size(), 3u);
    int y = 0;
    for (CWidget* w : Children(list.m_ItemContainer)) {
        EXPECT_EQ(RectOf(w).y, y);
        EXPECT_TRUE(w->m_bVisible);
        y += 20;
    }
    EXPECT_TRUE(EqualsFreshRepaint("remove_floating"));
}

TEST_F(ListTest, TheHostMayDestroyItemsWhileTheyMove) {
    AddStack(4, 20);
    scene.Paint();
    list.RemoveItem(items[0].get());
    // The slide goes on without its widget, so it must not read from it or show it again at the
    // end.
    items[0].reset(); // the removed item, still sliding
    for (int i = 0; i < 12; ++i)
        VyAnimateTick();
    // Destroying the row takes it out of the container too, which makes 4 - 1 - 1 = 2 children
    // below.
    items[2].reset(); // an item on its way up, never removed from the list
    Drain();
    EXPECT_EQ(list.m_ItemContainer.m_nChildCount, 2);
    EXPECT_TRUE(EqualsFreshRepaint("destroyed_items"));
}

TEST_F(ListTest, DestroyingTheListStopsItsAnimationsAndTakesItsListenerOff) {
    AddStack(3, 20);
    auto doomed = std::make_unique<CListWidget>();
    _WRect r = Rect(130, 10, 60, 100);
    doomed->SetRect(&r, true);
    doomed->SetBackgroundColor(int(RGB(10, 100, 10)));
    scene.root.InsertWidget(-1, doomed.get());
    std::vector<std::unique_ptr<ColourWidget>> own;
    for (int i = 0; i < 3; ++i) {
        own.push_back(std::make_unique<ColourWidget>(ItemColour(i + 1), Rect(0, 0, 0, 25)));
        doomed->AddItem(own.back().get(), -1);
    }
    scene.Paint();
    CModel& model = ProcessAnimateEngine().m_Model;
    doomed->RemoveItem(0);
    list.RemoveItem(0);
    // Counted once both lists have animations under way, so the destroyed list must lower the
    // number by exactly one.
    const int listeners = model.GetCount();
    for (int i = 0; i < 13; ++i)
        VyAnimateTick();
    // The host takes the list away and repaints while the list's pictures still move.
    scene.root.RemoveWidget(doomed.get());
    // The rows in own outlive their list. Those hidden for a move must be shown again by the
    // list's destruction, as no end of a move will do it later.
    doomed.reset();
    scene.Paint();
    EXPECT_EQ(model.GetCount(), listeners - 1);
    EXPECT_EQ(Threads(), 2); // only this fixture's list still animates
    Drain();
    for (auto& item : own)
        EXPECT_TRUE(item->m_bVisible);
    EXPECT_TRUE(scene.Filled(Rect(130, 10, 60, 100), RGB(255, 255, 255)));
    EXPECT_TRUE(EqualsFreshRepaint("destroyed_list"));
}

TEST_F(ListTest, AListDestroyedInPlaceRepaintsWhereItsPicturesWere) {
    auto doomed = std::make_unique<CListWidget>();
    _WRect r = Rect(130, 10, 60, 100);
    doomed->SetRect(&r, true);
    doomed->SetBackgroundColor(int(RGB(10, 100, 10)));
    scene.root.InsertWidget(-1, doomed.get());
    std::vector<std::unique_ptr<ColourWidget>> own;
    for (int i = 0; i < 3; ++i) {
        own.push_back(std::make_unique<ColourWidget>(ItemColour(i + 1), Rect(0, 0, 0, 25)));
        doomed->AddItem(own.back().get(), -1);
    }
    scene.Paint();
    doomed->RemoveItem(0);
    for (int i = 0; i < 13; ++i) // the two followers are on their way up
        VyAnimateTick();
    doomed.reset(); // still in the root
    // The list was destroyed without being taken out first, so it has to leave the root by itself;
    // otherwise the root would keep a pointer to it.
    EXPECT_EQ(scene.root.GetWidgetIndex(&list), 0);
    EXPECT_EQ(scene.root.m_nChildCount, 1);
    // There is no call to Paint in this test: the area has to be repainted as a result of the
    // destruction, and a further tick must draw nothing there.
    VyAnimateTick();
    // Where the followers' pictures were, the root shows again; nothing moves there any more.
    EXPECT_TRUE(scene.Filled(Rect(130, 10 + 20, 60, 55), RGB(255, 255, 255)));
    for (auto& item : own)
        EXPECT_TRUE(item->m_bVisible);
}

TEST_F(ListTest, TheBackgroundSnapshotFollowsTheListsPlaceAndColour) {
    AddStack(3, 20);
    scene.Paint();
    list.RemoveItem(2);
    Drain();
    // The snapshot is null in a new list and exists after the first animated removal. It is kept
    // for the next one, so it can become outdated in between.
    ASSERT_NE(list.m_pBackGroundSnapshot, nullptr);
    _WRect r = Rect(60, 30, 100, 100);
    list.SetRect(&r, true);
    list.SetBackgroundColor(int(RGB(20, 20, 120)));
    list.SetRect(&r, true);
    scene.Paint();
    // This removal has to use a snapshot that matches the new place and colour. An old one would
    // draw grey, or draw at (20, 10), behind the moving pictures.
    list.RemoveItem(0);
    Drain();
    _WRect snap;
    list.m_pBackGroundSnapshot->GetRect(&snap);
    EXPECT_EQ(snap, Rect(60, 30, 100, 100));
    // One row 20 high is left, so the other 80 rows of pixels must show the new background.
    EXPECT_TRUE(scene.Filled(Rect(60, 30 + 20, 100, 80), RGB(20, 20, 120)));
    EXPECT_TRUE(EqualsFreshRepaint("moved_list"));
}

// The host destroys the item being dragged, or the one it pushed aside, and lets the button go:
// the list forgets it (hover mask included) and the drop stacks the rest.
struct LostDragCase {
    const char* name;
    bool displaced; // the pushed-aside item is destroyed, else the floating one
};

// Googletest finds this by the type's namespace and prints the case by its name instead of by its
// raw bytes.
inline void PrintTo(const LostDragCase& c, std::ostream* os) {
    *os << c.name;
}

class ListLostDrag : public ListTest, public ::testing::WithParamInterface<LostDragCase> {};

TEST_P(ListLostDrag, ADestroyedDragItemIsForgottenBeforeTheDrop) {
    AddStack(4, 20);
    scene.Paint();
    // The hover makes the mask point at the row before it is lifted, so the mask is one more place
    // that must forget the row when it is destroyed.
    Mouse(WEVENT_MOUSE_MOVE, 30, 35); // hovers the item it then lifts
    Mouse(WEVENT_MOUSE_DOWN, 30, 35);
    for (int y : {40, 45, 50, 55})
        Mouse(WEVENT_MOUSE_MOVE, 30, y);
    ASSERT_EQ(list.m_pFloatingItem, items[1].get());
    // After these moves the second row floats at 40 and the fourth is the one pushed aside, as in
    // the four-row drag above.
    CWidget* doomed = GetParam().displaced ? list.m_pDisplacedItem : list.m_pFloatingItem;
    ASSERT_NE(doomed, nullptr);
    // The vector owns the widgets, so the owner is looked up by address and reset, which leaves
    // the list's own pointers as the thing under test.
    for (auto& item : items)
        if (item.get() == doomed)
            item.reset();
    Mouse(WEVENT_MOUSE_MOVE, 30, 58);
    Mouse(WEVENT_MOUSE_UP, 30, 58);
    Mouse(WEVENT_MOUSE_MOVE, 30, 80); // the hover moves on from wherever it was
    Mouse(WEVENT_MOUSE_MOVE, 30, 15);
    Drain();
    EXPECT_EQ(list.m_pFloatingItem, nullptr);
    EXPECT_EQ(list.m_pDisplacedItem, nullptr);
    ASSERT_EQ(list.m_ItemContainer.m_nChildCount, 3);
    int y = 0;
    for (CWidget* w : Children(list.m_ItemContainer)) {
        EXPECT_EQ(RectOf(w).y, y);
        EXPECT_TRUE(w->m_bVisible);
        EXPECT_EQ(w->GetAlpha(), 255);
        y += 20;
    }
    EXPECT_TRUE(EqualsFreshRepaint(std::string("lost_") + GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Items, ListLostDrag,
                         ::testing::Values(LostDragCase{"floating", false},
                                           LostDragCase{"displaced", true}),
                         [](const ::testing::TestParamInfo<LostDragCase>& info) {
                             return std::string(info.param.name);
                         });

// A display manager deleted before the list it shows, as the guide's smallest program closes.
struct DisplayGoneCase {
    const char* name;
    bool animating;   // a removal is under way when the display manager goes
    bool removeAfter; // the host removes another item afterwards
    bool rootFirst;   // the tree goes first: the display manager must not reach it
};

inline void PrintTo(const DisplayGoneCase& c, std::ostream* os) {
    *os << c.name;
}

class ListDisplayGone : public ::testing::TestWithParam<DisplayGoneCase> {};

TEST_P(ListDisplayGone, TheTreeForgetsItAndTheListWorksWithoutAnimating) {
    const DisplayGoneCase& c = GetParam();
    HWND window = VyCreateWindowSurface(200, 160);
    // Held as a plain pointer so that the test decides when it is deleted: before the tree, or
    // after it in the tree_first case.
    auto* display = new CDisplayManage(window, 200, 160);
    auto root = std::make_unique<ColourContainer>(RGB(255, 255, 255), Rect(0, 0, 200, 160));
    // The link goes both ways: the tree draws through the display manager, and the display manager
    // knows its root. Whichever goes first has to be forgotten by the other.
    root->SetDisplayManage(display);
    display->RegisterRootContainer(root.get());
    auto list = std::make_unique<CListWidget>();
    _WRect r = Rect(20, 10, 100, 100);
    list->SetRect(&r, true);
    root->InsertWidget(-1, list.get());
    std::vector<std::unique_ptr<ColourWidget>> items;
    for (int i = 0; i < 4; ++i) {
        items.push_back(std::make_unique<ColourWidget>(ItemColour(i), Rect(0, 0, 0, 20)));
        list->AddItem(items.back().get(), -1);
    }
    root->InvalidateContent(nullptr);
    if (c.animating) {
        list->RemoveItem(0);
        // Three ticks are fewer than the ten a follower waits, so the rows below still have their
        // old rectangles when the display manager goes.
        for (int i = 0; i < 3; ++i)
            VyAnimateTick();
        ASSERT_GT(list->GetRunningAnimationCount(), 0);
    }
    if (c.rootFirst) {
        list.reset();
        root.reset();
    }
    delete display;
    // The threads must be gone as soon as the delete returns, without another tick, since a later
    // tick would draw through the deleted object.
    EXPECT_EQ(ProcessAnimateEngine().GetThreadCount(), 0);
    if (list) {
        EXPECT_EQ(list->GetDisplayManage(), nullptr);
        EXPECT_EQ(list->GetRunningAnimationCount(), 0);
        for (CWidget* w : Children(list->m_ItemContainer))
            EXPECT_EQ(w->GetDisplayManage(), nullptr);
        if (c.removeAfter) {
            // Without a display manager nothing can be animated, so the removal has to restack the
            // rows within the call.
            EXPECT_EQ(list->RemoveItem(0), 1);
            EXPECT_EQ(list->GetRunningAnimationCount(), 0);
        }
        int y = 0;
        for (CWidget* w : Children(list->m_ItemContainer)) {
            EXPECT_EQ(TopOf(w), y);
            EXPECT_TRUE(w->m_bVisible);
            y += 20;
        }
        // The sum of the heights also proves the number of rows: with a removal before and one
        // after, 20 * (4 - 1 - 1) = 40.
        EXPECT_EQ(y, 20 * (4 - int(c.animating) - int(c.removeAfter)));
    }
    // These ticks would reach into the deleted display manager if a thread had stayed behind.
    for (int i = 0; i < 3; ++i)
        VyAnimateTick();
    list.reset();
    VyDestroyWindowSurface(window);
}

INSTANTIATE_TEST_SUITE_P(Orders, ListDisplayGone,
                         ::testing::Values(DisplayGoneCase{"idle", false, false, false},
                                           DisplayGoneCase{"animating", true, false, false},
                                           DisplayGoneCase{"idle_then_remove", false, true, false},
                                           DisplayGoneCase{"animating_then_remove", true, true,
                                                           false},
                                           DisplayGoneCase{"tree_first", true, false, true}),
                         [](const ::testing::TestParamInfo<DisplayGoneCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// --- Faults of moving, inserting, dragging out of the list and scrolling under the hover
// ----------

namespace {

// The tops of the items in child order.
std::vector<int> Tops(CListWidget& list) {
    // Because the tops are collected in child order, comparing with Stacked checks the count, the
    // gaps and the order of the rows at once.
    std::vector<int> tops;
    for (CWidget* w : Children(list.m_ItemContainer))
        tops.push_back(TopOf(w));
    return tops;
}

// Stacked(4, 20) gives 0, 20, 40, 60. It fits rows of equal height only.
std::vector<int> Stacked(size_t count, int height) {
    std::vector<int> tops;
    for (size_t i = 0; i < count; ++i)
        tops.push_back(int(i) * height);
    return tops;
}

} // namespace

TEST_F(ListTest, MovingTheListWhileItemsSlideLeavesNoPicturesBehind) {
    AddStack(5, 20);
    scene.Paint();
    list.RemoveItem(1);
    for (int i = 0; i < 12; ++i) // the slide and the followers' pictures are under way
        VyAnimateTick();
    // The pictures under way were placed for the old position. They must not go on drawing there,
    // and the rows must still end in their slots at the new place.
    _WRect moved = Rect(80, 40, 100, 100);
    list.SetRect(&moved, true);
    scene.Paint(); // the host repaints after moving the list
    Drain();
    VyAnimateTick();
    EXPECT_EQ(list.GetRunningAnimationCount(), 0);
    EXPECT_EQ(Tops(list), Stacked(4, 20));
    for (auto& item : items)
        EXPECT_TRUE(item->m_bVisible);
    EXPECT_TRUE(EqualsFreshRepaint("moved_while_sliding"));
}

struct HeldRemovalCase {
    const char* name;
    bool animated;
};

class ListHeldRemoval : public ListTest, public ::testing::WithParamInterface<HeldRemovalCase> {};

// Two removals overlap while the first row is held, and it is dropped where it was lifted.
TEST_P(ListHeldRemoval, RowsEndStackedInChildOrder) {
    list.m_bAnimatedMoves = GetParam().animated;
    AddStack(7, 20);
    scene.Paint();
    Mouse(WEVENT_MOUSE_DOWN, 30, 15);
    Mouse(WEVENT_MOUSE_MOVE, 30, 15); // lifted in place
    ASSERT_EQ(list.m_pFloatingItem, items[0].get());
    list.RemoveItem(items[2].get());
    VyAnimateTick(); // the followers still wait: their rectangles have not moved
    // The second removal comes while the fourth to seventh rows still have their old rectangles.
    // It has to count on the slots they are going to, or the gap of the first removal would stay
    // open.
    list.RemoveItem(items[4].get());
    Drain(); // every move ends while the row is still held
    // The pointer has not moved, so no row was pushed aside and the first row docks at the top
    // again.
    Mouse(WEVENT_MOUSE_UP, 30, 15);
    Drain();
    VyAnimateTick();
    EXPECT_EQ(Tops(list), Stacked(5, 20));
    EXPECT_TRUE(EqualsFreshRepaint(std::string("held_removal_") + GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Moves, ListHeldRemoval,
                         ::testing::Values(HeldRemovalCase{"animated", true},
                                           HeldRemovalCase{"at_once", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, LargeDragStepsWithoutAnimationEndStacked) {
    list.m_bAnimatedMoves = false;
    AddStack(5, 20);
    scene.Paint();
    Mouse(WEVENT_MOUSE_DOWN, 30, 15);
    // A jump from 15 to 75 is three rows in one event, so one step has to deal with several passed
    // rows and not just the nearest. The step back to 35 does the same upwards.
    for (int y : {15, 75, 95, 35, 95})
        Mouse(WEVENT_MOUSE_MOVE, 30, y);
    Mouse(WEVENT_MOUSE_UP, 30, 95);
    EXPECT_EQ(Threads(), 0);
    EXPECT_EQ(Tops(list), Stacked(5, 20));
    EXPECT_TRUE(EqualsFreshRepaint("large_steps"));
}

struct InsertCase {
    const char* name;
    int index;
    bool animated;
};

class ListInsert : public ListTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(ListInsert, RowsFromTheIndexDownMakeRoom) {
    list.m_bAnimatedMoves = GetParam().animated;
    AddStack(4, 20);
    scene.Paint();
    ColourWidget* added = Add(15, GetParam().index);
    list.InvalidateContent(nullptr); // the host shows what it added
    Drain();
    VyAnimateTick();
    std::vector<CWidget*> order{items[0].get(), items[1].get(), items[2].get(), items[3].get()};
    // The new row must stand in front of the one that had this index before. With index 2 the tops
    // become 0, 20, 40, 55, 75.
    order.insert(order.begin() + GetParam().index, added);
    EXPECT_EQ(Children(list.m_ItemContainer), order);
    int y = 0;
    for (CWidget* w : order) {
        EXPECT_EQ(TopOf(w), y);
        // The new row is 15 high and the others 20, so the expected tops are added up from the
        // real heights.
        y += RectOf(w).h;
    }
    // Four rows of 20 and one of 15 need 95.
    EXPECT_GE(list.m_ItemContainer.m_Rect.h, 95);
    EXPECT_TRUE(EqualsFreshRepaint(std::string("insert_") + GetParam().name));
    list.m_ItemContainer.RemoveWidget(added);
}

INSTANTIATE_TEST_SUITE_P(Indexes, ListInsert,
                         ::testing::Values(InsertCase{"first_animated", 0, true},
                                           InsertCase{"first_at_once", 0, false},
                                           InsertCase{"middle_animated", 2, true},
                                           InsertCase{"last_slot_at_once", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, InsertingPastTheEndStillRefuses) {
    AddStack(2, 20);
    ColourWidget stray(RGB(1, 2, 3), Rect(0, 0, 0, 15));
    // An index equal to the number of items is refused as well; adding at the end is done with -1.
    EXPECT_EQ(list.AddItem(&stray, 2), 0);
    EXPECT_EQ(list.AddItem(&stray, 9), 0);
    EXPECT_EQ(Tops(list), Stacked(2, 20));
}

TEST_F(ListTest, ADragReleasedOutsideTheListDocksTheRow) {
    AddStack(4, 20);
    scene.Paint();
    Mouse(WEVENT_MOUSE_DOWN, 30, 15);
    Mouse(WEVENT_MOUSE_MOVE, 30, 20);
    Mouse(WEVENT_MOUSE_MOVE, 30, 45); // the first row now floats over the second's slot
    ASSERT_EQ(list.m_pFloatingItem, items[0].get());
    // The list's right edge is at window x 120. From the lift on the list holds the pointer, so
    // the root goes on sending it events from outside its area.
    Mouse(WEVENT_MOUSE_MOVE, 150, 45); // out of the list: it still follows
    Mouse(WEVENT_MOUSE_UP, 150, 140);
    EXPECT_EQ(list.m_pFloatingItem, nullptr);
    // If the list had missed this release it would stay pressed, and the next move over it would
    // lift a row with no button down.
    EXPECT_FALSE(list.m_bPressed);
    EXPECT_EQ(items[0]->GetAlpha(), 255);
    EXPECT_EQ(list.GetSelectedItem(), nullptr); // released over no row
    Drain();
    VyAnimateTick();
    EXPECT_EQ(Tops(list), Stacked(4, 20));
    // A later press and release inside selects as usual, lifting nothing.
    Mouse(WEVENT_MOUSE_DOWN, 30, 75);
    Mouse(WEVENT_MOUSE_UP, 30, 75);
    EXPECT_EQ(list.m_pFloatingItem, nullptr);
    EXPECT_EQ(list.GetSelectedItem(), Children(list.m_ItemContainer)[3]);
    EXPECT_TRUE(EqualsFreshRepaint("released_outside"));
}

TEST_F(ListTest, AfterAScrollTheHoverMarksTheRowNowUnderThePointer) {
    AddStack(10, 20);
    scene.Paint();
    Mouse(WEVENT_MOUSE_MOVE, 30, 15);
    ASSERT_EQ(list.m_Mask.GetTarget(), items[0].get());
    ASSERT_TRUE(list.Scroll(0, 30));
    // No mouse event follows the scroll, so the list has to work with the last pointer position it
    // saw: 5 in the view plus 30 is content y 35, the second row. After 40 more it is 75, the
    // fourth.
    EXPECT_EQ(list.m_Mask.GetTarget(), items[1].get());
    EXPECT_TRUE(EqualsFreshRepaint("hover_after_scroll"));
    ASSERT_TRUE(list.Scroll(0, 40));
    EXPECT_EQ(list.m_Mask.GetTarget(), items[3].get());
}

TEST_F(ListTest, SelectionAndHoverColoursAreSetByCalls) {
    AddStack(3, 20);
    scene.Paint();
    Mouse(WEVENT_MOUSE_DOWN, 30, 35);
    Mouse(WEVENT_MOUSE_UP, 30, 35);
    ASSERT_EQ(list.GetSelectedItem(), items[1].get());
    list.SetSelectionColour(int(RGB(0, 160, 0)));
    EXPECT_EQ(items[1]->m_nBackgroundColor, int(RGB(0, 160, 0))); // the row selected now too
    Mouse(WEVENT_MOUSE_DOWN, 30, 55);
    Mouse(WEVENT_MOUSE_UP, 30, 55);
    EXPECT_EQ(items[2]->m_nBackgroundColor, int(RGB(0, 160, 0)));
    // Changing the selection colour repaints the selected row but must leave its stored own colour
    // alone, as that is what it gets back here.
    EXPECT_EQ(items[1]->m_nBackgroundColor, int(ItemColour(1)));
    list.SetHoverColour(int(RGB(0, 0, 0)));
    Mouse(WEVENT_MOUSE_MOVE, 30, 15);
    EXPECT_EQ(list.m_Mask.m_nBackgroundColor, int(RGB(0, 0, 0)));
    EXPECT_TRUE(EqualsFreshRepaint("colours"));
}

TEST_F(ListTest, AListDestroyedWhileItHoldsThePointerIsForgotten) {
    auto doomed = std::make_unique<CListWidget>();
    _WRect r = Rect(130, 10, 60, 100);
    doomed->SetRect(&r, true);
    scene.root.InsertWidget(-1, doomed.get());
    ColourWidget row(ItemColour(1), Rect(0, 0, 0, 25));
    doomed->AddItem(&row, -1);
    scene.Paint();
    Mouse(WEVENT_MOUSE_DOWN, 140, 20);
    Mouse(WEVENT_MOUSE_MOVE, 140, 30); // lifted: the list now holds the pointer
    // The row is a local that outlives the list, so it is taken out first. The list is then
    // destroyed in the middle of a drag whose row has already gone.
    doomed->m_ItemContainer.RemoveWidget(&row);
    doomed.reset();
    // The root was sending the pointer's events to the destroyed list and must have dropped that
    // link, or this move would go to freed memory. The point is outside the fixture's list, which
    // must not take over the drag.
    Mouse(WEVENT_MOUSE_MOVE, 20, 150);
    Mouse(WEVENT_MOUSE_UP, 20, 150);
    EXPECT_EQ(list.m_pFloatingItem, nullptr);
    EXPECT_FALSE(list.m_bPressed);
}
