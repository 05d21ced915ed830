// Animation steps for the frame loop: the time a presented frame took, in the engine's steps.
// UI thread only.
#pragma once

namespace vyrel::host {

// Advances every animation by elapsedMs, in steps of tickMs; carryMs keeps the part of a step
// left over for the next frame. Returns the number of animation threads still running, or -1
// when no step was due.
int advance_animations(int elapsedMs, int tickMs, int& carryMs);

} // namespace vyrel::host
