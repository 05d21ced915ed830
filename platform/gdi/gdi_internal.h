// Internal model of the GDI stand-in: what a handle points at.
// A handle is the address of an Object; the live-object registry decides whether it is valid.
// Objects are used by one thread at a time; the registry itself is thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "vyrel/platform.h"

// Clip results (GetClipBox, IntersectClipRect); 0 is an error.
#ifndef NULLREGION
#define NULLREGION 1
#define SIMPLEREGION 2
#endif

namespace vyrel::gdi {
struct DC;
}
namespace vyrel::window {
struct WindowSurface;
void forget_closed(gdi::DC* dc);
} // namespace vyrel::window

namespace vyrel::gdi {

enum class Kind : uint8_t { Bitmap, Pen, Brush, Font, DC };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const Kind kind;
    bool stock = false; // stock objects ignore DeleteObject
    // A deleted DC kept registered for its thread's next one: its handle is refused meanwhile,
    // as if it were gone.
    std::atomic<bool> parked{false};
};

// 32 bits: BGRX words, top-down, stride = width * 4.
// 1 bit: rows of (width + 15) / 16 * 2 bytes, most significant bit leftmost, as GDI keeps masks.
// Bytes a new bitmap leaves unwritten until they are asked for.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
    template <typename U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// A window surface's pixel memory, which the compositor's back buffer may share, and the lock
// every reader and writer of it holds (the window's pixel lock, innermost of all).
struct SharedPixels {
    PixelBytes bytes;
    std::recursive_mutex lock;
    // Paints under way on these pixels (window::PaintScope), which a host's lock waits for.
    std::mutex paintMutex;
    std::condition_variable paintEnded;
    int paints = 0;
};

struct Bitmap final : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    int width = 0;
    int height = 0;
    int bits_per_pixel = 32;
    int stride = 0; // bytes per row
    // Instead of storage of its own: a window's pixels, and the bitmaps that share them.
    std::shared_ptr<SharedPixels> shared;
    // Set for the pixels of a window surface; drawing to it is reported as damage.
    window::WindowSurface* window = nullptr;
    int selected_count = 0; // DCs holding it; a selected bitmap is not freed by DeleteObject

    // A new bitmap is black. Its zeros are written when its pixels are first asked for, so a
    // first fill or copy over all of it (overwrite) writes them once instead of twice.
    uint8_t* data() {
        if (shared)
            return shared->bytes.data();
        if (m_blank.load(std::memory_order_acquire) != kWritten)
            clear();
        return m_storage.data();
    }
    size_t size() const { return shared ? shared->bytes.size() : m_storage.size(); }
    uint8_t* row(int y) { return data() + static_cast<size_t>(y) * stride; }
    uint32_t* pixels32() { return reinterpret_cast<uint32_t*>(data()); }
    // For a caller about to write every byte: the pending zeros are not written.
    uint8_t* overwrite() {
        if (shared)
            return shared->bytes.data();
        int expected = kBlank;
        if (m_blank.compare_exchange_strong(expected, kWritten, std::memory_order_acq_rel))
            return m_storage.data();
        return data();
    }
    // Sizes the storage; blank leaves the zeros pending, otherwise they are written now.
    void allocate(size_t bytes, bool blank) {
        m_storage.resize(bytes);
        m_blank.store(blank ? kBlank : kWritten, std::memory_order_release);
        if (!blank && bytes)
            std::memset(m_storage.data(), 0, bytes);
    }

    // Copies of given bytes as the whole storage.
    void assign(const uint8_t* bytes, size_t count) {
        m_storage.assign(bytes, bytes + count);
        m_blank.store(kWritten, std::memory_order_release);
    }
    // The storage handed to a shared owner (a window's pixels), its zeros written first.
    PixelBytes take_storage() {
        data();
        return std::move(m_storage);
    }
    // Storage to reuse, whatever it holds: allocate then sizes it and says what is pending.
    void adopt_storage(PixelBytes&& bytes) { m_storage = std::move(bytes); }
    PixelBytes drop_storage() { return std::move(m_storage); }

  private:
    enum : int { kWritten = 0, kBlank = 1, kClearing = 2 };
    // Readers of one picture on several threads may meet here: one writes the zeros, the others
    // wait for them.
    void clear() {
        int expected = kBlank;
        if (m_blank.compare_exchange_strong(expected, kClearing, std::memory_order_acquire)) {
            std::memset(m_storage.data(), 0, m_storage.size());
            m_blank.store(kWritten, std::memory_order_release);
            return;
        }
        while (m_blank.load(std::memory_order_acquire) != kWritten) {
        }
    }
    PixelBytes m_storage;
    std::atomic<int> m_blank{kWritten};
};

struct Pen final : Object {
    Pen() : Object(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
    int selected_count = 0;      // DC states holding it
    bool delete_pending = false; // deleted while selected: freed when the last DC lets go
};

struct Brush final : Object {
    Brush() : Object(Kind::Brush) {}
    COLORREF colour = 0;
    bool null_brush = false;
    int selected_count = 0;
    bool delete_pending = false;
};

// What the text layer resolved for a LOGFONT; opaque to the raster layer.
struct FontEngineData {
    virtual ~FontEngineData() = default;
};

struct Font final : Object {
    Font() : Object(Kind::Font) {}
    LOGFONTA logfont{};
    std::shared_ptr<FontEngineData> engine; // filled lazily by the text layer
    int selected_count = 0;
    bool delete_pending = false;
};

struct DCState {
    // Selected bitmap: a memory DC starts with the stock 1x1 mono bitmap, as GDI's do; window
    // DCs hold their surface's pixels; the screen DC holds none and draws nothing.
    Bitmap* bitmap = nullptr;
    Pen* pen = nullptr;
    Brush* brush = nullptr;
    Font* font = nullptr;
    COLORREF text_colour = 0x000000;
    COLORREF bk_colour = 0xFFFFFF;
    int bk_mode = OPAQUE;
    bool has_clip = false;
    RECT clip{};        // device coordinates, used when has_clip
    POINT origin{0, 0}; // window origin: logical (x, y) maps to device (x - origin.x, y - origin.y)
    POINT position{0, 0}; // current position for MoveTo/LineTo, logical
};

struct DC final : Object {
    DC() : Object(Kind::DC) {}
    DCState state;
    std::vector<DCState> saved;
    window::WindowSurface* window = nullptr; // the window DC of this surface
    bool screen = false;                     // GetDC(NULL)
    // Set once, before the handle is handed out, on DCs ever tied to a window: others have
    // nothing to untie and skip the surface lock.
    bool window_dc = false;
};

// Registry of live objects: a handle is accepted only while its object is registered.
void register_object(Object* object);
void unregister_object(Object* object);
Object* lookup(const void* handle);

template <typename T> T* lookup_as(const void* handle, Kind kind) {
    Object* o = lookup(handle);
    return (o && o->kind == kind) ? static_cast<T*>(o) : nullptr;
}
inline DC* to_dc(HDC h) {
    DC* dc = lookup_as<DC>(h, Kind::DC);
    if (dc && dc->window)
        window::forget_closed(dc); // its window may have gone since the last call
    return dc;
}
inline Bitmap* to_bitmap(const void* h) {
    return lookup_as<Bitmap>(h, Kind::Bitmap);
}
inline Font* to_font(const void* h) {
    return lookup_as<Font>(h, Kind::Font);
}
inline Pen* to_pen(const void* h) {
    return lookup_as<Pen>(h, Kind::Pen);
}

// Keeps an object alive while a DC state refers to it (selection and saved states).
void retain_selection(Object* object);
// Drops one such reference; frees an object whose deletion was deferred when the last goes.
void release_selection(Object* object);
// The same for every object a DC state holds.
void retain_state(DCState& state);
void release_state(DCState& state);
// The stock objects (GetStockObject numbers) and the 1x1 mono bitmap of fresh memory DCs.
Object* stock_object(int which);
Bitmap* default_bitmap();
// Creates a DC with the default state (stock pen, brush, font and bitmap), registered.
DC* new_dc();
// Unregisters and frees a DC, releasing everything its states hold.
void free_dc(DC* dc);

// Allocates a black bitmap of the given depth (32 or 1); null for sizes it refuses. A blank one
// writes its zeros only when its pixels are first asked for (see Bitmap::overwrite).
Bitmap* new_bitmap(int width, int height, int bits_per_pixel, bool blank = false);
// Unregisters and frees a bitmap, keeping its storage for the calling thread's next one.
void free_bitmap(Bitmap* bitmap);

// The bitmap a DC draws on, or null when none is selected.
inline Bitmap* target_of(DC* dc) {
    return dc ? dc->state.bitmap : nullptr;
}

// Device-space rectangle a DC may draw into: its bitmap intersected with its clip.
RECT drawable_area(const DC* dc);

// Draws the w x h area of a 32-bit bitmap at (sx, sy) onto a DC at (x, y) as a mask made from
// the key colour would (the area copied out, pixels past the bitmap black, its key pixels masked
// through the DC's colours), in one pass. The key is the bitmap's pixel at (kx, ky), black past
// its edge; without them, the area's top-left pixel. False when it cannot: a mono bitmap on
// either side, or the DC drawing on the bitmap itself; the caller then takes the long way.
bool keyed_blit(HDC dst, int x, int y, int width, int height, HBITMAP image, int sx, int sy);
bool keyed_blit(HDC dst, int x, int y, int width, int height, HBITMAP image, int sx, int sy,
                int kx, int ky);

// Tells a window surface that an area of its pixels changed (device coordinates, clipped).
void report_damage(DC* dc, const RECT& area);

} // namespace vyrel::gdi
