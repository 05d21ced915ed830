// Animation steps for the frame loop: the time a presented frame took, given to the engine.
// UI thread only.
#pragma once

namespace vyrel::host {

// Advances every animation by elapsedMs (property animations by that time, the threads of
// frames by one step), at most by a few of the engine's periods of tickMs, so a frame held up
// for long resumes where it was. Returns how many animations of either kind still run.
int advance_animations(int elapsedMs, int tickMs);

} // namespace vyrel::host
