// Easing curves and springs.
#include "src/motion/easing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vyrel/motion.h"

namespace vyrel::motion {

namespace {

double bezier_coordinate(double p1, double p2, double s) {
    // B(s) for control values 0, p1, p2, 1.
    const double u = 1 - s;
    // The end value 0 adds nothing and the end value 1 leaves plain s³, so only p1 and p2 need
    // weights. With p1 = 0, p2 = 1 and s = 0.5 this gives 0 + 0.375 + 0.125 = 0.5.
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

double bezier_slope(double p1, double p2, double s) {
    const double u = 1 - s;
    // Derivative of bezier_coordinate by s, built from the steps between neighbouring control
    // values: p1 - 0, p2 - p1 and 1 - p2. It is 0 at s = 0 when p1 is 0, which is where Newton's
    // division would blow up.
    return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
}

} // namespace

double bezier_at(double x1, double y1, double x2, double y2, double t) {
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    // With x1 = 1/3 and x2 = 2/3, x(s) equals s and this guess is already exact; other curves bend
    // away from it.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier_coordinate(x1, x2, s) - t;
        if (std::fabs(error) < 1e-9)
            return bezier_coordinate(y1, y2, s);
        // A nearly flat x(s) would throw s far off, so the loop leaves for bisection instead of
        // dividing.
        const double slope = bezier_slope(x1, x2, s);
        if (std::fabs(slope) < 1e-6)
            break;
        s -= error / slope;
    }
    // x(s) grows from 0 to 1 as x1 and x2 lie in [0, 1]: bisection always finds it.
    double low = 0, high = 1;
    // Newton's last s is dropped, as nothing kept it inside [0, 1].
    s = t;
    for (int i = 0; i < 60; ++i) {
        const double x = bezier_coordinate(x1, x2, s);
        if (std::fabs(x - t) < 1e-9)
            break;
        (x < t ? low : high) = s;
        s = (low + high) / 2;
    }
    return bezier_coordinate(y1, y2, s);
}

// Solves m·x'' + c·x' + k·x = 0 by the damping ratio zeta: below 1 it swings, at 1 it returns
// without swinging, above 1 it creeps back. For k = 100, c = 10, m = 1, w0 is 10 and zeta 0.5. k
// and m must be positive, which Easing::Spring ensures for its own values.
SpringState spring_at(double k, double c, double m, double x0, double v0, double t) {
    const double w0 = std::sqrt(k / m);
    const double zeta = c / (2 * std::sqrt(k * m));
    // The band of 1e-9 around 1 keeps the divisors wd and r2 - r1 of the outer cases away from
    // zero.
    if (zeta < 1 - 1e-9) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        const double a = zeta * w0;
        const double b = (v0 + a * x0) / wd;
        const double e = std::exp(-a * t), cs = std::cos(wd * t), sn = std::sin(wd * t);
        const double x = e * (x0 * cs + b * sn);
        const double v = e * ((b * wd - a * x0) * cs - (x0 * wd + a * b) * sn);
        return {x, v};
    }
    if (zeta <= 1 + 1e-9) {
        const double b = v0 + w0 * x0;
        const double e = std::exp(-w0 * t);
        return {e * (x0 + b * t), e * (b - w0 * (x0 + b * t))};
    }
    const double root = w0 * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * w0 + root, r2 = -zeta * w0 - root;
    // Weights from the start conditions c1 + c2 = x0 and c1·r1 + c2·r2 = v0.
    const double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
    const double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
    return {c1 * e1 + c2 * e2, c1 * r1 * e1 + c2 * r2 * e2};
}

double spring_rest_time(double k, double c, double m, const double* x0, const double* v0,
                        int channels, double within) {
    constexpr double kLongest = 60000;
    for (double ms = 0; ms < kLongest; ms += 1) {
        bool rests = true;
        for (int i = 0; i < channels && rests; ++i) {
            const SpringState s = spring_at(k, c, m, x0[i], v0[i], ms / 1000);
            // Velocity counts too: a swinging spring passes through the rest point at speed
            // without resting there.
            rests = std::fabs(s.x) < within && std::fabs(s.v) < within;
        }
        if (rests)
            return ms;
    }
    return kLongest;
}

} // namespace vyrel::motion

namespace vyrel {

Easing Easing::Linear() {
    return Easing{};
}

Easing Easing::CubicBezier(float x1, float y1, float x2, float y2) {
    Easing e;
    // x is clamped because bezier_at's bisection needs x(s) to grow; y only has to be finite, so a
    // curve may overshoot. An x1 of 1.5 becomes 1, a y1 of 1.5 stays.
    auto unit = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
    auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    e.m_kind = Kind::Bezier;
    e.m_a = unit(x1);
    e.m_b = finite(y1);
    e.m_c = unit(x2);
    e.m_d = finite(y2);
    return e;
}

Easing Easing::Named(const char* name) {
    struct Curve {
        const char* name;
        float x1, y1, x2, y2;
    };
    static constexpr Curve kCurves[] = {{"ease", 0.25f, 0.1f, 0.25f, 1.0f},
                                        {"ease-in", 0.42f, 0.0f, 1.0f, 1.0f},
                                        {"ease-out", 0.0f, 0.0f, 0.58f, 1.0f},
                                        {"ease-in-out", 0.42f, 0.0f, 0.58f, 1.0f}};
    if (name)
        for (const Curve& c : kCurves)
            if (std::strcmp(name, c.name) == 0)
                return CubicBezier(c.x1, c.y1, c.x2, c.y2);
    // Null and unknown names end here; the comparison is case-sensitive.
    return Linear();
}

Easing Easing::Spring(float stiffness, float damping, float mass) {
    Easing e;
    e.m_kind = Kind::Spring;
    // A spring without stiffness or mass has no motion to speak of; these keep it defined.
    e.m_a = std::isfinite(stiffness) && stiffness > 0 ? stiffness : 1;
    e.m_b = std::isfinite(damping) && damping > 0 ? damping : 0;
    e.m_c = std::isfinite(mass) && mass > 0 ? mass : 1;
    return e;
}

float Easing::At(float t) const {
    // Written as a negation so that NaN gives 0 as well.
    if (!(t > 0))
        return 0;
    if (t >= 1)
        return 1;
    switch (m_kind) {
    case Kind::Bezier:
        return static_cast<float>(motion::bezier_at(m_a, m_b, m_c, m_d, t));
    case Kind::Spring:
        // A spring's path depends on its start displacement and velocity, which a fraction of time
        // doesn't carry, so anything past 0 reads as arrived.
        return 1;
    default:
        return t;
    }
}

} // namespace vyrel
