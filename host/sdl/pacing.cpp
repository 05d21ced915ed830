// Animation steps for the frame loop.
#include "host/sdl/pacing.h"

#include <algorithm>

#include "vyrel/animate.h"
#include "vyrel/motion.h"

namespace vyrel::host {

int advance_animations(int elapsedMs, int tickMs) {
    // A frame held up for long (a drag of the window, a debugger) resumes where it was rather
    // than jumping to where the motion would be by now.
    constexpr int kMostSteps = 5;
    const int step = std::clamp(elapsedMs, 0, kMostSteps * std::max(tickMs, 1));
    const int threads = VyAnimateTickBy(step);
    return threads + VyCountPropertyAnimations();
}

} // namespace vyrel::host
