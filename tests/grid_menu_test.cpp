// Grid cell arithmetic, the grid menu's hover switching, its event handling and ownership.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "widget_scene.h"
#include "vyrel/decorwidgets.h"
#include "vyrel/gridmenu.h"

using widget_test::Rect;

namespace {
// Checks the grid container's gap and cell arithmetic, then the grid menu built on top of it. The
// plain tests drive a container or a menu without painting it. The fixture puts a menu with a
// background and two picture entries into a painted scene, so one mouse move can be checked three
// ways: by the hovered item, by the entry's layout string and by screen pixels. Child order
// matters there, because entries are looked up by their position after the background. Widgets
// that live on a test's stack are taken out of their container before they go out of scope.
int Wrap32(int64_t v) {
    // Going through unsigned keeps the low 32 bits. For column 1 << 28 the sum is 95 * 2^28 - 80,
    // and what remains of it is -268435536. The same sum done in int would overflow, which is
    // undefined.
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}
} // namespace

// A gap is the space left over divided by one more than the number of cells, since there is a gap
// on both outer sides too: (300 - 3 * 80) / 4 = 15.
TEST(GridContainer, GapsAndCells) {
    struct Case {
        int containerW, containerH, columns, rows, cellW, cellH;
        bool fits;
        int hGap, vGap;
    } cases[] = {
        {300, 200, 3, 2, 80, 60, true, 15, 26}, // (200 - 120) / 3 truncated
        {300, 100, 3, 1, 100, 100, true, 0, 0}, // exact fit
        {300, 200, 4, 2, 80, 60, false, 0, 0},  // 320 > 300
        {300, 200, 3, 4, 80, 60, false, 0, 0},  // 240 > 200
    };
    for (const Case& c : cases) {
        // A new grid for each case, so a refused case reads the initial zero gaps and not those of
        // the case before it.
        CGridContainer grid;
        _WRect r{0, 0, c.containerW, c.containerH};
        // The size has to be known before SetGridProperty, whose answer depends on whether the
        // cells fit into it.
        grid.SetRect(&r, true);
        EXPECT_EQ(grid.SetGridProperty(c.columns, c.rows, c.cellW, c.cellH), c.fits);
        EXPECT_EQ(grid.GetHorizontalGap(), c.hGap);
        EXPECT_EQ(grid.GetVerticalGap(), c.vGap);
    }
}

TEST(GridContainer, RejectedPropertyKeepsEarlierGapsAndCellsFollowThePattern) {
    CGridContainer grid;
    _WRect r{0, 0, 300, 200};
    grid.SetRect(&r, true);
    ASSERT_TRUE(grid.SetGridProperty(3, 2, 80, 60));
    // Four columns of 80 need 320 of the 300 available, so the call is refused and the gaps of the
    // accepted call stay.
    EXPECT_FALSE(grid.SetGridProperty(4, 2, 80, 60));
    EXPECT_EQ(grid.GetHorizontalGap(), 15);
    EXPECT_EQ(grid.GetVerticalGap(), 26);
    // Accepted once more, so the cell checks start from a valid grid whatever the refused call did
    // to the other settings.
    ASSERT_TRUE(grid.SetGridProperty(3, 2, 80, 60));

    // Columns and rows count from 1. A cell starts after as many gaps as its number and one cell
    // size fewer, so column 3 is at 3 * 15 + 2 * 80 = 205 and row 2 at 2 * 26 + 60 = 112.
    struct Cell {
        int column, row;
        _WRect expected;
    } cells[] = {
        {1, 1, {15, 26, 80, 60}},
        {3, 2, {205, 112, 80, 60}},
        {4, 3, {4 * 15 + 3 * 80, 3 * 26 + 2 * 60, 80, 60}}, // outside the grid: same pattern
        // Far outside, the pattern wraps in 32 bits instead of overflowing.
        {1 << 28,
         1 << 27,
         {Wrap32(int64_t(1 << 28) * 15 + (int64_t(1 << 28) - 1) * 80),
          Wrap32(int64_t(1 << 27) * 26 + (int64_t(1 << 27) - 1) * 60), 80, 60}},
    };
    CWidget items[std::size(cells)];
    for (size_t i = 0; i < std::size(cells); ++i) {
        grid.InsertItem(&items[i], cells[i].column, cells[i].row);
        _WRect got{};
        items[i].GetRect(&got);
        EXPECT_EQ(got, cells[i].expected);
        EXPECT_EQ(items[i].m_nZLevel, 1u);
        EXPECT_EQ(items[i].GetContainer(), &grid);
    }
    // The items placed outside the grid are children like the others.
    EXPECT_EQ(grid.m_nChildCount, int(std::size(cells)));
    // The items are stack objects declared after the grid and so destroyed before it; they are
    // unlinked while both sides still exist.
    for (auto& item : items)
        grid.RemoveWidget(&item);
}

TEST(GridMenu, CloneCopiesEverythingButTheLinks) {
    CMenuProperty p;
    p.column = 2, p.row = 3, p.width = 40, p.height = 30, p.value1 = 7, p.value2 = 9;
    std::strcpy(p.image, "entry.bmp");
    // The links point at the property itself, so a copied link would show up as non-null below.
    p.next = &p, p.previous = &p;
    CMenuProperty* c = CGridMenuContainer::Clone(&p);
    EXPECT_EQ(c->column, 2);
    EXPECT_EQ(c->row, 3);
    EXPECT_EQ(c->width, 40);
    EXPECT_EQ(c->height, 30);
    EXPECT_EQ(c->value1, 7);
    EXPECT_EQ(c->value2, 9);
    EXPECT_STREQ(c->image, "entry.bmp");
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c->previous, nullptr);
    // The clone belongs to the caller.
    delete c;

    // A host that filled every byte of the name still gets a terminated copy.
    std::memset(p.image, 'a', sizeof p.image);
    c = CGridMenuContainer::Clone(&p);
    EXPECT_EQ(std::strlen(c->image), sizeof p.image - 1);
    delete c;
}

// Two entries of 20 x 10 whose pictures are red (normal) and green (highlighted), on a blue
// background item, in a grid of 2 columns.
class GridMenuScene : public ::testing::Test {
  protected:
    static constexpr COLORREF kNormal = RGB(200, 0, 0);
    static constexpr COLORREF kHighlight = RGB(0, 200, 0);
    static constexpr COLORREF kBackground = RGB(0, 0, 200);

    GridMenuScene() : scene(100, 60) {
        entryPath = widget_test::TempPath("grid_entry.bmp");
        backgroundPath = widget_test::TempPath("grid_background.bmp");
        // One picture holds both states side by side, 20 pixels each. Highlighting an entry means
        // drawing from x 20 of the picture instead of x 0.
        widget_test::WriteBmp(entryPath, 40, 10,
                              [](int x, int) { return x < 20 ? kNormal : kHighlight; });
        widget_test::WriteBmp(backgroundPath, 80, 40, [](int, int) { return kBackground; });

        _WRect r{10, 10, 80, 40};
        menu = new CGridMenuContainer();
        menu->SetRect(&r, true);
        scene.root.InsertWidget(menu, 1u);
        menu->SetGridProperty(2, 1, 20, 10); // gaps (80 - 40) / 3 = 13, (40 - 10) / 2 = 15
        // Set before the entries are added, which makes the background child 0; Entry relies on
        // that.
        menu->SetBkGround(backgroundPath.data(), 80, 40);
        for (int column = 1; column <= 2; ++column) {
            CMenuProperty p;
            p.column = column, p.row = 1, p.width = 20, p.height = 10;
            std::strncpy(p.image, entryPath.c_str(), sizeof p.image - 1);
            menu->AddMenu(&p);
        }
        scene.Paint();
    }
    ~GridMenuScene() override {
        // The scene is a member and outlives this body, so its root must let go of the menu before
        // the menu is deleted.
        scene.root.RemoveWidget(menu);
        delete menu;
    }

    // Takes screen coordinates and enters at the root, as real input would. The point travels as
    // an address and needs to live just for the call.
    void Move(int x, int y) {
        _WPoint p{x, y};
        scene.root.HandleEvent(WEVENT_MOUSE_MOVE, reinterpret_cast<intptr_t>(&p), 0);
    }
    CImageWidget* Entry(int i) {
        // Children: background (bottom), then the entries in insertion order.
        return static_cast<CImageWidget*>(menu->GetWidget(i + 1));
    }
    // Screen centre of entry i: menu at 10, cells at x 13 and 46, y 15.
    COLORREF EntryPixel(int i) { return scene.Pixel(10 + 13 + i * 33 + 10, 10 + 15 + 5); }

    widget_test::Scene scene;
    std::string entryPath, backgroundPath;
    CGridMenuContainer* menu = nullptr;
};

TEST_F(GridMenuScene, BuildsEntriesInCellsOverTheBackground) {
    EXPECT_EQ(menu->GetMenuCount(), 2);
    ASSERT_EQ(menu->m_nChildCount, 3);
    EXPECT_EQ(menu->GetWidget(0), menu->GetBackgroundItem());
    EXPECT_STREQ(Entry(0)->GetLayout(), "H:1,0,0,20,10,1,");
    _WRect r{};
    Entry(1)->GetRect(&r);
    // Relative to the menu: x is 2 * 13 + 20 = 46.
    EXPECT_EQ(r, Rect(46, 15, 20, 10));
    EXPECT_EQ(Entry(1)->m_pMenuProperty, menu->GetFirstEntry()->next);
    EXPECT_NE(Entry(0)->m_pMenuProperty, nullptr);

    EXPECT_EQ(EntryPixel(0), kNormal);
    EXPECT_EQ(EntryPixel(1), kNormal);
    // Inside the menu, which starts at 10, but above the entries, whose first screen row is 25.
    EXPECT_EQ(scene.Pixel(15, 15), kBackground);
    EXPECT_EQ(scene.Pixel(5, 5), RGB(255, 255, 255));
}

TEST_F(GridMenuScene, HoverSwitchesBetweenEntriesAndRestoresOnLeaving) {
    Move(10 + 13 + 10, 10 + 15 + 5); // over entry 0
    EXPECT_EQ(menu->GetHoveredItem(), Entry(0));
    // Compared with the normal layout, the source x alone has changed, from 0 to 20.
    EXPECT_STREQ(Entry(0)->GetLayout(), "H:1,20,0,20,10,1,");
    EXPECT_EQ(EntryPixel(0), kHighlight);
    EXPECT_EQ(EntryPixel(1), kNormal);

    Move(10 + 46 + 20, 10 + 15 + 10); // one past entry 1's last pixel: edges count as inside
    EXPECT_EQ(menu->GetHoveredItem(), Entry(1));
    EXPECT_EQ(EntryPixel(0), kNormal);
    EXPECT_EQ(EntryPixel(1), kHighlight);

    Move(15, 15); // on the background item
    EXPECT_EQ(menu->GetHoveredItem(), nullptr);
    EXPECT_EQ(EntryPixel(1), kNormal);
    EXPECT_STREQ(Entry(1)->GetLayout(), "H:1,0,0,20,10,1,");

    Move(10 + 13 + 10, 10 + 15 + 5);
    EXPECT_EQ(EntryPixel(0), kHighlight);
    Move(2, 2); // outside the menu: it still sees the move and lets go of the entry
    EXPECT_EQ(menu->GetHoveredItem(), nullptr);
    EXPECT_EQ(EntryPixel(0), kNormal);
}

// The pointer reaches what the menu holds, as in any container (capture, Clicked, Hovered);
// keys stay with the menu.
TEST_F(GridMenuScene, PointerReachesWhatTheMenuHoldsAndKeysDoNot) {
    struct Probe : CWidget {
        int HandleEvent(int code, intptr_t data, int extra) override {
            ++events;
            return CWidget::HandleEvent(code, data, extra);
        }
        int events = 0;
    } probe;
    _WRect r{13, 15, 20, 10};
    probe.SetRect(&r, true);
    menu->InsertWidget(&probe, WIDGET_LEVEL_TOP);
    _WPoint p{30, 30};
    WKEY_EVENT_T key{1, 2, 3};
    menu->HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&p), 0);
    menu->HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&key), 0);
    menu->HandleEvent(WEVENT_MOUSE_MOVE, reinterpret_cast<intptr_t>(&p), 0);
    EXPECT_EQ(probe.events, 2); // the press and the move
    EXPECT_EQ(menu->GetHoveredItem(), Entry(0)) << "a plain widget above is not an entry";
    menu->RemoveWidget(&probe);
}

TEST(GridMenuOwnership, RepeatedBackgroundsAndEntriesAreDeletedWithTheMenu) {
    // Run under LeakSanitizer: everything the menu made must go with it.
    auto* menu = new CGridMenuContainer();
    _WRect r{0, 0, 100, 100};
    menu->SetRect(&r, true);
    menu->SetGridProperty(2, 2, 10, 10);
    // This test writes no such picture; the items must be created and counted all the same.
    char name[] = "absent.bmp";
    menu->SetBkGround(name, 100, 100);
    menu->SetBkGround(name, 100, 100); // forgets the first item, which is still a child
    CMenuProperty p;
    p.column = p.row = 1, p.width = p.height = 10;
    menu->AddMenu(&p);
    menu->AddMenu(&p);
    // Two backgrounds and two entries.
    EXPECT_EQ(menu->m_nChildCount, 4);
    delete menu;
}
