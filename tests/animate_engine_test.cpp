// The engine, its threads and frames, and the step sequences of every controller, stepped one
// tick at a time with VyAnimateTick.
#include "animate_fixture.h"

#include <cmath>

using animate_test::AnimateScene;
using animate_test::HostListener;
using animate_test::move_record;
using animate_test::new_record;
using animate_test::tick_record;

namespace {

// The cast is unchecked and the current frame is dereferenced as it stands, so the caller must
// know which kind of frame the thread is on and that it has one. Several tests keep the result
// before ticking and later compare it with the current frame's controller to see that the thread
// has moved on.
template <typename Controller> Controller* current_controller(CAnimateThread* t) {
    return static_cast<Controller*>(t->GetCurrentFrame()->m_pController);
}

class AnimateEngine : public AnimateScene {};

// Two ways of adding a frame are compared: the function for one kind overwrites whatever type the
// record carries, here 99, while CreateNewFrame relies on the type already set.
TEST_F(AnimateEngine, KindFunctionsSetTheTypeAndCreateNewFrameKeepsItAndUsesTheRecordsThread) {
    CAnimateThread* a = CreateNewAnimateThread(nullptr);
    CAnimateThread* b = CreateNewAnimateThread(nullptr);
    auto* move = move_record(a, nullptr, 0, 0, 10, 0, 1, 0);
    move->type = 99;
    AddMoveFrame(move);
    ASSERT_EQ(a->GetFrameCount(), 1);
    EXPECT_EQ(a->GetFirstFrame()->m_pParam->type, ANIMATE_TYPE_MOVE);
    EXPECT_NE(dynamic_cast<CAnimateMoveController*>(a->GetFirstFrame()->m_pController), nullptr);

    auto* wait = tick_record(a, 3);
    wait->type = ANIMATE_TYPE_TICK_TICK;
    // Thread b is passed on purpose although the record names a. The frame lands on a, whose count
    // goes from 1 to 2, and b stays empty.
    CreateNewFrame(b, nullptr, wait); // thread and surface come from the record
    EXPECT_EQ(a->GetFrameCount(), 2);
    EXPECT_EQ(b->GetFrameCount(), 0);
    EXPECT_EQ(a->GetFirstFrame()->next->m_pParam->type, ANIMATE_TYPE_TICK_TICK);
}

// Handing a record over gives up ownership even when no frame comes of it, so the test keeps no
// pointer to free afterwards.
TEST_F(AnimateEngine, UnknownKindsAndThreadlessRecordsAreFreedWithoutAFrame) {
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    for (uint8_t type : {0, 1, 2, 8, 255}) {
        auto* r = new_record<ANIMATE_MOVE_PARAM_T>(t, nullptr, 1, 0);
        r->type = type;
        CreateNewFrame(nullptr, nullptr, r); // freed: LeakSanitizer would report it otherwise
    }
    // This record has a valid kind but no thread to join. The two null records after it must be
    // ignored as well, so t still counts no frames at the end.
    AddMoveFrame(move_record(nullptr, nullptr, 0, 0, 5, 5, 1, 0));
    CreateNewFrame(t, nullptr, nullptr);
    AddMoveFrame(nullptr);
    EXPECT_EQ(t->GetFrameCount(), 0);
}

// Starting a thread without frames leaves it stopped but does not mark it for deletion, so it is
// still listed after a tick.
TEST_F(AnimateEngine, ThreadsWithoutFramesAndNullThreadsIgnoreStart) {
    StartThread(nullptr);
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    StartThread(t);
    EXPECT_TRUE(t->IsStop());
    EXPECT_EQ(VyAnimateTick(), 1);
    EXPECT_TRUE(engine.HasThread(t));
}

// Removal answers 0 for a thread the engine does not list and 1 when it takes one out.
TEST_F(AnimateEngine, RemovedThreadsAreNeverTouchedAgain) {
    CAnimateThread outside;
    EXPECT_EQ(engine.RemoveAnimateThread(&outside), 0);
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    AddTickTickFrame(tick_record(t, 1));
    StartThread(t);
    const int before = engine.GetThreadCount();
    EXPECT_EQ(engine.RemoveAnimateThread(t), 1);
    EXPECT_EQ(engine.GetThreadCount(), before - 1);
    VyAnimateTick();
    // The wait is one tick long, so a single visit by the engine would have finished it. An
    // unfinished controller with a count of 0 shows that the tick passed the thread by.
    EXPECT_FALSE(current_controller<CAnimateTickTick>(t)->IsFinished());
    EXPECT_EQ(current_controller<CAnimateTickTick>(t)->m_nTicks, 0);
    // Removal unlinks the thread without destroying it, so from then on the caller owns it.
    delete t;
}

// The lookup goes by controller, not by frame. Null therefore has two meanings, that the
// controller belongs to the last frame or that it is not in this thread, and a caller cannot tell
// them apart.
TEST_F(AnimateEngine, GetNextFrameAnswersNullForTheLastFrameAndForStrangers) {
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    AddTickTickFrame(tick_record(t, 1));
    AddTickTickFrame(tick_record(t, 1));
    CAnimateFrame* first = t->GetFirstFrame();
    EXPECT_EQ(t->GetNextFrame(first->m_pController), first->next);
    EXPECT_EQ(t->GetNextFrame(first->next->m_pController), nullptr);
    CAnimateTickTick stranger;
    EXPECT_EQ(t->GetNextFrame(&stranger), nullptr);
    EXPECT_EQ(t->RemoveAnimateFrame(nullptr), 0);
}

// The timeline is: ticks 1 to 9 wait, tick 10 hands over to the move, ticks 11 to 13 bring y to
// 20, 30 and 40, tick 14 ends the thread and tick 15 deletes it.
TEST_F(AnimateEngine, TickTickThenMoveStartsTheMoveInTheSameTickAndEndsTheThreadAfter) {
    HostListener host;
    CMemoryFrameSurface* s = picture({10, 10, 20, 20});
    CAnimateThread* t = CreateNewAnimateThread(&host.listener);
    AddTickTickFrame(tick_record(t, 10));
    auto* move = move_record(t, s, 10, 10, 10, 40, 10, 0);
    AddMoveFrame(move);
    StartThread(t);
    for (int tick = 1; tick <= 9; ++tick)
        VyAnimateTick();
    EXPECT_EQ(t->GetCurrentFrame(), t->GetFirstFrame());
    // Adding the move frame and starting the thread do not register the surface; that happens when
    // the move itself starts, at tick 10.
    EXPECT_FALSE(registered(s));
    VyAnimateTick(); // the tick-tick reaches 10: the move starts now, without moving yet
    ASSERT_EQ(t->GetCurrentFrame(), t->GetFirstFrame()->next);
    EXPECT_TRUE(registered(s));
    EXPECT_EQ(rect_of(s), (_WRect{10, 10, 20, 20}));
    VyAnimateTick();
    EXPECT_EQ(rect_of(s), (_WRect{10, 20, 20, 20}));
    VyAnimateTick();
    VyAnimateTick(); // y 40: equal, not finished
    EXPECT_TRUE(host.ends.empty());
    EXPECT_EQ(rect_of(s), (_WRect{10, 40, 20, 20}));
    VyAnimateTick(); // overshoots, is clamped and ends the thread
    ASSERT_EQ(host.ends.size(), 1u);
    EXPECT_EQ(host.ends[0].type, ANIMATE_TYPE_MOVE);
    EXPECT_EQ(host.ends[0].thread, t);
    EXPECT_EQ(host.ends[0].surface, s);
    EXPECT_EQ(host.ends[0].size, static_cast<int>(sizeof(void*)));
    EXPECT_FALSE(registered(s)); // removed and destroyed by that tick's flush
    // A finished thread outlives its last tick: it is stopped and marked, and the next tick takes
    // it out of the engine. Its pointer may be used up to that point and no further.
    EXPECT_TRUE(engine.HasThread(t));
    EXPECT_TRUE(t->IsStop());
    EXPECT_EQ(t->IsDelete(), 1);
    VyAnimateTick();
    EXPECT_FALSE(engine.HasThread(t));
}

// A listener given with one thread joins the model shared by the whole engine, so each of the two
// hears both ends. The waits of 1 and 2 ticks fix the order, a before b.
TEST_F(AnimateEngine, EveryHostListenerHearsEveryThreadEnd) {
    HostListener first, second;
    CAnimateThread* a = CreateNewAnimateThread(&first.listener);
    CAnimateThread* b = CreateNewAnimateThread(&second.listener);
    AddTickTickFrame(tick_record(a, 1));
    AddTickTickFrame(tick_record(b, 2));
    StartThread(a);
    StartThread(b);
    VyAnimateTick();
    VyAnimateTick();
    for (HostListener* h : {&first, &second}) {
        ASSERT_EQ(h->ends.size(), 2u);
        EXPECT_EQ(h->ends[0].thread, a);
        EXPECT_EQ(h->ends[1].thread, b);
    }
    // The listeners live on this test's stack, so they must leave the engine's model before they
    // go out of scope.
    engine.m_Model.RemoveListener(&first.listener);
    engine.m_Model.RemoveListener(&second.listener);
}

// A code-5 listener that chains a new thread from inside the tick, as the engine lock allows.
struct Chainer {
    // The listener's context points back at this object, so a Chainer must stay where it was
    // built; a copy would still report to the original.
    ModelListener listener{};
    int chained = 0;
    CAnimateThread* last = nullptr;
    Chainer() {
        listener.callback = &Chainer::on_event;
        listener.context = this;
        listener.enabled = 1;
    }
    // The limit of two is what lets the tick return. A chained thread waits one tick, is reached
    // by the walk that is already running and ends in it, which calls this function again; without
    // the limit the walk would keep finding new threads. The count is raised before the new thread
    // starts, and that thread needs no listener of its own because this one already hears its end.
    static void on_event(void* context, ModelEvent* e) {
        auto* self = static_cast<Chainer*>(context);
        if (e->code != ANIMATE_EVENT_THREAD_FINISHED || self->chained >= 2)
            return;
        ++self->chained;
        self->last = CreateNewAnimateThread(nullptr);
        AddTickTickFrame(tick_record(self->last, 1));
        StartThread(self->last);
    }
};

TEST_F(AnimateEngine, ListenersMayStartThreadsFromInsideATick) {
    Chainer chainer;
    CAnimateThread* t = CreateNewAnimateThread(&chainer.listener);
    AddTickTickFrame(tick_record(t, 1));
    StartThread(t);
    // t ends and the listener appends a second thread, which this same walk reaches: it ends
    // too, and so does the third it chains.
    VyAnimateTick();
    EXPECT_EQ(chainer.chained, 2);
    // The three are t and the two chained threads. All have finished but are still listed, because
    // deletion waits for the next tick.
    EXPECT_EQ(engine.GetThreadCount(), 3);
    for (CAnimateThread* each = engine.GetFirstThread(); each; each = each->next)
        EXPECT_EQ(each->IsDelete(), 1);
    VyAnimateTick();
    EXPECT_EQ(engine.GetThreadCount(), 0);
    engine.m_Model.RemoveListener(&chainer.listener);
}

// The wait of 100 ticks cannot run out within this test, so the thread can disappear only through
// its mark. Deletion by mark sends no end event, which is why the host hears nothing.
TEST_F(AnimateEngine, DeleteMeOnARunningThreadDeletesItSilentlyAtTheNextTick) {
    HostListener host;
    CAnimateThread* t = CreateNewAnimateThread(&host.listener);
    AddTickTickFrame(tick_record(t, 100));
    StartThread(t);
    VyAnimateTick();
    t->DeleteMe();
    StartThread(t); // Start keeps the mark
    VyAnimateTick();
    EXPECT_FALSE(engine.HasThread(t));
    EXPECT_TRUE(host.ends.empty());
    engine.m_Model.RemoveListener(&host.listener);
}

TEST_F(AnimateEngine, TickTickReportsAtItsCount) {
    for (int ticks : {0, 1, 10}) {
        CAnimateThread* t = CreateNewAnimateThread(nullptr);
        AddTickTickFrame(tick_record(t, ticks));
        StartThread(t);
        // A count of 0 behaves like 1: the end is reported from an update, so the shortest wait
        // still takes one tick.
        const int expected = ticks < 1 ? 1 : ticks;
        for (int i = 1; i < expected; ++i) {
            VyAnimateTick();
            EXPECT_EQ(t->IsDelete(), 0) << ticks;
        }
        VyAnimateTick();
        EXPECT_EQ(t->IsDelete(), 1) << ticks;
        // One more tick deletes the finished thread, so it does not linger into the next count.
        VyAnimateTick();
    }
}

// Move: the place after each update, and the update that reports the end.
struct MoveCase {
    const char* name;
    // The surface starts at (x0, y0) and heads for (x1, y1).
    int x0, y0, x1, y1;
    float speed, acceleration;
    // Entry i is the expected top-left corner after update i + 1.
    std::vector<std::pair<int, int>> places;
    // Counted from 1: the update after which the thread has left the move for its next frame.
    int endsAt;
};

class MoveSteps : public AnimateScene, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveSteps, FollowTheStepFormulaWithStrictEndTests) {
    const MoveCase& c = GetParam();
    HostListener host;
    CMemoryFrameSurface* s = picture({c.x0, c.y0, 8, 8});
    CAnimateThread* t = CreateNewAnimateThread(&host.listener);
    AddMoveFrame(move_record(t, s, c.x0, c.y0, c.x1, c.y1, c.speed, c.acceleration));
    AddTickTickFrame(tick_record(t, 1000)); // keeps the surface alive to be read
    StartThread(t);
    // Taken before the first tick, while the move is current. The pointer stays good for
    // comparison because a finished frame remains in its thread until the thread is deleted.
    auto* move = current_controller<CAnimateMoveController>(t);
    for (size_t i = 0; i < c.places.size(); ++i) {
        VyAnimateTick();
        EXPECT_EQ(rect_of(s), (_WRect{c.places[i].first, c.places[i].second, 8, 8}))
            << "update " << i + 1;
        const bool ended = t->GetCurrentFrame()->m_pController != move;
        // Checked after each update, so a move that ends too early fails just as one that ends too
        // late.
        EXPECT_EQ(ended, int(i) + 1 >= c.endsAt) << "update " << i + 1;
    }
    engine.m_Model.RemoveListener(&host.listener);
}

// The acceleration is added before the step: 1 + 10 gives 11, so x goes from 100 to 111, then 21
// more to 132, until 255 + 61 = 316 is clamped to 300. Landing exactly on the target does not end
// a move, so "down_exact" needs a third update at y 100. On a slope y follows x by a whole-number
// ratio: 250 / 100 counts as 2, so 40 across gives 80 down and the path stops at y 240, not 250,
// while 50 / 100 counts as 0 and y stays put.
INSTANTIATE_TEST_SUITE_P(
    Paths, MoveSteps,
    ::testing::Values(
        MoveCase{"accelerating",
                 100,
                 50,
                 300,
                 50,
                 1,
                 10,
                 {{111, 50}, {132, 50}, {163, 50}, {204, 50}, {255, 50}, {300, 50}},
                 6},
        MoveCase{"down_exact", 0, 0, 0, 100, 50, 0, {{0, 50}, {0, 100}, {0, 100}}, 3},
        MoveCase{"up", 0, 100, 0, 0, 60, 0, {{0, 40}, {0, 0}}, 2},
        MoveCase{"slope_two", 0, 0, 100, 250, 40, 0, {{40, 80}, {80, 160}, {100, 240}}, 3},
        MoveCase{"slope_truncated", 0, 0, 100, 50, 50, 0, {{50, 0}, {100, 0}, {100, 0}}, 3},
        MoveCase{"leftwards", 100, 0, 0, 0, 30, 0, {{70, 0}, {40, 0}, {10, 0}, {0, 0}}, 4},
        MoveCase{"standing", 5, 5, 5, 5, 1, 0, {{5, 5}}, 1}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// A translucent picture is blended with what lies beneath it, so the background must be restored
// under the new place as well as in the strip left behind. With a step of 4 these are x 4 to 14
// and x 0 to 4.
TEST_F(AnimateEngine, MoveOfATranslucentSurfaceRestoresUnderItsNewPlaceToo) {
    CMemoryFrameSurface* s = picture({0, 0, 10, 10});
    s->SetAlpha(128);
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    AddMoveFrame(move_record(t, s, 0, 0, 50, 0, 4, 0));
    AddTickTickFrame(tick_record(t, 1000));
    StartThread(t);
    VyAnimateTick();
    std::vector<_WRect> backgrounds;
    for (SDL_Rect* n = s->GetDirtyTable()->GetFirst(); n; n = n->next)
        if (n->IsBackGround())
            backgrounds.push_back(display_test::area_of(n));
    EXPECT_EQ(backgrounds, (std::vector<_WRect>{{4, 0, 10, 10}, {0, 0, 4, 10}}));
}

// Neither the start nor the path meets the viewport, so starting saves no background. The first
// step would reach only x 1 of 30, so the end reported at that update cannot come from arriving.
TEST_F(AnimateEngine, MoveOutsideItsViewportEndsAtItsFirstUpdate) {
    CMemoryFrameSurface* s = picture({0, 0, 10, 10});
    _WRect view{100, 100, 20, 20};
    s->SetViewPort(&view);
    HostListener host;
    CAnimateThread* t = CreateNewAnimateThread(&host.listener);
    AddMoveFrame(move_record(t, s, 0, 0, 30, 0, 1, 0));
    StartThread(t);
    EXPECT_FALSE(registered(s));
    EXPECT_EQ(s->GetBackGroundCount(), 0);
    VyAnimateTick();
    EXPECT_EQ(host.ends.size(), 1u);
    EXPECT_FALSE(registered(s)); // registered for its flags, then deleted by the flush
    engine.m_Model.RemoveListener(&host.listener);
}

// Steps of 5 towards 12 give offsets of 5, 10 and then 12, where 15 is clamped. The background
// strip of each update covers just the rows newly given up, so the heights are 5, 5 and 2 and each
// strip begins where the previous one ended.
TEST_F(AnimateEngine, SlipStepsStripsAndOffsets) {
    CMemoryFrameSurface* s = picture({20, 30, 40, 16});
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    auto* slip = new_record<ANIMATE_SLIP_PARAM_T>(t, s, 5, 0);
    slip->distance = 12;
    AddSlipFrame(slip);
    AddTickTickFrame(tick_record(t, 1000));
    StartThread(t);
    // Starting a slip leaves the surface unflagged; the first visible change comes with the first
    // update.
    EXPECT_FALSE(s->IsUpdated());
    const std::vector<std::pair<int, _WRect>> expected{
        {5, {20, 30, 40, 5}}, {10, {20, 35, 40, 5}}, {12, {20, 40, 40, 2}}};
    auto* controller = current_controller<CAnimateSlipController>(t);
    for (size_t i = 0; i < expected.size(); ++i) {
        VyAnimateTick();
        int ox = -1, oy = -1;
        s->GetBitBltOffset(ox, oy);
        EXPECT_EQ(ox, 0);
        EXPECT_EQ(oy, expected[i].first) << "update " << i + 1;
        SDL_Rect* head = s->GetDirtyTable()->GetFirst();
        ASSERT_TRUE(head->IsBackGround());
        EXPECT_EQ(display_test::area_of(head), expected[i].second) << "update " << i + 1;
        EXPECT_EQ(t->GetCurrentFrame()->m_pController != controller, i == 2) << i + 1;
    }
}

// A speed of 0.4 is raised to a step of 1, without which the offset could stay at 0. Unlike a
// move, a slip ends in the update that reaches its distance, so 3 takes three updates and not
// four.
TEST_F(AnimateEngine, SlipStepsNeverFallBelowOneAndDistanceZeroEndsAtOnce) {
    struct Case {
        float speed;
        int distance, direction;
        std::vector<int> offsets;
    };
    for (const Case& c :
         {Case{0.4f, 3, 0, {1, 2, 3}}, Case{0.4f, 3, 1, {-1, -2, -3}}, Case{7, 0, 0, {0}}}) {
        CMemoryFrameSurface* s = picture({20, 60, 40, 16});
        CAnimateThread* t = CreateNewAnimateThread(nullptr);
        auto* slip = new_record<ANIMATE_SLIP_PARAM_T>(t, s, c.speed, 0);
        slip->distance = c.distance;
        // Direction 1 mirrors the path: the same steps give negative offsets.
        slip->direction = c.direction;
        AddSlipFrame(slip);
        AddTickTickFrame(tick_record(t, 1000));
        StartThread(t);
        auto* controller = current_controller<CAnimateSlipController>(t);
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            VyAnimateTick();
            int ox, oy;
            s->GetBitBltOffset(ox, oy);
            EXPECT_EQ(oy, c.offsets[i]) << c.distance << " " << i;
        }
        EXPECT_NE(t->GetCurrentFrame()->m_pController, controller);
        // The 1000-tick wait would keep this thread alive into the next case, so it is marked and
        // one tick deletes it.
        t->DeleteMe();
        VyAnimateTick();
    }
}

// As with a move, the acceleration goes in before the step: 10 + 5 gives 15, then 20 more gives
// 35, up to 165 + 45 = 210, clamped to 180. Reaching the end angle exactly is enough to finish, so
// the even case takes 18 updates. An end angle below the start is not approached backwards: from
// 90 the first update lands on 30 and the flip is over.
TEST_F(AnimateEngine, FlipAnglesAndEnd) {
    struct Case {
        float start, end, speed, acceleration;
        std::vector<int> angles;
    };
    const std::vector<int> even{10,  20,  30,  40,  50,  60,  70,  80,  90,
                                100, 110, 120, 130, 140, 150, 160, 170, 180};
    for (const Case& c : {Case{0, 180, 10, 5, {15, 35, 60, 90, 125, 165, 180}},
                          Case{0, 180, 10, 0, even}, Case{90, 30, 10, 0, {30}}}) {
        CMemoryFrameSurface* s = picture({40, 40, 40, 30});
        CAnimateThread* t = CreateNewAnimateThread(nullptr);
        auto* flip = new_record<ANIMATE_FLIP_PARAM_T>(t, s, c.speed, c.acceleration);
        flip->startAngle = c.start;
        flip->endAngle = c.end;
        flip->viewDistance = 400;
        AddFlipFrame(flip);
        AddTickTickFrame(tick_record(t, 1000));
        StartThread(t);
        auto* controller = current_controller<CAnimateFlipController>(t);
        for (size_t i = 0; i < c.angles.size(); ++i) {
            // Checked before each tick, so the flip must still be current until the last listed
            // angle; the check after the loop shows that this angle ended it.
            EXPECT_EQ(t->GetCurrentFrame()->m_pController, controller) << i;
            VyAnimateTick();
            EXPECT_EQ(controller->m_nCurrentAngle, c.angles[i]) << i;
        }
        EXPECT_NE(t->GetCurrentFrame()->m_pController, controller);
        t->DeleteMe();
        VyAnimateTick();
    }
}

// The angle is read before any tick, so the truncation of 30.9 to 30 belongs to the start and not
// to an update.
TEST_F(AnimateEngine, FlipStartTruncatesTheStartAngle) {
    CMemoryFrameSurface* s = picture({40, 40, 40, 30});
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    auto* flip = new_record<ANIMATE_FLIP_PARAM_T>(t, s, 1, 0);
    flip->startAngle = 30.9f;
    flip->endAngle = 60;
    flip->viewDistance = 400;
    AddFlipFrame(flip);
    StartThread(t);
    EXPECT_EQ(current_controller<CAnimateFlipController>(t)->m_nCurrentAngle, 30);
}

TEST_F(AnimateEngine, ZoomScalesAndEnd) {
    CMemoryFrameSurface* s = picture({60, 50, 20, 10});
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    auto* zoom = new_record<ANIMATE_ZOOM_PARAM_T>(t, s, 0.25f, 0);
    zoom->factor = 1;
    zoom->endScale = 2;
    zoom->zoomIn = 1;
    AddZoomFrame(zoom);
    AddTickTickFrame(tick_record(t, 1000));
    StartThread(t);
    auto* controller = current_controller<CAnimateZoomController>(t);
    const std::vector<float> scales{1.25f, 1.5f, 1.75f, 2.0f, 2.0f};
    for (size_t i = 0; i < scales.size(); ++i) {
        EXPECT_EQ(t->GetCurrentFrame()->m_pController, controller) << i;
        VyAnimateTick();
        EXPECT_FLOAT_EQ(controller->m_fCurrentScale, scales[i]) << i;
    }
    EXPECT_NE(t->GetCurrentFrame()->m_pController, controller);
    // The final place is worked out from the starting rectangle in a single scaling by 2. The
    // controller may still be read here because its frame stays in the thread after it has
    // finished.
    _WRect end;
    CRectOp::ZoomRect(&controller->m_rcStart, &end, 2.0f);
    EXPECT_EQ(rect_of(s), end);
}

// Starting captures the area at double size about the same centre: 20 by 10 at (60, 50) becomes 40
// by 20 at (50, 45).
TEST_F(AnimateEngine, ZoomOutFirstRecomposesTheAreaItCaptured) {
    CMemoryFrameSurface* s = picture({60, 50, 20, 10});
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    auto* zoom = new_record<ANIMATE_ZOOM_PARAM_T>(t, s, 0.5f, 0);
    zoom->factor = 2;
    zoom->endScale = 2;
    zoom->zoomIn = 0;
    AddZoomFrame(zoom);
    AddTickTickFrame(tick_record(t, 1000));
    StartThread(t);
    _WRect captured{s->GetFirstBackGround()->x, s->GetFirstBackGround()->y,
                    s->GetFirstBackGround()->w, s->GetFirstBackGround()->h};
    EXPECT_EQ(captured, (_WRect{50, 45, 40, 20}));
    VyAnimateTick();
    // The first update keeps the full captured size instead of already being one step of 0.5
    // smaller, so the whole captured area is covered once before the picture shrinks.
    EXPECT_EQ(rect_of(s), captured);
}

// The controller is driven by hand here, with no thread or engine. Stop finishes it after one of
// its two ticks, and a second Start must clear both the finished state and the count, or the
// replay would begin part-way.
TEST_F(AnimateEngine, StopAndStartReplayAController) {
    CAnimateTickTick wait;
    auto* r = tick_record(nullptr, 2);
    wait.SetParam(r);
    wait.SetDelay(5);
    wait.Start();
    wait.Update();
    wait.Stop();
    EXPECT_TRUE(wait.IsFinished());
    EXPECT_EQ(wait.GetTickCount(), 0);
    wait.Start();
    EXPECT_FALSE(wait.IsFinished());
    EXPECT_EQ(wait.m_nTicks, 0);
    // No frame took this record over, so it still belongs to the test.
    std::free(r);
}

// The surface outlives the thread, while the backgrounds captured for its move are deleted with
// that thread. The surface's list and its dirty table must both have let go of them, or the next
// flush would read freed bitmaps.
TEST_F(AnimateEngine, AnEarlierFramesSurfaceForgetsTheBackgroundsDeletedWithItsThread) {
    CMemoryFrameSurface* s = picture({10, 10, 10, 10});
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    AddMoveFrame(move_record(t, s, 10, 10, 30, 10, 5, 0));
    AddTickTickFrame(tick_record(t, 1)); // the last frame names no surface: s is not flagged
    StartThread(t);
    // The move runs through x 15, 20, 25 and 30, and its fifth update overshoots to 35 and is
    // clamped.
    for (int i = 0; i < 7; ++i) // five to move, one to wait, one to delete the thread
        VyAnimateTick();
    EXPECT_FALSE(engine.HasThread(t));
    ASSERT_TRUE(registered(s));
    EXPECT_EQ(s->GetBackGroundCount(), 0);
    EXPECT_EQ(s->GetFirstBackGround(), nullptr);
    for (SDL_Rect* n = s->GetDirtyTable()->GetFirst(); n; n = n->next)
        EXPECT_FALSE(n->IsBackGround());
    // Flagging the surface makes the flush compose it again, which would reach any background left
    // behind. The pixel read is the top-left corner of the picture's final place.
    s->SetUpdated(true);
    manager->FlushSurface(); // composes only what still exists
    EXPECT_EQ(window_pixel(30, 10), RGB(200, 30, 40));
}

// The saved area of 100 by 100 already holds the whole path, x 10 to 50, so starting the move
// captures nothing more and its controller has no background of its own.
TEST_F(AnimateEngine, CapturingInsideASavedBackgroundAddsNothing) {
    CMemoryFrameSurface* s = picture({10, 10, 10, 10});
    _WRect big{0, 0, 100, 100};
    CMemBitmap* saved = s->AddBackGround(&big, nullptr);
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    AddMoveFrame(move_record(t, s, 10, 10, 40, 10, 1, 0));
    StartThread(t);
    EXPECT_EQ(s->GetBackGroundCount(), 1);
    EXPECT_EQ(t->GetFirstFrame()->m_pController->GetGarbageCount(), 0);
    t->DeleteMe();
    VyAnimateTick();
    // The bitmap was saved by the test and not by the move's controller, so deleting the thread
    // leaves it to be freed here.
    delete saved;
}

} // namespace
