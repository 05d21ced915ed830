// Live-object registry and bitmap allocation shared by every GDI stand-in call.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/sys/memory.h"
#include "platform/sys/thread_stash.h"
#include "platform/window/window_drawing.h"

namespace vyrel::gdi {
namespace {

// Open addressing with linear probing: a handle costs no allocation to register, and a lookup
// (every call that takes a handle makes one or more) reads a few adjacent words without taking
// the lock. Writers hold the mutex. A key only moves when the table is rebuilt; rebuilds bump
// m_moves around their work, and a lookup that found nothing while one ran asks again under
// the lock. A grown table replaces the old one, which stays readable (never freed: the sizes
// double, so all of them together take less than twice the last).
class Registry {
  public:
    void insert(const void* p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Table* t = m_table.load(std::memory_order_relaxed);
        const uintptr_t key = reinterpret_cast<uintptr_t>(p);
        size_t i = home(t, key), grave = kNone;
        for (;; i = (i + 1) & t->mask) {
            const uintptr_t slot = t->slots[i].load(std::memory_order_relaxed);
            if (slot == key)
                return;
            if (slot == kTombstone && grave == kNone)
                grave = i;
            if (slot == kEmpty)
                break;
        }
        if (grave != kNone) {
            t->slots[grave].store(key, std::memory_order_release);
        } else {
            t->slots[i].store(key, std::memory_order_release);
            ++m_used;
        }
        ++m_live;
        if (m_used * 4 > t->size() * 3)
            rebuild(m_live * 2 > t->size() ? t->size() * 2 : t->size());
    }
    void erase(const void* p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Table* t = m_table.load(std::memory_order_relaxed);
        const size_t i = find(t, reinterpret_cast<uintptr_t>(p));
        if (i != kNone) {
            t->slots[i].store(kTombstone, std::memory_order_release);
            --m_live;
        }
    }
    bool contains(const void* p) {
        const uintptr_t key = reinterpret_cast<uintptr_t>(p);
        const uint64_t moves = m_moves.load(std::memory_order_acquire);
        if (find(m_table.load(std::memory_order_acquire), key) != kNone)
            return true;
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((moves & 1) == 0 && m_moves.load(std::memory_order_relaxed) == moves)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        return find(m_table.load(std::memory_order_relaxed), key) != kNone;
    }

  private:
    // Object addresses are never 0 or 1.
    static constexpr uintptr_t kEmpty = 0, kTombstone = 1;
    static constexpr size_t kNone = ~size_t(0);

    struct Table {
        explicit Table(size_t capacity)
            : mask(capacity - 1), slots(new std::atomic<uintptr_t>[capacity]) {
            for (size_t i = 0; i < capacity; ++i)
                slots[i].store(kEmpty, std::memory_order_relaxed);
        }
        size_t size() const { return mask + 1; }
        const size_t mask;
        const std::unique_ptr<std::atomic<uintptr_t>[]> slots;
    };

    static size_t home(const Table* t, uintptr_t key) {
        return static_cast<size_t>((uint64_t(key >> 3) * 0x9E3779B97F4A7C15ull) >> 32) & t->mask;
    }
    // A probe ends: the table never fills (rebuilt at three quarters), and a rebuild in place
    // only ever empties slots before it refills some.
    static size_t find(const Table* t, uintptr_t key) {
        if (key <= kTombstone)
            return kNone;
        for (size_t i = home(t, key);; i = (i + 1) & t->mask) {
            const uintptr_t slot = t->slots[i].load(std::memory_order_acquire);
            if (slot == key)
                return i;
            if (slot == kEmpty)
                return kNone;
        }
    }
    // Also clears the tombstones, which would otherwise lengthen every probe.
    void rebuild(size_t capacity) {
        Table* old = m_table.load(std::memory_order_relaxed);
        std::vector<uintptr_t> keys;
        keys.reserve(m_live);
        for (size_t i = 0; i < old->size(); ++i) {
            const uintptr_t key = old->slots[i].load(std::memory_order_relaxed);
            if (key > kTombstone)
                keys.push_back(key);
        }
        Table* t = old;
        if (capacity != old->size()) {
            m_retired.push_back(std::make_unique<Table>(capacity));
            t = m_retired.back().get();
        }
        m_moves.store(m_moves.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        if (t == old)
            for (size_t i = 0; i < t->size(); ++i)
                t->slots[i].store(kEmpty, std::memory_order_relaxed);
        for (uintptr_t key : keys) {
            size_t i = home(t, key);
            while (t->slots[i].load(std::memory_order_relaxed) != kEmpty)
                i = (i + 1) & t->mask;
            t->slots[i].store(key, std::memory_order_relaxed);
        }
        m_used = keys.size();
        m_table.store(t, std::memory_order_release);
        m_moves.store(m_moves.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    std::mutex m_mutex;
    // Every table there has been, the current one last; see the class comment.
    std::vector<std::unique_ptr<Table>> m_retired = [] {
        std::vector<std::unique_ptr<Table>> tables;
        tables.push_back(std::make_unique<Table>(1024));
        return tables;
    }();
    std::atomic<Table*> m_table{m_retired.back().get()};
    std::atomic<uint64_t> m_moves{0}; // odd while a rebuild moves keys
    size_t m_used = 0;                // slots not empty, tombstones included
    size_t m_live = 0;
};

[[gnu::always_inline]] inline Registry& registry() {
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
    if (!registry().contains(handle))
        return nullptr;
    auto* object = static_cast<Object*>(const_cast<void*>(handle));
    return object->parked.load(std::memory_order_acquire) ? nullptr : object;
}

namespace {

// The pixel storage of bitmaps just freed, for the next ones this thread makes: a paint cycle
// allocates a surface bitmap and frees it again, a frame its translucent layers. Small ones
// only, and no more than a few megabytes in all. In a thread stash:
// bitmaps freed by other objects' destructors as the thread or the process ends (a host's
// global image cache) may come here after it is gone, and then keep nothing.
struct SpareStorage {
    static constexpr size_t kLargest = 512 * 1024, kCount = 32, kTotal = 4 * 1024 * 1024;
    std::vector<PixelBytes> spare;
    size_t total = 0;

    static bool Keeps(const PixelBytes& bytes) {
        return bytes.capacity() != 0 && bytes.capacity() <= kLargest;
    }
    void Put(PixelBytes&& bytes) {
        total += bytes.capacity();
        spare.push_back(std::move(bytes));
        // The oldest go.
        size_t drop = 0;
        while (drop < spare.size() && (spare.size() - drop > kCount || total > kTotal))
            total -= spare[drop++].capacity();
        spare.erase(spare.begin(), spare.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    // One that holds `bytes` without wasting more than as much again; empty when none does.
    PixelBytes Take(size_t bytes) {
        for (size_t i = spare.size(); i-- > 0;) {
            const size_t capacity = spare[i].capacity();
            if (capacity >= bytes && capacity <= 2 * bytes) {
                total -= capacity;
                PixelBytes found = std::move(spare[i]);
                spare.erase(spare.begin() + static_cast<std::ptrdiff_t>(i));
                return found;
            }
        }
        return {};
    }
};
using Spare = sys::ThreadStash<SpareStorage>;

} // namespace

void free_bitmap(Bitmap* bitmap) {
    unregister_object(bitmap);
    if (!bitmap->shared) {
        PixelBytes bytes = bitmap->drop_storage();
        if (SpareStorage::Keeps(bytes))
            if (SpareStorage* spare = Spare::Get())
                spare->Put(std::move(bytes));
    }
    delete bitmap;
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
    auto* b = new Bitmap;
    b->width = width;
    b->height = height;
    b->bits_per_pixel = bits_per_pixel;
    b->stride = bits_per_pixel == 32 ? width * 4 : (width + 15) / 16 * 2;
    const size_t bytes = static_cast<size_t>(b->stride) * height;
    if (bytes >= 4096)
        if (SpareStorage* spare = Spare::Peek())
            b->adopt_storage(spare->Take(bytes));
    if (!sys::try_allocate([&] { b->allocate(bytes, blank); })) {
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
