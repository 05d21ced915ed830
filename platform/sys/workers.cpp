// The pool of compose workers.
#include "platform/sys/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "vyrel/platform.h"

namespace vyrel::sys {
namespace {

constexpr int kMaxThreads = 8;

int default_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, kMaxThreads);
}

std::atomic<int> g_threads{0}; // 0: the default
thread_local int t_split_depth = 0;

// One split at a time: the caller publishes a job, workers and caller take parts until none
// is left, and the caller waits until every taken part is done.
class Pool {
  public:
    // Never destroyed: workers may still be parked when the process exits.
    static Pool& instance() {
        static Pool* pool = new Pool;
        return *pool;
    }

    // False when another split holds the pool; the caller then works alone.
    bool Run(int parts, int count, void (*rows)(void*, int, int), void* context) {
        std::unique_lock<std::mutex> busy(m_busy, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            while (static_cast<int>(m_workers.size()) < parts - 1)
                m_workers.emplace_back([this] { Work(); });
            m_rows = rows;
            m_context = context;
            m_count = count;
            m_parts = parts;
            m_next = 0;
            m_done = 0;
            ++m_generation;
        }
        m_wake.notify_all();
        TakeParts();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [&] { return m_done == m_parts; });
        m_rows = nullptr;
        return true;
    }

  private:
    void Work() {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_generation != seen; });
                seen = m_generation;
            }
            TakeParts();
        }
    }

    // Parts are handed out under the lock, which also publishes the job's fields to workers.
    void TakeParts() {
        for (;;) {
            int part, parts, count;
            void (*rows)(void*, int, int);
            void* context;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_rows || m_next >= m_parts)
                    return;
                part = m_next++;
                parts = m_parts;
                count = m_count;
                rows = m_rows;
                context = m_context;
            }
            const int begin = static_cast<int>(int64_t(count) * part / parts);
            const int end = static_cast<int>(int64_t(count) * (part + 1) / parts);
            if (end > begin)
                rows(context, begin, end);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (++m_done == m_parts)
                    m_finished.notify_all();
            }
        }
    }

    std::mutex m_busy;
    std::mutex m_mutex; // guards everything below
    std::condition_variable m_wake, m_finished;
    std::vector<std::thread> m_workers;
    uint64_t m_generation = 0;
    void (*m_rows)(void*, int, int) = nullptr;
    void* m_context = nullptr;
    int m_count = 0, m_parts = 0, m_next = 0, m_done = 0;
};

} // namespace

int compose_threads() {
    const int set = g_threads.load(std::memory_order_relaxed);
    return set > 0 ? std::min(set, kMaxThreads) : default_threads();
}

void set_compose_threads(int count) {
    g_threads.store(count > 0 ? std::min(count, kMaxThreads) : 0, std::memory_order_relaxed);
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
    const int threads = split_allowed() && pixels >= kSplitPixels ? compose_threads() : 1;
    // Each part keeps at least a few rows, so neighbours rarely share a cache line's worth.
    const int parts = std::min(threads, std::max(1, count / 4));
    if (parts <= 1 || !Pool::instance().Run(parts, count, rows, context))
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
