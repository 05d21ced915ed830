// The list widget on two threads: the host's thread drags, adds, removes and scrolls items
// while the timer's thread runs their animations. Meant to run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "src/animation/mmtimer_internal.h"
#include "vyrel/animate.h"
#include "list_timer.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

constexpr int kRounds = 400;
constexpr int kItemHeight = 16;

COLORREF ItemColour(int i) {
    i %= 14;
    return RGB(30 + 13 * i, 200 - 9 * i, 90 + 5 * i);
}

} // namespace

// The rows listed at the start (four more are kept aside to be added back).
class ListWidgetThreads : public ::testing::TestWithParam<int> {};

TEST_P(ListWidgetThreads, HostEditsWhileTheTimerAnimates) {
    const int rows = GetParam();
    Scene scene(160, 140);
    CListWidget list;
    list.SetBackgroundColor(int(RGB(235, 235, 235)));
    _WRect r = Rect(10, 10, 120, 120);
    list.SetRect(&r, true);
    scene.root.InsertWidget(-1, &list);
    std::vector<std::unique_ptr<ColourWidget>> items;
    items.reserve(size_t(rows) + 4);
    for (int i = 0; i < rows + 4; ++i)
        items.push_back(std::make_unique<ColourWidget>(ItemColour(i), Rect(0, 0, 0, kItemHeight)));
    for (int i = 0; i < rows; ++i)
        list.AddItem(items[size_t(i)].get(), -1);
    scene.Paint();
    ASSERT_EQ(StartAnimateEngine(2), 1);

    auto mouse = [&](int code, int x, int y) {
        _WPoint p{x, y};
        scene.root.HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
    };
    std::thread host([&] {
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
                    y = y < 11 ? 11 : y > 129 ? 129 : y;
                    mouse(WEVENT_MOUSE_MOVE, 40, y);
                }
                if (pick(3) == 0) {
                    mouse(WEVENT_MOUSE_UP, 40, y);
                    dragging = false;
                }
                break;
            }
            case 1: // an item back in, at the end or near the top
                for (auto& item : items)
                    if (!item->m_bListed) {
                        list.AddItem(item.get(), pick(2) ? -1 : pick(3));
                        break;
                    }
                break;
            case 2:
            case 3:
                list.RemoveItem(pick(12));
                break;
            default:
                list.Scroll(0, pick(2) ? 8 : -8);
                mouse(WEVENT_MOUSE_MOVE, 40, 12 + pick(100)); // hover
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(4)));
        }
        if (dragging)
            mouse(WEVENT_MOUSE_UP, 40, y);
    });
    host.join();

    // The timer's thread ends whatever still runs; the host waits for it.
    EXPECT_EQ(EndListAnimationsOnTheTimer(list), 0);
    EXPECT_EQ(ProcessAnimateEngine().GetThreadCount(), 0);

    int y = 0;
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
    const std::vector<uint32_t> before(pixels, pixels + size_t(w) * h);
    scene.Paint();
    pixels = VyWindowPixels(scene.Window(), &w, &h);
    EXPECT_EQ(before, std::vector<uint32_t>(pixels, pixels + size_t(w) * h));
    for (auto& item : items)
        list.m_ItemContainer.RemoveWidget(item.get());
}

INSTANTIATE_TEST_SUITE_P(Rows, ListWidgetThreads, ::testing::Values(10, 10000));

namespace {

// Ends the process with a message when the body has not returned in time: a deadlock then fails
// the test instead of stalling the run.
class Watchdog {
  public:
    explicit Watchdog(const char* what, std::chrono::seconds limit) : m_what(what) {
        m_thread = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                std::fprintf(stderr, "watchdog: %s did not finish: deadlock\n", m_what);
                std::_Exit(3);
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

  private:
    const char* m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

struct UnderSurfaceLock {
    const char* name;
    // One call the host makes while it holds the surface lock; spare holds items out of the list.
    void (*call)(CListWidget& list, std::vector<CWidget*>& spare, int round);
};

inline void PrintTo(const UnderSurfaceLock& c, std::ostream* os) {
    *os << c.name;
}

class ListUnderHostLock : public ::testing::TestWithParam<UnderSurfaceLock> {};

// The host holds the surface lock around its own changes, as the guide asks, while the timer's
// thread runs the list's moves: each tick holds the engine lock and waits for the surface lock.
TEST_P(ListUnderHostLock, CallsNeverWaitForTheTicksEngineLock) {
    Scene scene(160, 140);
    CListWidget list;
    _WRect r = Rect(10, 10, 120, 120);
    list.SetRect(&r, true);
    scene.root.InsertWidget(-1, &list);
    std::vector<std::unique_ptr<ColourWidget>> items;
    for (int i = 0; i < 10; ++i) {
        items.push_back(std::make_unique<ColourWidget>(ItemColour(i), Rect(0, 0, 0, kItemHeight)));
        list.AddItem(items.back().get(), -1);
    }
    scene.Paint();
    std::vector<CWidget*> spare;
    ASSERT_EQ(StartAnimateEngine(2), 1);
    {
        Watchdog watchdog(GetParam().name, std::chrono::seconds(20));
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
            // Outside the lock: keep a removal and its followers' moves running.
            if (list.GetRunningAnimationCount() == 0) {
                if (CWidget* first = list.m_ItemContainer.m_pFirstChild) {
                    list.RemoveItem(first);
                    spare.push_back(first);
                }
                if (list.m_ItemContainer.m_nChildCount < 4 && !spare.empty()) {
                    list.AddItem(spare.back(), -1);
                    spare.pop_back();
                }
            }
            std::lock_guard<std::recursive_mutex> hold(scene.Display()->GetSurfaceLock());
            // Other work of the host's first: a tick comes in, takes the engine lock and waits.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            GetParam().call(list, spare, round);
        }
    }
    StopMMTimer();
    for (int i = 0; i < 200 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
        VyAnimateTick();
    EXPECT_EQ(list.GetRunningAnimationCount(), 0);
    int y = 0;
    for (CWidget* w = list.m_ItemContainer.m_pFirstChild; w; w = w->m_pNextSibling) {
        _WRect item;
        w->GetRect(&item);
        EXPECT_EQ(item.y, y);
        EXPECT_TRUE(w->m_bVisible);
        y += item.h;
    }
    for (auto& item : items)
        list.m_ItemContainer.RemoveWidget(item.get());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ListUnderHostLock,
    ::testing::Values(
        UnderSurfaceLock{"SetRect",
                         [](CListWidget& list, std::vector<CWidget*>&, int round) {
                             _WRect r = Rect(10, 10, 120 - round % 2, 120);
                             list.SetRect(&r, true);
                         }},
        UnderSurfaceLock{"AddItem",
                         [](CListWidget& list, std::vector<CWidget*>& spare, int) {
                             CWidget* item = list.m_ItemContainer.m_pLastChild;
                             if (!spare.empty()) {
                                 item = spare.back();
                                 spare.pop_back();
                             } else if (item) {
                                 list.m_ItemContainer.RemoveWidget(item);
                             }
                             if (item)
                                 list.AddItem(item, -1);
                         }},
        UnderSurfaceLock{"Scroll", [](CListWidget& list, std::vector<CWidget*>&,
                                      int round) { list.Scroll(0, round % 2 ? 3 : -3); }},
        UnderSurfaceLock{"RemoveItem",
                         [](CListWidget& list, std::vector<CWidget*>& spare, int round) {
                             if (round % 8 != 0 || list.m_ItemContainer.m_nChildCount < 3)
                                 return;
                             CWidget* last = list.m_ItemContainer.m_pLastChild;
                             list.RemoveItem(last);
                             spare.push_back(last);
                         }}),
    [](const ::testing::TestParamInfo<UnderSurfaceLock>& info) {
        return std::string(info.param.name);
    });

} // namespace
