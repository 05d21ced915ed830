// Easing curves and springs, stepped with VyAnimateTickBy, against references computed here:
// the cubic-bezier curves by bisection alone, the springs by integrating the oscillator.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "vyrel/motion.h"

using vyrel::Animation;
using vyrel::Easing;

namespace {

// Advances animations of a plain number by fixed ticks and sets the values they report against
// references worked out here in double precision. Curves() pairs library easings with control
// points, which bezier_reference() turns into expected values; Oscillator steps the spring
// equation alongside the animation under test. No test waits on a clock, so elapsed time is the
// sum of the ticks.
class MotionEasing : public ::testing::Test {
  protected:
    void SetUp() override { VySetAnimationScale(1); }
    void TearDown() override { VyCancelAllAnimations(); }
};

// One coordinate of a Bezier curve whose end points are 0 and 1, so the u³ term drops out. For
// "ease" at s = 0.5, x is 0.3125 and y is 0.5375.
double cubic(double p1, double p2, double s) {
    const double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

// y at x = t, by bisection on the curve's parameter (x grows with it for x1, x2 in [0, 1]).
double bezier_reference(double x1, double y1, double x2, double y2, double t) {
    double low = 0, high = 1;
    for (int i = 0; i < 100; ++i) {
        // Keeps x(low) <= t <= x(high). For "ease" at t = 0.25, mid 0.5 gives x = 0.3125 and
        // lowers high; mid 0.25 then gives 0.15625 and raises low.
        const double mid = (low + high) / 2;
        (cubic(x1, x2, mid) < t ? low : high) = mid;
    }
    return cubic(y1, y2, (low + high) / 2);
}

struct Curve {
    const char* name;
    Easing easing;
    double x1, y1, x2, y2; // all 0 for linear
    // All-zero control points make both axes s³, so the reference would also give t; the flag
    // takes t directly and skips the row in the fine sweep.
    bool linear;
};

std::vector<Curve> Curves() {
    return {
        {"linear", Easing::Linear(), 0, 0, 0, 0, true},
        {"ease", Easing::Named("ease"), 0.25, 0.1, 0.25, 1, false},
        {"ease-in", Easing::Named("ease-in"), 0.42, 0, 1, 1, false},
        {"ease-out", Easing::Named("ease-out"), 0, 0, 0.58, 1, false},
        {"ease-in-out", Easing::Named("ease-in-out"), 0.42, 0, 0.58, 1, false},
        {"overshoot", Easing::CubicBezier(0.3f, -0.6f, 0.6f, 1.8f), 0.3, -0.6, 0.6, 1.8, false},
        {"unknown name", Easing::Named("bounce"), 0, 0, 0, 0, true},
    };
}

TEST_F(MotionEasing, ValuesAtQuartersFollowTheFormula) {
    for (const Curve& c : Curves()) {
        SCOPED_TRACE(c.name);
        std::vector<float> seen;
        Animation::Value(0, 1000, [&](float v) { seen.push_back(v); })
            .Duration(1000)
            .Ease(c.easing)
            .Start();
        std::vector<float> at;
        for (int quarter = 1; quarter <= 4; ++quarter) {
            VyAnimateTickBy(250);
            ASSERT_FALSE(seen.empty());
            // Only the last value after each tick counts, however many the callback reported.
            at.push_back(seen.back());
        }
        for (int quarter = 1; quarter <= 4; ++quarter) {
            const double t = quarter / 4.0;
            const double want = 1000 * (c.linear ? t : bezier_reference(c.x1, c.y1, c.x2, c.y2, t));
            EXPECT_NEAR(at[quarter - 1], want, 1000 * 1e-4) << "at " << t;
        }
        EXPECT_FLOAT_EQ(c.easing.At(0), 0);
        EXPECT_FLOAT_EQ(c.easing.At(1), 1);
    }
}

TEST_F(MotionEasing, CubicBezierMatchesTheReferenceEverywhere) {
    for (const Curve& c : Curves()) {
        if (c.linear)
            continue;
        SCOPED_TRACE(c.name);
        for (int i = 0; i <= 1000; ++i) {
            const double t = i / 1000.0;
            ASSERT_NEAR(c.easing.At(float(t)), bezier_reference(c.x1, c.y1, c.x2, c.y2, t), 1e-4)
                << "at " << t;
        }
    }
}

TEST_F(MotionEasing, OvershootingCurveLeavesTheRange) {
    // Near t = 0.09 this curve is at about -0.096 and near t = 0.88 at about 1.15, so an easing
    // clamped to [0, 1] fails both checks.
    const Easing e = Easing::CubicBezier(0.3f, -0.6f, 0.6f, 1.8f);
    float low = 0, high = 0;
    for (int i = 0; i <= 100; ++i) {
        low = std::min(low, e.At(i / 100.0f));
        high = std::max(high, e.At(i / 100.0f));
    }
    EXPECT_LT(low, 0);
    EXPECT_GT(high, 1);
}

// x'' = -(k x + c x') / m, by fourth-order Runge-Kutta in steps of 10 µs.
struct Oscillator {
    double k, c, m, x, v;
    void Run(double seconds) {
        const double h = 1e-5;
        // The half-step margin absorbs rounding in t: Run(0.01) takes 1000 steps, not 1001.
        for (double t = 0; t < seconds - h / 2; t += h) {
            auto a = [&](double x, double v) { return -(k * x + c * v) / m; };
            const double k1x = v, k1v = a(x, v);
            const double k2x = v + h / 2 * k1v, k2v = a(x + h / 2 * k1x, v + h / 2 * k1v);
            const double k3x = v + h / 2 * k2v, k3v = a(x + h / 2 * k2x, v + h / 2 * k2v);
            const double k4x = v + h * k3v, k4v = a(x + h * k3x, v + h * k3v);
            x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
            v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
        }
    }
};

TEST_F(MotionEasing, SpringsFollowTheDampedOscillator) {
    struct Case {
        const char* name;
        float k, c, m;
        // Overshoot is expected where c is below 2·sqrt(k·m): 10 against about 28.3 in the first
        // row, 4 against 20 in the last; the middle two have 20 and 60 against 20.
        bool overshoots;
    } cases[] = {
        {"under-damped", 200, 10, 1, true},
        {"critically damped", 100, 20, 1, false},
        {"over-damped", 100, 60, 1, false},
        {"heavy and loose", 50, 4, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> seen;
        bool done = false, completed = false;
        Animation::Value(0, 100, [&](float v) { seen.push_back(v); })
            .Ease(Easing::Spring(c.k, c.c, c.m))
            .Duration(5) // a spring takes its own time
            .OnDone([&](bool ok) { done = true, completed = ok; })
            .Start();
        // The oscillator's x is the distance from the target, so a value at 0 bound for 100 starts
        // at -100 and is compared as 100 + x.
        Oscillator reference{c.k, c.c, c.m, -100, 0};
        float highest = 0;
        int ms = 0;
        for (; !done && ms < 20000; ms += 10) {
            VyAnimateTickBy(10);
            reference.Run(0.01);
            ASSERT_FALSE(seen.empty());
            // The finishing tick lands on exactly 100 while the physics is still slightly off, so
            // it is left out.
            if (!done) {
                ASSERT_NEAR(seen.back(), 100 + reference.x, 1e-3) << "at " << ms + 10 << " ms";
            }
            highest = std::max(highest, seen.back());
        }
        ASSERT_TRUE(done);
        EXPECT_TRUE(completed);
        // Had the 5 ms duration been obeyed, the first tick would have ended the run with ms at
        // 10.
        EXPECT_GT(ms, 50);
        EXPECT_FLOAT_EQ(seen.back(), 100);
        EXPECT_EQ(highest > 100.5f, c.overshoots) << "highest " << highest;
        // It rests where the physics says: within half a unit, slower than half a unit a second.
        EXPECT_LT(std::fabs(reference.x), 0.5 + 1e-3);
        EXPECT_LT(std::fabs(reference.v), 0.5 + 0.2);
    }
}

} // namespace
