// The pool of compose workers.
#include "platform/sys/workers.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "vyrel/platform.h"

namespace vyrel::sys {
namespace {

constexpr int kMaxThreads = 8;

// The cores this process may run on: more threads than that only take turns.
int default_cores() {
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

// Sleeping and waking on a 32-bit word: a sleeper returns at once when the word no longer holds
// what it saw, so a wake between its check and its sleep is never lost.
void futex_wait(std::atomic<uint32_t>& word, uint32_t seen) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr,
              nullptr, 0);
}
void futex_wake(std::atomic<uint32_t>& word, int count) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
              nullptr, 0);
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// One split at a time. A split is published as one claim word: its number, the next part to take
// and how many parts it has. A thread takes a part by moving "next" on in that very word, so it
// can only ever take a part of the split it read, and only while that split still has parts to
// give; a worker that wakes after its split is over finds the word changed and takes nothing.
// What a part needs (rows, context, count) is written before the word and read after the claim;
// the caller writes it again only once every part of the split before has counted itself done.
class Pool {
  public:
    // Never destroyed: workers may still be asleep when the process exits.
    static Pool& instance() {
        static Pool* pool = new Pool;
        return *pool;
    }

    // False when another split holds the pool: the caller then works alone.
    bool Run(int threads, int count, void (*rows)(void*, int, int), void* context) {
        std::unique_lock<std::mutex> busy(m_busy, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
        for (; m_started < threads - 1; ++m_started) {
            Worker& worker = m_workers[m_started];
            worker.thread = std::thread([this, &worker] { Work(worker); });
        }
        // More parts than threads: a worker that wakes late still finds some left to take,
        // while the caller has started on its own. Each keeps at least a few rows, so
        // neighbours rarely share a cache line's worth.
        const int parts = std::min(threads * kPartsPerThread, count / 4);
        m_rows = rows;
        m_context = context;
        m_count = count;
        m_done.store(0, std::memory_order_relaxed);
        m_number += 1;
        m_claim.store(m_number << 16 | uint64_t(parts), std::memory_order_release);
        // Wakes the workers this split can use, each once: the ones still awake see the count.
        m_posted.fetch_add(1, std::memory_order_seq_cst);
        for (int i = 0; i < threads - 1; ++i) {
            std::atomic<uint32_t>& asleep = m_workers[i].asleep;
            if (asleep.load(std::memory_order_seq_cst) && asleep.exchange(0))
                futex_wake(asleep, 1);
        }
        TakeParts();
        WaitDone(static_cast<uint32_t>(parts));
        return true;
    }

  private:
    struct Worker {
        std::atomic<uint32_t> asleep{0}; // 1 while asleep or about to be; the waker clears it
        std::thread thread;
    };

    void Work(Worker& self) {
        uint32_t seen = m_posted.load(std::memory_order_acquire);
        for (;;) {
            TakeParts();
            // Sleeps at once: spinning for the next split cost up to 1.17x the CPU of a frame
            // in bench_scenes and gained no wall time there.
            uint32_t posted = m_posted.load(std::memory_order_acquire);
            if (posted == seen) {
                self.asleep.store(1, std::memory_order_seq_cst);
                posted = m_posted.load(std::memory_order_seq_cst);
                if (posted == seen) {
                    while (self.asleep.load(std::memory_order_acquire))
                        futex_wait(self.asleep, 1);
                } else {
                    self.asleep.exchange(0); // a waker that saw it first wakes no one
                }
                posted = m_posted.load(std::memory_order_acquire);
            }
            seen = posted;
        }
    }

    // Takes parts of the split now published until it has none left to give.
    void TakeParts() {
        uint64_t claim = m_claim.load(std::memory_order_acquire);
        for (;;) {
            const uint64_t parts = claim & 0xFF, next = (claim >> 8) & 0xFF;
            if (next >= parts)
                return;
            if (!m_claim.compare_exchange_weak(claim, claim + (1u << 8), std::memory_order_acq_rel,
                                               std::memory_order_acquire))
                continue;
            // This part is ours, so the split cannot end, nor its details change, before it is
            // counted done.
            const int part = static_cast<int>(next), total = static_cast<int>(parts);
            const int begin = static_cast<int>(int64_t(m_count) * part / total);
            const int end = static_cast<int>(int64_t(m_count) * (part + 1) / total);
            if (end > begin)
                m_rows(m_context, begin, end);
            if (m_done.fetch_add(1, std::memory_order_seq_cst) + 1 == parts &&
                m_caller_asleep.load(std::memory_order_seq_cst))
                futex_wake(m_done, 1);
            claim = m_claim.load(std::memory_order_acquire);
        }
    }

    // The caller's wait for the parts others took: they are running already, so a short spin
    // usually sees them end; past it, the caller sleeps until the last one wakes it.
    void WaitDone(uint32_t parts) {
        const auto until = std::chrono::steady_clock::now() + kCallerSpin;
        uint32_t done = m_done.load(std::memory_order_acquire);
        for (int spin = 1; done < parts; ++spin) {
            if (spin % 32 == 0 && std::chrono::steady_clock::now() >= until)
                break;
            cpu_relax();
            done = m_done.load(std::memory_order_acquire);
        }
        while (done < parts) {
            m_caller_asleep.store(true, std::memory_order_seq_cst);
            done = m_done.load(std::memory_order_seq_cst);
            if (done < parts)
                futex_wait(m_done, done);
            m_caller_asleep.store(false, std::memory_order_relaxed);
            done = m_done.load(std::memory_order_acquire);
        }
    }

    // How long the caller spins for the end of its split before sleeping.
    static constexpr std::chrono::microseconds kCallerSpin{20};
    // A worker woken 10 to 40 us late (seen on virtual machines) still finds parts to take.
    static constexpr int kPartsPerThread = 4;

    std::mutex m_busy; // held by the split running; guards m_started and m_number
    Worker m_workers[kMaxThreads - 1];
    int m_started = 0;
    uint64_t m_number = 0;
    // The split's details: written by its caller before the claim word, read by part takers.
    void (*m_rows)(void*, int, int) = nullptr;
    void* m_context = nullptr;
    int m_count = 0;
    // Number << 16 | next part << 8 | parts.
    std::atomic<uint64_t> m_claim{0};
    std::atomic<uint32_t> m_done{0};
    std::atomic<bool> m_caller_asleep{false};
    // Counts splits published.
    std::atomic<uint32_t> m_posted{0};
};

} // namespace

int compose_threads() {
    const int set = g_threads.load(std::memory_order_relaxed);
    return set > 0 ? std::min(set, kMaxThreads) : kDefaultThreads;
}

int machine_threads() {
    return default_cores();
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
    if (threads <= 1 || count < 8 || !Pool::instance().Run(threads, count, rows, context))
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
