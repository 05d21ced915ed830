// Records from a host that could never end, or that reach far beyond the window: refused, or
// ended in bounded time, drawing and capturing only what the window shows.
#include "animate_fixture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using animate_test::AnimateScene;
using animate_test::move_record;
using animate_test::new_record;

namespace {

// Feeds flip, zoom, move and slip records with extreme or unusable numbers to the animation engine
// and watches how they end and where they draw. A table of cases holds builders, called with a
// fresh thread and picture per pass, so no record is shared between cases. CreateNewFrame takes or
// refuses the record, StartThread begins the run, and VyAnimateTick advances it by hand, without a
// timer. The engine and the surface manager are shared by the passes, so a loop pass ticks once
// more after its thread has ended, before the next case starts.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

ANIMATE_PARAM_T_struct* flip(CAnimateThread* t, CMemoryFrameSurface* s, float speed, float end,
                             float distance) {
    auto* r = new_record<ANIMATE_FLIP_PARAM_T>(t, s, speed, 0);
    // CreateNewFrame sees the record only through the base pointer, so the type must say which
    // kind of record it is.
    r->type = ANIMATE_TYPE_FLIP;
    r->startAngle = 0, r->endAngle = end, r->viewDistance = distance;
    return r;
}

ANIMATE_PARAM_T_struct* zoom(CAnimateThread* t, CMemoryFrameSurface* s, float speed, float factor,
                             int endScale) {
    auto* r = new_record<ANIMATE_ZOOM_PARAM_T>(t, s, speed, 0);
    r->type = ANIMATE_TYPE_ZOOM;
    r->factor = factor, r->endScale = endScale, r->zoomIn = 1;
    return r;
}

// Travels along y 10 from x 10 to x1, so the distance is x1 - 10: 90 pixels for an x1 of 100.
ANIMATE_PARAM_T_struct* move(CAnimateThread* t, CMemoryFrameSurface* s, int x1, float speed,
                             float acceleration) {
    ANIMATE_PARAM_T_struct* r = move_record(t, s, 10, 10, x1, 10, speed, acceleration);
    r->type = ANIMATE_TYPE_MOVE;
    return r;
}

class AnimateRecords : public AnimateScene {
  protected:
    bool inside_screen(const _WRect& r) {
        // The sum is made in 64 bits: an x of 2000000000 plus a width of 200000000 would overflow
        // an int and could pass as a small number. A rectangle that ends exactly on the window's
        // edge counts as inside.
        return r.x >= 0 && r.y >= 0 && int64_t(r.x) + r.w <= kWidth &&
               int64_t(r.y) + r.h <= kHeight;
    }
    // Every background the surface keeps lies inside the window.
    ::testing::AssertionResult captures_inside(CFrameSurface* s) {
        // Stops at the first capture that sticks out, so the failure names that rectangle. A
        // surface with no captures passes.
        for (CMemBitmap* b = s->GetFirstBackGround(); b; b = b->next)
            if (!inside_screen({b->x, b->y, b->w, b->h}))
                return ::testing::AssertionFailure()
                       << "captured " << _WRect{b->x, b->y, b->w, b->h};
        return ::testing::AssertionSuccess();
    }
    void paint_screen(COLORREF colour) {
        _WRect whole{0, 0, kWidth, kHeight};
        CFrameSurface* s = begin(whole);
        s->FillRect(&whole, static_cast<int>(colour));
        manager->EndPaint(s);
    }
};

struct EndCase {
    const char* name;
    std::function<ANIMATE_PARAM_T_struct*(CAnimateThread*, CMemoryFrameSurface*)> make;
    int endsWithin; // ticks; 0: refused, freed at once with no frame
};

TEST_F(AnimateRecords, RecordsThatCouldNeverEndAreRefusedOrEndInBoundedTime) {
    // A bound is the longest run allowed. Ten degrees in steps of 0.5 take 20 ticks, so 21 leaves
    // one to spare. A move at speed 0 has 90 pixels to cover in 91 ticks, so it passes only if the
    // engine advances it by about a pixel a tick anyway. Speed 5 with acceleration -3 would drop
    // below zero within two ticks, far short of x 100. A NaN makes comparisons such as "past the
    // end" false, so those records have to be refused.
    const std::vector<EndCase> cases{
        {"flip_half_degree_steps", [](auto t, auto s) { return flip(t, s, 0.5f, 10, 400); }, 21},
        {"flip_speed_zero", [](auto t, auto s) { return flip(t, s, 0, 10, 400); }, 41},
        {"flip_nan_end", [](auto t, auto s) { return flip(t, s, 1, kNaN, 400); }, 0},
        {"flip_view_inside_the_picture", [](auto t, auto s) { return flip(t, s, 5, 90, 10); }, 0},
        {"flip_nan_view", [](auto t, auto s) { return flip(t, s, 5, 90, kNaN); }, 0},
        {"move_turning_back", [](auto t, auto s) { return move(t, s, 100, 5, -3); }, 100},
        {"move_speed_zero", [](auto t, auto s) { return move(t, s, 100, 0, 0); }, 91},
        {"move_speed_nan", [](auto t, auto s) { return move(t, s, 100, kNaN, 0); }, 0},
        {"move_acceleration_infinite",
         [](auto t, auto s) { return move(t, s, 100, 1, std::numeric_limits<float>::infinity()); },
         0},
        {"zoom_speed_zero", [](auto t, auto s) { return zoom(t, s, 0, 1, 2); }, 66},
        {"zoom_turning_back",
         [](auto t, auto s) {
             // Speed 0.2 losing 0.1 a tick is used up after two ticks, so without a limit the zoom
             // would stall or shrink back before its end scale.
             ANIMATE_PARAM_T_struct* r = zoom(t, s, 0.2f, 1, 3);
             r->acceleration = -0.1f;
             return r;
         },
         140},
        {"zoom_speed_nan", [](auto t, auto s) { return zoom(t, s, kNaN, 1, 2); }, 0},
        {"zoom_factor_zero", [](auto t, auto s) { return zoom(t, s, 0.25f, 0, 2); }, 0},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryFrameSurface* s = picture({10, 10, 49, 20});
        CAnimateThread* t = CreateNewAnimateThread(nullptr);
        CreateNewFrame(t, s, c.make(t, s)); // a refused record is freed: LeakSanitizer watches
        StartThread(t);
        if (c.endsWithin == 0) {
            // The refusal leaves the thread empty and the picture unknown to the display, which is
            // why the test has to delete the picture itself.
            EXPECT_EQ(t->GetFrameCount(), 0);
            EXPECT_FALSE(registered(s));
            delete s; // still the creator's
        } else {
            // An assertion that stops the test: with no frame in the thread, the tick count below
            // would prove nothing.
            ASSERT_EQ(t->GetFrameCount(), 1);
            int tick = 0;
            // The thread is read after the tick that ended it, so it must outlive that tick; the
            // end only marks it.
            while (t->IsDelete() == 0 && tick < c.endsWithin)
                VyAnimateTick(), ++tick;
            EXPECT_EQ(t->IsDelete(), 1) << "still running after " << tick << " ticks";
        }
        // Reached from both branches: the thread is either empty or already marked as ended. After
        // one more tick the display must hold no surface.
        t->DeleteMe();
        VyAnimateTick();
        EXPECT_EQ(manager->GetSurfaceCount(), 0);
    }
}

// A near view distance and a large zoom factor project far beyond the 160x120 window: the
// surface, its captures and every tick's area stay inside it, and the frames are still right.
TEST_F(AnimateRecords, FlipsAndZoomsReachingBeyondTheWindowStayInsideIt) {
    // The picture is 49 wide, so half of it is 24.5 and a view distance of 27 lies barely beyond,
    // where the projection grows very large. Turning 180 degrees by 7 a tick takes 26 ticks,
    // within the 40 allowed.
    const std::vector<EndCase> cases{
        {"flip_view_just_past_half_the_width",
         [](auto t, auto s) { return flip(t, s, 7, 180, 27); }, 40},
        {"zoom_factor_63", [](auto t, auto s) { return zoom(t, s, 0.5f, 63, 2); }, 10},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryFrameSurface* s = picture({50, 40, 49, 20});
        CAnimateThread* t = CreateNewAnimateThread(nullptr);
        CreateNewFrame(t, s, c.make(t, s));
        StartThread(t);
        // Checked before the first tick too, since starting the thread may already capture
        // background.
        EXPECT_TRUE(captures_inside(s));
        for (int tick = 0; t->IsDelete() == 0; ++tick) {
            ASSERT_LT(tick, c.endsWithin);
            VyAnimateTick();
            // Leaves before the surface is read again, as the picture is no longer needed once its
            // thread has ended.
            if (t->IsDelete())
                break;
            EXPECT_TRUE(inside_screen(rect_of(s))) << rect_of(s) << " tick " << tick;
            EXPECT_TRUE(captures_inside(s));
            // With the variable set to a directory, the window is saved after the tick for
            // viewing; the checks don't depend on it.
            if (const char* directory = std::getenv("VYREL_ANIMATE_FRAMES"))
                VySavePNG(window,
                          (std::string(directory) + "/" + c.name + std::to_string(tick) + ".png")
                              .c_str());
        }
        VyAnimateTick();
    }
}

// Moves and slips toward ends far outside the window: what they uncover is restored from what
// was captured, so no pixel of the window is left black or holds the picture after the end.
TEST_F(AnimateRecords, FarEndsRestoreWhatTheWindowShowedUnderThePicture) {
    // Not black, so a spot that was cleared but not restored differs from the ground.
    constexpr COLORREF kGround = RGB(30, 120, 60);
    // This test doesn't read endsWithin, so the 0 doesn't mean a refusal here.
    const std::vector<EndCase> cases{
        {"move_to_the_far_right", [](auto t, auto s) { return move(t, s, 2000000000, 50, 0); }, 0},
        {"slip_a_huge_distance",
         [](auto t, auto s) {
             auto* r = new_record<ANIMATE_SLIP_PARAM_T>(t, s, 40, 0);
             r->type = ANIMATE_TYPE_SLIP;
             r->distance = 1000000000;
             return r;
         },
         0},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        paint_screen(kGround);
        CMemoryFrameSurface* s = picture({10, 10, 12, 12});
        CAnimateThread* t = CreateNewAnimateThread(nullptr);
        CreateNewFrame(t, s, c.make(t, s));
        StartThread(t);
        EXPECT_TRUE(captures_inside(s));
        // At 50 pixels a tick the move goes from x 10 to 160, the window's width, in three ticks,
        // so six are enough to leave the window without waiting for the far end.
        for (int tick = 0; tick < 6; ++tick)
            VyAnimateTick();
        // Counted over the whole window, so a bad restore gives one failure with its size instead
        // of thousands of messages.
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                wrong += window_pixel(x, y) != kGround;
        EXPECT_EQ(wrong, 0);
        t->DeleteMe();
        VyAnimateTick();
    }
}

// An ordinary trace says what is wrong and what to do; the per-effect timing is not that.
TEST_F(AnimateRecords, AnOrdinaryTraceOfAFlipHasNoTimingLines) {
    ::setenv("VYREL_TRACE", "1", 1);
    CMemoryFrameSurface* s = picture({40, 40, 30, 20});
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    CreateNewFrame(t, s, flip(t, s, 30, 180, 200));
    StartThread(t);
    ::testing::internal::CaptureStderr();
    // Ticks until the engine reports nothing left to run, so the capture covers the flip to its
    // end: 180 degrees by 30 a tick.
    while (VyAnimateTick() > 0) {
    }
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(trace.find("ProcessPixels"), std::string::npos) << trace;
}

} // namespace
