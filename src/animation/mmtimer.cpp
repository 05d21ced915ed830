// Multimedia timer on the timer service.
#include "vyrel/mmtimer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sys/lock_order.h"
#include "platform/sys/timer_service.h"
#include "platform/sys/trace.h"
#include "src/display/display_internal.h"

namespace vyrel::detail {

// The pass lock is built here rather than taken from a recursive mutex for two reasons: a tick
// waiting for it gives up when its timer is stopped (the stopper may hold the pass and join the
// tick's thread), and the mutex guarding it and the list is never held while listeners run, so
// attaching and detaching never wait for a pass whose listeners may wait for the caller's locks.
//
// Entries are stored back to front: index size-1 is the front of the list. Attaching at the front
// is then an append, which an ongoing pass (walking down from its start index) never reaches.
struct MMTimerListeners {
    std::mutex control; // Start and Stop: the event identifier and the running flag
    std::mutex mutex;   // guards everything below; never held while a listener runs
    std::condition_variable changed;
    std::thread::id pass_owner;
    int pass_depth = 0;
    std::vector<UINT> cancelled_ticks; // events being stopped: their ticks do not run
    std::vector<CMMTimerListener*> entries;
    std::vector<CMMTimerListener*> calling; // listeners under way, innermost last
    bool has_holes = false;                 // entries detached during a pass, compacted after
    bool timer_gone = false;                // the timer was destroyed inside a pass: stop walking

    bool in_own_pass() const { return pass_depth > 0 && pass_owner == std::this_thread::get_id(); }
    bool passes_elsewhere() const { return pass_depth > 0 && !in_own_pass(); }
    bool is_cancelled(UINT id) const {
        return id != 0 && std::find(cancelled_ticks.begin(), cancelled_ticks.end(), id) !=
                              cancelled_ticks.end();
    }
};

} // namespace vyrel::detail

using vyrel::detail::MMTimerListeners;

namespace {

constexpr const char* kFile = "src/animation/mmtimer";

// Waiting for another thread's pass from drawing code deadlocks as soon as one of its listeners
// paints. Debug builds say so at the call, whether or not that listener happens to paint now.
void report_wait_from_drawing_code(const MMTimerListeners& list) {
    VY_ASSERT(kFile, !vyrel::display::holds_surface_lock() || list.in_own_pass());
    (void)list;
}

// False when the tick was stopped while it waited.
bool enter_pass(MMTimerListeners& list, std::unique_lock<std::mutex>& lock, UINT tick) {
    vyrel::sys::note_acquire(vyrel::sys::LockRank::timer, &list);
    list.changed.wait(lock, [&] { return !list.passes_elsewhere() || list.is_cancelled(tick); });
    if (list.is_cancelled(tick)) {
        vyrel::sys::note_release(vyrel::sys::LockRank::timer, &list);
        return false;
    }
    list.pass_owner = std::this_thread::get_id();
    ++list.pass_depth;
    return true;
}

void leave_pass(MMTimerListeners& list) {
    vyrel::sys::note_release(vyrel::sys::LockRank::timer, &list);
    if (--list.pass_depth == 0) {
        list.pass_owner = std::thread::id();
        if (list.has_holes) {
            std::erase(list.entries, nullptr);
            list.has_holes = false;
        }
    }
    list.changed.notify_all();
}

void walk(MMTimerListeners& list, std::unique_lock<std::mutex>& lock, CMMTimer* timer) {
    for (size_t i = list.entries.size(); i-- > 0 && !list.timer_gone;) {
        if (i >= list.entries.size())
            continue;
        CMMTimerListener* listener = list.entries[i];
        if (!listener)
            continue;
        list.calling.push_back(listener);
        lock.unlock();
        listener->Update(timer);
        lock.lock();
        list.calling.pop_back();
        list.changed.notify_all(); // a detach may wait for this call
    }
}

} // namespace

CMMTimer::CMMTimer() : m_nTimerID(0), m_pListeners(std::make_shared<MMTimerListeners>()) {}

CMMTimer::CMMTimer(const CMMTimer& other)
    : m_nTimerID(0), m_pListeners(std::make_shared<MMTimerListeners>()) {
    *this = other;
}

CMMTimer& CMMTimer::operator=(const CMMTimer& other) {
    if (this == &other)
        return *this;
    m_nPeriod = other.m_nPeriod.load();
    m_nTotalMs = other.m_nTotalMs.load();
    m_nCount = other.m_nCount.load();
    std::vector<CMMTimerListener*> copy;
    {
        std::lock_guard<std::mutex> lock(other.m_pListeners->mutex);
        for (CMMTimerListener* l : other.m_pListeners->entries)
            if (l)
                copy.push_back(l);
    }
    MMTimerListeners& list = *m_pListeners;
    std::lock_guard<std::mutex> lock(list.mutex);
    if (list.pass_depth > 0) {
        std::fill(list.entries.begin(), list.entries.end(), nullptr);
        list.has_holes = true;
        list.entries.insert(list.entries.end(), copy.begin(), copy.end());
    } else {
        list.entries = std::move(copy);
    }
    return *this;
}

CMMTimer::~CMMTimer() {
    Stop();
    // A pass on another thread (one whose listener stopped the timer) still hands out `this`.
    MMTimerListeners& list = *m_pListeners;
    std::unique_lock<std::mutex> lock(list.mutex);
    if (list.passes_elsewhere())
        report_wait_from_drawing_code(list);
    list.changed.wait(lock, [&] { return !list.passes_elsewhere(); });
    list.timer_gone = true;
}

bool CMMTimer::Start(unsigned int period, unsigned int resolution) {
    MMTimerListeners& list = *m_pListeners;
    std::lock_guard<std::mutex> control(list.control);
    if (IsRunning())
        return true;
    // The first tick may come before timeSetEvent returns: it must find the period and the
    // running flag in place, and a Stop from it must find the identifier (it waits for control).
    const unsigned int previous_period = m_nPeriod;
    m_nPeriod = period;
    m_bRunning.store(true, std::memory_order_release);
    const UINT id = vyrel::sys::timeSetEvent(period, resolution, &CMMTimer::TimeProc,
                                             reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
    if (id == 0) {
        m_bRunning.store(false, std::memory_order_release);
        m_nPeriod = previous_period;
        return false;
    }
    m_nTimerID = id;
    return true;
}

void CMMTimer::Stop() {
    MMTimerListeners& list = *m_pListeners;
    UINT id;
    {
        std::lock_guard<std::mutex> control(list.control);
        if (!IsRunning())
            return;
        m_bRunning.store(false, std::memory_order_release);
        id = m_nTimerID;
        m_nTimerID = 0;
        std::lock_guard<std::mutex> lock(list.mutex);
        report_wait_from_drawing_code(list);
        list.cancelled_ticks.push_back(id);
    }
    list.changed.notify_all();
    // Joins the tick's thread (unless this is it); a tick waiting for our pass gives up.
    vyrel::sys::timeKillEvent(id);
    std::lock_guard<std::mutex> lock(list.mutex);
    std::erase(list.cancelled_ticks, id);
}

void CMMTimer::Reset() {
    m_nCount = 0;
    m_nTotalMs = 0;
    NotifyListeners();
}

void CMMTimer::AttachListener(CMMTimerListener& listener) {
    std::lock_guard<std::mutex> lock(m_pListeners->mutex);
    m_pListeners->entries.push_back(&listener);
}

void CMMTimer::DetachListener(CMMTimerListener& listener) {
    MMTimerListeners& list = *m_pListeners;
    std::unique_lock<std::mutex> lock(list.mutex);
    if (list.pass_depth > 0) {
        std::replace(list.entries.begin(), list.entries.end(), &listener,
                     static_cast<CMMTimerListener*>(nullptr));
        list.has_holes = true;
    } else {
        std::erase(list.entries, &listener);
    }
    // Drawing code does not wait: the call under way may be waiting for its paint lock.
    if (!list.passes_elsewhere() || vyrel::display::holds_surface_lock())
        return;
    list.changed.wait(lock, [&] {
        return std::find(list.calling.begin(), list.calling.end(), &listener) ==
                   list.calling.end() ||
               !list.passes_elsewhere();
    });
}

void CMMTimer::NotifyListeners() {
    std::shared_ptr<MMTimerListeners> keep = m_pListeners; // `this` may die inside a listener
    std::unique_lock<std::mutex> lock(keep->mutex);
    report_wait_from_drawing_code(*keep);
    enter_pass(*keep, lock, 0);
    walk(*keep, lock, this);
    leave_pass(*keep);
}

void CMMTimer::GetDevCaps(TIMECAPS* caps) {
    vyrel::sys::timeGetDevCaps(caps, sizeof(TIMECAPS));
}

void CMMTimer::TimeProc(unsigned int id, unsigned int, unsigned long user, unsigned long,
                        unsigned long) {
    auto* timer = reinterpret_cast<CMMTimer*>(user);
    std::shared_ptr<MMTimerListeners> keep = timer->m_pListeners;
    std::unique_lock<std::mutex> lock(keep->mutex);
    // Counted once the pass is ours, so a tick that a stop cancels leaves no trace.
    if (!enter_pass(*keep, lock, id))
        return;
    timer->m_nTotalMs.fetch_add(timer->m_nPeriod.load(std::memory_order_relaxed),
                                std::memory_order_relaxed);
    timer->m_nCount.fetch_add(1, std::memory_order_relaxed);
    walk(*keep, lock, timer);
    leave_pass(*keep);
}
