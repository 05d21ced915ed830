#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "vyrel/mmtimer.h"
#include "src/animation/mmtimer_internal.h"

struct CMMTimerTestAccess {
    static void set_total(CMMTimer& t, unsigned int ms) { t.m_nTotalMs = ms; }
    static void set_period(CMMTimer& t, unsigned int ms) { t.m_nPeriod = ms; }
    static void tick(CMMTimer& t) {
        CMMTimer::TimeProc(0, 0, reinterpret_cast<unsigned long>(&t), 0, 0);
    }
};

namespace {

struct Logger : CMMTimerListener {
    Logger(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void Update(void* timer) override {
        log->push_back(name);
        seen_count = static_cast<CMMTimer*>(timer)->GetCount();
        thread = std::this_thread::get_id();
    }
    std::string name;
    std::vector<std::string>* log;
    unsigned long seen_count = 99;
    std::thread::id thread;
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
    CMMTimerTestAccess::set_period(t, 16);
    CMMTimerTestAccess::tick(t);
    CMMTimerTestAccess::tick(t);
    EXPECT_EQ(log, (std::vector<std::string>{"B", "A", "B", "A"}));
    EXPECT_EQ(t.GetCount(), 2u);
    EXPECT_EQ(t.GetTotalMilliseconds(), 32u);
    EXPECT_EQ(a.seen_count, 2u); // counters advance before the listeners run

    log.clear();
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
    EXPECT_TRUE(t.Start(10, 0)); // already running: first period kept
    EXPECT_EQ(t.GetPeriod(), 50u);
    t.Stop();
    EXPECT_FALSE(t.IsRunning());
    t.Stop();
    TIMECAPS caps{};
    CMMTimer::GetDevCaps(&caps);
    EXPECT_GE(caps.wPeriodMax, caps.wPeriodMin);
    EXPECT_GE(caps.wPeriodMin, 1u);
}

TEST(MMTimer, RealPeriodicRunOffTheStartingThread) {
    struct Counter : CMMTimerListener {
        std::atomic<int> ticks{0};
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
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (counter.ticks < 10 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    t.Stop();
    const int at_stop = counter.ticks;
    EXPECT_GE(at_stop, 10);
    EXPECT_FALSE(counter.on_caller);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(counter.ticks, at_stop); // Stop ended further ticks
    EXPECT_EQ(t.GetCount(), static_cast<unsigned long>(at_stop));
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
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(s.calls, 1) << (destroy ? "destroy" : "stop");
        if (!destroy) {
            EXPECT_FALSE(t->IsRunning());
            delete t;
        }
    }
}

TEST(MMTimer, ProcessWideTimerThroughInternalFunctions) {
    std::vector<std::string> log;
    Logger a("A", &log);
    AttachMMTimerListener(&a);
    ASSERT_TRUE(StartMMTimer(20));
    EXPECT_TRUE(ProcessTimer().IsRunning());
    EXPECT_EQ(ProcessTimer().GetPeriod(), 20u);
    StopMMTimer();
    DetachMMTimerListener(&a);
    EXPECT_FALSE(ProcessTimer().IsRunning());
    EXPECT_FALSE(StartMMTimer(-5)); // refused, stays stopped
    EXPECT_FALSE(ProcessTimer().IsRunning());
}
