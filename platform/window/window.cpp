// Window surfaces.
#include "platform/window/window_internal.h"
#include "platform/window/window_pixels.h"
#include "platform/sys/lock_order.h"
#include "platform/sys/trace.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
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

// Drops one reference, with the live-surface lock held; true when it was the last, and the
// caller then frees the surface once the lock is released.
bool release_locked(WindowSurface* s) {
    return --s->refs == 0;
}

void free_surface(WindowSurface* s) {
    delete s->pixels;
    delete s;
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
    ++s->refs;
    dc->window = s;
    dc->window_dc = true;
    dc->state.bitmap = s->pixels;
    return true;
}

void detach_dc(gdi::DC* dc) {
    if (!dc->window_dc)
        return;
    WindowSurface* s = dc->window;
    if (!s)
        return;
    bool last;
    {
        std::lock_guard<std::mutex> lock(live_mutex());
        forget_pixels(dc, s->pixels);
        dc->window = nullptr;
        last = release_locked(s);
    }
    if (last)
        free_surface(s);
}

void forget_closed(gdi::DC* dc) {
    WindowSurface* s = dc->window;
    if (!s->closed.load(std::memory_order_acquire))
        return;
    // The DC stays tied, and keeps the surface allocated, until it is released.
    std::lock_guard<std::mutex> lock(live_mutex());
    forget_pixels(dc, s->pixels);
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

namespace {

// Pixel locks this thread holds (any surface), and the presenters waiting for it to hold none.
struct Deferred {
    WindowSurface* surface;
    RECT area;
};
thread_local int t_pixel_depth = 0;
thread_local std::vector<Deferred> t_deferred;
// Surfaces this thread locked through VyLockWindowPixels, innermost last.
thread_local std::vector<WindowSurface*> t_host_locks;

void present_now(WindowSurface* surface, std::unique_lock<std::mutex>& lock, const RECT& area) {
    const VyPresentProc present = surface->present;
    void* const context = surface->present_context;
    // Called outside the lock so a presenter may read pixels or take damage itself.
    if (present)
        call_outside_lock(surface, lock,
                          [&] { present(context, reinterpret_cast<HWND>(surface), &area); });
}

void present_deferred() {
    while (!t_deferred.empty() && t_pixel_depth == 0) {
        std::vector<Deferred> pending;
        pending.swap(t_deferred);
        for (const Deferred& d : pending) {
            // The surface may have gone since the drawing; the live check keeps this safe.
            std::unique_lock<std::mutex> lock;
            if (WindowSurface* s = lock_live(reinterpret_cast<HWND>(d.surface), lock))
                present_now(s, lock, d.area);
        }
    }
}

} // namespace

namespace {

// The pixel locks this thread holds and how often, so that taking one again (every drawing
// call inside a flush) costs no trip to the mutex. A thread holding more than kHeld at once
// takes the others from the mutex each time, which counts them itself.
struct Held {
    gdi::SharedPixels* pixels;
    int count;
};
constexpr int kHeld = 4;
thread_local Held t_held[kHeld];
thread_local int t_held_count = 0;

// Unlocks without calling the held-back presenters.
void release_pixels(gdi::SharedPixels* pixels) {
    vyrel::sys::note_release(vyrel::sys::LockRank::pixel, pixels);
    --t_pixel_depth;
    for (int i = t_held_count; i-- > 0;)
        if (t_held[i].pixels == pixels) {
            if (--t_held[i].count == 0) {
                t_held[i] = t_held[--t_held_count];
                pixels->lock.unlock();
            }
            return;
        }
    pixels->lock.unlock();
}

} // namespace

void lock_pixels(gdi::SharedPixels* pixels) {
    vyrel::sys::note_acquire(vyrel::sys::LockRank::pixel, pixels);
    for (int i = 0; i < t_held_count; ++i)
        if (t_held[i].pixels == pixels) {
            ++t_held[i].count;
            ++t_pixel_depth;
            return;
        }
    pixels->lock.lock();
    if (t_held_count < kHeld)
        t_held[t_held_count++] = {pixels, 1};
    ++t_pixel_depth;
}

void unlock_pixels(gdi::SharedPixels* pixels) {
    release_pixels(pixels);
    if (t_pixel_depth == 0)
        present_deferred();
}

namespace {

// The pixels this thread paints (PaintScope), which its own reads never wait for.
thread_local std::vector<gdi::SharedPixels*> t_painting;

// How long a host's lock waits for paints under way before it goes ahead: long enough for any
// paint that draws, short enough that a widget waiting for the host only stutters.
constexpr std::chrono::milliseconds kPaintWait{200};

bool holds(gdi::SharedPixels* pixels) {
    for (int i = 0; i < t_held_count; ++i)
        if (t_held[i].pixels == pixels)
            return true;
    return std::find(t_painting.begin(), t_painting.end(), pixels) != t_painting.end();
}

// Takes the pixel lock for a host at a moment when no paint on another thread has drawn part of
// its picture. A paint marks itself before its first write and ends after its flush holds the
// lock, so the lock held with no mark standing means whole paints only.
void lock_pixels_between_paints(gdi::SharedPixels* pixels) {
    if (holds(pixels)) {
        lock_pixels(pixels);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kPaintWait;
    for (;;) {
        lock_pixels(pixels);
        std::unique_lock<std::mutex> marks(pixels->paintMutex);
        if (pixels->paints == 0)
            return;
        release_pixels(pixels);
        if (!pixels->paintEnded.wait_until(marks, deadline, [&] { return pixels->paints == 0; })) {
            marks.unlock();
            VY_TRACE_ONCE("pixels:paint-wait",
                          "vyrel: VyLockWindowPixels waited %lld ms for a paint under way and "
                          "went ahead, so this read may show part of it; a widget's drawing is "
                          "likely waiting for this thread: drawing code must not wait for the "
                          "thread that reads the window\n",
                          static_cast<long long>(kPaintWait.count()));
            lock_pixels(pixels);
            return;
        }
    }
}

} // namespace

PixelAccess::PixelAccess(gdi::Bitmap* first, gdi::Bitmap* second) {
    m_first = first ? first->shared.get() : nullptr;
    m_second = second ? second->shared.get() : nullptr;
    if (m_first == m_second)
        m_second = nullptr;
    if (!m_first)
        std::swap(m_first, m_second);
    if (m_second && std::less<gdi::SharedPixels*>()(m_second, m_first))
        std::swap(m_first, m_second);
    if (m_first)
        lock_pixels(m_first);
    if (m_second)
        lock_pixels(m_second);
}

PixelAccess::~PixelAccess() {
    if (m_second)
        unlock_pixels(m_second);
    if (m_first)
        unlock_pixels(m_first);
}

void notify_drawn(WindowSurface* surface, const RECT& area) {
    std::unique_lock<std::mutex> lock(surface->mutex);
    if (surface->closed.load(std::memory_order_relaxed))
        return; // drawn by a call already under way as the window went
    if (surface->has_damage) {
        surface->damage.left = std::min(surface->damage.left, area.left);
        surface->damage.top = std::min(surface->damage.top, area.top);
        surface->damage.right = std::max(surface->damage.right, area.right);
        surface->damage.bottom = std::max(surface->damage.bottom, area.bottom);
    } else {
        surface->damage = area;
        surface->has_damage = true;
    }
    // A presenter may lock the pixels; one holding them here would wait for itself, or a host
    // holding them for this thread.
    if (t_pixel_depth > 0) {
        if (surface->present)
            t_deferred.push_back({surface, area});
        return;
    }
    present_now(surface, lock, area);
}

HBITMAP share_window_pixels(HDC windowDC, int width, int height) {
    gdi::DC* dc = gdi::to_dc(windowDC);
    if (!dc)
        return nullptr;
    std::shared_ptr<gdi::SharedPixels> shared;
    {
        // Destroying a surface unties its DCs under this lock.
        std::lock_guard<std::mutex> lock(live_mutex());
        WindowSurface* s = dc->window;
        if (!s || !live().count(s) || s->pixels->width != width || s->pixels->height != height)
            return nullptr;
        shared = s->pixels->shared;
    }
    auto* b = new gdi::Bitmap;
    b->width = width;
    b->height = height;
    b->bits_per_pixel = 32;
    b->stride = width * 4;
    b->shared = std::move(shared);
    gdi::register_object(b);
    return reinterpret_cast<HBITMAP>(static_cast<gdi::Object*>(b));
}

void present_area(HDC windowDC, const RECT& area) {
    gdi::DC* dc = gdi::to_dc(windowDC);
    if (!dc || !dc->window)
        return;
    RECT clipped = area;
    gdi::Bitmap* b = dc->state.bitmap;
    if (!b)
        return;
    clipped.left = std::max<LONG>(clipped.left, 0);
    clipped.top = std::max<LONG>(clipped.top, 0);
    clipped.right = std::min<LONG>(clipped.right, b->width);
    clipped.bottom = std::min<LONG>(clipped.bottom, b->height);
    gdi::report_damage(dc, clipped);
}

PixelLockScope::PixelLockScope(HDC handle) {
    gdi::DC* dc = gdi::to_dc(handle);
    if (!dc || !dc->state.bitmap || !dc->state.bitmap->shared)
        return;
    m_pixels = dc->state.bitmap->shared;
    lock_pixels(m_pixels.get());
}

PixelLockScope::~PixelLockScope() {
    if (m_pixels)
        unlock_pixels(m_pixels.get());
}

PaintScope::PaintScope(HDC handle) {
    gdi::DC* dc = gdi::to_dc(handle);
    if (!dc || !dc->state.bitmap || !dc->state.bitmap->shared)
        return;
    m_pixels = dc->state.bitmap->shared;
    m_owner = std::this_thread::get_id();
    t_painting.push_back(m_pixels.get());
    std::lock_guard<std::mutex> marks(m_pixels->paintMutex);
    ++m_pixels->paints;
}

PaintScope::~PaintScope() {
    if (!m_pixels)
        return;
    // Ended on another thread (a surface deleted there), the mark still goes.
    if (m_owner == std::this_thread::get_id())
        if (const auto it = std::find(t_painting.begin(), t_painting.end(), m_pixels.get());
            it != t_painting.end())
            t_painting.erase(it);
    {
        std::lock_guard<std::mutex> marks(m_pixels->paintMutex);
        --m_pixels->paints;
    }
    m_pixels->paintEnded.notify_all();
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
    auto* s = new WindowSurface;
    auto shared = std::make_shared<vyrel::gdi::SharedPixels>();
    shared->bytes = pixels->take_storage();
    pixels->shared = std::move(shared);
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
    }
    {
        // A presenter or handler still running elsewhere returns into this surface, and a host
        // between lock and unlock still reads its pixels. Damage reported from now on is
        // dropped.
        std::unique_lock<std::mutex> lock(s->mutex);
        s->closed.store(true, std::memory_order_release);
        vyrel::window::wait_for_other_callers(s, lock);
        s->calls_done.wait(lock, [&] { return s->pins == 0; });
    }
    // A flush composing in place finishes first.
    { std::lock_guard<std::recursive_mutex> pixels(s->pixels->shared->lock); }
    vyrel::gdi::unregister_object(s->pixels);
    // DCs outliving their window keep working on nothing: each forgets the pixels at its next
    // call, and the last one released frees them.
    bool last;
    {
        std::lock_guard<std::mutex> lock(vyrel::window::live_mutex());
        last = vyrel::window::release_locked(s);
    }
    if (last)
        vyrel::window::free_surface(s);
}

const uint32_t* VyLockWindowPixels(HWND window, int* width, int* height) {
    WindowSurface* s;
    {
        std::unique_lock<std::mutex> lock;
        s = vyrel::window::lock_live(window, lock);
        if (!s)
            return nullptr;
        ++s->pins;
    }
    vyrel::window::lock_pixels_between_paints(s->pixels->shared.get());
    vyrel::window::t_host_locks.push_back(s);
    if (width)
        *width = s->pixels->width;
    if (height)
        *height = s->pixels->height;
    return s->pixels->pixels32();
}

void VyUnlockWindowPixels(HWND window) {
    auto* s = reinterpret_cast<WindowSurface*>(window);
    std::vector<WindowSurface*>& held = vyrel::window::t_host_locks;
    // Only a lock this thread took: the pin keeps the surface whole until this returns.
    const auto it = std::find(held.rbegin(), held.rend(), s);
    if (it == held.rend())
        return;
    held.erase(std::next(it).base());
    vyrel::window::release_pixels(s->pixels->shared.get());
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        --s->pins;
        s->calls_done.notify_all();
    }
    if (vyrel::window::t_pixel_depth == 0)
        vyrel::window::present_deferred();
}

const uint32_t* VyWindowPixels(HWND window, int* width, int* height) {
    // Never in the middle of a flush; what the caller reads afterwards is its own affair.
    const uint32_t* pixels = VyLockWindowPixels(window, width, height);
    if (pixels)
        VyUnlockWindowPixels(window);
    return pixels;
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
