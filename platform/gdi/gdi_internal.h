// Internal model of the GDI stand-in: what a handle points at.
// A handle is the address of an Object; the live-object registry decides whether it is valid.
// Objects are used by one thread at a time; the registry itself is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vyrel/platform.h"

// Clip results (GetClipBox, IntersectClipRect); 0 is an error.
#ifndef NULLREGION
#define NULLREGION 1
#define SIMPLEREGION 2
#endif

namespace vyrel::window {
struct WindowSurface;
}

namespace vyrel::gdi {

enum class Kind : uint8_t { Bitmap, Pen, Brush, Font, DC };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const Kind kind;
    bool stock = false; // stock objects ignore DeleteObject
};

// A window surface's pixel memory, which the compositor's back buffer may share, and the lock
// every reader and writer of it holds (the window's pixel lock, innermost of all).
struct SharedPixels {
    std::vector<uint8_t> bytes;
    std::recursive_mutex lock;
};

// 32 bits: BGRX words, top-down, stride = width * 4.
// 1 bit: rows of (width + 15) / 16 * 2 bytes, most significant bit leftmost, as GDI keeps masks.
struct Bitmap final : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    int width = 0;
    int height = 0;
    int bits_per_pixel = 32;
    int stride = 0; // bytes per row
    std::vector<uint8_t> storage;
    // Instead of storage: a window's pixels, and the bitmaps that share them.
    std::shared_ptr<SharedPixels> shared;
    // Set for the pixels of a window surface; drawing to it is reported as damage.
    window::WindowSurface* window = nullptr;
    int selected_count = 0; // DCs holding it; a selected bitmap is not freed by DeleteObject

    uint8_t* data() { return shared ? shared->bytes.data() : storage.data(); }
    uint8_t* row(int y) { return data() + static_cast<size_t>(y) * stride; }
    uint32_t* pixels32() { return reinterpret_cast<uint32_t*>(data()); }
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
    return lookup_as<DC>(h, Kind::DC);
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

// Allocates a zeroed bitmap of the given depth (32 or 1); null for sizes it refuses.
Bitmap* new_bitmap(int width, int height, int bits_per_pixel);

// The bitmap a DC draws on, or null when none is selected.
inline Bitmap* target_of(DC* dc) {
    return dc ? dc->state.bitmap : nullptr;
}

// Device-space rectangle a DC may draw into: its bitmap intersected with its clip.
RECT drawable_area(const DC* dc);

// Tells a window surface that an area of its pixels changed (device coordinates, clipped).
void report_damage(DC* dc, const RECT& area);

} // namespace vyrel::gdi
