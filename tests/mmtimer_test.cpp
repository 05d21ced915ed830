/*
 * Drives the multimedia timer both by hand, with ticks made on the test's own thread, and for
 * real, with periods of a few milliseconds on another thread. A tick first advances the counters
 * by the nominal period and then calls the listeners, newest first; Reset makes such a pass on the
 * calling thread with the counters cleared. The later tests attach, detach, stop or destroy from
 * inside a pass or from drawing code, where the pass and the paint lock can wait for each other.
 * Listeners share atomics with the test, which waits on them before it checks anything.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src/animation/mmtimer_internal.h"
#include "vyrel/mmtimer.h"
#include "widget_scene.h"

// Sets the timer's fields and calls its callback directly, so the counters can be tested with
// exact numbers and no waiting.
struct CMMTimerTestAccess {
    static void set_total(CMMTimer& t, unsigned int ms) { t.m_nTotalMs = ms; }
    static void set_period(CMMTimer& t, unsigned int ms) { t.m_nPeriod = ms; }
    static void tick(CMMTimer& t) {
        // The callback finds its timer through the user value, here the timer's address as an
        // integer.
        CMMTimer::TimeProc(0, 0, reinterpret_cast<unsigned long>(&t), 0, 0);
    }
};

namespace {

struct Logger : CMMTimerListener {
    Logger(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void Update(void* timer) override {
        log->push_back(name);
        // The counter is read during the call, which shows whether it was advanced or cleared
        // before the listeners ran. The starting value 99 tells a listener that was not called
        // from one that saw 0.
        seen_count = static_cast<CMMTimer*>(timer)->GetCount();
        thread = std::this_thread::get_id();
    }
    std::string name;
    std::vector<std::string>* log;
    unsigned long seen_count = 99;
    std::thread::id thread;
};

// Waits, without a deadline that could fail a slow run, for something another thread does.
template <typename Predicate> void wait_for(Predicate done) {
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct TickCounter : CMMTimerListener {
    void Update(void*) override { ++calls; }
    // Atomic because the timer's thread counts while the test's thread reads.
    std::atomic<int> calls{0};
};

// Runs a hook once from its drawing code on the thread that made it, under the paint lock.
struct HookedWidget : widget_test::ColourWidget {
    using ColourWidget::ColourWidget;
    int CustDraw(CFrameSurface* surface) override {
        // The thread is compared first, so the timer's thread never looks at the hook, which the
        // host may be changing.
        if (std::this_thread::get_id() == host && on_host_draw) {
            // The hook is moved out and cleared before it runs, so a draw that it causes itself
            // cannot run it again.
            std::function<void()> hook = std::move(on_host_draw);
            on_host_draw = nullptr;
            hook();
        }
        return ColourWidget::CustDraw(surface);
    }
    std::thread::id host = std::this_thread::get_id();
    std::function<void()> on_host_draw;
};

} // namespace

TEST(MMTimer, DerivedCounters) {
    struct Case {
        unsigned int total;
        unsigned long hours, cur_h, cur_m, cur_s, cur_ms;
    } cases[] = {
        {3723004, 1, 1, 2, 3, 4},
        {25u * 3600 * 1000, 25, 1, 0, 0, 0},
        {999, 0, 0, 0, 0, 999},
    };
    for (const Case& c : cases) {
        CMMTimer t;
        CMMTimerTestAccess::set_total(t, c.total);
        EXPECT_EQ(t.GetTotalHours(), c.hours);
        EXPECT_EQ(t.GetCurrentHours(), c.cur_h);
        EXPECT_EQ(t.GetCurrentMinutes(), c.cur_m);
        EXPECT_EQ(t.GetCurrentSeconds(), c.cur_s);
        EXPECT_EQ(t.GetCurrentMilliseconds(), c.cur_ms);
        EXPECT_EQ(t.GetTotalSeconds(), c.total / 1000);
    }
}

TEST(MMTimer, TicksAddNominalPeriodAndCallNewestListenerFirst) {
    std::vector<std::string> log;
    Logger a("A", &log), b("B", &log);
    CMMTimer t;
    t.AttachListener(a);
    t.AttachListener(b);
    // The period is set without starting the timer, so two ticks by hand give exactly 2 * 16 = 32
    // ms.
    CMMTimerTestAccess::set_period(t, 16);
    CMMTimerTestAccess::tick(t);
    CMMTimerTestAccess::tick(t);
    EXPECT_EQ(log, (std::vector<std::string>{"B", "A", "B", "A"}));
    EXPECT_EQ(t.GetCount(), 2u);
    EXPECT_EQ(t.GetTotalMilliseconds(), 32u);
    EXPECT_EQ(a.seen_count, 2u); // counters advance before the listeners run

    log.clear();
    // Because the pass runs inside Reset, its calls are already in the log when it returns, and
    // the thread noted is this one.
    t.Reset(); // one synchronous pass with the counters already cleared
    EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(a.seen_count, 0u);
    EXPECT_EQ(a.thread, std::this_thread::get_id());
    EXPECT_EQ(t.GetTotalMilliseconds(), 0u);
}

TEST(MMTimer, AttachTwiceDetachOnce) {
    std::vector<std::string> log;
    Logger a("A", &log);
    CMMTimer t;
    // A listener attached twice is called twice in a pass, yet one detach removes both entries.
    t.AttachListener(a);
    t.AttachListener(a);
    t.NotifyListeners();
    EXPECT_EQ(log.size(), 2u);
    t.DetachListener(a);
    log.clear();
    t.NotifyListeners();
    EXPECT_TRUE(log.empty());
}

TEST(MMTimer, DetachDuringPassIsSafe) {
    std::vector<std::string> log;
    CMMTimer t;
    struct SelfDetach : CMMTimerListener {
        CMMTimer* timer;
        CMMTimerListener* other;
        std::vector<std::string>* log;
        void Update(void*) override {
            log->push_back("self");
            timer->DetachListener(*this);
            // The other listener is removed before its turn, so the pass under way must skip it;
            // the log holds "self" alone.
            timer->DetachListener(*other);
        }
    };
    Logger a("A", &log);
    SelfDetach s;
    s.timer = &t;
    s.other = &a;
    s.log = &log;
    t.AttachListener(a);
    t.AttachListener(s); // front: called first, removes both
    t.NotifyListeners();
    EXPECT_EQ(log, (std::vector<std::string>{"self"}));
    t.NotifyListeners();
    EXPECT_EQ(log.size(), 1u);
}

TEST(MMTimer, StartStopAndRefusal) {
    CMMTimer t;
    EXPECT_FALSE(t.Start(0, 0)); // the service refuses a zero period
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetPeriod(), 0u);
    ASSERT_TRUE(t.Start(50, 0));
    EXPECT_TRUE(t.IsRunning());
    // Starting a running timer reports success but changes nothing, so the period of 50 stays.
    EXPECT_TRUE(t.Start(10, 0)); // already running: first period kept
    EXPECT_EQ(t.GetPeriod(), 50u);
    t.Stop();
    EXPECT_FALSE(t.IsRunning());
    t.Stop();
    EXPECT_FALSE(t.Start(0, 0)); // a refused start keeps the last period
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetPeriod(), 50u);
    TIMECAPS caps{};
    CMMTimer::GetDevCaps(&caps);
    EXPECT_GE(caps.wPeriodMax, caps.wPeriodMin);
    EXPECT_GE(caps.wPeriodMin, 1u);
}

TEST(MMTimer, RealPeriodicRunOffTheStartingThread) {
    struct Counter : CMMTimerListener {
        std::atomic<int> ticks{0};
        // Set if a tick ever arrives on the thread that called Start.
        std::atomic<bool> on_caller{false};
        std::thread::id caller;
        void Update(void*) override {
            if (std::this_thread::get_id() == caller)
                on_caller = true;
            ++ticks;
        }
    } counter;
    counter.caller = std::this_thread::get_id();
    CMMTimer t;
    t.AttachListener(counter);
    ASSERT_TRUE(t.Start(5, 1));
    // A loop with a deadline: a timer that does not tick fails the count check instead of hanging
    // the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (counter.ticks < 10 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    t.Stop();
    // Read after Stop has returned, when no tick may still be under way. The 30 ms wait below is
    // six periods, enough for a late tick to show.
    const int at_stop = counter.ticks;
    EXPECT_GE(at_stop, 10);
    EXPECT_FALSE(counter.on_caller);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(counter.ticks, at_stop); // Stop ended further ticks
    EXPECT_EQ(t.GetCount(), static_cast<unsigned long>(at_stop));
    // The total adds up nominal periods and measures no time: ten ticks of 5 ms make 50, however
    // late they came.
    EXPECT_EQ(t.GetTotalMilliseconds(), 5u * at_stop);
}

TEST(MMTimer, StopAndDestroyFromInsideOwnCallback) {
    struct Stopper : CMMTimerListener {
        CMMTimer* timer = nullptr;
        bool destroy = false;
        std::atomic<int> calls{0};
        void Update(void*) override {
            if (destroy)
                delete timer;
            else
                timer->Stop();
            ++calls; // last: the test may reuse this object once it sees the count
        }
    };
    for (bool destroy : {false, true}) {
        Stopper s;
        auto* t = new CMMTimer;
        s.timer = t;
        s.destroy = destroy;
        t->AttachListener(s);
        ASSERT_TRUE(t->Start(2, 1));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (s.calls == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Ten further periods, in which a second call would be counted if the timer were still
        // ticking.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(s.calls, 1) << (destroy ? "destroy" : "stop");
        // In the destroy round the listener has already deleted the timer, so the pointer is used
        // only in the other round.
        if (!destroy) {
            EXPECT_FALSE(t->IsRunning());
            delete t;
        }
    }
}

TEST(MMTimer, ProcessWideTimerThroughInternalFunctions) {
    std::vector<std::string> log;
    Logger a("A", &log);
    // These functions take pointers and act on the one timer that ProcessTimer returns. The
    // listener is a local, so it is detached before the test ends.
    AttachMMTimerListener(&a);
    ASSERT_TRUE(StartMMTimer(20));
    EXPECT_TRUE(ProcessTimer().IsRunning());
    EXPECT_EQ(ProcessTimer().GetPeriod(), 20u);
    StopMMTimer();
    DetachMMTimerListener(&a);
    EXPECT_FALSE(ProcessTimer().IsRunning());
    // A negative period is refused just as zero is, and the timer stays stopped.
    EXPECT_FALSE(StartMMTimer(-5)); // refused, stays stopped
    EXPECT_FALSE(ProcessTimer().IsRunning());
}

TEST(MMTimer, FirstTickSeesThePeriodAndCanStopTheTimer) {
    struct FirstStops : CMMTimerListener {
        void Update(void*) override {
            // The total is stored before the stop and the call is counted last, so once the test
            // sees the count, both are done.
            if (calls == 0) {
                total_seen = timer->GetTotalMilliseconds();
                timer->Stop();
            }
            ++calls;
        }
        CMMTimer* timer = nullptr;
        std::atomic<unsigned long> total_seen{99};
        std::atomic<int> calls{0};
    };
    // Each start races its first tick; a few rounds give the race room.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        CMMTimer t;
        FirstStops first;
        first.timer = &t;
        t.AttachListener(first);
        // With a period of 1 ms the first tick can arrive before Start has returned. It must
        // already find the period set, for a total of 1, and its Stop must not be undone by the
        // rest of Start.
        ASSERT_TRUE(t.Start(1, 1));
        wait_for([&] { return first.calls > 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(first.total_seen, 1u);
        EXPECT_FALSE(t.IsRunning());
        EXPECT_EQ(first.calls, 1);
        EXPECT_EQ(t.GetCount(), 1u);
    }
}

// A listener on the host's thread stops or destroys the timer while its next tick is already
// waiting for the pass the host is running.
TEST(MMTimer, StopOrDestroyInsideAHostPassWhileATickWaits) {
    struct HostStops : CMMTimerListener {
        void Update(void*) override {
            // Real ticks only count. The stop or delete is left to the call that Reset makes on
            // the host's thread.
            if (std::this_thread::get_id() != host) {
                ++ticks;
                return;
            }
            // Ten periods long, so a tick is due and has to wait for the pass that the host holds.
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // a tick queues up
            if (destroy)
                delete timer;
            else
                timer->Stop();
            done = true;
        }
        std::thread::id host = std::this_thread::get_id();
        CMMTimer* timer = nullptr;
        bool destroy = false;
        // A plain bool is enough, since it is written and read on the host's thread only.
        bool done = false;
        std::atomic<int> ticks{0};
    };
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "stop");
        HostStops listener;
        listener.timer = new CMMTimer;
        listener.destroy = destroy;
        CMMTimer* timer = listener.timer;
        timer->AttachListener(listener);
        ASSERT_TRUE(timer->Start(1, 1));
        // Makes sure that real ticks arrive before the host begins its own pass.
        wait_for([&] { return listener.ticks > 0; });
        // In the destroy round the timer is deleted inside this very call, so Reset and the
        // waiting tick both have to finish without using it again.
        timer->Reset();
        EXPECT_TRUE(listener.done);
        const int ticks = listener.ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(listener.ticks, ticks); // no tick after the stop
        if (!destroy) {
            EXPECT_FALSE(timer->IsRunning());
            delete timer;
        }
    }
}

// Drawing code runs under the paint lock; a listener that invalidates a widget on the timer's
// thread waits for that lock inside its pass. Attaching and detaching from the drawing code must
// not wait for that pass.
TEST(MMTimer, DrawingCodeAttachesAndDetachesWhileAListenerWaitsToPaint) {
    struct Painter : CMMTimerListener {
        void Update(void*) override {
            // Set before the call that needs the paint lock, so the hook can tell that the
            // listener has entered and is about to wait.
            entered = true;
            widget->InvalidateContent(nullptr);
            ++calls;
        }
        CWidget* widget = nullptr;
        std::atomic<bool> entered{false};
        std::atomic<int> calls{0};
    };
    enum class Action { DetachOther, DetachPainter, AttachNew };
    for (Action action : {Action::DetachOther, Action::DetachPainter, Action::AttachNew}) {
        SCOPED_TRACE(static_cast<int>(action));
        widget_test::Scene scene(40, 30);
        HookedWidget widget(RGB(0, 90, 0), widget_test::Rect(5, 5, 20, 10));
        scene.root.InsertWidget(-1, &widget);
        Painter painter;
        painter.widget = &widget;
        TickCounter other, newcomer;
        CMMTimer timer;
        timer.AttachListener(other);
        // The painter holds up the pass before the other listener has had its turn, so detaching
        // that one here has to take effect on a pass already under way.
        timer.AttachListener(painter); // called first
        int other_at_detach = -1, painter_at_detach = -1;
        widget.on_host_draw = [&] {
            // The host holds the paint lock while it waits here, so the painter cannot get past
            // its InvalidateContent until the hook returns.
            wait_for([&] { return painter.entered.load(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // it waits for our lock
            switch (action) {
            case Action::DetachOther:
                timer.DetachListener(other);
                // Read after the detach: from here on the count must not change, not even through
                // the pass that is still held up.
                other_at_detach = other.calls;
                break;
            case Action::DetachPainter:
                // Read while the painter is stuck before its increment. That one call ends later,
                // which gives the + 1 in the check below.
                painter_at_detach = painter.calls;
                timer.DetachListener(painter);
                break;
            case Action::AttachNew:
                timer.AttachListener(newcomer);
                break;
            }
        };
        ASSERT_TRUE(timer.Start(1, 1));
        // Draws on the host's thread and so runs the hook; when it returns, the chosen action is
        // done.
        widget.InvalidateContent(nullptr);
        switch (action) {
        case Action::DetachOther:
            // Several more calls show that the pass was released and that the timer goes on with
            // the listener that remains.
            wait_for([&] { return painter.calls > 3; });
            timer.Stop();
            EXPECT_EQ(other.calls, other_at_detach);
            break;
        case Action::DetachPainter:
            wait_for([&] { return other.calls > 3; });
            timer.Stop();
            EXPECT_EQ(painter.calls, painter_at_detach + 1); // only the call under way ended
            break;
        case Action::AttachNew:
            wait_for([&] { return newcomer.calls > 0; });
            timer.Stop();
            break;
        }
        // The widget must still be painted in full after both threads have drawn it.
        EXPECT_TRUE(scene.Filled(widget_test::Rect(5, 5, 20, 10), RGB(0, 90, 0)));
    }
}

// Outside drawing code, a detach from another thread returns only once the listener's call under
// way has ended, so the listener may be destroyed right after.
TEST(MMTimer, DetachWaitsForTheCallUnderWayOnAnotherThread) {
    struct Slow : CMMTimerListener {
        void Update(void*) override {
            entered = true;
            // Keeps the call under way until the test releases it, so the detach is certain to
            // meet it.
            wait_for([&] { return release.load(); });
            finished = true;
        }
        std::atomic<bool> entered{false}, release{false}, finished{false};
    } slow;
    CMMTimer timer;
    timer.AttachListener(slow);
    ASSERT_TRUE(timer.Start(1, 1));
    wait_for([&] { return slow.entered.load(); });
    // The release has to come from a third thread, because this one is held inside DetachListener
    // until the call has ended.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        slow.release = true;
    });
    timer.DetachListener(slow);
    // No waiting before this check: the detach itself must have waited for the flag.
    EXPECT_TRUE(slow.finished);
    releaser.join();
    timer.Stop();
}

// Stop may wait for a tick whose listener waits for the paint lock: from drawing code it is a
// mistake that debug builds report at the call, even when no listener paints at that moment.
TEST(MMTimer, StopFromDrawingCodeIsReportedInDebugBuilds) {
    widget_test::Scene scene(40, 30);
    HookedWidget widget(RGB(0, 90, 0), widget_test::Rect(5, 5, 20, 10));
    scene.root.InsertWidget(-1, &widget);
    TickCounter counter;
    CMMTimer timer;
    timer.AttachListener(counter);
    ASSERT_TRUE(timer.Start(1, 1));
    // The timer must be running when the hook stops it, since stopping a stopped timer is not
    // reported.
    wait_for([&] { return counter.calls > 0; });
    // Runs once, inside the draw caused by InvalidateContent below, and so under the paint lock.
    widget.on_host_draw = [&] { timer.Stop(); };
    ::testing::internal::CaptureStderr();
    widget.InvalidateContent(nullptr);
    const std::string report = ::testing::internal::GetCapturedStderr();
    // The report does not replace the stop: the timer has ended in both kinds of build.
    EXPECT_FALSE(timer.IsRunning());
#ifdef NDEBUG
    EXPECT_EQ(report, "");
#else
    // The source path is looked for and not the whole message, so its wording may change.
    EXPECT_NE(report.find("src/animation/mmtimer"), std::string::npos) << report;
#endif
    timer.Stop(); // stopped already: nothing to report
}
