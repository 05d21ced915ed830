// A small pool of worker threads for the pure pixel work of a frame (large fills, copies, blends),
// split by rows. The pool belongs to the process; the calling thread always takes a share, so a
// split finishes even when every worker is busy elsewhere. Any thread may split; one split at a
// time uses the workers, others run alone.
#pragma once

#include <cstdint>

namespace vyrel::sys {

// Work of this many pixels or more is split. Measured with bench_scenes --split on 4 cores: a
// copy into the window's memory whose source is cold gains 1.1x at a million pixels and 1.6x at
// two (one whose source is hot in the painter's cache: 1.5x and 2.1x, even at half a million);
// below, waking the workers and moving pixels between cores cost more than the shares save.
constexpr int64_t kSplitPixels = 1024 * 1024;

// Replaces kSplitPixels, for the benchmark that measures it; a negative value restores it.
void set_split_pixels(int64_t pixels);

// Threads a split may use, the caller included: the setting, or the machine's cores up to 8.
int compose_threads();
// 0 or less restores the default; 1 turns splitting off.
void set_compose_threads(int count);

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
