// A small pool of worker threads for the pure pixel work of a frame (large fills, copies, blends),
// split by rows. The pool belongs to the process; the calling thread always takes a share, so a
// split finishes even when every worker is busy elsewhere. Any thread may split; one split at a
// time uses the workers, others run alone. Workers sleep between splits.
#pragma once

#include <cstdint>

namespace vyrel::sys {

// Work of this many pixels or more is split, once a host turns splitting on. Measured with
// bench_scenes --split on 2 cores, workers asleep: one copy into the window's memory gains
// 1.3-1.5x at a million pixels for 1.2-1.4x the CPU time, and at half a million 1.1-1.3x for
// 1.4-1.6x; below, waking a worker (a few microseconds of system call, then 10 to 40 before it
// runs) costs more than its share saves.
constexpr int64_t kSplitPixels = 1024 * 1024;

// Replaces kSplitPixels, for the benchmark that measures it; a negative value restores it.
void set_split_pixels(int64_t pixels);

// Splitting is off unless a host asks for it. On 2 cores, in four runs of bench_scenes, the
// full-window repaint and scroll ran at 1.02-1.39x of one thread's wall time for 1.00-1.25x its
// CPU time, the translucent, text, sprite and panel scenes at 0.99-1.10x for 0.97-1.28x: frames
// are mostly widget code and memory-bound fills and copies, which a second core speeds up
// little and unevenly, while the host needs that core too.
constexpr int kDefaultThreads = 1;

// Threads a split may use, the caller included: the setting, or kDefaultThreads.
int compose_threads();
// 0 or less restores the default; 1 turns splitting off.
void set_compose_threads(int count);
// The cores this process may run on, up to the most a split uses (8).
int machine_threads();

// While one lives on a thread, large pixel work there may be split. The compositor opens one,
// and so does a paint drawing straight into the back buffer: widget code stays on the thread
// that paints, only the rows of one large fill, copy or blend are shared out.
class SplitScope {
  public:
    SplitScope();
    ~SplitScope();
    SplitScope(const SplitScope&) = delete;
    SplitScope& operator=(const SplitScope&) = delete;
};
bool split_allowed();

// Calls rows(begin, end) over [0, count) in consecutive parts, on the caller and on workers,
// and returns once every part is done. Splits only inside a SplitScope, when pixels (the
// whole work) reaches kSplitPixels and more than one thread is allowed; otherwise calls
// rows(0, count) on the caller. rows must touch only what its own rows own.
void split_rows(int count, int64_t pixels, void (*rows)(void* context, int begin, int end),
                void* context);

template <typename Rows> void split_rows(int count, int64_t pixels, Rows& body) {
    split_rows(
        count, pixels,
        [](void* context, int begin, int end) { (*static_cast<Rows*>(context))(begin, end); },
        &body);
}

} // namespace vyrel::sys
