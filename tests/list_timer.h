// For tests that run a list's animations on the timer's thread: the wait for them to end.
#pragma once

#include <chrono>
#include <thread>

#include "src/animation/mmtimer_internal.h"
#include "vyrel/animate.h"
#include "vyrel/widget.h"

// Lets the timer's thread end the list's animations (five seconds at most), then stops the timer
// and ends by hand the threads its last tick left. Returns how many of the list's animations
// still ran when the wait ended.
inline int EndListAnimationsOnTheTimer(CListWidget& list) {
    for (int i = 0; i < 5000 && list.GetRunningAnimationCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int left = list.GetRunningAnimationCount();
    StopMMTimer();
    for (int i = 0; i < 10 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
        VyAnimateTick();
    return left;
}
