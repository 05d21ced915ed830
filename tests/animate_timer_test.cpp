// The engine on the real timer: a short period, and the engine attached twice.
#include "animate_fixture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "src/animation/mmtimer_internal.h"

using animate_test::AnimateScene;
using animate_test::move_record;
using animate_test::tick_record;

namespace {

// Detaches the engine as often as it was attached and stops the timer, whatever the test did.
struct EngineOnTimer {
    int attached = 0;
    void Start(int period) {
        StartAnimateEngine(period);
        ++attached;
    }
    ~EngineOnTimer() {
        StopMMTimer();
        for (int i = 0; i < attached; ++i)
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

TEST_F(AnimateTimer, StartingTheEngineTwiceRunsEveryTickTwice) {
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    AddTickTickFrame(tick_record(t, 1000));
    StartThread(t);
    auto* wait = static_cast<CAnimateTickTick*>(t->GetFirstFrame()->m_pController);
    {
        EngineOnTimer timer;
        timer.Start(600000); // no tick of its own during the test
        timer.Start(600000);
        ProcessTimer().NotifyListeners();
        EXPECT_EQ(wait->m_nTicks, 2);
    }
}

} // namespace
