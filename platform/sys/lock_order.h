// The one order in which the library's locks nest: timer, then engine, then surface, then pixel.
// Built with VYREL_LOCK_ORDER defined, each thread keeps the ranked locks it holds, and taking
// one while holding a later one is reported before the thread waits: a trace line naming both
// locks and an assertion, then abort() unless a handler is installed. Without the define every
// call here is empty. Safe from any thread; the record of held locks is per thread.
#pragma once

#include <mutex>
#include <type_traits>

namespace vyrel::sys {

enum class LockRank : int { timer = 0, engine = 1, surface = 2, pixel = 3 };

const char* lock_rank_name(LockRank rank);

// Called when a thread takes `wanted` while it holds `held`. Null restores the default.
using LockOrderHandler = void (*)(LockRank held, LockRank wanted);
void set_lock_order_handler(LockOrderHandler handler);

// Whether the calling thread owns the recursive mutex, however it took it (a host's plain
// lock_guard included). The C library keeps the owner of such a mutex.
bool owns(std::recursive_mutex& mutex);

#ifdef VYREL_LOCK_ORDER
constexpr bool kLockOrderCheck = true;
#else
constexpr bool kLockOrderCheck = false;
#endif

#ifdef VYREL_LOCK_ORDER

// Before a wait for the lock: checks the order, then counts the lock as held. Taking a lock the
// thread already holds is never a wait and never checked.
void note_acquire(LockRank rank, const void* lock);
// A lock taken with try_lock: held, but never a wait, so not checked.
void note_acquired_without_wait(LockRank rank, const void* lock);
void note_release(LockRank rank, const void* lock);
// Before a wait for a lock of rank `wanted`: a lock of rank `rank` that the thread may hold
// outside any counted scope (a host's lock_guard on the surface lock) counts as held when the
// thread owns it.
void note_owned(LockRank rank, std::recursive_mutex* mutex, LockRank wanted);

#else

inline void note_acquire(LockRank, const void*) {}
inline void note_acquired_without_wait(LockRank, const void*) {}
inline void note_release(LockRank, const void*) {}
inline void note_owned(LockRank, std::recursive_mutex*, LockRank) {}

#endif

// A lock_guard that tells the check. `outer`, of rank `outerRank`, is a lock the thread may
// hold without a counted scope; it is checked as held when the thread owns it.
template <typename Mutex> class RankedLock {
  public:
    RankedLock(Mutex& mutex, LockRank rank, std::recursive_mutex* outer = nullptr,
               LockRank outerRank = LockRank::surface)
        : m_mutex(mutex), m_rank(rank) {
        // Taking again a lock this thread holds (a try_lock that succeeded, say) is no wait.
        if (outer && !held_already(mutex))
            note_owned(outerRank, outer, rank);
        note_acquire(rank, &mutex);
        m_mutex.lock();
    }
    ~RankedLock() {
        m_mutex.unlock();
        note_release(m_rank, &m_mutex);
    }
    RankedLock(const RankedLock&) = delete;
    RankedLock& operator=(const RankedLock&) = delete;

  private:
    static bool held_already(Mutex& mutex) {
        if constexpr (kLockOrderCheck && std::is_same_v<Mutex, std::recursive_mutex>)
            return owns(mutex);
        return false;
    }

    Mutex& m_mutex;
    LockRank m_rank;
};

} // namespace vyrel::sys
