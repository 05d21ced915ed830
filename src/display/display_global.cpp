// The process-wide entry points: the most recently made display manager, which callers without
// one of their own use.
#include "src/display/display_global.h"

#include <atomic>

#include "vyrel/displaymanage.h"

CDisplayManage* g_pDisplayManage = nullptr;

namespace vyrel::display {

namespace {

// The public name stays a plain pointer for hosts; the library reaches it only through here.
std::atomic_ref<CDisplayManage*> published() {
    return std::atomic_ref<CDisplayManage*>(g_pDisplayManage);
}

} // namespace

CDisplayManage* published_display() {
    return published().load(std::memory_order_acquire);
}

void publish_display(CDisplayManage* display) {
    published().store(display, std::memory_order_release);
}

void withdraw_display(CDisplayManage* display) {
    CDisplayManage* expected = display;
    published().compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

} // namespace vyrel::display

void FlushDisplay() {
    if (CDisplayManage* manager = vyrel::display::published_display())
        manager->FlushSurface();
}

void AddFrameSurfaceToDisplay(CFrameSurface* s) {
    if (CDisplayManage* manager = vyrel::display::published_display())
        manager->AddFrameSurface(s);
}
