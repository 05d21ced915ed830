// Destroying things while animations run: threads deleted by their own end's listeners, two
// threads on one picture, widgets and display managers that go mid-move, the host ending every
// animation at once, and flags written by one thread while another ticks.
#include "animate_fixture.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "vyrel/animate.h"
#include "vyrel/widget.h"

using animate_test::AnimateScene;
using animate_test::HostListener;
using animate_test::move_record;
using animate_test::new_record;
using animate_test::tick_record;

namespace {

class AnimateLifetime : public AnimateScene {
  protected:
    void TearDown() override {
        engine.m_Model.RemoveListener(&host.listener);
        engine.m_Model.RemoveListener(&acting);
        AnimateScene::TearDown();
    }

    // A thread of one move that ends at its first update.
    CAnimateThread* short_move(CMemoryFrameSurface* s) {
        CAnimateThread* t = CreateNewAnimateThread(&host.listener);
        _WRect r = rect_of(s);
        AddMoveFrame(move_record(t, s, r.x, r.y, r.x + 4, r.y, 10, 0));
        StartThread(t);
        return t;
    }
    CAnimateThread* waiting(int ticks) {
        CAnimateThread* t = CreateNewAnimateThread(&host.listener);
        AddTickTickFrame(tick_record(t, ticks));
        StartThread(t);
        return t;
    }
    static int ticks_of(CAnimateThread* t) {
        return static_cast<CAnimateTickTick*>(t->GetCurrentFrame()->m_pController)->m_nTicks;
    }
    // Runs action inside the first code 5 it hears, once.
    void on_first_end(std::function<void()> action) {
        m_Action = std::move(action);
        acting.callback = [](void* context, ModelEvent* e) {
            auto* self = static_cast<AnimateLifetime*>(context);
            if (e->code == ANIMATE_EVENT_THREAD_FINISHED && self->m_Action)
                std::exchange(self->m_Action, nullptr)();
        };
        acting.context = this;
        acting.enabled = 1;
        engine.AddAnimateListener(&acting);
    }

    HostListener host;
    ModelListener acting{};
    std::function<void()> m_Action;
};

// Listeners of an end that delete threads: the tick goes on to every other thread, and nothing
// of a deleted thread is read again (AddressSanitizer watches).
TEST_F(AnimateLifetime, ListenersMayRemoveOrDeleteThreadsAndPicturesInsideAnEnd) {
    enum What { kRemoveEnding, kDeleteEnding, kDeleteNext, kDeleteLast };
    for (What what : {kRemoveEnding, kDeleteEnding, kDeleteNext, kDeleteLast}) {
        SCOPED_TRACE(what);
        CMemoryFrameSurface* s = picture({10, 10, 12, 12});
        CAnimateThread* ending = short_move(s);
        CAnimateThread* next = waiting(1000);
        CAnimateThread* last = waiting(1000);
        on_first_end([&] {
            CAnimateThread* victim = what == kDeleteNext   ? next
                                     : what == kDeleteLast ? last
                                                           : ending;
            ASSERT_EQ(engine.RemoveAnimateThread(victim), 1);
            if (what == kRemoveEnding)
                return; // the host owns it now and deletes it later
            delete victim;
            if (victim == ending) {
                // Taking the thread took its picture too, as a list destroyed here does.
                manager->RemoveFrameSurface(s);
                delete s;
            }
        });
        VyAnimateTick();
        ASSERT_EQ(host.ends.size(), 1u);
        if (what != kDeleteNext)
            EXPECT_EQ(ticks_of(next), 1) << "the walk stopped early";
        if (what != kDeleteLast)
            EXPECT_EQ(ticks_of(last), 1) << "the walk stopped early";
        if (what == kRemoveEnding) {
            EXPECT_FALSE(engine.HasThread(ending));
            delete ending;
            manager->RemoveFrameSurface(s);
            delete s;
        }
        VyAnimateTick();
        host.ends.clear();
        TearDown(); // empties the engine for the next case
        SetUp();
    }
}

// A slip reads itself after reporting its end: a listener deleting its thread then must not
// free it under it.
TEST_F(AnimateLifetime, AThreadDeletedByItsOwnEndKeepsItsControllerUntilTheTickLeavesIt) {
    CMemoryFrameSurface* s = picture({20, 20, 30, 10});
    CAnimateThread* t = CreateNewAnimateThread(&host.listener);
    auto* slip = new_record<ANIMATE_SLIP_PARAM_T>(t, s, 20, 0);
    slip->distance = 5;
    AddSlipFrame(slip);
    StartThread(t);
    on_first_end([&] {
        engine.RemoveAnimateThread(t);
        delete t;
        manager->RemoveFrameSurface(s);
        delete s;
    });
    EXPECT_EQ(VyAnimateTick(), 0);
    EXPECT_EQ(host.ends.size(), 1u);
    EXPECT_EQ(manager->GetSurfaceCount(), 0);
}

// Two threads on one picture: the first to end leaves it to the other, the last destroys it.
TEST_F(AnimateLifetime, APictureTwoThreadsMoveIsDestroyedOnlyWhenTheLastEnds) {
    CMemoryFrameSurface* s = picture({10, 40, 10, 10});
    CAnimateThread* quick = short_move(s);
    CAnimateThread* slow = CreateNewAnimateThread(&host.listener);
    AddMoveFrame(move_record(slow, s, 10, 40, 100, 40, 2, 0));
    StartThread(slow);
    auto* moving = static_cast<CAnimateMoveController*>(slow->GetCurrentFrame()->m_pController);
    VyAnimateTick();
    EXPECT_EQ(quick->IsDelete(), 1);
    for (int tick = 0; tick < 10; ++tick) {
        VyAnimateTick();
        EXPECT_TRUE(registered(s)) << tick;
        EXPECT_EQ(moving->m_pSurface, s);
    }
    for (int tick = 0; tick < 100 && slow->IsDelete() == 0; ++tick)
        VyAnimateTick();
    EXPECT_EQ(host.ends.size(), 2u);
    VyAnimateTick();
    EXPECT_EQ(manager->GetSurfaceCount(), 0);
    EXPECT_EQ(engine.GetThreadCount(), 0);
}

// A listener takes the thread whose end it hears, on a picture two threads move: while the
// other still runs, the picture stays the engine's (the other's end destroys it); once the other
// has ended, the picture is the taker's, who deletes it, and the engine never reaches it again.
TEST_F(AnimateLifetime, APictureGoesWithATakenThreadOnlyWhenNoOtherShowsIt) {
    for (bool otherEnded : {false, true}) {
        SCOPED_TRACE(otherEnded ? "the other ended first" : "the other still runs");
        CMemoryFrameSurface* s = picture({10, 40, 10, 10});
        CAnimateThread* quick = short_move(s);
        CAnimateThread* slow = CreateNewAnimateThread(&host.listener);
        AddMoveFrame(move_record(slow, s, 10, 40, 40, 40, 6, 0));
        StartThread(slow);
        if (otherEnded) {
            VyAnimateTick();
            ASSERT_EQ(host.ends.size(), 1u);
        }
        CAnimateThread* taken = otherEnded ? slow : quick;
        on_first_end([&] {
            ASSERT_EQ(engine.RemoveAnimateThread(taken), 1);
            delete taken;
            if (otherEnded) {
                manager->RemoveFrameSurface(s);
                delete s;
            }
        });
        for (int tick = 0; tick < 20 && host.ends.size() < 2; ++tick)
            VyAnimateTick();
        EXPECT_EQ(host.ends.size(), 2u);
        EXPECT_EQ(VyAnimateTick(), 0);
        EXPECT_EQ(manager->GetSurfaceCount(), 0);
        host.ends.clear();
    }
}

// The last end on a picture another thread let go of: its listener deletes a widget (which makes
// the engine settle its pictures inside the listener) and paints (which flushes). The picture is
// destroyed once, by that end, not also by the settling inside it.
TEST_F(AnimateLifetime, AListenerDeletingAWidgetAndPaintingLeavesTheSharedPictureToItsEnd) {
    CMemoryFrameSurface* s = picture({10, 40, 10, 10});
    short_move(s);
    CAnimateThread* slow = CreateNewAnimateThread(&host.listener);
    AddMoveFrame(move_record(slow, s, 10, 40, 40, 40, 6, 0));
    StartThread(slow);
    VyAnimateTick();
    ASSERT_EQ(host.ends.size(), 1u);
    auto* unrelated = new CWidget;
    on_first_end([&] {
        delete unrelated;
        manager->FlushSurface();
    });
    for (int tick = 0; tick < 20 && host.ends.size() < 2; ++tick)
        VyAnimateTick();
    EXPECT_EQ(host.ends.size(), 2u);
    EXPECT_EQ(VyAnimateTick(), 0);
    EXPECT_EQ(manager->GetSurfaceCount(), 0);
}

// Two threads on one picture where the one listed first ends last: the other ended a tick earlier
// and goes in the same walk that destroys the picture. The picture's last flush still restores
// the window from the backgrounds that other thread captured, so they must outlive that flush
// (AddressSanitizer watches), whichever transition captured them.
TEST_F(AnimateLifetime, BackgroundsOfAnEndedThreadLastUntilTheFlushOfTheirPicture) {
    using Make = std::function<void(CAnimateThread*, CMemoryFrameSurface*)>;
    const std::vector<std::pair<const char*, Make>> quick{
        {"move",
         [](CAnimateThread* t, CMemoryFrameSurface* s) {
             AddMoveFrame(move_record(t, s, 30, 30, 90, 30, 100, 0));
         }},
        {"slip",
         [](CAnimateThread* t, CMemoryFrameSurface* s) {
             auto* r = new_record<ANIMATE_SLIP_PARAM_T>(t, s, 40, 0);
             r->distance = 30;
             AddSlipFrame(r);
         }},
        {"zoom",
         [](CAnimateThread* t, CMemoryFrameSurface* s) {
             auto* r = new_record<ANIMATE_ZOOM_PARAM_T>(t, s, 4, 0);
             r->factor = 1.5f, r->endScale = 1, r->zoomIn = 1;
             AddZoomFrame(r);
         }},
    };
    for (const auto& [name, make] : quick) {
        SCOPED_TRACE(name);
        CMemoryFrameSurface* s = picture({30, 30, 20, 16});
        CAnimateThread* slow = CreateNewAnimateThread(&host.listener);
        AddMoveFrame(move_record(slow, s, 30, 30, 40, 30, 6, 0));
        CAnimateThread* fast = CreateNewAnimateThread(&host.listener);
        make(fast, s);
        // The quick one starts first: the backgrounds the slow one composes from are its.
        StartThread(fast);
        StartThread(slow);
        VyAnimateTick();
        ASSERT_EQ(fast->IsDelete(), 1);
        ASSERT_EQ(slow->IsDelete(), 0);
        VyAnimateTick();
        EXPECT_EQ(host.ends.size(), 2u);
        EXPECT_EQ(manager->GetSurfaceCount(), 0);
        EXPECT_EQ(VyAnimateTick(), 0);
        host.ends.clear();
    }
}

// Every kind of transition, mid-way, when the display manager goes: its threads end with code 5
// while it is still whole, their records and pictures are freed with it, and a manager made
// afterwards (a second window) ticks on without them.
TEST_F(AnimateLifetime, ADisplayManagerThatGoesTakesItsThreadsWithIt) {
    using Make = std::function<void(CAnimateThread*, CMemoryFrameSurface*)>;
    const std::vector<std::pair<const char*, Make>> kinds{
        {"move",
         [](CAnimateThread* t, CMemoryFrameSurface* s) {
             AddMoveFrame(move_record(t, s, 30, 30, 150, 30, 1, 0));
         }},
        {"slip",
         [](CAnimateThread* t, CMemoryFrameSurface* s) {
             auto* r = new_record<ANIMATE_SLIP_PARAM_T>(t, s, 1, 0);
             r->distance = 60;
             AddSlipFrame(r);
         }},
        {"flip",
         [](CAnimateThread* t, CMemoryFrameSurface* s) {
             auto* r = new_record<ANIMATE_FLIP_PARAM_T>(t, s, 1, 0);
             r->endAngle = 360, r->viewDistance = 200;
             AddFlipFrame(r);
         }},
        {"zoom",
         [](CAnimateThread* t, CMemoryFrameSurface* s) {
             auto* r = new_record<ANIMATE_ZOOM_PARAM_T>(t, s, 0.05f, 0);
             r->factor = 1, r->endScale = 3, r->zoomIn = 1;
             AddZoomFrame(r);
         }},
        {"waiting first",
         [](CAnimateThread* t, CMemoryFrameSurface* s) {
             AddTickTickFrame(tick_record(t, 100));
             AddMoveFrame(move_record(t, s, 30, 30, 150, 30, 1, 0));
         }},
    };
    for (const auto& [name, make] : kinds) {
        SCOPED_TRACE(name);
        CMemoryFrameSurface* s = picture({30, 30, 20, 16});
        CAnimateThread* t = CreateNewAnimateThread(&host.listener);
        make(t, s);
        StartThread(t);
        CAnimateThread* unrelated = waiting(1000);
        for (int tick = 0; tick < 3; ++tick)
            VyAnimateTick();
        delete manager;
        manager = nullptr;
        ASSERT_EQ(host.ends.size(), 1u);
        EXPECT_EQ(host.ends[0].thread, t);
        EXPECT_FALSE(engine.HasThread(t));
        EXPECT_TRUE(engine.HasThread(unrelated));
        manager = new CDisplayManage(window, kWidth, kHeight);
        for (int tick = 0; tick < 3; ++tick)
            VyAnimateTick();
        EXPECT_EQ(manager->GetSurfaceCount(), 0);
        host.ends.clear();
        unrelated->DeleteMe();
        VyAnimateTick();
    }
}

// The host ends everything at once: every thread's end is heard (listeners starting new ones
// included), the pictures go with the next flush, and no thread is left.
TEST_F(AnimateLifetime, CancellingAllEndsEveryThreadAndWhatListenersStartMeanwhile) {
    CMemoryFrameSurface* moving = picture({10, 10, 10, 10});
    CMemoryFrameSurface* flipping = picture({60, 40, 20, 20});
    CAnimateThread* a = CreateNewAnimateThread(&host.listener);
    AddMoveFrame(move_record(a, moving, 10, 10, 150, 10, 1, 0));
    StartThread(a);
    CAnimateThread* b = CreateNewAnimateThread(&host.listener);
    auto* flip = new_record<ANIMATE_FLIP_PARAM_T>(b, flipping, 1, 0);
    flip->endAngle = 360, flip->viewDistance = 200;
    AddFlipFrame(flip);
    StartThread(b);
    waiting(1000);
    CAnimateThread* stopped = CreateNewAnimateThread(&host.listener);
    AddTickTickFrame(tick_record(stopped, 5)); // never started: ends all the same
    VyAnimateTick();
    VyAnimateTick();
    CAnimateThread* started = nullptr;
    on_first_end([&] { started = waiting(1000); });
    VyCancelAllAnimations();
    EXPECT_NE(started, nullptr);
    EXPECT_EQ(host.ends.size(), 5u);
    EXPECT_EQ(engine.GetThreadCount(), 0);
    EXPECT_EQ(manager->GetSurfaceCount(), 0);
    EXPECT_EQ(VyAnimateTick(), 0);
}

// The cancel-all from the host's thread while the timer ticks: it returns with nothing left
// and no tick under way (ThreadSanitizer watches the flags and lists as well).
TEST_F(AnimateLifetime, TheHostStopsAndCancelsWhileAnotherThreadTicks) {
    std::atomic<bool> running{true};
    std::thread ticker([&] {
        while (running)
            VyAnimateTick();
    });
    for (int round = 0; round < 50; ++round) {
        // Long enough that the other thread's ticks cannot end it (and free it) before the
        // calls below: only the host's own cancel ends it.
        CAnimateThread* t = waiting(1 << 20);
        t->Stop();
        (void)t->IsStop();
        StartThread(t);
        if (round % 3 == 0)
            t->DeleteMe();
        CMemoryFrameSurface* s = nullptr;
        {
            std::lock_guard<std::recursive_mutex> hold(manager->GetSurfaceLock());
            s = picture({round % 100, 10, 10, 10});
        }
        short_move(s);
        if (round % 5 == 0) {
            VyCancelAllAnimations();
            EXPECT_EQ(engine.GetThreadCount(), 0);
        }
    }
    running = false;
    ticker.join();
    VyCancelAllAnimations();
    EXPECT_EQ(engine.GetThreadCount(), 0);
}

} // namespace
