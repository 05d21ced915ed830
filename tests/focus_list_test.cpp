// Keys for the list and the grid menu once their root routes keys to the focus: the selection
// moves and scrolls into view, Delete removes the selected row with its animation, Enter selects
// again; the arrows walk a grid menu's entries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vyrel/animate.h"
#include "vyrel/focus.h"
#include "vyrel/gridmenu.h"
#include "vyrel/keys.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

constexpr COLORREF kRing = RGB(255, 0, 0);

class CountingList : public CListWidget {
  public:
    void HandleItemSelected(CWidget* item) override {
        ++selections;
        CListWidget::HandleItemSelected(item);
    }
    int selections = 0;
};

// Ten rows of 30 in a list 100 high at (20, 10) of a 200 x 160 window: three rows and a third
// are seen at a time.
class FocusList : public ::testing::Test {
  protected:
    void SetUp() override {
        _WRect r = Rect(20, 10, 100, 100);
        list.SetRect(&r, true);
        scene.root.InsertWidget(-1, &list);
        for (int i = 0; i < 10; ++i) {
            rows.push_back(
                std::make_unique<ColourWidget>(RGB(20 * i, 100, 200), Rect(0, 0, 0, 30)));
            list.AddItem(rows.back().get(), -1);
        }
        VySetKeyboardFocus(&scene.root, 1);
        VySetFocusRingColour(&scene.root, int(kRing));
        scene.Paint();
        Drain();
    }
    void TearDown() override {
        Drain();
        VySetKeyboardFocus(&scene.root, 0);
        scene.root.RemoveWidget(&list);
    }
    void Drain() {
        for (int i = 0; i < 1000 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
            VyAnimateTick();
    }
    void Keys(const std::vector<unsigned>& keys) {
        for (unsigned key : keys) {
            WKEY_EVENT_T record{key, 0, 1};
            scene.root.HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&record), 0);
        }
    }
    int Selected() {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].get() == list.GetSelectedItem())
                return int(i);
        return -1;
    }
    int ViewTop() {
        _WRect view;
        list.m_ItemContainer.GetViewPort(&view);
        return view.y;
    }

    Scene scene{200, 160};
    CountingList list;
    std::vector<std::unique_ptr<ColourWidget>> rows;
};

TEST_F(FocusList, KeysMoveTheSelectionAndScrollItIntoView) {
    struct Case {
        const char* name;
        std::vector<unsigned> keys;
        int selected; // row index, -1: none
        int viewTop;
        int selections; // calls of the selection hook
    };
    const Case cases[] = {
        {"Down selects the first row", {VK_DOWN}, 0, 0, 1},
        {"Down past the bottom edge scrolls by what is missing",
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN},
         3,
         20,
         4},
        {"End", {VK_END}, 9, 200, 1},
        {"Home after End", {VK_END, VK_HOME}, 0, 0, 2},
        {"Up at the top stays, in the list", {VK_HOME, VK_UP}, 0, 0, 1},
        {"Page Down by the visible height", {VK_NEXT}, 3, 20, 1},
        {"Page Down twice", {VK_NEXT, VK_NEXT}, 6, 110, 2},
        {"Page Up from the end", {VK_END, VK_PRIOR}, 6, 180, 2},
        {"Enter selects the same row again", {VK_DOWN, VK_RETURN}, 0, 0, 2},
        {"Enter, Delete and Page keys without rows selected do little",
         {VK_RETURN, VK_DELETE},
         -1,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.m_pSelectedItem = nullptr;
        list.Scroll(0, -ViewTop());
        VySetFocusWidget(&scene.root, &list);
        list.selections = 0;
        Keys(c.keys);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(ViewTop(), c.viewTop);
        EXPECT_EQ(list.selections, c.selections);
        EXPECT_EQ(VyGetKeyboardFocus(&scene.root), &list);
    }
}

TEST_F(FocusList, DeleteRemovesTheSelectedRowWithItsAnimation) {
    struct Case {
        std::vector<unsigned> select; // keys that select the row, which is then seen
        int removed;
        int nextSelected; // the row below takes the selection, or the one above at the end
    };
    const Case cases[] = {{{VK_HOME, VK_DOWN, VK_DOWN}, 2, 3}, {{VK_END}, 9, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        VySetFocusWidget(&scene.root, &list);
        Keys(c.select);
        ASSERT_EQ(Selected(), c.removed);
        const int count = list.m_ItemContainer.m_nChildCount;
        Keys({VK_DELETE});
        EXPECT_GT(list.GetRunningAnimationCount(), 0); // it slides out
        EXPECT_EQ(list.m_ItemContainer.m_nChildCount, count - 1);
        EXPECT_EQ(Selected(), c.nextSelected);
        // The ring stays round the list in every frame of the animation.
        for (int tick = 0; tick < 1000 && ProcessAnimateEngine().GetThreadCount() > 0; ++tick) {
            VyAnimateTick();
            if (tick == 3)
                VySavePNG(scene.Window(), TempPath("focus_list_delete.png").c_str());
            ASSERT_TRUE(scene.Filled(Rect(20, 10, 100, 2), kRing)) << "tick " << tick;
            ASSERT_TRUE(scene.Filled(Rect(20, 10, 2, 100), kRing)) << "tick " << tick;
            ASSERT_TRUE(scene.Filled(Rect(118, 10, 2, 100), kRing)) << "tick " << tick;
            ASSERT_TRUE(scene.Filled(Rect(20, 108, 100, 2), kRing)) << "tick " << tick;
        }
        EXPECT_FALSE(rows[size_t(c.removed)]->m_bListed);
    }
    _WRect r;
    rows[3]->GetRect(&r);
    EXPECT_EQ(r.y, 60); // row 3 closed the gap row 2 left
}

TEST_F(FocusList, WithoutRoutingTheListIgnoresKeys) {
    VySetKeyboardFocus(&scene.root, 0);
    list.GainFocus();
    Keys({VK_DOWN, VK_END, VK_DELETE});
    EXPECT_EQ(Selected(), -1);
    EXPECT_EQ(list.m_ItemContainer.m_nChildCount, 10);
    VySetKeyboardFocus(&scene.root, 1);
    // Left and Right are not the list's: they move the focus on, to nothing here.
    VySetFocusWidget(&scene.root, &list);
    Keys({VK_RIGHT});
    EXPECT_EQ(VyGetKeyboardFocus(&scene.root), &list);
}

TEST(FocusGridMenu, ArrowsWalkTheEntries) {
    CContainerWidget root;
    _WRect r = Rect(0, 0, 200, 100);
    root.SetRect(&r, true);
    CGridMenuContainer menu;
    r = Rect(10, 10, 160, 80);
    menu.SetRect(&r, true);
    root.InsertWidget(-1, &menu);
    menu.SetGridProperty(3, 2, 40, 30);
    for (int row = 1; row <= 2; ++row)
        for (int column = 1; column <= 3; ++column) {
            CMenuProperty p;
            p.column = column, p.row = row, p.width = 40, p.height = 30;
            menu.AddMenu(&p);
        }
    VySetKeyboardFocus(&root, 1);
    // Found by their cells before any focus raises them and reorders the children.
    CWidget* cells[4][3] = {};
    for (CWidget* c = menu.m_pFirstChild; c; c = c->m_pNextSibling)
        if (c->m_pMenuProperty)
            cells[c->m_pMenuProperty->column][c->m_pMenuProperty->row] = c;
    auto entry = [&](int column, int row) { return cells[column][row]; };
    struct Case {
        int column, row;
        unsigned key;
        int toColumn, toRow;
    };
    const Case cases[] = {
        {1, 1, VK_RIGHT, 2, 1}, {2, 1, VK_RIGHT, 3, 1}, {3, 1, VK_RIGHT, 3, 1},
        {2, 1, VK_DOWN, 2, 2},  {2, 2, VK_LEFT, 1, 2},  {1, 2, VK_UP, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
        ASSERT_EQ(VySetFocusWidget(&root, entry(c.column, c.row)), 1);
        WKEY_EVENT_T record{c.key, 0, 1};
        root.HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&record), 0);
        EXPECT_EQ(VyGetKeyboardFocus(&root), entry(c.toColumn, c.toRow));
    }
    // Tab walks them in the order they were added, whatever the focus raised.
    VySetFocusWidget(&root, nullptr);
    for (int i = 0; i < 6; ++i) {
        WKEY_EVENT_T record{VK_TAB, 0, 1};
        root.HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&record), 0);
        CWidget* focus = VyGetKeyboardFocus(&root);
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->m_pMenuProperty->column, i % 3 + 1);
        EXPECT_EQ(focus->m_pMenuProperty->row, i / 3 + 1);
    }
    VySetKeyboardFocus(&root, 0);
    root.RemoveWidget(&menu);
}

} // namespace
