// Process-wide objects with static storage, in the order they must be constructed:
// later definitions are destroyed first, so the timer stops before what it drives goes away.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/sys/lock_order.h"
#include "src/animation/animate_internal.h"
#include "src/animation/mmtimer_internal.h"
#include "src/animation/tick_hooks.h"
#include "src/display/lifetime.h"
#include "vyrel/animate.h"

namespace {

// Trivially destructible, so still readable by static destructors that run after the engine's.
std::atomic<bool> g_engineAlive{false};
std::atomic<const vyrel::animation::TickHooks*> g_tickHooks{nullptr};

// What a host or the environment asks for; anything but a finite number of at least 0 is 1.
float sane_scale(float scale) {
    if (!std::isfinite(scale) || scale < 0)
        return 1;
    return scale > 1000 ? 1000 : scale;
}

float scale_from_environment() {
    const char* text = std::getenv("VYREL_ANIMATION_SCALE");
    if (!text || !*text)
        return 1;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    return end && *end == 0 ? sane_scale(value) : 1;
}

std::atomic<float> g_animationScale{scale_from_environment()};

struct LiveEngine : CAnimateEngine {
    LiveEngine() { g_engineAlive = true; }
    ~LiveEngine() { g_engineAlive = false; }
};

LiveEngine g_AnimateEngine; // before the timer: the timer must stop before the engine goes
CMMTimer g_MMTimer;

// Guards only the list below; never held while taking another lock.
std::mutex g_goingMutex;
std::vector<void*> g_goingWidgets;

void forget_registered_pictures(void* widget) {
    if (!g_pDisplayManage)
        return;
    vyrel::animation::SurfaceLock lock;
    for (CFrameSurface* s = g_pDisplayManage->GetFirstSurface(); s; s = s->next)
        if (s->GetWidget() == widget)
            s->SetWidget(nullptr);
}

void display_going(CDisplayManage* display) {
    if (g_engineAlive && display)
        g_AnimateEngine.ForgetDisplay(display);
}

// A host may destroy widgets while holding the surface lock, which a tick on another thread
// may be waiting for while it holds the engine's: the engine is only tried here, and the
// widget's threads are ended by the engine's next entry when it is busy.
void widget_going(void* widget) {
    if (!g_engineAlive || !widget)
        return;
    forget_registered_pictures(widget);
    std::recursive_mutex& lock = g_AnimateEngine.GetLock();
    if (lock.try_lock()) {
        vyrel::sys::note_acquired_without_wait(vyrel::sys::LockRank::engine, &lock);
        g_AnimateEngine.ForgetWidget(widget);
        lock.unlock();
        vyrel::sys::note_release(vyrel::sys::LockRank::engine, &lock);
        return;
    }
    std::lock_guard<std::mutex> guard(g_goingMutex);
    g_goingWidgets.push_back(widget);
}

const vyrel::display::LifetimeObserver g_observer{&display_going, &widget_going};

struct ObserverInstaller {
    ObserverInstaller() { vyrel::display::set_lifetime_observer(&g_observer); }
    ~ObserverInstaller() { vyrel::display::set_lifetime_observer(nullptr); }
} g_installer;

} // namespace

namespace vyrel::animation {

void set_tick_hooks(const TickHooks* hooks) {
    g_tickHooks.store(hooks);
}

const TickHooks* tick_hooks() {
    return g_engineAlive ? g_tickHooks.load() : nullptr;
}

float animation_scale() {
    return g_animationScale.load(std::memory_order_relaxed);
}

int engine_period() {
    const unsigned int period = g_MMTimer.GetPeriod();
    return period ? static_cast<int>(period) : 16;
}

CAnimateEngine* live_engine() {
    return g_engineAlive ? &g_AnimateEngine : nullptr;
}

void settle_going_widgets() {
    {
        std::lock_guard<std::mutex> guard(g_goingMutex);
        if (g_goingWidgets.empty())
            return;
    }
    // Under the engine's lock from taking the list to forgetting its last widget: a tick that
    // finds the list empty must find them forgotten, not still waiting in another thread.
    with_engine_lock([] {
        std::vector<void*> going;
        {
            std::lock_guard<std::mutex> guard(g_goingMutex);
            going.swap(g_goingWidgets);
        }
        for (void* widget : going)
            g_AnimateEngine.ForgetWidget(widget);
    });
}

} // namespace vyrel::animation

CAnimateEngine& ProcessAnimateEngine() {
    return g_AnimateEngine;
}

CMMTimer& ProcessTimer() {
    return g_MMTimer;
}

bool StartMMTimer(int period) {
    TIMECAPS caps{};
    CMMTimer::GetDevCaps(&caps);
    // The resolution passed is the largest period the device reports, as callers expect.
    return g_MMTimer.Start(static_cast<unsigned int>(period), caps.wPeriodMax);
}

void StopMMTimer() {
    g_MMTimer.Stop();
}

void AttachMMTimerListener(CMMTimerListener* listener) {
    if (listener)
        g_MMTimer.AttachListener(*listener);
}

void DetachMMTimerListener(CMMTimerListener* listener) {
    if (listener)
        g_MMTimer.DetachListener(*listener);
}

void VySetAnimationScale(float scale) {
    g_animationScale.store(sane_scale(scale));
}

float VyGetAnimationScale(void) {
    return g_animationScale.load();
}
