// The observer of display-manager and widget destruction.
#include "src/display/lifetime.h"

#include <atomic>

namespace vyrel::display {
namespace {
std::atomic<const LifetimeObserver*> g_observer{nullptr};
} // namespace

void set_lifetime_observer(const LifetimeObserver* observer) {
    g_observer.store(observer);
}

void display_going(CDisplayManage* display) {
    if (const LifetimeObserver* o = g_observer.load())
        o->display_going(display);
}

void widget_going(void* widget) {
    if (const LifetimeObserver* o = g_observer.load())
        o->widget_going(widget);
}

} // namespace vyrel::display
