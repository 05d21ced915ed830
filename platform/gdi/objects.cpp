// Live-object registry and bitmap allocation shared by every GDI stand-in call.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "platform/window/window_internal.h"

namespace vyrel::gdi {
namespace {

// Open addressing with linear probing: a handle costs no allocation to register, and a lookup
// (every call that takes a handle makes one or more) reads a few adjacent words.
class Registry {
  public:
    void insert(const void* p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uintptr_t key = reinterpret_cast<uintptr_t>(p);
        size_t i = home(key), grave = kNone;
        for (;; i = (i + 1) & m_mask) {
            const uintptr_t slot = m_slots[i];
            if (slot == key)
                return;
            if (slot == kTombstone && grave == kNone)
                grave = i;
            if (slot == kEmpty)
                break;
        }
        if (grave != kNone) {
            m_slots[grave] = key;
        } else {
            m_slots[i] = key;
            ++m_used;
        }
        ++m_live;
        if (m_used * 4 > m_slots.size() * 3)
            rebuild(m_live * 2 > m_slots.size() ? m_slots.size() * 2 : m_slots.size());
    }
    void erase(const void* p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t i = find(reinterpret_cast<uintptr_t>(p));
        if (i != kNone) {
            m_slots[i] = kTombstone;
            --m_live;
        }
    }
    bool contains(const void* p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return find(reinterpret_cast<uintptr_t>(p)) != kNone;
    }

  private:
    // Object addresses are never 0 or 1.
    static constexpr uintptr_t kEmpty = 0, kTombstone = 1;
    static constexpr size_t kNone = ~size_t(0);

    size_t home(uintptr_t key) const {
        return static_cast<size_t>((uint64_t(key >> 3) * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    }
    size_t find(uintptr_t key) const {
        if (key <= kTombstone)
            return kNone;
        for (size_t i = home(key);; i = (i + 1) & m_mask) {
            if (m_slots[i] == key)
                return i;
            if (m_slots[i] == kEmpty)
                return kNone;
        }
    }
    // Also clears the tombstones, which would otherwise lengthen every probe.
    void rebuild(size_t capacity) {
        std::vector<uintptr_t> old(capacity, kEmpty);
        old.swap(m_slots);
        m_mask = capacity - 1;
        m_used = 0;
        for (uintptr_t key : old) {
            if (key <= kTombstone)
                continue;
            size_t i = home(key);
            while (m_slots[i] != kEmpty)
                i = (i + 1) & m_mask;
            m_slots[i] = key;
            ++m_used;
        }
    }

    std::mutex m_mutex;
    std::vector<uintptr_t> m_slots = std::vector<uintptr_t>(1024, kEmpty);
    size_t m_mask = 1023;
    size_t m_used = 0; // slots not empty, tombstones included
    size_t m_live = 0;
};

Registry& registry() {
    static Registry* r = new Registry; // never destroyed: handles may be released during exit
    return *r;
}

} // namespace

void register_object(Object* object) {
    registry().insert(object);
}

void unregister_object(Object* object) {
    registry().erase(object);
}

Object* lookup(const void* handle) {
    if (!handle)
        return nullptr;
    return registry().contains(handle) ? static_cast<Object*>(const_cast<void*>(handle)) : nullptr;
}

Bitmap* new_bitmap(int width, int height, int bits_per_pixel, bool blank) {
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
        b->allocate(static_cast<size_t>(b->stride) * height, blank);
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
