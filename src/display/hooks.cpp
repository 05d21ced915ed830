#include "src/display/hooks.h"

#include <atomic>

namespace vyrel::display {

namespace {
// Constant-initialised, so the widget layer may install its hooks from a static initialiser.
std::atomic<const WidgetHooks*> g_hooks{nullptr};
} // namespace

void set_widget_hooks(const WidgetHooks* hooks) {
    g_hooks.store(hooks);
}

const WidgetHooks* widget_hooks() {
    return g_hooks.load();
}

} // namespace vyrel::display
