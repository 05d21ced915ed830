// The list widget on two threads: the host's thread drags, adds, removes and scrolls items
// while the timer's thread runs their animations. Meant to run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "src/animation/mmtimer_internal.h"
#include "vyrel/animate.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

constexpr int kRounds = 400;
constexpr int kItemHeight = 16;

// Neighbouring items get different colours, so a misplaced one shows in the pixels. For the
// highest index here, 13, the parts are 199, 83 and 155, still within a byte.
COLORREF ItemColour(int i) {
    return RGB(30 + 13 * i, 200 - 9 * i, 90 + 5 * i);
}

} // namespace

TEST(ListWidgetThreads, HostEditsWhileTheTimerAnimates) {
    Scene scene(160, 140);
    CListWidget list;
    list.SetBackgroundColor(int(RGB(235, 235, 235)));
    _WRect r = Rect(10, 10, 120, 120);
    list.SetRect(&r, true);
    scene.root.InsertWidget(-1, &list);
    // Fourteen items are made but ten are listed at the start, so the host thread has spare ones
    // to add. The vector is declared after the list and is therefore destroyed before it, which is
    // why the items are unlinked at the end.
    std::vector<std::unique_ptr<ColourWidget>> items;
    items.reserve(14);
    for (int i = 0; i < 14; ++i)
        items.push_back(std::make_unique<ColourWidget>(ItemColour(i), Rect(0, 0, 0, kItemHeight)));
    for (int i = 0; i < 10; ++i)
        list.AddItem(items[size_t(i)].get(), -1);
    scene.Paint();
    ASSERT_EQ(StartAnimateEngine(2), 1);

    auto mouse = [&](int code, int x, int y) {
        // The event takes the point's address as an integer, and the point lives only until this
        // call returns.
        _WPoint p{x, y};
        scene.root.HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
    };
    std::thread host([&] {
        // A fixed seed repeats the same sequence of edits on each run; how they interleave with
        // the timer's thread still varies.
        std::mt19937 random(12345);
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        bool dragging = false;
        int y = 60;
        for (int round = 0; round < kRounds; ++round) {
            switch (pick(5)) {
            case 0: { // a few drag steps; the drop may come rounds later, after other edits
                if (!dragging) {
                    mouse(WEVENT_MOUSE_DOWN, 40, y);
                    dragging = true;
                }
                for (int step = 0; step < 4; ++step) {
                    y += pick(21) - 10;
                    // The list covers rows 10 to 129, so the pointer is held to 11 to 129 and a
                    // drag step never leaves it.
                    y = y < 11 ? 11 : y > 129 ? 129 : y;
                    mouse(WEVENT_MOUSE_MOVE, 40, y);
                }
                if (pick(3) == 0) {
                    mouse(WEVENT_MOUSE_UP, 40, y);
                    dragging = false;
                }
                break;
            }
            case 1: // an item back in, at the end
                for (auto& item : items)
                    if (!item->m_bListed) {
                        list.AddItem(item.get(), -1);
                        break;
                    }
                break;
            case 2:
            case 3:
                // The index runs from 0 to 11, so with ten items or fewer it can also lie past the
                // end.
                list.RemoveItem(pick(12));
                break;
            default:
                list.Scroll(0, pick(2) ? 8 : -8);
                // If a drag is still open from an earlier round, this move continues it instead of
                // just hovering.
                mouse(WEVENT_MOUSE_MOVE, 40, 12 + pick(100)); // hover
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(4)));
        }
        // A drag left open after the last round is dropped here, so that no item is still floating
        // when the checks run.
        if (dragging)
            mouse(WEVENT_MOUSE_UP, 40, y);
    });
    host.join();

    // The timer's thread ends whatever still runs; the host waits for it.
    for (int i = 0; i < 5000 && list.GetRunningAnimationCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(list.GetRunningAnimationCount(), 0);
    StopMMTimer();
    // With the timer stopped, this thread ticks the engine by hand, at most ten times, to let
    // finished threads leave it.
    for (int i = 0; i < 10 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
        VyAnimateTick();
    EXPECT_EQ(ProcessAnimateEngine().GetThreadCount(), 0);

    int y = 0;
    // Rows must follow each other without gaps or overlaps: with heights of 16 the tops are 0, 16,
    // 32 and so on.
    for (CWidget* w = list.m_ItemContainer.m_pFirstChild; w; w = w->m_pNextSibling) {
        _WRect item;
        w->GetRect(&item);
        EXPECT_EQ(item.y, y);
        EXPECT_TRUE(w->m_bVisible);
        EXPECT_EQ(w->GetAlpha(), 255);
        y += item.h;
    }
    EXPECT_EQ(list.m_pFloatingItem, nullptr);

    // No picture left behind: the window is what a repaint gives.
    int w = 0, h = 0;
    const uint32_t* pixels = VyWindowPixels(scene.Window(), &w, &h);
    // The pixels are copied because the next paint may change what the pointer refers to.
    const std::vector<uint32_t> before(pixels, pixels + size_t(w) * h);
    scene.Paint();
    pixels = VyWindowPixels(scene.Window(), &w, &h);
    EXPECT_EQ(before, std::vector<uint32_t>(pixels, pixels + size_t(w) * h));
    for (auto& item : items)
        list.m_ItemContainer.RemoveWidget(item.get());
}
