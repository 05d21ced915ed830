// The grid menu's entries take the pointer as every widget does (capture, Clicked, Hovered)
// while the menu keeps lighting the entry under the pointer, and the entry with the keyboard's
// focus shows its highlighted picture.
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "widget_scene.h"
#include "vyrel/decorwidgets.h"
#include "vyrel/focus.h"
#include "vyrel/gridmenu.h"

namespace {

constexpr COLORREF kNormal = RGB(200, 0, 0);
constexpr COLORREF kHighlight = RGB(0, 200, 0);
constexpr COLORREF kBackground = RGB(0, 0, 200);

// Two entries of 20 x 10 (red pictures, green when highlighted) at screen x 23 and 56, y 25, in
// a menu at (10, 10) on a 100 x 60 window.
class GridMenuInput : public ::testing::Test {
  public: // the case tables' actions reach in
    GridMenuInput() : scene(100, 60) {
        const std::string entryPath = widget_test::TempPath("grid_input_entry.bmp");
        const std::string backgroundPath = widget_test::TempPath("grid_input_background.bmp");
        widget_test::WriteBmp(entryPath, 40, 10,
                              [](int x, int) { return x < 20 ? kNormal : kHighlight; });
        widget_test::WriteBmp(backgroundPath, 80, 40, [](int, int) { return kBackground; });
        _WRect r{10, 10, 80, 40};
        menu = new CGridMenuContainer();
        menu->SetRect(&r, true);
        scene.root.InsertWidget(menu, 1u);
        menu->SetGridProperty(2, 1, 20, 10);
        menu->SetBkGround(backgroundPath.c_str(), 80, 40);
        for (int column = 1; column <= 2; ++column) {
            CMenuProperty p;
            p.column = column, p.row = 1, p.width = 20, p.height = 10;
            std::strncpy(p.image, entryPath.c_str(), sizeof p.image - 1);
            menu->AddMenu(&p);
        }
        // The focus raise relinks the entries: keep them by address, not by place.
        for (int i = 0; i < 2; ++i) {
            entries[i] = menu->GetWidget(i + 1);
            entries[i]->Clicked.Connect([this, i] { ++clicks[i]; });
            entries[i]->Hovered.Connect([this, i](bool in) { hovers.emplace_back(i, in); });
        }
        scene.Paint();
    }
    ~GridMenuInput() override {
        VySetKeyboardFocus(&scene.root, 0);
        if (menu)
            scene.root.RemoveWidget(menu);
        delete menu;
    }

    void Pointer(int code, int x, int y) {
        _WPoint p{x, y};
        scene.root.HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
    }
    void Key(unsigned key) {
        WKEY_EVENT_T k{key, 0, 0};
        scene.root.HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&k), 0);
    }
    COLORREF Shown(int i) { return scene.Pixel(23 + i * 33 + 10, 30); }

    widget_test::Scene scene;
    CGridMenuContainer* menu = nullptr;
    CWidget* entries[2] = {};
    int clicks[2] = {0, 0};
    std::vector<std::pair<int, bool>> hovers;
};

constexpr int kDown = WEVENT_MOUSE_DOWN, kUp = WEVENT_MOUSE_UP, kMove = WEVENT_MOUSE_MOVE;

TEST_F(GridMenuInput, EntriesGetCaptureClicksAndHoverWhileTheMenuStillLightsThem) {
    struct Step {
        int code, x, y;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int clicks0, clicks1;
        std::vector<std::pair<int, bool>> hovers;
        COLORREF shown0, shown1; // after the last step
    } cases[] = {
        // The menu lights entries as the pointer moves: a press alone lights nothing.
        {"click on an entry",
         {{kDown, 33, 30}, {kUp, 33, 30}},
         1,
         0,
         {{0, true}},
         kNormal,
         kNormal},
        {"pressed on one, released on the other",
         {{kDown, 33, 30}, {kMove, 66, 30}, {kUp, 66, 30}},
         0,
         0,
         {{0, true}, {0, false}, {1, true}},
         kNormal,
         kHighlight},
        {"dragged out of the window and back",
         {{kDown, 33, 30}, {kMove, 150, 80}, {kUp, 33, 30}},
         1,
         0,
         {{0, true}, {0, false}, {0, true}},
         kNormal,
         kNormal},
        {"released outside the window: no click",
         {{kDown, 66, 30}, {kMove, 150, 80}, {kUp, 150, 80}},
         0,
         0,
         {{1, true}, {1, false}},
         kNormal,
         kNormal},
        {"hover across both onto the background",
         {{kMove, 33, 30}, {kMove, 66, 30}, {kMove, 15, 15}},
         0,
         0,
         {{0, true}, {0, false}, {1, true}, {1, false}},
         kNormal,
         kNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicks[0] = clicks[1] = 0;
        hovers.clear();
        for (const Step& s : c.steps) {
            Pointer(s.code, s.x, s.y);
            if (s.code == kDown) { // the press holds the pointer for the entry it hit
                EXPECT_TRUE(entries[s.x < 50 ? 0 : 1]->HasCapture());
            }
        }
        EXPECT_FALSE(entries[0]->HasCapture() || entries[1]->HasCapture());
        EXPECT_EQ(clicks[0], c.clicks0);
        EXPECT_EQ(clicks[1], c.clicks1);
        EXPECT_EQ(hovers, c.hovers);
        EXPECT_EQ(Shown(0), c.shown0);
        EXPECT_EQ(Shown(1), c.shown1);
        Pointer(kMove, 95, 55); // off the menu: a clean start for the next case
    }
}

TEST_F(GridMenuInput, TheEntryWithTheKeyboardFocusShowsItsHighlightedPicture) {
    struct Case {
        const char* name;
        bool routing;
        std::function<void(GridMenuInput&)> act;
        COLORREF shown0, shown1;
    } cases[] = {
        {"focus given to an entry", true,
         [](GridMenuInput& t) { VySetFocusWidget(&t.scene.root, t.entries[0]); }, kHighlight,
         kNormal},
        {"the arrow moves the focus and the light", true,
         [](GridMenuInput& t) {
             VySetFocusWidget(&t.scene.root, t.entries[0]);
             t.Key(VK_RIGHT);
         },
         kNormal, kHighlight},
        {"the pointer passing by leaves the focused entry lit", true,
         [](GridMenuInput& t) {
             VySetFocusWidget(&t.scene.root, t.entries[0]);
             t.Pointer(kMove, 33, 30);
             t.Pointer(kMove, 66, 30);
             t.Pointer(kMove, 15, 15);
         },
         kHighlight, kNormal},
        {"focus leaving a hovered entry keeps it lit", true,
         [](GridMenuInput& t) {
             VySetFocusWidget(&t.scene.root, t.entries[1]);
             t.Pointer(kMove, 66, 30);
             VySetFocusWidget(&t.scene.root, t.entries[0]);
         },
         kHighlight, kHighlight},
        {"focus cleared", true,
         [](GridMenuInput& t) {
             VySetFocusWidget(&t.scene.root, t.entries[1]);
             VySetFocusWidget(&t.scene.root, nullptr);
         },
         kNormal, kNormal},
        {"a focus flag with no key routing lights nothing", false,
         [](GridMenuInput& t) { t.entries[0]->GainFocus(); }, kNormal, kNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VySetKeyboardFocus(&scene.root, c.routing ? 1 : 0);
        c.act(*this);
        EXPECT_EQ(Shown(0), c.shown0);
        EXPECT_EQ(Shown(1), c.shown1);
        // Back to the start: nothing hovered, nothing focused.
        Pointer(kMove, 95, 55);
        if (c.routing)
            VySetFocusWidget(&scene.root, nullptr);
        else
            entries[0]->LostFocus();
        VySetKeyboardFocus(&scene.root, 0);
        ASSERT_EQ(Shown(0), kNormal);
        ASSERT_EQ(Shown(1), kNormal);
    }
}

// A slot may destroy the menu that holds the entry it hears of: the signal comes once the event
// has left the tree.
TEST_F(GridMenuInput, AClickSlotMayDestroyTheMenu) {
    entries[0]->Clicked.Connect([this] {
        scene.root.RemoveWidget(menu);
        delete menu;
        menu = nullptr;
    });
    Pointer(kDown, 33, 30);
    Pointer(kUp, 33, 30);
    EXPECT_EQ(menu, nullptr);
    EXPECT_EQ(clicks[0], 1);
    Pointer(kMove, 33, 30); // nothing left to reach
}

} // namespace
