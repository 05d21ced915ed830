// Switches and counters of the flush, for tests and the frame benchmark.
#pragma once

#include <cstdint>

namespace vyrel::display {

// Where a flush's time goes, for the frame benchmark: summed while one is installed, so a
// flush without one reads no clock.
struct FlushClock {
    int64_t compose_ns = 0; // surfaces into the back buffer
    int64_t copy_ns = 0;    // the back buffer to the window
};
// Null stops the counting. The benchmark installs it on the one thread that flushes.
void set_flush_clock(FlushClock* clock);
FlushClock* flush_clock();

// Whether a screen buffer made for a window of its size composes into the window's own memory
// (the default). The frame benchmark turns it off to measure the copy it saves.
void set_window_sharing(bool on);
bool window_sharing();

} // namespace vyrel::display
