// Signals across threads: the list tells of rows removed from the timer's thread while the host
// removes and adds rows, connects and disconnects. Meant to run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "src/animation/mmtimer_internal.h"
#include "vyrel/animate.h"
#include "list_timer.h"
#include "widget_scene.h"

using namespace widget_test;

TEST(SignalThreads, RemovalsToldFromTheTimerWhileTheHostConnects) {
    Scene scene(160, 140);
    CListWidget list;
    _WRect r = Rect(10, 10, 120, 120);
    list.SetRect(&r, true);
    scene.root.InsertWidget(-1, &list);
    std::vector<std::unique_ptr<ColourWidget>> rows;
    for (int i = 0; i < 12; ++i) {
        rows.push_back(std::make_unique<ColourWidget>(RGB(20 * i, 90, 60), Rect(0, 0, 0, 16)));
        list.AddItem(rows.back().get(), -1);
    }
    scene.Paint();
    std::atomic<int> told{0}, extra{0};
    list.ItemRemoved.Connect([&](CWidget*) { ++told; });
    ASSERT_EQ(StartAnimateEngine(2), 1);

    int removed = 0;
    std::mt19937 random(7);
    for (int round = 0; round < 120; ++round) {
        const vyrel::SignalToken t = list.ItemRemoved.Connect([&](CWidget*) { ++extra; });
        if (random() % 2) {
            removed += list.RemoveItem(int(random() % 6));
        } else {
            for (auto& row : rows)
                if (!row->m_bListed) {
                    list.AddItem(row.get(), -1);
                    break;
                }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 3));
        EXPECT_TRUE(list.ItemRemoved.Disconnect(t));
    }
    EndListAnimationsOnTheTimer(list);
    EXPECT_GT(removed, 0);
    EXPECT_EQ(told.load(), removed); // every removal told once, on whichever thread ended it
    EXPECT_LE(extra.load(), removed);
    for (auto& row : rows)
        list.m_ItemContainer.RemoveWidget(row.get());
}
