// Window surfaces.
#include "platform/window/window_internal.h"

#include <algorithm>
#include <new>
#include <unordered_set>

namespace vyrel::window {
namespace {

std::mutex& live_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::unordered_set<WindowSurface*>& live() {
    static auto* s = new std::unordered_set<WindowSurface*>;
    return *s;
}

// Once a DC is untied, the surface may free its pixels at any time: the DC must not keep them.
// Called with the live-surface lock held.
void forget_pixels(gdi::DC* dc, gdi::Bitmap* pixels) {
    if (dc->state.bitmap == pixels)
        dc->state.bitmap = nullptr;
    for (gdi::DCState& saved : dc->saved)
        if (saved.bitmap == pixels)
            saved.bitmap = nullptr;
}

} // namespace

WindowSurface* from_handle(HWND window) {
    auto* s = reinterpret_cast<WindowSurface*>(window);
    std::lock_guard<std::mutex> lock(live_mutex());
    return live().count(s) ? s : nullptr;
}

bool attach_dc(HWND window, gdi::DC* dc) {
    auto* s = reinterpret_cast<WindowSurface*>(window);
    std::lock_guard<std::mutex> lock(live_mutex());
    if (!live().count(s))
        return false;
    s->dcs.push_back(dc);
    dc->window = s;
    dc->state.bitmap = s->pixels;
    return true;
}

void detach_dc(gdi::DC* dc) {
    std::lock_guard<std::mutex> lock(live_mutex());
    WindowSurface* s = dc->window;
    if (s && live().count(s)) {
        std::erase(s->dcs, dc);
        forget_pixels(dc, s->pixels);
    }
    dc->window = nullptr;
}

namespace {

// Runs a callback copied under the surface's mutex, marked as in progress for the waiters.
template <typename Call>
void call_outside_lock(WindowSurface* surface, std::unique_lock<std::mutex>& lock, Call call) {
    const std::thread::id self = std::this_thread::get_id();
    surface->calling.push_back(self);
    lock.unlock();
    call();
    lock.lock();
    surface->calling.erase(std::find(surface->calling.begin(), surface->calling.end(), self));
    surface->calls_done.notify_all();
}

// The surface named by a handle with its mutex held, or null; the live lock is taken first,
// so a surface being destroyed is either still whole here or already gone.
WindowSurface* lock_live(HWND window, std::unique_lock<std::mutex>& lock) {
    auto* s = reinterpret_cast<WindowSurface*>(window);
    std::lock_guard<std::mutex> live_lock(live_mutex());
    if (!live().count(s))
        return nullptr;
    lock = std::unique_lock<std::mutex>(s->mutex);
    return s;
}

// With the surface's mutex held: waits until no thread but this one is inside the presenter
// or the handler.
void wait_for_other_callers(WindowSurface* surface, std::unique_lock<std::mutex>& lock) {
    const std::thread::id self = std::this_thread::get_id();
    surface->calls_done.wait(lock, [&] {
        return std::all_of(surface->calling.begin(), surface->calling.end(),
                           [&](std::thread::id id) { return id == self; });
    });
}

} // namespace

void notify_drawn(WindowSurface* surface, const RECT& area) {
    std::unique_lock<std::mutex> lock(surface->mutex);
    if (surface->has_damage) {
        surface->damage.left = std::min(surface->damage.left, area.left);
        surface->damage.top = std::min(surface->damage.top, area.top);
        surface->damage.right = std::max(surface->damage.right, area.right);
        surface->damage.bottom = std::max(surface->damage.bottom, area.bottom);
    } else {
        surface->damage = area;
        surface->has_damage = true;
    }
    const VyPresentProc present = surface->present;
    void* const context = surface->present_context;
    // Called outside the lock so a presenter may read pixels or take damage itself.
    if (present)
        call_outside_lock(surface, lock,
                          [&] { present(context, reinterpret_cast<HWND>(surface), &area); });
}

} // namespace vyrel::window

using vyrel::window::WindowSurface;

extern "C" {

HWND VyCreateWindowSurface(int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    vyrel::gdi::Bitmap* pixels = vyrel::gdi::new_bitmap(width, height, 32);
    if (!pixels)
        return nullptr;
    pixels->stock = true; // DeleteObject must not free a window's pixels
    auto* s = new (std::nothrow) WindowSurface;
    if (!s) {
        vyrel::gdi::unregister_object(pixels);
        delete pixels;
        return nullptr;
    }
    s->pixels = pixels;
    pixels->window = s;
    std::lock_guard<std::mutex> lock(vyrel::window::live_mutex());
    vyrel::window::live().insert(s);
    return reinterpret_cast<HWND>(s);
}

void VyDestroyWindowSurface(HWND window) {
    auto* s = reinterpret_cast<WindowSurface*>(window);
    {
        std::lock_guard<std::mutex> lock(vyrel::window::live_mutex());
        if (!vyrel::window::live().erase(s))
            return;
        // DCs outliving their window keep working on nothing.
        for (vyrel::gdi::DC* dc : s->dcs) {
            dc->window = nullptr;
            vyrel::window::forget_pixels(dc, s->pixels);
        }
    }
    {
        // A presenter or handler still running elsewhere returns into this surface.
        std::unique_lock<std::mutex> lock(s->mutex);
        vyrel::window::wait_for_other_callers(s, lock);
    }
    vyrel::gdi::unregister_object(s->pixels);
    delete s->pixels;
    delete s;
}

const uint32_t* VyWindowPixels(HWND window, int* width, int* height) {
    WindowSurface* s = vyrel::window::from_handle(window);
    if (!s)
        return nullptr;
    if (width)
        *width = s->pixels->width;
    if (height)
        *height = s->pixels->height;
    return s->pixels->pixels32();
}

void VySetPresenter(HWND window, VyPresentProc present, void* context) {
    std::unique_lock<std::mutex> lock;
    if (WindowSurface* s = vyrel::window::lock_live(window, lock)) {
        s->present = present;
        s->present_context = context;
        vyrel::window::wait_for_other_callers(s, lock);
    }
}

void VySetMessageHandler(HWND window, VyMessageProc handler, void* context) {
    std::unique_lock<std::mutex> lock;
    if (WindowSurface* s = vyrel::window::lock_live(window, lock)) {
        s->handler = handler;
        s->handler_context = context;
        vyrel::window::wait_for_other_callers(s, lock);
    }
}

BOOL VyTakeWindowDamage(HWND window, RECT* area) {
    std::unique_lock<std::mutex> lock;
    WindowSurface* s = vyrel::window::lock_live(window, lock);
    if (!s || !s->has_damage)
        return FALSE;
    if (area)
        *area = s->damage;
    s->has_damage = false;
    return TRUE;
}

BOOL VyPostWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    std::unique_lock<std::mutex> lock;
    WindowSurface* s = vyrel::window::lock_live(window, lock);
    if (!s || !s->handler)
        return FALSE;
    const VyMessageProc handler = s->handler;
    void* const context = s->handler_context;
    vyrel::window::call_outside_lock(s, lock,
                                     [&] { handler(context, window, message, wparam, lparam); });
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return vyrel::window::from_handle(window) ? TRUE : FALSE;
}

} // extern "C"
