// Animations on one thread while the host changes the same tree on another; meant to run
// under ThreadSanitizer (lock order, races) and LeakSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "src/animation/mmtimer_internal.h"
#include "vyrel/animate.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

// Runs fifty picture animations on one thread while another moves, recolours, inserts and removes
// widgets in the same tree. run_scene builds the tree, swaps each mover for a picture of itself
// and queues a wait and a move, then starts both threads. When an animation ends, Repositioner
// changes the tree from the ticking side, so both sides write to it. Those writes take the
// display's surface lock, and InvalidateContent is called after its guard is released. The final
// checks run only after both threads are joined.
constexpr int kAnimated = 50;
// The move record, the listener's shift and the final check all use this distance, so picture and
// widget end at the same place.
constexpr int kTravel = 60;

// The host's code-5 listener: puts the widget where its picture ended and shows it again, as
// a list does with its items.
struct Repositioner {
    ModelListener listener{};
    // Incremented while the animations tick and read by the main thread, hence atomic.
    std::atomic<int> ends{0};
    Repositioner() {
        listener.callback = &Repositioner::on_event;
        // The listener keeps this address, so the object must stay where it is until
        // RemoveListener has run.
        listener.context = this;
        listener.enabled = 1;
    }
    static void on_event(void* context, ModelEvent* e) {
        if (e->code != ANIMATE_EVENT_THREAD_FINISHED)
            return;
        auto* record = *reinterpret_cast<ANIMATE_PARAM_T_struct**>(e->data);
        CWidget* widget = record->widget;
        if (!widget)
            return;
        CDisplayManage* display = widget->GetRootContainer()->GetDisplayManage();
        {
            // Held from GetRect to SetVisible, so the host thread cannot change the tree between
            // reading the rectangle and writing it back.
            std::lock_guard<std::recursive_mutex> guard(display->GetSurfaceLock());
            _WRect r;
            widget->GetRect(&r);
            r.x += kTravel;
            widget->SetRect(&r, true);
            widget->SetVisible(true);
        }
        widget->InvalidateContent(nullptr);
        // Counted last, so an end is recorded only once its widget has been moved and shown.
        static_cast<Repositioner*>(context)->ends.fetch_add(1);
    }
};

} // namespace

static void run_scene(bool onTimer) {
    Scene scene(320, 240);
    ColourContainer animated(RGB(230, 230, 230), Rect(0, 0, 200, 240));
    ColourContainer host(RGB(210, 220, 240), Rect(200, 0, 120, 240));
    scene.root.InsertWidget(-1, &animated);
    scene.root.InsertWidget(-1, &host);
    std::vector<std::unique_ptr<ColourWidget>> movers, hosted;
    for (int i = 0; i < kAnimated; ++i) {
        // Five columns and ten rows: i = 7 falls in column 2, row 1, at (29, 27). The rightmost
        // pictures end at x 123 after their travel, still inside the 200 wide container.
        movers.push_back(std::make_unique<ColourWidget>(
            RGB(200, (i * 5) & 0xFF, 40), Rect(5 + (i % 5) * 12, 5 + (i / 5) * 22, 10, 18)));
        animated.InsertWidget(-1, movers.back().get());
    }
    for (int i = 0; i < 6; ++i) {
        hosted.push_back(
            std::make_unique<ColourWidget>(RGB(0, 40 * i, 200), Rect(5, 5 + 30 * i, 40, 20)));
        host.InsertWidget(-1, hosted.back().get());
    }
    movers[7]->SetAlpha(128); // a translucent picture too
    scene.Paint();

    Repositioner repositioner;
    for (auto& mover : movers) {
        // The picture is taken while the widget is still visible; only then is the widget hidden,
        // leaving the picture to stand in for it.
        CMemoryFrameSurface* picture = mover->CreateMemoryFrameSurface(nullptr);
        ASSERT_NE(picture, nullptr);
        {
            std::lock_guard<std::recursive_mutex> guard(scene.Display()->GetSurfaceLock());
            mover->SetVisible(false);
        }
        mover->InvalidateContent(nullptr);
        _WRect at;
        picture->GetRect(&at);
        CAnimateThread* thread = CreateNewAnimateThread(&repositioner.listener);
        // calloc zeroes the fields not set here, such as the surface of this record and the
        // acceleration of the move. Both records name the widget, because the listener skips a
        // record without one.
        auto* wait = static_cast<ANIMATE_TICK_TICK_T*>(std::calloc(1, sizeof(ANIMATE_TICK_TICK_T)));
        wait->thread = thread;
        wait->widget = mover.get();
        wait->ticks = 3;
        AddTickTickFrame(wait);
        auto* move =
            static_cast<ANIMATE_MOVE_PARAM_T*>(std::calloc(1, sizeof(ANIMATE_MOVE_PARAM_T)));
        move->thread = thread;
        move->surface = picture;
        move->widget = mover.get();
        move->speed = 0.5f;
        move->startX = at.x;
        move->startY = at.y;
        move->endX = at.x + kTravel;
        move->endY = at.y;
        AddMoveFrame(move);
        StartThread(thread);
    }

    std::atomic<bool> hostDone{false};
    std::thread ticker([&] {
        if (onTimer) {
            StartAnimateEngine(1);
            // Waits for both conditions: the animations may finish early, and the timer should
            // keep running until the host's last change.
            while (ProcessAnimateEngine().GetThreadCount() > 0 || !hostDone.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            StopMMTimer();
            DetachMMTimerListener(&ProcessAnimateEngine());
            return;
        }
        // Stands in for the timer's thread: the same tick, the same locks.
        while (VyAnimateTick() > 0 || !hostDone.load())
            std::this_thread::yield();
    });
    std::thread changer([&] {
        std::vector<std::unique_ptr<ColourWidget>> added;
        for (int round = 0; round < 200; ++round) {
            CDisplayManage* display = scene.Display();
            {
                std::lock_guard<std::recursive_mutex> guard(display->GetSurfaceLock());
                // Adds ten widgets in all, at rounds 0, 20 and so on to 180, stacked from y 5 to y
                // 185.
                if (round % 20 == 0) {
                    added.push_back(std::make_unique<ColourWidget>(
                        RGB(round & 0xFF, 90, 90), Rect(60, 5 + (round / 20) * 20, 30, 15)));
                    host.InsertWidget(-1, added.back().get());
                }
                ColourWidget& w = *hosted[size_t(round) % hosted.size()];
                _WRect r;
                w.GetRect(&r);
                r.x = 5 + round % 30;
                w.SetRect(&r, true);
                w.SetBackgroundColor(int(RGB(0, round & 0xFF, 200)));
            }
            host.InvalidateContent(nullptr);
            if (round % 50 == 0)
                scene.Paint();
        }
        std::lock_guard<std::recursive_mutex> guard(scene.Display()->GetSurfaceLock());
        // The host holds raw pointers, so the widgets leave the tree before added destroys them at
        // the end of the lambda. hostDone follows the removal, which keeps ticks running alongside
        // it.
        for (auto& w : added)
            host.RemoveWidget(w.get());
        hostDone.store(true);
    });
    // The ticker waits for hostDone, which the changer sets, so neither join can block the other.
    // Afterwards the tree is read without the lock.
    changer.join();
    ticker.join();

    EXPECT_EQ(repositioner.ends.load(), kAnimated);
    EXPECT_EQ(ProcessAnimateEngine().GetThreadCount(), 0);
    EXPECT_EQ(scene.Display()->GetSurfaceCount(), 0);
    for (int i = 0; i < kAnimated; ++i) {
        _WRect r;
        movers[size_t(i)]->GetRect(&r);
        // For i = 7 this is 5 + 24 + 60 = 89. A missed or repeated end would leave the widget at
        // another x.
        EXPECT_EQ(r.x, 5 + (i % 5) * 12 + kTravel) << i;
    }
    // The listener lives on this stack frame, so it is removed from the engine before the function
    // returns.
    ProcessAnimateEngine().m_Model.RemoveListener(&repositioner.listener);
    for (auto& w : movers)
        animated.RemoveWidget(w.get());
    for (auto& w : hosted)
        host.RemoveWidget(w.get());
    scene.root.RemoveWidget(&animated);
    scene.root.RemoveWidget(&host);
}

TEST(AnimateThreads, HostChangesTheTreeWhileFiftyPicturesMoveStepByStep) {
    // Ticks follow one another without pause, so the run does not depend on a timer period.
    run_scene(false);
}

TEST(AnimateThreads, HostChangesTheTreeWhileFiftyPicturesMoveOnTheTimer) {
    run_scene(true);
}
