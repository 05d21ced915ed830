// Animation steps for the frame loop.
#include "host/sdl/pacing.h"

#include "vyrel/animate.h"

namespace vyrel::host {

int advance_animations(int elapsedMs, int tickMs, int& carryMs) {
    if (tickMs <= 0)
        tickMs = 1;
    carryMs += elapsedMs > 0 ? elapsedMs : 0;
    // A frame held up for long (a drag of the window, a debugger) resumes where it was rather
    // than jumping to where the motion would be by now.
    constexpr int kMostSteps = 5;
    if (carryMs > kMostSteps * tickMs)
        carryMs = kMostSteps * tickMs;
    int left = -1;
    for (; carryMs >= tickMs; carryMs -= tickMs)
        left = VyAnimateTick();
    return left;
}

} // namespace vyrel::host
