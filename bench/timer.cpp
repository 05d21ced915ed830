// Tick regularity of the periodic timer: how far each tick lands from its deadline,
// and how the tick count keeps pace with elapsed time. A figure to report, not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "vyrel/mmtimer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Recorder : CMMTimerListener {
    Clock::time_point start;
    unsigned period_ms = 0;
    std::vector<double> deviation_us; // tick time minus its deadline
    // Deadlines count from the common start, not from the previous tick, so lateness that builds
    // up stays visible. With a count of 3 at 10 ms, a tick 30.2 ms after start records +200 us.
    void Update(void* timer) override {
        const auto now = Clock::now();
        const unsigned long n = static_cast<CMMTimer*>(timer)->GetCount();
        const auto deadline = start + std::chrono::milliseconds(period_ms * n);
        deviation_us.push_back(std::chrono::duration<double, std::micro>(now - deadline).count());
    }
};

// Takes the vector by value because it sorts it. The rank is rounded to the nearest index: for 300
// values, p = 0.99 gives 296.
double percentile(std::vector<double> v, double p) {
    // Without this, size() - 1 would wrap around on an empty vector.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

void run(unsigned period_ms, double seconds) {
    CMMTimer timer;
    Recorder rec;
    rec.period_ms = period_ms;
    // Room for the expected ticks plus 16, 316 for 3 s at 10 ms, keeps reallocation from
    // disturbing the measured callbacks.
    rec.deviation_us.reserve(static_cast<size_t>(seconds * 1000 / period_ms) + 16);
    timer.AttachListener(rec);
    // Set before Start, since Update reads it from the first tick on.
    rec.start = Clock::now();
    if (!timer.Start(period_ms, 1)) {
        std::printf("period %u ms: timer refused\n", period_ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Stopped before the results are read, because Update appends to the same vector.
    timer.Stop();
    const double elapsed = std::chrono::duration<double>(Clock::now() - rec.start).count();
    std::vector<double> abs_dev;
    for (double d : rec.deviation_us)
        abs_dev.push_back(std::abs(d));
    // For example, 300 ticks in 3.005 s at 10 ms against 300.5 expected give a ratio of 0.9983.
    const double expected = elapsed * 1000.0 / period_ms;
    std::printf("period %2u ms: %6zu ticks in %.2f s  |deviation| median %7.1f us  p99 %8.1f us"
                "  drift ratio (ticks / (elapsed/period)) %.4f\n",
                period_ms, rec.deviation_us.size(), elapsed, percentile(abs_dev, 0.5),
                percentile(abs_dev, 0.99), rec.deviation_us.size() / expected);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    run(10, seconds);
    run(1, seconds);
    return 0;
}
