// Multimedia timer on the timer service.
#include "vyrel/mmtimer.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/sys/timer_service.h"

namespace vyrel::detail {

// Stored back to front: index size-1 is the front of the list. Attaching at the front is then
// an append, which an ongoing pass (walking down from its start index) never reaches.
struct MMTimerListeners {
    std::recursive_mutex lock;
    std::vector<CMMTimerListener*> entries;
    int passes = 0;          // passes in progress on this thread (the lock is recursive)
    bool has_holes = false;  // entries detached during a pass, compacted when it ends
    bool timer_gone = false; // the timer was destroyed inside a pass: stop walking
};

} // namespace vyrel::detail

using vyrel::detail::MMTimerListeners;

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
        std::lock_guard<std::recursive_mutex> lock(other.m_pListeners->lock);
        for (CMMTimerListener* l : other.m_pListeners->entries)
            if (l)
                copy.push_back(l);
    }
    std::lock_guard<std::recursive_mutex> lock(m_pListeners->lock);
    m_pListeners->entries = std::move(copy);
    return *this;
}

CMMTimer::~CMMTimer() {
    if (IsRunning())
        Stop();
    std::lock_guard<std::recursive_mutex> lock(m_pListeners->lock);
    m_pListeners->timer_gone = true;
}

bool CMMTimer::Start(unsigned int period, unsigned int resolution) {
    if (IsRunning())
        return true;
    const UINT id = vyrel::sys::timeSetEvent(period, resolution, &CMMTimer::TimeProc,
                                             reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
    if (id == 0)
        return false;
    m_nTimerID = id;
    m_nPeriod = period;
    m_bRunning.store(true, std::memory_order_release);
    return true;
}

void CMMTimer::Stop() {
    if (!IsRunning())
        return;
    m_bRunning.store(false, std::memory_order_release);
    vyrel::sys::timeKillEvent(m_nTimerID);
}

void CMMTimer::Reset() {
    m_nCount = 0;
    m_nTotalMs = 0;
    NotifyListeners();
}

void CMMTimer::AttachListener(CMMTimerListener& listener) {
    std::lock_guard<std::recursive_mutex> lock(m_pListeners->lock);
    m_pListeners->entries.push_back(&listener);
}

void CMMTimer::DetachListener(CMMTimerListener& listener) {
    MMTimerListeners& list = *m_pListeners;
    std::lock_guard<std::recursive_mutex> lock(list.lock);
    if (list.passes > 0) {
        std::replace(list.entries.begin(), list.entries.end(), &listener,
                     static_cast<CMMTimerListener*>(nullptr));
        list.has_holes = true;
    } else {
        std::erase(list.entries, &listener);
    }
}

void CMMTimer::NotifyListeners() {
    std::shared_ptr<MMTimerListeners> keep = m_pListeners; // `this` may die inside a listener
    std::lock_guard<std::recursive_mutex> lock(keep->lock);
    ++keep->passes;
    for (size_t i = keep->entries.size(); i-- > 0 && !keep->timer_gone;) {
        if (i >= keep->entries.size())
            continue;
        if (CMMTimerListener* l = keep->entries[i])
            l->Update(this);
    }
    if (--keep->passes == 0 && keep->has_holes) {
        std::erase(keep->entries, nullptr);
        keep->has_holes = false;
    }
}

void CMMTimer::GetDevCaps(TIMECAPS* caps) {
    vyrel::sys::timeGetDevCaps(caps, sizeof(TIMECAPS));
}

void CMMTimer::TimeProc(unsigned int, unsigned int, unsigned long user, unsigned long,
                        unsigned long) {
    auto* timer = reinterpret_cast<CMMTimer*>(user);
    timer->m_nTotalMs.fetch_add(timer->m_nPeriod.load(std::memory_order_relaxed),
                                std::memory_order_relaxed);
    timer->m_nCount.fetch_add(1, std::memory_order_relaxed);
    timer->NotifyListeners();
}
