// Timer service: one thread per event, deadlines on the steady clock so ticks never drift.
#include "platform/sys/timer_service.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <sys/prctl.h>

namespace vyrel::sys {
namespace {

struct TimerEvent {
    UINT id = 0;
    UINT period = 0;
    bool periodic = true;
    LPTIMECALLBACK proc = nullptr;
    DWORD_PTR user = 0;
    std::chrono::steady_clock::time_point start; // deadlines count from the request, not the thread
    std::mutex mutex;
    std::condition_variable wake;
    bool killed = false;
    std::thread thread;
};

struct Service {
    std::mutex mutex;
    std::unordered_map<UINT, std::shared_ptr<TimerEvent>> events;
    UINT next_id = 1;
};

Service& service() {
    static Service* s = new Service; // outlives static destructors that still kill timers
    return *s;
}

void run(std::shared_ptr<TimerEvent> event) {
    using clock = std::chrono::steady_clock;
    // The default 50 us slack would show up in every tick; ask for precise wake-ups.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    const auto period = std::chrono::milliseconds(event->period);
    auto deadline = event->start + period;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(event->mutex);
            event->wake.wait_until(lock, deadline, [&] { return event->killed; });
            if (event->killed)
                return;
        }
        event->proc(event->id, 0, event->user, 0, 0);
        if (!event->periodic)
            return;
        deadline += period;
        // After a stall longer than a period, start afresh instead of firing a burst.
        const auto now = clock::now();
        if (now > deadline + period)
            deadline = now + period;
    }
}

} // namespace

UINT timeSetEvent(UINT delay, UINT /*resolution*/, LPTIMECALLBACK proc, DWORD_PTR user,
                  UINT flags) {
    if (!proc || delay < kTimerPeriodMin || delay > kTimerPeriodMax)
        return 0;
    auto event = std::make_shared<TimerEvent>();
    event->period = delay;
    event->periodic = (flags & TIME_PERIODIC) != 0;
    event->proc = proc;
    event->user = user;
    event->start = std::chrono::steady_clock::now();
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    UINT id = s.next_id++;
    if (id == 0)
        id = s.next_id++;
    event->id = id;
    try {
        event->thread = std::thread(run, event);
    } catch (const std::system_error&) {
        return 0;
    }
    s.events.emplace(id, std::move(event));
    return id;
}

UINT timeKillEvent(UINT id) {
    std::shared_ptr<TimerEvent> event;
    {
        Service& s = service();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.events.find(id);
        if (it == s.events.end())
            return TIMERR_NOCANDO;
        event = std::move(it->second);
        s.events.erase(it);
    }
    {
        std::lock_guard<std::mutex> lock(event->mutex);
        event->killed = true;
    }
    event->wake.notify_all();
    if (event->thread.get_id() == std::this_thread::get_id())
        event->thread.detach(); // killed from its own callback: the loop sees killed and ends
    else if (event->thread.joinable())
        event->thread.join();
    return TIMERR_NOERROR;
}

UINT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    if (!caps || size < sizeof(TIMECAPS))
        return TIMERR_NOCANDO;
    caps->wPeriodMin = kTimerPeriodMin;
    caps->wPeriodMax = kTimerPeriodMax;
    return TIMERR_NOERROR;
}

} // namespace vyrel::sys
