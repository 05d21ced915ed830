// The lock-order check: a thread that takes a lock while it holds one that comes later in the
// order timer, engine, surface, pixel is reported before it waits. Built in only with
// VYREL_LOCK_ORDER (the sanitizer builds); otherwise there is nothing to check.
#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sys/lock_order.h"
#include "vyrel/animate.h"
#include "widget_scene.h"

using vyrel::sys::LockRank;
using namespace widget_test;

namespace {

// Filled by count_report, cleared by the fixture's SetUp, and compared by the tests in the order
// the reports came. It has no lock of its own, so reports have to arrive from one thread at a
// time; the fixture's tests make their calls on the test's own thread.
std::vector<std::pair<LockRank, LockRank>> g_reports;

// Returns normally, so a reported acquire carries on and the test can look at the whole sequence
// afterwards.
void count_report(LockRank held, LockRank wanted) {
    g_reports.emplace_back(held, wanted);
}

class LockOrder : public ::testing::Test {
  protected:
    // The skip returns from SetUp before the handler is installed. GoogleTest then leaves out the
    // test body but still runs TearDown, which only sets the handler to null.
    void SetUp() override {
        if (!vyrel::sys::kLockOrderCheck)
            GTEST_SKIP() << "built without VYREL_LOCK_ORDER";
        g_reports.clear();
        vyrel::sys::set_lock_order_handler(&count_report);
    }
    void TearDown() override { vyrel::sys::set_lock_order_handler(nullptr); }
};

struct Step {
    LockRank rank;
    // Used as an index into the four-element array of the test body, so it must stay within 0 to
    // 3.
    int lock; // which of a few locks: the same number is the same lock
};

struct OrderCase {
    const char* name;
    std::vector<Step> taken;                         // in this order, all held at the end
    std::vector<std::pair<LockRank, LockRank>> said; // (held, wanted) of each report
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name as the parameter
// in its messages.
inline void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

// LockOrder already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base. The handler is thus set up anew for each case.
class LockOrderCases : public LockOrder, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(LockOrderCases, ReportsEachLockTakenAfterALaterOne) {
    // Plain ints stand in for locks: the notes take a rank and an address, so nothing here can
    // block, and distinct elements count as distinct locks.
    int locks[4] = {};
    for (const Step& s : GetParam().taken)
        vyrel::sys::note_acquire(s.rank, &locks[s.lock]);
    // Released in reverse, as nested guards would do it, with one release for each acquire,
    // including a lock taken twice.
    for (auto it = GetParam().taken.rbegin(); it != GetParam().taken.rend(); ++it)
        vyrel::sys::note_release(it->rank, &locks[it->lock]);
    EXPECT_EQ(g_reports, GetParam().said);
    // Everything was released: the order starts afresh.
    vyrel::sys::note_acquire(LockRank::timer, &locks[0]);
    vyrel::sys::note_release(LockRank::timer, &locks[0]);
    // Timer comes first in the order, so any rank still recorded as held would have added a report
    // here.
    EXPECT_EQ(g_reports.size(), GetParam().said.size());
}

// In EngineUnderSurface, surface is held when engine is wanted, which gives the single pair
// (surface, engine). TwoPixelLocks uses elements 3 and 0, two different locks of equal rank:
// neither comes later than the other, so nothing is reported.
INSTANTIATE_TEST_SUITE_P(
    Sequences, LockOrderCases,
    ::testing::Values(OrderCase{"TheWholeOrder",
                                {{LockRank::timer, 0},
                                 {LockRank::engine, 1},
                                 {LockRank::surface, 2},
                                 {LockRank::pixel, 3}},
                                {}},
                      OrderCase{"EngineUnderSurface",
                                {{LockRank::surface, 2}, {LockRank::engine, 1}},
                                {{LockRank::surface, LockRank::engine}}},
                      OrderCase{"SurfaceUnderPixel",
                                {{LockRank::pixel, 3}, {LockRank::surface, 2}},
                                {{LockRank::pixel, LockRank::surface}}},
                      OrderCase{"TimerUnderEngine",
                                {{LockRank::engine, 1}, {LockRank::timer, 0}},
                                {{LockRank::engine, LockRank::timer}}},
                      // Taking a held lock again never waits.
                      OrderCase{
                          "SurfaceAgainUnderPixel",
                          {{LockRank::surface, 2}, {LockRank::pixel, 3}, {LockRank::surface, 2}},
                          {}},
                      OrderCase{"TwoPixelLocks", {{LockRank::pixel, 3}, {LockRank::pixel, 0}}, {}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(LockOrder, ALockTakenWithoutWaitingIsHeldButNotChecked) {
    int surface = 0, engine = 0;
    vyrel::sys::note_acquire(LockRank::surface, &surface);
    vyrel::sys::note_acquired_without_wait(LockRank::engine, &engine);
    // Engine under surface would normally be reported. The silence shows that the call above
    // recorded this address as held.
    vyrel::sys::note_acquire(LockRank::engine, &engine); // held already: no wait
    EXPECT_TRUE(g_reports.empty());
    // Two releases, because the engine lock was noted twice.
    vyrel::sys::note_release(LockRank::engine, &engine);
    vyrel::sys::note_release(LockRank::engine, &engine);
    vyrel::sys::note_release(LockRank::surface, &surface);
}

// The guide's rule: no engine call while the host holds the surface lock by hand.
TEST_F(LockOrder, AnEngineCallUnderTheHostsSurfaceLockIsReported) {
    Scene scene(40, 30);
    {
        std::lock_guard<std::recursive_mutex> hold(scene.Display()->GetSurfaceLock());
        // Called for the engine lock it takes; the count itself doesn't matter. The comparison
        // below expects exactly one report from it.
        ProcessAnimateEngine().GetThreadCount();
    }
    EXPECT_EQ(g_reports,
              (std::vector<std::pair<LockRank, LockRank>>{{LockRank::surface, LockRank::engine}}));
    g_reports.clear();
    ProcessAnimateEngine().GetThreadCount(); // outside it: fine
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(LockOrder, ListCallsUnderTheHostsSurfaceLockAreNotReported) {
    Scene scene(120, 100);
    CListWidget list;
    _WRect r = Rect(0, 0, 100, 80);
    list.SetRect(&r, true);
    scene.root.InsertWidget(-1, &list);
    ColourWidget a(RGB(200, 0, 0), Rect(0, 0, 0, 20)), b(RGB(0, 200, 0), Rect(0, 0, 0, 20));
    {
        std::lock_guard<std::recursive_mutex> hold(scene.Display()->GetSurfaceLock());
        list.AddItem(&a, -1);
        list.AddItem(&b, -1);
        list.SetRect(&r, true);
        list.Scroll(0, 4);
        list.RemoveItem(&a);
    }
    // Checked before the ticks below, so it covers the calls made under the lock.
    EXPECT_TRUE(g_reports.empty());
    // Runs the list's animations by hand to their end, while the widgets on this stack still
    // exist. The limit of 200 ticks keeps a stuck animation from hanging the test.
    for (int i = 0; i < 200 && list.GetRunningAnimationCount() > 0; ++i)
        VyAnimateTick();
    // b is declared after list and so destroyed before it; it is unlinked while both are alive.
    list.m_ItemContainer.RemoveWidget(&b);
    scene.root.RemoveWidget(&list);
}

// Uses no fixture, so it also runs in builds without the order check.
TEST(LockOrderOwner, TellsWhetherThisThreadHoldsARecursiveMutex) {
    std::recursive_mutex m;
    EXPECT_FALSE(vyrel::sys::owns(m));
    {
        std::lock_guard<std::recursive_mutex> hold(m);
        EXPECT_TRUE(vyrel::sys::owns(m));
        // Starts as true, so the expectation passes only if the other thread really wrote false.
        // The join comes before the read and inside the scope of hold, so the mutex is held here
        // throughout.
        bool elsewhere = true;
        std::thread([&] { elsewhere = vyrel::sys::owns(m); }).join();
        EXPECT_FALSE(elsewhere);
    }
    EXPECT_FALSE(vyrel::sys::owns(m));
}

} // namespace
