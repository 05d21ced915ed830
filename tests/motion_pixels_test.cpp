// What property animations paint: at every tick the window equals a fresh paint of the same
// tree with the widgets at that tick's values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "vyrel/motion.h"
#include "widget_scene.h"

using vyrel::Animation;
using vyrel::Easing;
using vyrel::Timeline;
using widget_test::ColourContainer;
using widget_test::ColourWidget;
using widget_test::Rect;
using widget_test::Scene;

namespace {

// A translucent panel (a container: it fades as a group) holding a card, and a tile stacked
// over it, on a filled root.
struct Tree {
    explicit Tree(int w, int h) : scene(w, h, RGB(240, 240, 240)) {
        panel.InsertWidget(-1, &card);
        scene.root.InsertWidget(-1, &panel);
        scene.root.InsertWidget(-1, &tile);
    }
    // Declared before the widgets, so they are destroyed while the scene whose root was given
    // their addresses still exists.
    Scene scene;
    ColourContainer panel{RGB(30, 60, 200), Rect(10, 10, 60, 50)};
    ColourWidget card{RGB(250, 200, 0), Rect(5, 5, 20, 20)};
    ColourWidget tile{RGB(0, 150, 0), Rect(150, 60, 24, 24)};
};

// Carries over what the animations below change: position, opacity and colour. Animating another
// property without copying it here would make the trees differ.
void CopyState(CWidget& from, CWidget& to) {
    _WRect r = from.m_Rect;
    to.SetRect(&r, true);
    to.SetAlpha(from.GetAlpha());
    to.SetBackgroundColor(from.m_nBackgroundColor);
}

::testing::AssertionResult SamePixels(const Scene& a, const Scene& b) {
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const uint32_t* pa = VyWindowPixels(a.Window(), &w, &h);
    const uint32_t* pb = VyWindowPixels(b.Window(), &w2, &h2);
    // Both buffers are indexed with a's width and height below, so unequal sizes must stop here.
    if (w != w2 || h != h2)
        return ::testing::AssertionFailure() << "sizes differ";
    // The mask leaves the top byte out, so only the three colour bytes are compared.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((pa[y * w + x] & 0xFFFFFF) != (pb[y * w + x] & 0xFFFFFF))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << ") differs: " << std::hex
                       << (pa[y * w + x] & 0xFFFFFF) << " vs " << (pb[y * w + x] & 0xFFFFFF);
    return ::testing::AssertionSuccess();
}

TEST(MotionPixels, AnimatedTreeEqualsAFreshPaintAtEveryTick) {
    VySetAnimationScale(1);
    Tree live(200, 100);
    // The one explicit paint of the live tree; after it the window changes through ticks alone,
    // and anything a tick fails to redraw shows up against the fresh tree.
    live.scene.Paint();
    // The panel heads right while the tile heads left over it, and the card moves inside the
    // moving, fading panel, so the areas to repaint overlap.
    Timeline::Parallel(
        {Animation::Move(live.panel, 120, 30).Duration(300).Ease(Easing::Named("ease-in-out")),
         Animation::Fade(live.panel, 90).Duration(250),
         Animation::Move(live.card, 30, 20).Ease(Easing::Spring(200, 14, 1)),
         Animation::Colour(live.card, RGB(255, 0, 255)).Duration(200),
         Animation::Move(live.tile, 20, 5).Duration(280).Ease(Easing::Linear()),
         Animation::Fade(live.tile, 160).Delay(100).Duration(100)})
        .Start();
    int ticks = 0;
    bool done = false;
    for (; ticks < 200; ++ticks) {
        // 17 ms divides none of the durations, so they end between ticks: the panel's 300 ms move
        // needs 18 ticks, or 306 ms.
        VyAnimateTickBy(17);
        Tree fresh(200, 100);
        CopyState(live.panel, fresh.panel);
        CopyState(live.card, fresh.card);
        CopyState(live.tile, fresh.tile);
        fresh.scene.Paint();
        ASSERT_TRUE(SamePixels(live.scene, fresh.scene)) << "tick " << ticks;
        if (ticks == 6 && std::getenv("MOTION_PIXELS_PNG"))
            VySavePNG(live.scene.Window(), std::getenv("MOTION_PIXELS_PNG"));
        done = live.panel.m_Rect.x == 120 && live.panel.GetAlpha() == 90 &&
               live.card.m_Rect.x == 30 && live.tile.m_Rect.x == 20 && live.tile.GetAlpha() == 160;
        if (done)
            break;
    }
    EXPECT_TRUE(done) << "after " << ticks << " ticks";
    EXPECT_GT(ticks, 10);
    // The spring may still be settling when the positions match, so it is cancelled while live's
    // widgets exist.
    VyCancelAllAnimations();
}

} // namespace
