// Property animations while the timer's thread ticks: the host starts, retargets, cancels and
// finishes them, and deletes and adds widgets under the display manager's lock; every run ends
// with exactly one callback.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vyrel/animate.h"
#include "vyrel/motion.h"
#include "widget_scene.h"

using vyrel::Animation;
using vyrel::Easing;
using widget_test::ColourWidget;
using widget_test::Rect;
using widget_test::Scene;

namespace {

// Stresses animations from two threads, then replays one awkward interleaving step by step. In the
// first test the timer's thread advances the animations while this thread makes random calls, and
// the counters started and called must agree once the engine is stopped and the rest cancelled.
// The second runs no timer: a helper thread holds the engine's lock while a widget dies, and ticks
// made by hand then show whether its successor's animation completes.
TEST(MotionThreads, HostCallsWhileTheTimerTicks) {
    VySetAnimationScale(1);
    Scene scene(240, 120);
    scene.Paint();
    std::vector<std::unique_ptr<ColourWidget>> widgets;
    // Fills a slot that must already exist. The surface lock is recursive, so the replacing case
    // below can call this while holding it.
    auto add = [&](size_t i) {
        std::lock_guard<std::recursive_mutex> hold(scene.Display()->GetSurfaceLock());
        widgets[i] = std::make_unique<ColourWidget>(RGB(20 * int(i), 100, 200),
                                                    Rect(int(i) * 25, 10, 20, 20));
        scene.root.InsertWidget(-1, widgets[i].get());
    };
    widgets.resize(8);
    for (size_t i = 0; i < widgets.size(); ++i)
        add(i);

    // Callbacks can come from the timer's thread or from this one. called may briefly run ahead,
    // since started is raised after Start(), so the two are compared only at the end.
    std::atomic<int> started{0}, called{0};
    auto done = [&](bool) { called.fetch_add(1); };
    std::mt19937 random(7);
    StartAnimateEngine(2);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    std::vector<Animation> handles;
    while (std::chrono::steady_clock::now() < end) {
        const size_t i = random() % widgets.size();
        CWidget& w = *widgets[i];
        switch (random() % 8) {
        case 0:
        case 1:
        case 2:
            handles.push_back(
                Animation::Move(w, int(random() % 200), int(random() % 90))
                    .Ease(random() % 2 ? Easing::Spring(300, 20, 1) : Easing::Named("ease"))
                    .Duration(30)
                    .OnDone(done)
                    .Start());
            started.fetch_add(1);
            break;
        case 3:
            handles.push_back(
                Animation::Fade(w, int(random() % 256)).Duration(20).OnDone(done).Start());
            started.fetch_add(1);
            break;
        case 4:
            // The handle drawn may belong to a run that has ended or to a widget since replaced;
            // neither may produce a second callback.
            if (!handles.empty())
                handles[random() % handles.size()].Cancel();
            break;
        case 5:
            if (!handles.empty())
                handles[random() % handles.size()].Finish();
            break;
        case 6: {
            // One hold covers removal, destruction and re-adding, so no other holder of the lock
            // finds the root pointing at a dead widget.
            std::lock_guard<std::recursive_mutex> hold(scene.Display()->GetSurfaceLock());
            scene.root.RemoveWidget(widgets[i].get());
            widgets[i].reset();
            add(i);
            break;
        }
        default:
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            break;
        }
        // Drops the oldest 32 of 65; their animations still count in started, so they must call
        // back without a handle.
        if (handles.size() > 64)
            handles.erase(handles.begin(), handles.begin() + 32);
    }
    // The timer stops first; cancelling then ends whatever is left, which brings called up to
    // started.
    VyStopAnimateEngine();
    VyCancelAllAnimations();
    EXPECT_EQ(called.load(), started.load());
    EXPECT_GT(started.load(), 100);
    for (auto& w : widgets)
        scene.root.RemoveWidget(w.get());
}

// A widget destroyed while the engine is busy is forgotten later, by address: a widget made at
// that address meanwhile keeps the animation started on it (its callback used to be lost, and
// the widget never moved).
TEST(MotionThreads, AWidgetMadeWhereADestroyedOneWasKeepsItsAnimation) {
    VySetAnimationScale(1);
    Scene scene(120, 60);
    scene.Paint();
    // Raw storage puts both widgets at the same address, at the price of calling the destructors
    // by hand.
    alignas(ColourWidget) unsigned char storage[sizeof(ColourWidget)];
    auto* first = new (storage) ColourWidget(RGB(200, 30, 30), Rect(0, 0, 20, 20));
    scene.root.InsertWidget(-1, first);
    int calls = 0;
    bool completedLast = false;
    auto done = [&](bool completed) {
        ++calls;
        completedLast = completed;
    };
    Animation::Move(*first, 80, 0).Duration(50).Start();
    {
        // Another thread holds the engine: the destruction is only noted.
        std::atomic<bool> held{false}, release{false};
        std::thread busy([&] {
            std::lock_guard<std::recursive_mutex> engine(ProcessAnimateEngine().GetLock());
            held = true;
            while (!release)
                std::this_thread::yield();
        });
        // Without this wait the widget could be destroyed before the lock is taken, and the case
        // under test would not arise.
        while (!held)
            std::this_thread::yield();
        scene.root.RemoveWidget(first);
        first->~ColourWidget();
        release = true;
        busy.join();
    }
    auto* second = new (storage) ColourWidget(RGB(30, 30, 200), Rect(0, 30, 20, 20));
    scene.root.InsertWidget(-1, second);
    Animation::Move(*second, 60, 30).Duration(50).OnDone(done).Start();
    for (int i = 0; i < 10; ++i)
        VyAnimateTickBy(10);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(completedLast);
    _WRect at;
    second->GetRect(&at);
    EXPECT_EQ(at.x, 60);
    scene.root.RemoveWidget(second);
    second->~ColourWidget();
}

} // namespace
