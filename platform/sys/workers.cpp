// The pool of compose workers.
#include "platform/sys/workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "vyrel/platform.h"

namespace vyrel::sys {
namespace {

constexpr int kMaxThreads = 8;

// The cores this process may run on: more threads than that only take turns.
int default_threads() {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    return std::clamp(cores, 1, kMaxThreads);
}

std::atomic<int> g_threads{0}; // 0: the default
std::atomic<int64_t> g_split_pixels{kSplitPixels};
thread_local int t_split_depth = 0;

// One split at a time. The caller publishes a job as a new generation in the claim word; workers
// and caller take its parts (each part marked with the generation that took it), and the caller
// waits until every part is done.
class Pool {
  public:
    // Never destroyed: workers may still be parked when the process exits.
    static Pool& instance() {
        static Pool* pool = new Pool;
        return *pool;
    }

    // False when the caller is to work alone: another split holds the pool, or the workers
    // sleep and the work is not large enough to wait for them (they are woken for the next).
    bool Run(int parts, int count, int64_t pixels, void (*rows)(void*, int, int), void* context) {
        std::unique_lock<std::mutex> busy(m_busy, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const bool grown = static_cast<int>(m_workers.size()) < parts - 1;
            while (static_cast<int>(m_workers.size()) < parts - 1) {
                const int home = static_cast<int>(m_workers.size()) + 1;
                m_workers.emplace_back([this, home] { Work(home); });
            }
            if ((grown || m_sleepers > 0) &&
                pixels < kWakeFactor * g_split_pixels.load(std::memory_order_relaxed)) {
                ++m_nudges;
                m_wake.notify_all();
                return false;
            }
        }
        m_rows.store(rows, std::memory_order_relaxed);
        m_context.store(context, std::memory_order_relaxed);
        m_count.store(count, std::memory_order_relaxed);
        m_parts.store(parts, std::memory_order_relaxed);
        m_done.store(0, std::memory_order_relaxed);
        const uint64_t generation = (m_claim.load(std::memory_order_relaxed) >> 16) + 1;
        m_claim.store(generation << 16, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_sleepers > 0)
                m_wake.notify_all();
        }
        TakeParts(generation, 0);
        while (m_done.load(std::memory_order_acquire) < parts)
            std::this_thread::yield();
        return true;
    }

  private:
    void Work(int home) {
        uint64_t seen = 0;
        for (;;) {
            uint64_t generation = m_claim.load(std::memory_order_acquire) >> 16;
            // Measured in time: a pause lasts from a few cycles to over a hundred. After the
            // first moments the core is offered to other threads while it waits.
            const auto start = std::chrono::steady_clock::now();
            for (int spin = 1; generation == seen; ++spin) {
                if (spin % 64 == 0) {
                    const auto waited = std::chrono::steady_clock::now() - start;
                    if (waited >= kSpin)
                        break;
                    if (waited >= kPauseSpin)
                        std::this_thread::yield();
                }
                pause();
                generation = m_claim.load(std::memory_order_acquire) >> 16;
            }
            if (generation == seen) {
                std::unique_lock<std::mutex> lock(m_mutex);
                const uint64_t nudges = m_nudges;
                ++m_sleepers;
                m_wake.wait(lock, [&] {
                    return (m_claim.load(std::memory_order_acquire) >> 16) != seen ||
                           m_nudges != nudges;
                });
                --m_sleepers;
                generation = m_claim.load(std::memory_order_acquire) >> 16;
                if (generation == seen)
                    continue; // woken for work to come
            }
            seen = generation;
            TakeParts(generation, home);
        }
    }

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    // Each thread starts with its own part, the same rows every time, so that a frame finds
    // them in the core that wrote them last; then it helps with parts nobody has taken.
    void TakeParts(uint64_t generation, int home) {
        const int parts = m_parts.load(std::memory_order_relaxed);
        if (home < parts)
            TakePart(generation, home, parts);
        for (int part = 0; part < parts; ++part)
            TakePart(generation, part, parts);
    }

    void TakePart(uint64_t generation, int part, int parts) {
        // Generations only grow, and a job's parts are all taken before the next is published:
        // a part marked with an older generation belongs to the current job.
        uint64_t taken = m_taken[part].load(std::memory_order_acquire);
        if (taken >= generation ||
            !m_taken[part].compare_exchange_strong(taken, generation, std::memory_order_acq_rel))
            return;
        // The job cannot change before this part is done: the caller waits for it.
        const int count = m_count.load(std::memory_order_relaxed);
        const int begin = static_cast<int>(int64_t(count) * part / parts);
        const int end = static_cast<int>(int64_t(count) * (part + 1) / parts);
        if (end > begin)
            m_rows.load(std::memory_order_relaxed)(m_context.load(std::memory_order_relaxed), begin,
                                                   end);
        m_done.fetch_add(1, std::memory_order_acq_rel);
    }

    // A sleeping core can take from tens of microseconds to milliseconds to run again (on
    // virtual machines most), longer than a large fill takes: workers stay awake across the
    // gaps between the large calls of frames that follow each other, and a split that finds
    // them asleep wakes them and, unless it is far larger than the threshold, works alone.
    static constexpr std::chrono::microseconds kSpin{2000};
    static constexpr std::chrono::microseconds kPauseSpin{50};
    static constexpr int64_t kWakeFactor = 4;

    std::mutex m_busy;
    std::mutex m_mutex; // the workers' list and sleep
    std::condition_variable m_wake;
    std::vector<std::thread> m_workers;
    int m_sleepers = 0;
    uint64_t m_nudges = 0;
    std::atomic<uint64_t> m_claim{0};
    std::atomic<void (*)(void*, int, int)> m_rows{nullptr};
    std::atomic<void*> m_context{nullptr};
    std::atomic<int> m_count{0}, m_parts{0}, m_done{0};
    std::atomic<uint64_t> m_taken[kMaxThreads] = {};
};

} // namespace

int compose_threads() {
    const int set = g_threads.load(std::memory_order_relaxed);
    return set > 0 ? std::min(set, kMaxThreads) : default_threads();
}

void set_compose_threads(int count) {
    g_threads.store(count > 0 ? std::min(count, kMaxThreads) : 0, std::memory_order_relaxed);
}

void set_split_pixels(int64_t pixels) {
    g_split_pixels.store(pixels < 0 ? kSplitPixels : pixels, std::memory_order_relaxed);
}

SplitScope::SplitScope() {
    ++t_split_depth;
}
SplitScope::~SplitScope() {
    --t_split_depth;
}
bool split_allowed() {
    return t_split_depth > 0;
}

void split_rows(int count, int64_t pixels, void (*rows)(void*, int, int), void* context) {
    if (count <= 0)
        return;
    const int64_t limit = g_split_pixels.load(std::memory_order_relaxed);
    const int threads = split_allowed() && pixels >= limit ? compose_threads() : 1;
    // Each part keeps at least a few rows, so neighbours rarely share a cache line's worth.
    const int parts = std::min(threads, std::max(1, count / 4));
    if (parts <= 1 || !Pool::instance().Run(parts, count, pixels, rows, context))
        rows(context, 0, count);
}

} // namespace vyrel::sys

extern "C" {

void VySetComposeThreads(int count) {
    vyrel::sys::set_compose_threads(count);
}

int VyGetComposeThreads(void) {
    return vyrel::sys::compose_threads();
}

} // extern "C"
