// The arithmetic of motion: cubic-bezier curves solved for x, and the damped oscillator in
// closed form. Pure functions of their arguments; any thread.
#pragma once

namespace vyrel::motion {

// y of the curve from (0,0) to (1,1) with control points (x1,y1), (x2,y2) at the point whose x
// is t: Newton's method from a good guess, bisection where Newton stalls.
double bezier_at(double x1, double y1, double x2, double y2, double t);

// Displacement from the rest point and velocity (per second) t seconds after starting at
// displacement x0 with velocity v0, for a spring of that stiffness, damping and mass.
struct SpringState {
    double x;
    double v;
};
SpringState spring_at(double stiffness, double damping, double mass, double x0, double v0,
                      double t);

// Milliseconds until the spring rests: within `within` of the rest point, slower than `within`
// per second. At most a minute: a spring without damping never rests.
double spring_rest_time(double stiffness, double damping, double mass, const double* x0,
                        const double* v0, int channels, double within);

} // namespace vyrel::motion
