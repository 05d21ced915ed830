// The engine on the real timer: a short period, and the engine started again and again.
#include "animate_fixture.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "src/animation/mmtimer_internal.h"

using animate_test::AnimateScene;
using animate_test::move_record;
using animate_test::tick_record;

namespace {

// Stops the timer and detaches the engine, whatever the test did.
struct EngineOnTimer {
    void Start(int period) { StartAnimateEngine(period); }
    ~EngineOnTimer() {
        StopMMTimer();
        DetachMMTimerListener(&ProcessAnimateEngine());
    }
};

struct Waiter {
    ModelListener listener{};
    std::mutex mutex;
    std::condition_variable changed;
    int ends = 0;
    Waiter() {
        listener.callback = &Waiter::on_event;
        listener.context = this;
        listener.enabled = 1;
    }
    static void on_event(void* context, ModelEvent* e) {
        auto* self = static_cast<Waiter*>(context);
        if (e->code != ANIMATE_EVENT_THREAD_FINISHED)
            return;
        std::lock_guard<std::mutex> guard(self->mutex);
        ++self->ends;
        self->changed.notify_all();
    }
};

class AnimateTimer : public AnimateScene {};

TEST_F(AnimateTimer, AThreadOfThreeFramesEndsAndReportsOnTheTimer) {
    Waiter waiter;
    CMemoryFrameSurface* s = picture({10, 10, 16, 16});
    CAnimateThread* t = CreateNewAnimateThread(&waiter.listener);
    AddTickTickFrame(tick_record(t, 3));
    AddMoveFrame(move_record(t, s, 10, 10, 60, 10, 5, 1));
    AddTickTickFrame(tick_record(t, 2));
    StartThread(t);
    {
        EngineOnTimer timer;
        timer.Start(2);
        std::unique_lock<std::mutex> lock(waiter.mutex);
        // Generous: the bound only stops a broken engine from hanging the suite.
        waiter.changed.wait_for(lock, std::chrono::seconds(20), [&] { return waiter.ends > 0; });
        EXPECT_EQ(waiter.ends, 1);
    }
    engine.m_Model.RemoveListener(&waiter.listener);
}

TEST_F(AnimateTimer, RestartingTheEngineKeepsOneUpdatePerTick) {
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    AddTickTickFrame(tick_record(t, 1000));
    StartThread(t);
    auto* wait = static_cast<CAnimateTickTick*>(t->GetFirstFrame()->m_pController);
    EngineOnTimer timer;
    // Each pass: how the host (re)started the engine, then one pass of the timer's listeners.
    const std::vector<std::function<void()>> starts{
        [&] { timer.Start(600000); }, // no tick of its own during the test
        [&] { timer.Start(600000); },
        [&] {
            VyStopAnimateEngine();
            timer.Start(600000);
        },
        [&] {
            VyStopAnimateEngine();
            timer.Start(600000);
            timer.Start(600000);
        },
    };
    for (size_t i = 0; i < starts.size(); ++i) {
        starts[i]();
        const int before = wait->m_nTicks;
        ProcessTimer().NotifyListeners();
        EXPECT_EQ(wait->m_nTicks - before, 1) << "pass " << i;
    }
}

TEST_F(AnimateTimer, StoppingTheEngineEndsTheTicksAndKeepsTheThreads) {
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    AddTickTickFrame(tick_record(t, 1000000));
    StartThread(t);
    auto* wait = static_cast<CAnimateTickTick*>(t->GetFirstFrame()->m_pController);
    auto ticks = [&] { // a tick writes the count under the engine lock
        std::lock_guard<std::recursive_mutex> guard(engine.GetLock());
        return wait->m_nTicks;
    };
    EngineOnTimer timer;
    timer.Start(1);
    while (ticks() < 3)
        std::this_thread::yield();
    VyStopAnimateEngine();
    const int stopped = ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks(), stopped);
    EXPECT_TRUE(engine.HasThread(t));
}

} // namespace
