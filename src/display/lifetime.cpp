// The observer of display-manager and widget destruction.
#include "src/display/lifetime.h"

#include <atomic>

#include "src/display/frame_batch.h"

namespace vyrel::display {
namespace {
std::atomic<const LifetimeObserver*> g_observer{nullptr};
} // namespace

void set_lifetime_observer(const LifetimeObserver* observer) {
    g_observer.store(observer);
}

// The frame batch is told first, then the observer.
void display_going(CDisplayManage* display) {
    frame_display_going(display);
    // Loaded once, so an uninstall on another thread cannot turn the pointer null between test and
    // call. Both callbacks must be set, as neither is tested.
    if (const LifetimeObserver* o = g_observer.load())
        o->display_going(display);
}

void widget_going(void* widget) {
    frame_tree_going(widget);
    if (const LifetimeObserver* o = g_observer.load())
        o->widget_going(widget);
}

} // namespace vyrel::display
