// Live-object registry and bitmap allocation shared by every GDI stand-in call.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/window/window_internal.h"

namespace vyrel::gdi {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_set<const void*> live;
};

Registry& registry() {
    static Registry* r = new Registry; // never destroyed: handles may be released during exit
    return *r;
}

} // namespace

void register_object(Object* object) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.insert(object);
}

void unregister_object(Object* object) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.erase(object);
}

Object* lookup(const void* handle) {
    if (!handle)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.live.count(handle) ? static_cast<Object*>(const_cast<void*>(handle)) : nullptr;
}

Bitmap* new_bitmap(int width, int height, int bits_per_pixel) {
    // The longest side a picture format can give; memory is bounded by the pixel count.
    constexpr int64_t kMaxSide = 65535;
    constexpr int64_t kMaxPixels = int64_t(1) << 28;
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide ||
        int64_t(width) * height > kMaxPixels)
        return nullptr;
    if (bits_per_pixel != 32 && bits_per_pixel != 1)
        return nullptr;
    auto* b = new (std::nothrow) Bitmap;
    if (!b)
        return nullptr;
    b->width = width;
    b->height = height;
    b->bits_per_pixel = bits_per_pixel;
    b->stride = bits_per_pixel == 32 ? width * 4 : (width + 15) / 16 * 2;
    try {
        b->storage.assign(static_cast<size_t>(b->stride) * height, 0);
    } catch (const std::bad_alloc&) {
        delete b;
        return nullptr;
    }
    register_object(b);
    return b;
}

RECT drawable_area(const DC* dc) {
    RECT r{0, 0, 0, 0};
    if (!dc || !dc->state.bitmap)
        return r;
    r.right = dc->state.bitmap->width;
    r.bottom = dc->state.bitmap->height;
    if (dc->state.has_clip) {
        r.left = std::max(r.left, dc->state.clip.left);
        r.top = std::max(r.top, dc->state.clip.top);
        r.right = std::min(r.right, dc->state.clip.right);
        r.bottom = std::min(r.bottom, dc->state.clip.bottom);
        if (r.right < r.left)
            r.right = r.left;
        if (r.bottom < r.top)
            r.bottom = r.top;
    }
    return r;
}

void report_damage(DC* dc, const RECT& area) {
    if (!dc || !dc->state.bitmap || !dc->state.bitmap->window)
        return;
    if (area.right <= area.left || area.bottom <= area.top)
        return;
    window::notify_drawn(dc->state.bitmap->window, area);
}

} // namespace vyrel::gdi
