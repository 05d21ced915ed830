// Property animations and timelines, stepped with VyAnimateTickBy: values over time, retargeting,
// the handle's calls, repeats, sequences and groups, callbacks, deleted widgets and the scale.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vyrel/animate.h"
#include "vyrel/motion.h"
#include "widget_scene.h"

using vyrel::Animation;
using vyrel::Easing;
using vyrel::Timeline;
using widget_test::ColourWidget;
using widget_test::Rect;
using widget_test::Scene;

namespace {

// Gives a test one red 20 by 20 square at the top left of a 200 by 100 scene. The animation scale
// and the running animations belong to the process, not to the scene, so both ends of a test put
// the scale back to 1 and TearDown cancels what the test left running.
class Motion : public ::testing::Test {
  protected:
    void SetUp() override {
        VySetAnimationScale(1);
        scene.root.InsertWidget(-1, &square);
        // The first paint puts the square on the surface, so tests that later look for white at
        // its old place prove that a move erased it.
        scene.Paint();
    }
    void TearDown() override {
        // Runs while square and scene still exist, but after the test body's locals are gone. A
        // test whose callbacks write to locals therefore ends or cancels those animations itself.
        VyCancelAllAnimations();
        VySetAnimationScale(1);
    }
    // Steps the engine n times by ms each.
    static void Step(int ms, int n = 1) {
        for (int i = 0; i < n; ++i)
            VyAnimateTickBy(ms);
    }
    Scene scene{200, 100};
    // Declared after scene, so it is destroyed first, while the root it was inserted into still
    // exists.
    ColourWidget square{RGB(200, 0, 0), Rect(0, 0, 20, 20)};
};

// Records the callbacks an animation gets.
struct Calls {
    // One entry per call: true for an animation that completed, false for one that was cancelled.
    // Comparing the whole vector checks the outcome and that the callback ran exactly once, or not
    // at all when it is empty.
    std::vector<bool> flags;
    // The function keeps a pointer to this object, so the Calls must stay in place until the
    // animation can no longer call back.
    std::function<void(bool)> Hook() {
        return [this](bool completed) { flags.push_back(completed); };
    }
};

// Cases share square and content and run in table order, so each begins where the one before left
// them: the second scroll starts at 150. make is a function so that an animation is built when its
// case runs, not when the table is filled.
TEST_F(Motion, EveryPropertyReachesItsTarget) {
    CContainerWidget content;
    _WRect all = Rect(0, 0, 100, 300);
    content.SetRect(&all, true);
    _WRect view = Rect(0, 0, 100, 100);
    // A view 100 high on content 300 high can scroll down to 300 - 100 = 200, which is where the
    // scroll to 900 has to end.
    content.SetViewPort(&view);
    scene.root.InsertWidget(-1, &content);
    struct Case {
        const char* name;
        std::function<Animation()> make;
        std::function<std::vector<int>()> read;
        std::vector<int> want;
    } cases[] = {
        {"move",
         [&] { return Animation::Move(square, 120, 40); },
         [&] {
             return std::vector<int>{square.m_Rect.x, square.m_Rect.y};
         },
         {120, 40}},
        {"resize",
         [&] { return Animation::Resize(square, 50, 5); },
         [&] {
             return std::vector<int>{square.m_Rect.w, square.m_Rect.h};
         },
         {50, 5}},
        {"fade",
         [&] { return Animation::Fade(square, 64); },
         [&] { return std::vector<int>{square.GetAlpha()}; },
         {64}},
        {"colour",
         [&] { return Animation::Colour(square, RGB(10, 20, 30)); },
         [&] { return std::vector<int>{square.m_nBackgroundColor}; },
         {int(RGB(10, 20, 30))}},
        {"scroll",
         [&] { return Animation::Scroll(content, 0, 150); },
         [&] {
             _WRect v;
             content.GetViewPort(&v);
             return std::vector<int>{v.x, v.y, v.w, v.h};
         },
         {0, 150, 100, 100}},
        {"scroll beyond the content",
         [&] { return Animation::Scroll(content, 0, 900); },
         [&] {
             _WRect v;
             content.GetViewPort(&v);
             return std::vector<int>{v.y};
         },
         {200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        Animation a = c.make().Duration(100).OnDone(calls.Hook()).Start();
        EXPECT_TRUE(a.IsRunning());
        // 30 ms falls inside the 100 ms duration and the further 80 ms brings the total to 110,
        // past the end.
        Step(30);
        // On the way from 150 to 900 the view reaches its limit of 200 after 50 of 750 units, so
        // after 30 ms it may already show its final value.
        if (std::string(c.name) != "scroll beyond the content") { // clamped at once
            EXPECT_NE(c.read(), c.want) << "not there after 30 of 100 ms";
        }
        Step(80);
        EXPECT_EQ(c.read(), c.want);
        EXPECT_FALSE(a.IsRunning());
        EXPECT_EQ(calls.flags, std::vector<bool>{true});
    }
    // content is a local and goes before the fixture's scene, so the root must let go of it here.
    scene.root.RemoveWidget(&content);
}

TEST_F(Motion, LinearMoveAtEveryTick) {
    Animation::Move(square, 100, 50).Duration(200).Ease(Easing::Linear()).Start();
    // 20 of 200 ms is a tenth of the way, so a tick adds 10 to x and 5 to y.
    const int want[][2] = {{10, 5}, {20, 10}, {30, 15}, {40, 20}};
    for (const auto& w : want) {
        Step(20);
        EXPECT_EQ(square.m_Rect.x, w[0]);
        EXPECT_EQ(square.m_Rect.y, w[1]);
    }
    // A late tick moves further, never slower.
    Step(100);
    // Four ticks of 20 ms and one of 100 make 180 of 200 ms, and 100 * 180 / 200 = 90.
    EXPECT_EQ(square.m_Rect.x, 90);
}

TEST_F(Motion, RetargetingContinuesFromTheCurrentValue) {
    Calls first, second;
    Animation a = Animation::Move(square, 200, 0)
                      .Duration(1000)
                      .Ease(Easing::Linear())
                      .OnDone(first.Hook())
                      .Start();
    Step(500);
    ASSERT_EQ(square.m_Rect.x, 100);
    Animation b = Animation::Move(square, 0, 0)
                      .Duration(1000)
                      .Ease(Easing::Linear())
                      .OnDone(second.Hook())
                      .Start();
    // No tick has passed since the second Start: starting a move on a widget that is already
    // moving ends the old one there and then, with false.
    EXPECT_EQ(first.flags, std::vector<bool>{false});
    EXPECT_FALSE(a.IsRunning());
    Step(1);
    // The new move covers 100 pixels in 1000 ms, so 1 ms shifts it by 0.1. A restart from 0 or
    // from the old target of 200 would show here.
    EXPECT_NEAR(square.m_Rect.x, 100, 1) << "no jump";
    Step(499);
    // The second move runs its own full second from x = 100 to 0, so it is halfway, at 50, after
    // 500 ms.
    EXPECT_EQ(square.m_Rect.x, 50);
    Step(500);
    EXPECT_EQ(second.flags, std::vector<bool>{true});
    EXPECT_EQ(first.flags.size(), 1u);
}

TEST_F(Motion, RetargetedSpringKeepsItsVelocity) {
    // The same spring retargeted to the same place follows the path it was on: position and
    // velocity carry over, and the oscillator has no other memory.
    ColourWidget control(RGB(0, 0, 200), Rect(0, 40, 20, 20));
    scene.root.InsertWidget(-1, &control);
    const Easing spring = Easing::Spring(180, 12, 1);
    Animation::Move(square, 150, 0).Ease(spring).Start();
    Animation::Move(control, 150, 40).Ease(spring).Start();
    for (int t = 0; t < 600; t += 10) {
        // square is started again at 70 and 200 ms while control runs undisturbed. Had a restart
        // dropped the velocity, their x values would part in the following steps.
        if (t == 70 || t == 200)
            Animation::Move(square, 150, 0).Ease(spring).Start();
        Step(10);
        ASSERT_EQ(square.m_Rect.x, control.m_Rect.x) << "at " << t + 10 << " ms";
    }
    // Against a standing start, the retarget would have stalled the motion.
    scene.root.RemoveWidget(&control);
}

TEST_F(Motion, SpringTakesOverATimedMoveWithoutAJump) {
    Animation::Move(square, 180, 0).Duration(400).Ease(Easing::Linear()).Start();
    Step(200);
    ASSERT_EQ(square.m_Rect.x, 90);
    Animation::Move(square, 0, 0).Ease(Easing::Spring(100, 20, 1)).Start();
    // Moving right at 450 px/s, it goes on right before the spring turns it.
    Step(10);
    // 180 pixels in 400 ms is 0.45 per ms, so 10 ms at that speed would carry the square 4.5
    // pixels on from 90. The spring already pulls back a little, hence a range from 91 to 95.
    EXPECT_GE(square.m_Rect.x, 91);
    EXPECT_LE(square.m_Rect.x, 95);
}

TEST_F(Motion, CancelFinishPauseResume) {
    // Each action is applied halfway through a 100 ms move from 0 to 100. Finish jumps to the
    // target and reports true, Cancel leaves the square at 50 and reports false, and whichever
    // comes first decides: a later Finish or second Cancel changes nothing.
    struct Case {
        const char* name;
        std::function<void(Animation&)> act;
        int xAfter;             // right after the call
        int xLater;             // after another 100 ms
        std::vector<bool> done; // callbacks by then
    } cases[] = {
        {"cancel", [](Animation& a) { a.Cancel(); }, 50, 50, {false}},
        {"finish", [](Animation& a) { a.Finish(); }, 100, 100, {true}},
        {"pause", [](Animation& a) { a.Pause(); }, 50, 50, {}},
        {"pause, resume", [](Animation& a) { a.Pause(), Step(300), a.Resume(); }, 50, 100, {true}},
        {"cancel twice", [](Animation& a) { a.Cancel(), a.Cancel(); }, 50, 50, {false}},
        {"finish after cancel", [](Animation& a) { a.Cancel(), a.Finish(); }, 50, 50, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _WRect home = Rect(0, 0, 20, 20);
        // The cases share the square, so it goes back to 0 before the next move starts from its
        // current place.
        square.SetRect(&home, true);
        Calls calls;
        Animation a = Animation::Move(square, 100, 0)
                          .Duration(100)
                          .Ease(Easing::Linear())
                          .OnDone(calls.Hook())
                          .Start();
        Step(50);
        c.act(a);
        // Read before another tick, so the effect must come from the call itself. For "pause,
        // resume" this also shows that the 300 ms spent paused do not count: x is still 50, and
        // the next 100 ms finish the move.
        EXPECT_EQ(square.m_Rect.x, c.xAfter);
        Step(100);
        EXPECT_EQ(square.m_Rect.x, c.xLater);
        EXPECT_EQ(calls.flags, c.done);
        // The paused case is still alive here, and its callback points to calls, which ends with
        // this pass of the loop.
        a.Cancel();
    }
}

TEST_F(Motion, TheCallbackSeesTheEndPainted) {
    bool painted = false, cleared = false;
    Animation::Move(square, 150, 60)
        .Duration(100)
        .OnDone([&](bool) {
            // Read inside the callback: the tick that ends the move has to paint both the new
            // place and the uncovered old one before it reports completion.
            painted = scene.Filled(Rect(150, 60, 20, 20), RGB(200, 0, 0));
            cleared = scene.Filled(Rect(0, 0, 20, 20), RGB(255, 255, 255));
        })
        .Start();
    // The end at 100 ms falls within the third step, at 120 ms.
    Step(40, 3);
    EXPECT_TRUE(painted);
    EXPECT_TRUE(cleared);
}

TEST_F(Motion, FinishPaintsTheEnd) {
    Animation a = Animation::Move(square, 150, 60).Duration(1000).Start();
    Step(100);
    a.Finish();
    // No tick follows Finish, so Finish has to do the painting itself.
    EXPECT_TRUE(scene.Filled(Rect(150, 60, 20, 20), RGB(200, 0, 0)));
    EXPECT_TRUE(scene.Filled(Rect(0, 0, 20, 20), RGB(255, 255, 255)));
}

TEST_F(Motion, RepeatAndAlternate) {
    struct Case {
        const char* name;
        // Counts plays, not extra repeats: 1 plays once, and -1 goes on until cancelled.
        int count;
        bool alternate;
        // A boundary between plays belongs to the next one: "twice" reads 0 at 100 ms, the start
        // of its second play, and shows 100 only when the last play ends. When alternating, the
        // next play starts where the last one ended, so no jump is seen.
        std::vector<int> x; // every 50 ms
        bool runsOn;
    } cases[] = {
        {"once", 1, false, {50, 100, 100, 100}, false},
        {"twice", 2, false, {50, 0, 50, 100, 100}, false},
        {"there and back", 2, true, {50, 100, 50, 0, 0}, false},
        {"three alternating", 3, true, {50, 100, 50, 0, 50, 100, 100}, false},
        {"forever alternating", -1, true, {50, 100, 50, 0, 50, 100, 50, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _WRect home = Rect(0, 0, 20, 20);
        square.SetRect(&home, true);
        Calls calls;
        Animation a = Animation::Move(square, 100, 0)
                          .Duration(100)
                          .Ease(Easing::Linear())
                          .Repeat(c.count, c.alternate)
                          .OnDone(calls.Hook())
                          .Start();
        std::vector<int> seen;
        for (size_t i = 0; i < c.x.size(); ++i) {
            Step(50);
            seen.push_back(square.m_Rect.x);
        }
        EXPECT_EQ(seen, c.x);
        EXPECT_EQ(a.IsRunning(), c.runsOn);
        // The callback comes once for the whole run, not once per play.
        EXPECT_EQ(calls.flags, c.runsOn ? std::vector<bool>{} : std::vector<bool>{true});
        // Needed for the endless case, whose callback would otherwise outlive calls.
        a.Cancel();
    }
}

// When each member's callback and the timeline's ran, stepping 10 ms at a time.
struct Clock {
    int now = 0;
    std::vector<std::pair<std::string, int>> ends;
    std::function<void(bool)> Mark(const std::string& name) {
        // Records when a callback came but not its flag. It holds a pointer to this Clock, which
        // must outlive the timeline.
        return [this, name](bool) { ends.emplace_back(name, now); };
    }
    void Run(int until) {
        for (; now < until;) {
            // Time moves on before the tick, so callbacks made during the tick see the time at its
            // end. The other way round, a 100 ms member would be recorded at 90.
            now += 10;
            VyAnimateTickBy(10);
        }
    }
};

TEST_F(Motion, SequenceAndParallelTiming) {
    using Ends = std::vector<std::pair<std::string, int>>;
    // Value animations need no widget, so these cases test timing alone.
    auto value = [](int ms, int delay, Clock& clock, const char* name) {
        return Animation::Value(0, 1, [](float) {})
            .Duration(ms)
            .Delay(delay)
            .OnDone(clock.Mark(name));
    };
    struct Case {
        const char* name;
        std::function<Timeline(Clock&)> make;
        Ends want;
    } cases[] = {
        {"sequence",
         [&](Clock& k) {
             // b starts when a ends at 100, waits its own 50 ms and runs 200, ending at 350. The
             // sequence reports in the same tick, after its last member.
             return Timeline::Sequence({value(100, 0, k, "a"), value(200, 50, k, "b")})
                 .OnDone(k.Mark("all"));
         },
         {{"a", 100}, {"b", 350}, {"all", 350}}},
        {"parallel",
         [&](Clock& k) {
             return Timeline::Parallel({value(100, 0, k, "a"), value(300, 0, k, "b")})
                 .OnDone(k.Mark("all"));
         },
         {{"a", 100}, {"b", 300}, {"all", 300}}},
        {"delayed, repeated sequence",
         [&](Clock& k) {
             // The delay applies once, before the first play. The second play starts at 200
             // straight away, so a ends again at 250, not 350.
             return Timeline::Sequence({value(50, 0, k, "a"), value(50, 0, k, "b")})
                 .Delay(100)
                 .Repeat(2, false)
                 .OnDone(k.Mark("all"));
         },
         {{"a", 150}, {"b", 200}, {"a", 250}, {"b", 300}, {"all", 300}}},
        {"backwards on the second play",
         [&](Clock& k) {
             // The second play starts at 150 and runs the members in reverse: b takes 100 ms to
             // 250, then a takes 50 ms to 300.
             return Timeline::Sequence({value(50, 0, k, "a"), value(100, 0, k, "b")})
                 .Repeat(2, true)
                 .OnDone(k.Mark("all"));
         },
         {{"a", 50}, {"b", 150}, {"b", 250}, {"a", 300}, {"all", 300}}},
        {"a sequence inside a parallel group",
         [&](Clock& k) {
             return Timeline::Parallel(
                        {Timeline::Sequence({value(100, 0, k, "a"), value(100, 0, k, "b")}),
                         value(150, 0, k, "c")})
                 .OnDone(k.Mark("all"));
         },
         {{"a", 100}, {"c", 150}, {"b", 200}, {"all", 200}}},
        {"stretched to twice its length",
         [&](Clock& k) {
             // The members add up to 200 ms, so a length of 400 doubles each of them: a ends at
             // 200 instead of 100.
             return Timeline::Sequence({value(100, 0, k, "a"), value(100, 0, k, "b")})
                 .Duration(400)
                 .OnDone(k.Mark("all"));
         },
         {{"a", 200}, {"b", 400}, {"all", 400}}},
        {"empty",
         [&](Clock& k) { return Timeline::Sequence({}).OnDone(k.Mark("all")); },
         {{"all", 10}}}, // at the next tick, as every end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clock clock;
        Timeline t = c.make(clock).Start();
        // Runs well past the latest expected end of 350, so a callback that came twice or late
        // would be recorded too.
        clock.Run(600);
        EXPECT_EQ(clock.ends, c.want);
        EXPECT_FALSE(t.IsRunning());
    }
}

TEST_F(Motion, TimelineEaseWarpsItsMembersTime) {
    struct Case {
        const char* name;
        Easing easing;
        int stretch; // Duration of the timeline, 0: none
        int at;      // ms
        float want;  // the member's value then (0 to 100 over 100 ms, linear)
    } cases[] = {
        {"ease-in at half time", Easing::Named("ease-in"), 0, 50,
         100 * Easing::Named("ease-in").At(0.5f)},
        {"ease-out at a quarter", Easing::Named("ease-out"), 0, 25,
         100 * Easing::Named("ease-out").At(0.25f)},
        {"stretched and eased", Easing::Named("ease-in-out"), 400, 100,
         100 * Easing::Named("ease-in-out").At(0.25f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float value = -1;
        Timeline t = Timeline::Sequence({Animation::Value(0, 100, [&](float v) { value = v; })
                                             .Duration(100)
                                             .Ease(Easing::Linear())})
                         .Ease(c.easing);
        // The easing works on the timeline's progress over its stretched length: 100 of 400 ms is
        // a quarter, so the linear member shows 100 times the curve at 0.25.
        if (c.stretch)
            t.Duration(c.stretch);
        t.Start();
        VyAnimateTickBy(c.at);
        EXPECT_NEAR(value, c.want, 1e-3);
        VyAnimateTickBy(c.stretch ? c.stretch : 100);
        EXPECT_FLOAT_EQ(value, 100);
        EXPECT_FALSE(t.IsRunning());
    }
}

// Builds its own window and display instead of using the fixture, because it deletes the display
// in the middle of two animations, one of them on the root itself.
TEST(MotionLifetime, TheDisplayManagerGoesWhileWidgetsAnimate) {
    VySetAnimationScale(1);
    HWND window = VyCreateWindowSurface(100, 60);
    auto* display = new CDisplayManage(window, 100, 60);
    CContainerWidget root;
    _WRect all = Rect(0, 0, 100, 60);
    root.SetRect(&all, true);
    root.SetDisplayManage(display);
    display->RegisterRootContainer(&root);
    ColourWidget w(RGB(0, 0, 255), Rect(0, 0, 10, 10));
    root.InsertWidget(-1, &w);
    root.InvalidateContent(nullptr);
    Calls calls;
    Animation a = Animation::Move(w, 80, 40).Duration(200).OnDone(calls.Hook()).Start();
    Animation::Fade(root, 100).Duration(200).Start();
    VyAnimateTickBy(50);
    delete display;
    // The widgets stay and keep animating: there is simply nothing to paint on.
    VyAnimateTickBy(50);
    // Brings the total to 300 ms, past the 200 ms duration, so the move must complete and report
    // true without a display.
    VyAnimateTickBy(200);
    EXPECT_EQ(w.m_Rect.x, 80);
    EXPECT_EQ(calls.flags, std::vector<bool>{true});
    root.RemoveWidget(&w);
    VyDestroyWindowSurface(window);
}

TEST_F(Motion, ALateTickEndsTheWholeSequenceInOrder) {
    std::vector<std::string> order;
    auto mark = [&](const char* name) { return [&order, name](bool) { order.push_back(name); }; };
    Timeline::Sequence({Animation::Move(square, 50, 0).Duration(100).OnDone(mark("right")),
                        Animation::Move(square, 50, 50).Duration(100).OnDone(mark("down"))})
        .OnDone(mark("sequence"))
        .Start();
    // One tick covers both 100 ms moves with time to spare. The second still starts from where the
    // first ended, and the callbacks come in play order, the sequence's own last.
    VyAnimateTickBy(5000);
    EXPECT_EQ(order, (std::vector<std::string>{"right", "down", "sequence"}));
    EXPECT_EQ(square.m_Rect.x, 50);
    EXPECT_EQ(square.m_Rect.y, 50);
}

TEST_F(Motion, CancellingATimelineEndsItsRunningMembers) {
    Calls a, b, all;
    Timeline t = Timeline::Sequence({Animation::Move(square, 50, 0).Duration(100).OnDone(a.Hook()),
                                     Animation::Fade(square, 0).Duration(100).OnDone(b.Hook())})
                     .OnDone(all.Hook())
                     .Start();
    // At 150 ms the first member has completed and the fade is halfway. Cancel reports false for
    // the fade and the timeline, while the finished move keeps its single true.
    Step(150);
    t.Cancel();
    Step(200);
    EXPECT_EQ(a.flags, std::vector<bool>{true});
    EXPECT_EQ(b.flags, std::vector<bool>{false});
    EXPECT_EQ(all.flags, std::vector<bool>{false});
    // The 200 ms after the cancel would have been enough for the fade to reach 0.
    EXPECT_GT(square.GetAlpha(), 0);
}

TEST_F(Motion, CallbacksMayChainCancelAndDelete) {
    // A chain started from a callback picks up where the first move ended.
    std::vector<int> chain;
    Animation::Move(square, 60, 0)
        .Duration(100)
        .OnDone([&](bool) {
            chain.push_back(square.m_Rect.x);
            Animation::Move(square, 60, 60)
                .Duration(100)
                .OnDone([&](bool ok) { chain.push_back(ok ? square.m_Rect.y : -1); })
                .Start();
        })
        .Start();
    Step(50, 5);
    EXPECT_EQ(chain, (std::vector<int>{60, 60}));

    // A callback that deletes the widget, and one that restarts its own animation.
    auto doomed = std::make_unique<ColourWidget>(RGB(0, 200, 0), Rect(100, 0, 10, 10));
    scene.root.InsertWidget(-1, doomed.get());
    int deletions = 0, restarts = 0;
    Calls other;
    Animation::Move(*doomed, 150, 0)
        .Duration(100)
        .OnDone([&](bool) {
            ++deletions;
            // The widget leaves its parent before it is destroyed, all inside the engine's tick
            // and while a second animation on it is still running.
            scene.root.RemoveWidget(doomed.get());
            doomed.reset();
        })
        .Start();
    Animation fade = Animation::Fade(*doomed, 0).Duration(500).OnDone(other.Hook()).Start();
    // Declared before its callback is set, so that the lambda can refer to the handle and start
    // the same animation again.
    Animation again = Animation::Value(0, 1, [](float) {}).Duration(30);
    again
        .OnDone([&](bool) {
            // Ends one and two start another run and the third does not. At 20 ms a step a 30 ms
            // run takes at most two steps, so three runs fit in the 200 ms stepped below.
            if (++restarts < 3)
                again.Start();
        })
        .Start();
    Step(20, 10);
    EXPECT_EQ(deletions, 1);
    EXPECT_FALSE(doomed);
    EXPECT_EQ(other.flags, std::vector<bool>{false}) << "the fade ends as its widget goes";
    EXPECT_EQ(restarts, 3);
    again.OnDone(nullptr); // the handle's callback holds the handle
}

TEST_F(Motion, DeletingTheWidgetCancelsAllItsAnimations) {
    struct Case {
        const char* name;
        int delay; // the animations still wait when the widget goes
    } cases[] = {{"running", 0}, {"waiting", 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<ColourWidget>(RGB(0, 0, 200), Rect(0, 50, 10, 10));
        scene.root.InsertWidget(-1, w.get());
        Calls move, fade, timeline, later;
        Animation::Move(*w, 100, 50).Delay(c.delay).Duration(200).OnDone(move.Hook()).Start();
        Animation::Fade(*w, 0).Delay(c.delay).Duration(200).OnDone(fade.Hook()).Start();
        // The first member belongs to no widget and lasts 700 ms, so the move on w has not begun
        // when w is deleted.
        Timeline::Sequence({Animation::Value(0, 1, [](float) {}).Duration(700),
                            Animation::Move(*w, 0, 0).Duration(100).OnDone(later.Hook())})
            .OnDone(timeline.Hook())
            .Start();
        Step(50);
        scene.root.RemoveWidget(w.get());
        w.reset();
        // No tick has passed since the widget went, so its removal and deletion end the
        // animations, including those still waiting out their delay.
        EXPECT_EQ(move.flags, std::vector<bool>{false});
        EXPECT_EQ(fade.flags, std::vector<bool>{false});
        // Together with the first 50 ms this makes 1050, more than the 800 ms of the sequence.
        Step(100, 10);
        // The member that had not begun never runs; the timeline around it completes.
        EXPECT_EQ(later.flags, std::vector<bool>{});
        EXPECT_EQ(timeline.flags, std::vector<bool>{true});
    }
}

TEST_F(Motion, ScaleStretchesOrSkipsTime) {
    struct Case {
        // Durations are multiplied by the scale: at 10 the 100 ms move takes 1000, so 500 ms is
        // halfway. At 0 any tick ends it, and a negative scale acts as 1.
        float scale;
        int afterMs;  // one tick of this length
        int x;        // where a linear 100 ms move to 100 is then
        bool running; // still
    } cases[] = {{1, 50, 50, true},
                 {10, 500, 50, true},
                 {10, 1000, 100, false},
                 {0, 1, 100, false},
                 {-3, 50, 50, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        _WRect home = Rect(0, 0, 20, 20);
        square.SetRect(&home, true);
        VySetAnimationScale(c.scale);
        Animation a = Animation::Move(square, 100, 0).Duration(100).Ease(Easing::Linear()).Start();
        Step(c.afterMs);
        EXPECT_EQ(square.m_Rect.x, c.x);
        EXPECT_EQ(a.IsRunning(), c.running);
        a.Cancel();
    }
    VySetAnimationScale(0);
    EXPECT_EQ(VyGetAnimationScale(), 0);
    Calls forever;
    // At scale 0 even an endless repeat ends at the next tick. It stops at the target of 10, not
    // back at the start, and counts as completed.
    Animation::Fade(square, 10).Repeat(-1, true).OnDone(forever.Hook()).Start();
    Step(1);
    EXPECT_EQ(square.GetAlpha(), 10);
    EXPECT_EQ(forever.flags, std::vector<bool>{true});
}

TEST_F(Motion, ReducedMotionEndsControllerThreadsAtTheirNextTick) {
    int ended = 0;
    ModelListener listener{};
    // The lambda captures nothing, so it can serve as a plain callback, and the counter reaches it
    // through context.
    listener.callback = [](void* context, ModelEvent* event) {
        if (event->code == ANIMATE_EVENT_THREAD_FINISHED)
            ++*static_cast<int*>(context);
    };
    listener.context = &ended;
    listener.enabled = 1;
    CAnimateThread* thread = CreateNewAnimateThread(&listener);
    auto* wait = static_cast<ANIMATE_TICK_TICK_T*>(std::calloc(1, sizeof(ANIMATE_TICK_TICK_T)));
    wait->thread = thread;
    // Far more ticks than the test makes, so the thread can end this early only because of the
    // scale.
    wait->ticks = 100000;
    AddTickTickFrame(wait);
    StartThread(thread);
    VyAnimateTickBy(10);
    EXPECT_EQ(ended, 0);
    VySetAnimationScale(0);
    VyAnimateTickBy(10);
    EXPECT_EQ(ended, 1);
    VySetAnimationScale(1);
    // Runs the engine until it reports nothing left to do, so nothing from this test is active
    // when the listener goes.
    while (VyAnimateTick() > 0) {
    }
    std::lock_guard<std::recursive_mutex> hold(ProcessAnimateEngine().GetLock());
    // The listener lives on this stack frame, so the engine's model must drop it before the test
    // returns. The engine's lock is held while its list changes.
    ProcessAnimateEngine().m_Model.RemoveListener(&listener);
}

TEST_F(Motion, ReducedMotionPutsAMovedPictureAtItsEnd) {
    CMemoryFrameSurface* picture = square.CreateMemoryFrameSurface(nullptr);
    // The picture is taken first and the widget hidden afterwards, so any red found later comes
    // from the moving picture. A visible square would fill the start, which has to be white.
    square.SetVisible(false);
    scene.Paint();
    CAnimateThread* thread = CreateNewAnimateThread(nullptr);
    auto* move = static_cast<ANIMATE_MOVE_PARAM_T*>(std::calloc(1, sizeof(ANIMATE_MOVE_PARAM_T)));
    move->thread = thread;
    move->surface = picture;
    move->speed = 1;
    move->startX = 0, move->endX = 150;
    AddMoveFrame(move);
    StartThread(thread);
    VySetAnimationScale(0);
    VyAnimateTickBy(16);
    EXPECT_TRUE(scene.Filled(Rect(150, 0, 20, 20), RGB(200, 0, 0)));
    EXPECT_TRUE(scene.Filled(Rect(0, 0, 150, 20), RGB(255, 255, 255)));
    // The move is over after that single tick, so the engine has nothing left to run.
    EXPECT_EQ(VyAnimateTick(), 0);
    square.SetVisible(true);
}

TEST_F(Motion, VyAnimateTickAdvancesByThePeriod) {
    Animation::Value(0, 1600, [](float) {}).Duration(1600).Ease(Easing::Linear()).Start();
    float last = -1;
    Animation probe =
        Animation::Value(0, 1600, [&](float v) { last = v; }).Duration(1600).Ease(Easing::Linear());
    probe.Start();
    VyAnimateTick();
    // 1600 units in 1600 ms make the value equal to the milliseconds elapsed, so it reads the
    // tick's length directly.
    EXPECT_FLOAT_EQ(last, 16) << "16 ms before the timer was ever started";
}

} // namespace
