// Periodic multimedia timer with tick counters and listeners.
// The timer never owns its listeners. The library keeps one process-wide instance.
// Listeners run on the timer's own thread; attach, detach and the getters work from any thread.
//
// Passes (a tick, NotifyListeners, Reset) never overlap: a pass waits for one under way on another
// thread. That makes the pass the outermost lock of a tick (timer, then engine, then surface).
// Drawing code below is code run in a paint cycle or a flush, which hold the display manager's
// surface lock; a listener that invalidates a widget waits for that lock inside its pass.
// - AttachListener and DetachListener never wait for a pass: listeners and drawing code may call
//   them. A listener attached during a pass is first called by the next pass; once detached, it
//   is never called again. If its Update is running on another thread at that moment,
//   DetachListener waits for that call to return, so the listener may be destroyed next, except
//   from drawing code: there it does not wait, and that call may still be running. Elsewhere,
//   do not detach while holding a lock the listener takes (a surface lock taken through
//   GetSurfaceLock, for one, does not make the caller drawing code).
// - Stop, the destructor, Reset and NotifyListeners may wait for a pass on another thread: Stop
//   returns once no tick is running, except when called from a tick, and from inside any pass,
//   on any thread, it returns (a tick waiting for that pass is dropped, uncounted). Do not call
//   them from drawing code or while holding a lock a listener takes; debug builds report a call
//   from drawing code.
#pragma once

#include <atomic>
#include <memory>

#include "vyrel/platform.h"

class VYREL_API CMMTimerListener {
  public:
    CMMTimerListener() {}
    CMMTimerListener(const CMMTimerListener&) {}
    CMMTimerListener& operator=(const CMMTimerListener&) { return *this; }
    virtual void Update(void* timer) = 0;
};

namespace vyrel::detail {
struct MMTimerListeners;
}

class VYREL_API CMMTimer {
  public:
    CMMTimer();
    // A copy starts stopped, with the counters and listeners of the original at that moment.
    CMMTimer(const CMMTimer& other);
    CMMTimer& operator=(const CMMTimer& other);
    virtual ~CMMTimer();

    bool Start(unsigned int period, unsigned int resolution);
    void Stop();
    void Reset();
    void AttachListener(CMMTimerListener& listener);
    void DetachListener(CMMTimerListener& listener);
    void NotifyListeners();

    bool IsRunning() const { return m_bRunning.load(std::memory_order_acquire); }
    unsigned long GetCount() const { return m_nCount.load(std::memory_order_relaxed); }
    unsigned long GetTotalMilliseconds() const {
        return m_nTotalMs.load(std::memory_order_relaxed);
    }
    unsigned long GetTotalSeconds() const { return GetTotalMilliseconds() / 1000; }
    unsigned long GetTotalMinutes() const { return GetTotalSeconds() / 60; }
    unsigned long GetTotalHours() const { return GetTotalMinutes() / 60; }
    unsigned long GetCurrentMilliseconds() const {
        const unsigned long total = GetTotalMilliseconds();
        return total - (total / 1000) * 1000;
    }
    unsigned long GetCurrentSeconds() const { return GetTotalSeconds() - GetTotalMinutes() * 60; }
    unsigned long GetCurrentMinutes() const { return GetTotalMinutes() - GetTotalHours() * 60; }
    unsigned long GetCurrentHours() const {
        const unsigned long h = GetTotalHours();
        return h < 24 ? h : h % 24;
    }
    unsigned int GetPeriod() const { return m_nPeriod.load(std::memory_order_relaxed); }

    static void GetDevCaps(TIMECAPS* caps);

  private:
    friend struct CMMTimerTestAccess; // lets tests drive ticks without waiting for them
    static void TimeProc(unsigned int id, unsigned int message, unsigned long user,
                         unsigned long reserved1, unsigned long reserved2);

    unsigned int m_nTimerID;
    std::atomic<unsigned int> m_nPeriod{0};
    std::atomic<unsigned int> m_nTotalMs{0};
    std::atomic<unsigned int> m_nCount{0};
    std::atomic<bool> m_bRunning{false};
    // The list and its recursive lock live apart from the timer, so a pass survives
    // a listener that destroys the timer it is called from.
    std::shared_ptr<vyrel::detail::MMTimerListeners> m_pListeners;
};
