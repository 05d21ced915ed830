// The focus ring: shown while the last input was a key, hidden by a press, drawn above the tree
// and repainted only where it changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vyrel/focus.h"
#include "vyrel/keys.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

constexpr COLORREF kRing = RGB(255, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(0, 160, 0);
constexpr COLORREF kBlue = RGB(0, 0, 200);

// Two focusable boxes side by side on a white window; the ring is red.
class FocusRing : public ::testing::Test {
  protected:
    void SetUp() override {
        for (ColourWidget* w : {&left, &right}) {
            w->SetFocusable(true);
            scene.root.InsertWidget(-1, w);
        }
        VySetKeyboardFocus(&scene.root, 1);
        VySetFocusRingColour(&scene.root, int(kRing));
        scene.Paint();
        scene.TakePresented();
    }
    void TearDown() override { VySetKeyboardFocus(&scene.root, 0); }

    void Key(unsigned key, unsigned modifiers = 0) {
        WKEY_EVENT_T record{key, modifiers, 1};
        scene.root.HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&record), 0);
    }
    void Press(int x, int y) {
        _WPoint p{x, y};
        scene.root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&p), 0);
        scene.root.HandleEvent(WEVENT_MOUSE_UP, reinterpret_cast<intptr_t>(&p), 0);
    }

    // The box shows a ring of 2 pixels in red around its own colour, or its colour alone.
    ::testing::AssertionResult Looks(const ColourWidget& w, COLORREF colour, bool ring) {
        _WRect r;
        const_cast<ColourWidget&>(w).GetRectAsScreen(&r);
        const _WRect inside = Rect(r.x + 2, r.y + 2, r.w - 4, r.h - 4);
        const _WRect sides[] = {Rect(r.x, r.y, r.w, 2), Rect(r.x, r.y + r.h - 2, r.w, 2),
                                Rect(r.x, r.y, 2, r.h), Rect(r.x + r.w - 2, r.y, 2, r.h)};
        for (const _WRect& side : sides)
            if (auto result = scene.Filled(side, ring ? kRing : colour); !result)
                return result;
        return scene.Filled(inside, colour);
    }

    Scene scene{120, 60, kWhite};
    ColourWidget left{kGreen, Rect(10, 10, 40, 30)};
    ColourWidget right{kBlue, Rect(60, 10, 40, 30)};
};

TEST_F(FocusRing, ShownAfterKeysHiddenByAPress) {
    struct Case {
        const char* name;
        const char* steps; // T Tab, S Shift+Tab, P press on the window, L press on left, X a key
        bool leftRing, rightRing;
    };
    const Case cases[] = {
        {"nothing yet", "", false, false},
        {"Tab rings the first", "T", true, false},
        {"a second Tab moves it", "TT", false, true},
        {"Shift+Tab from the start rings the last", "S", false, true},
        {"a press hides it, the focus stays", "TP", false, false},
        {"focus by a press shows none", "L", false, false},
        {"after a press, any key shows it again", "LX", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VySetFocusWidget(&scene.root, nullptr);
        Press(115, 55);
        for (const char* s = c.steps; *s; ++s) {
            switch (*s) {
            case 'T':
                Key(VK_TAB);
                break;
            case 'S':
                Key(VK_TAB, VYKEY_MOD_SHIFT);
                break;
            case 'P':
                Press(115, 55);
                break;
            case 'L':
                Press(20, 20);
                break;
            case 'X':
                Key('X');
                break;
            }
        }
        EXPECT_EQ(VyIsFocusRingShown(&scene.root), c.leftRing || c.rightRing ? 1 : 0);
        EXPECT_TRUE(Looks(left, kGreen, c.leftRing));
        EXPECT_TRUE(Looks(right, kBlue, c.rightRing));
        EXPECT_TRUE(scene.Filled(Rect(0, 0, 120, 10), kWhite)); // drawn inside, never outside
    }
    VySavePNG(scene.Window(), TempPath("focus_ring.png").c_str());
}

TEST_F(FocusRing, RepaintsOnlyTheRingsThatChange) {
    // A 40 x 30 box's ring covers 40*30 - 36*26 pixels.
    constexpr long kRingPixels = 40 * 30 - 36 * 26;
    Key(VK_TAB);
    EXPECT_EQ(scene.TakePresented(), kRingPixels);
    Key(VK_TAB);
    EXPECT_EQ(scene.TakePresented(), 2 * kRingPixels);
    VySetFocusRingColour(&scene.root, int(RGB(0, 255, 255)));
    EXPECT_EQ(scene.TakePresented(), kRingPixels);
    EXPECT_TRUE(scene.Filled(Rect(60, 10, 40, 2), RGB(0, 255, 255)));
    Press(115, 55);
    EXPECT_EQ(scene.TakePresented(), kRingPixels);
    Key('X'); // shown again
    EXPECT_EQ(scene.TakePresented(), kRingPixels);
    VySetKeyboardFocus(&scene.root, 0); // off takes the ring away
    EXPECT_EQ(scene.TakePresented(), kRingPixels);
    EXPECT_TRUE(Looks(right, kBlue, false));
}

TEST_F(FocusRing, FollowsTheVisibleAreaAndForgetsADestroyedFocus) {
    // Half out of the root: the ring runs round the part that is seen.
    _WRect r = Rect(100, 10, 40, 30);
    right.SetRect(&r, true);
    scene.Paint();
    VySetFocusWidget(&scene.root, &right);
    Key('X');
    EXPECT_TRUE(scene.Filled(Rect(118, 12, 2, 26), kRing));
    EXPECT_TRUE(scene.Filled(Rect(102, 12, 16, 26), kBlue));

    auto doomed = std::make_unique<ColourWidget>(kGreen, Rect(10, 45, 20, 10));
    doomed->SetFocusable(true);
    scene.root.InsertWidget(-1, doomed.get());
    VySetFocusWidget(&scene.root, doomed.get());
    doomed.reset();
    EXPECT_EQ(VyGetKeyboardFocus(&scene.root), nullptr);
    scene.Paint(); // nothing left to ring
    EXPECT_TRUE(scene.Filled(Rect(10, 45, 20, 10), kWhite));
    EXPECT_EQ(VyIsFocusRingShown(&scene.root), 0);
}

} // namespace
