/*
 * With VYREL_LOCK_ORDER defined, keeps a per-thread table of the ranked locks held and reports one
 * taken out of order before the thread waits. Locks are matched by address: one already in the
 * table just gains a count, while a new one is first compared with the ranks held. Each acquire
 * therefore needs its release on the same thread. Reports go to the installed handler, or else are
 * traced and end the process.
 */
#include "platform/sys/lock_order.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/sys/trace.h"

namespace vyrel::sys {

namespace {

std::atomic<LockOrderHandler> g_handler{nullptr};

int this_thread_tid() {
    // Kept per thread, so ownership tests make the system call once.
    thread_local const int tid = static_cast<int>(::syscall(SYS_gettid));
    return tid;
}

} // namespace

const char* lock_rank_name(LockRank rank) {
    switch (rank) {
    case LockRank::timer:
        return "timer";
    case LockRank::engine:
        return "engine";
    case LockRank::surface:
        return "surface";
    case LockRank::pixel:
        return "pixel";
    }
    return "unknown";
}

void set_lock_order_handler(LockOrderHandler handler) {
    g_handler.store(handler);
}

bool owns(std::recursive_mutex& mutex) {
    // glibc writes the owner's thread id into every mutex it hands out, recursive ones included.
    return mutex.native_handle()->__data.__owner == this_thread_tid();
}

#ifdef VYREL_LOCK_ORDER

namespace {

// Plain data, so that nothing of it is destroyed while late static destructors still lock.
struct Held {
    LockRank rank;
    const void* lock;
    int count;
};
constexpr int kMaxHeld = 32;
thread_local Held t_held[kMaxHeld];
thread_local int t_held_count = 0;

void report(LockRank held, LockRank wanted) {
    // When a handler returns, the acquire goes on: the lock is still recorded and the caller still
    // waits for it.
    if (LockOrderHandler handler = g_handler.load()) {
        handler(held, wanted);
        return;
    }
    trace("lock order: the %s lock is taken while this thread holds the %s lock; the order is "
          "timer, engine, surface, pixel: take the %s lock first, or make this call after the "
          "%s lock is released\n",
          lock_rank_name(wanted), lock_rank_name(held), lock_rank_name(wanted),
          lock_rank_name(held));
    assert_failed("platform/sys/lock_order", __LINE__, "held lock ranks before the one taken");
    std::abort(); // the wait that follows may never end
}

Held* find(const void* lock) {
    for (int i = t_held_count; i-- > 0;)
        if (t_held[i].lock == lock)
            return &t_held[i];
    return nullptr;
}

void push(LockRank rank, const void* lock) {
    if (Held* held = find(lock)) {
        ++held->count;
        return;
    }
    // With 32 distinct locks held, a further one goes unrecorded, and its release finds no entry
    // and does nothing.
    if (t_held_count < kMaxHeld)
        t_held[t_held_count++] = {rank, lock, 1};
}

} // namespace

void note_acquire(LockRank rank, const void* lock) {
    if (!find(lock)) {
        // Equal ranks pass: holding surface (2), taking engine (1) is reported, a second surface
        // lock is not.
        for (int i = 0; i < t_held_count; ++i)
            if (t_held[i].rank > rank) {
                report(t_held[i].rank, rank);
                break;
            }
    }
    push(rank, lock);
}

void note_acquired_without_wait(LockRank rank, const void* lock) {
    push(rank, lock);
}

void note_release(LockRank, const void* lock) {
    Held* held = find(lock);
    // The entry goes when its count reaches 0, and the last one fills the gap. That loses the
    // order of taking, which the check does not need since it scans every entry.
    if (!held || --held->count > 0)
        return;
    *held = t_held[--t_held_count];
}

void note_owned(LockRank rank, std::recursive_mutex* mutex, LockRank wanted) {
    // A mutex already in the table is left to note_acquire, which would otherwise report it a
    // second time.
    if (mutex && rank > wanted && !find(mutex) && owns(*mutex))
        report(rank, wanted);
}

#endif

} // namespace vyrel::sys
