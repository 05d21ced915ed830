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

// One split at a time. The caller publishes a job as a new generation in the claim word
// (generation << 16 | next part); workers and caller claim parts from it, and the caller waits
// until every part is done.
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
            while (static_cast<int>(m_workers.size()) < parts - 1)
                m_workers.emplace_back([this] { Work(); });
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
        TakeParts(generation);
        while (m_done.load(std::memory_order_acquire) < parts)
            std::this_thread::yield();
        return true;
    }

  private:
    void Work() {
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
            TakeParts(generation);
        }
    }

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    void TakeParts(uint64_t generation) {
        for (;;) {
            uint64_t claim = m_claim.load(std::memory_order_acquire);
            if ((claim >> 16) != generation)
                return;
            const int parts = m_parts.load(std::memory_order_relaxed);
            const int part = static_cast<int>(claim & 0xFFFF);
            if (part >= parts)
                return;
            if (!m_claim.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel))
                continue;
            // The job cannot change before this part is done: the caller waits for it.
            const int count = m_count.load(std::memory_order_relaxed);
            const int begin = static_cast<int>(int64_t(count) * part / parts);
            const int end = static_cast<int>(int64_t(count) * (part + 1) / parts);
            if (end > begin)
                m_rows.load(std::memory_order_relaxed)(m_context.load(std::memory_order_relaxed),
                                                       begin, end);
            m_done.fetch_add(1, std::memory_order_acq_rel);
        }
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
