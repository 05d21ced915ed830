// Process-wide objects with static storage, in the order they must be constructed:
// later definitions are destroyed first, so the timer stops before what it drives goes away.
#include "src/animation/mmtimer_internal.h"
#include "vyrel/animate.h"

namespace {
CAnimateEngine g_AnimateEngine; // before the timer: the timer must stop before the engine goes
CMMTimer g_MMTimer;
} // namespace

CAnimateEngine& ProcessAnimateEngine() {
    return g_AnimateEngine;
}

CMMTimer& ProcessTimer() {
    return g_MMTimer;
}

bool StartMMTimer(int period) {
    TIMECAPS caps{};
    CMMTimer::GetDevCaps(&caps);
    // The resolution passed is the largest period the device reports, as callers expect.
    return g_MMTimer.Start(static_cast<unsigned int>(period), caps.wPeriodMax);
}

void StopMMTimer() {
    g_MMTimer.Stop();
}

void AttachMMTimerListener(CMMTimerListener* listener) {
    if (listener)
        g_MMTimer.AttachListener(*listener);
}

void DetachMMTimerListener(CMMTimerListener* listener) {
    if (listener)
        g_MMTimer.DetachListener(*listener);
}
