// Pictures of widgets made with CreateMemoryFrameSurface travel inside their container's
// visible area and nowhere else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vyrel/animate.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

constexpr COLORREF kRoot = RGB(20, 40, 160), kBox = RGB(250, 250, 250), kItem = RGB(220, 30, 30);

// The right and bottom edges are excluded: for the box at x 40 with width 80, x 119 is inside and
// x 120 is not.
bool inside(const _WRect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

TEST(AnimateWidgets, AMovingPictureStaysInsideItsContainersVisibleArea) {
    Scene scene(200, 120, kRoot);
    ColourContainer box(kBox, Rect(40, 30, 80, 50));
    ColourWidget item(kItem, Rect(4, 10, 20, 20));
    scene.root.InsertWidget(-1, &box);
    box.InsertWidget(-1, &item);
    scene.Paint();
    CMemoryFrameSurface* picture = item.CreateMemoryFrameSurface(nullptr);
    ASSERT_NE(picture, nullptr);
    _WRect view;
    ASSERT_TRUE(picture->GetViewPort(&view));
    EXPECT_EQ(view, Rect(40, 30, 80, 50));
    // With the item itself hidden, its colour can reach the window only through the moving
    // picture, so a stray kItem pixel counts as an error.
    item.SetVisible(false);
    box.InvalidateContent(nullptr);

    CAnimateThread* thread = CreateNewAnimateThread(nullptr);
    auto* move = static_cast<ANIMATE_MOVE_PARAM_T*>(std::calloc(1, sizeof(ANIMATE_MOVE_PARAM_T)));
    move->thread = thread;
    move->surface = picture;
    move->speed = 7;
    // The start is the item's own place in the window, 40 + 4 and 30 + 10. The end at x 150 lies
    // past the box's right edge at 120, where the picture must be hidden.
    move->startX = 44, move->startY = 40, move->endX = 150, move->endY = 40;
    AddMoveFrame(move);
    StartThread(thread);
    auto* controller = static_cast<CAnimateMoveController*>(thread->GetFirstFrame()->m_pController);
    // The limit of 100 ticks stops a thread that never finishes, and the check after the loop then
    // fails.
    for (int tick = 1; tick < 100 && thread->IsDelete() == 0; ++tick) {
        VyAnimateTick();
        const _WRect at = controller->m_rcCurrent;
        // Mismatches are counted so that a bad tick gives one message instead of up to 200 * 120 =
        // 24000.
        int wrong = 0;
        for (int y = 0; y < scene.Height(); ++y)
            for (int x = 0; x < scene.Width(); ++x) {
                COLORREF expected = inside(view, x, y) ? kBox : kRoot;
                if (inside(view, x, y) && inside(at, x, y))
                    expected = kItem;
                wrong += scene.Pixel(x, y) != expected;
            }
        EXPECT_EQ(wrong, 0) << "tick " << tick << " at x " << at.x;
        if (const char* directory = std::getenv("VYREL_ANIMATE_FRAMES"))
            VySavePNG(scene.Window(),
                      (std::string(directory) + "/widget" + std::to_string(tick) + ".png").c_str());
    }
    EXPECT_EQ(thread->IsDelete(), 1);
    // The surfaces are counted after one further tick, beyond the one that marked the thread
    // deleted.
    VyAnimateTick();
    EXPECT_EQ(scene.Display()->GetSurfaceCount(), 0);
    // Both widgets are locals, so they leave their parents before their destructors run.
    box.RemoveWidget(&item);
    scene.root.RemoveWidget(&box);
}

} // namespace
