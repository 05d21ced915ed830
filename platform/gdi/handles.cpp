// GDI objects as handles: stock objects, creation, selection references, GetObjectA and
// DeleteObject.
#include <cstring>

#include "platform/gdi/gdi_internal.h"
#include "platform/sys/thread_stash.h"
#include "platform/window/window_drawing.h"

namespace vyrel::gdi {
namespace {

// Keeps the GDI objects behind handles alive for as long as something uses them. Creation
// functions register each object, handle-taking calls go through lookup, and selection counts
// decide when a deleted pen, brush or font is really freed. Stock objects are built once, shared
// by every thread, and skipped by both counting and deletion. DCs start out with stock selections
// and, once freed, may wait in a per-thread list for new_dc to reuse. An object has to leave the
// registry before its memory goes, or lookup would read a dead address.
struct StockObjects {
    Brush white_brush, black_brush, null_brush;
    Pen white_pen, black_pen;
    Font system_font, gui_font;
    // Null if the allocation fails. DCs then start with no bitmap, which retain_selection,
    // release_selection and drawable_area all accept.
    Bitmap* default_bitmap = nullptr;

    StockObjects() {
        white_brush.colour = 0xFFFFFF;
        black_brush.colour = 0x000000;
        null_brush.null_brush = true;
        white_pen.colour = 0xFFFFFF;
        black_pen.colour = 0x000000;
        system_font.logfont.lfHeight = 16;
        system_font.logfont.lfWeight = FW_BOLD;
        std::strcpy(system_font.logfont.lfFaceName, "System");
        // A negative height asks for a character height, a positive one such as the 16 above for a
        // cell height.
        gui_font.logfont.lfHeight = -11;
        gui_font.logfont.lfWeight = FW_NORMAL;
        std::strcpy(gui_font.logfont.lfFaceName, "Tahoma");
        for (Object* o :
             std::initializer_list<Object*>{&white_brush, &black_brush, &null_brush, &white_pen,
                                            &black_pen, &system_font, &gui_font}) {
            // Marked before it is registered, so a lookup that finds one of these already sees a
            // stock object and DeleteObject refuses it.
            o->stock = true;
            register_object(o);
        }
        default_bitmap = new_bitmap(1, 1, 1);
        if (default_bitmap)
            default_bitmap->stock = true;
    }
};

// The first call builds and registers the whole set; the language makes concurrent first callers
// wait. Nothing the StockObjects constructor calls may come back here, since that would re-enter
// the unfinished initialisation.
StockObjects& stock() {
    static StockObjects* objects = new StockObjects; // never destroyed, like GDI's own
    return *objects;
}

// Needs both conditions: a count of zero alone just means the object is not selected at the
// moment. Deletes through the concrete type, so the caller must not touch the object afterwards.
template <typename T> void free_if_released(T* object) {
    if (object->selected_count == 0 && object->delete_pending)
        delete object;
}

// Deleting a selected pen, brush or font is allowed; it dies when its last DC lets go.
template <typename T> BOOL delete_or_defer(T* object) {
    // The handle dies at once even if the object lives on, so a second DeleteObject finds nothing
    // and returns FALSE. A pen held twice goes from count 2 to 1 to 0 as it is released, and is
    // deleted at 0.
    unregister_object(object);
    object->delete_pending = true;
    free_if_released(object);
    return TRUE;
}

} // namespace

// Returns null for a number not listed. The default bitmap has no number here; it is reached
// through default_bitmap.
Object* stock_object(int which) {
    StockObjects& s = stock();
    switch (which) {
    case WHITE_BRUSH:
        return &s.white_brush;
    case BLACK_BRUSH:
        return &s.black_brush;
    case NULL_BRUSH:
        return &s.null_brush;
    case WHITE_PEN:
        return &s.white_pen;
    case BLACK_PEN:
        return &s.black_pen;
    case SYSTEM_FONT:
        return &s.system_font;
    case DEFAULT_GUI_FONT:
        return &s.gui_font;
    default:
        return nullptr;
    }
}

Bitmap* default_bitmap() {
    return stock().default_bitmap;
}

// Each reference taken here needs one release_selection. Stock objects are not counted, so threads
// sharing them never write to a common counter.
void retain_selection(Object* object) {
    if (!object || object->stock)
        return;
    switch (object->kind) {
    case Kind::Bitmap:
        ++static_cast<Bitmap*>(object)->selected_count;
        break;
    case Kind::Pen:
        ++static_cast<Pen*>(object)->selected_count;
        break;
    case Kind::Brush:
        ++static_cast<Brush*>(object)->selected_count;
        break;
    case Kind::Font:
        ++static_cast<Font*>(object)->selected_count;
        break;
    case Kind::DC:
        break;
    }
}

void release_selection(Object* object) {
    if (!object || object->stock)
        return;
    switch (object->kind) {
    case Kind::Bitmap:
        // No free_if_released here: DeleteObject refuses a selected bitmap, so none is ever
        // waiting for its last release.
        --static_cast<Bitmap*>(object)->selected_count;
        break;
    case Kind::Pen:
        --static_cast<Pen*>(object)->selected_count;
        // This may delete the object, so the count must drop first and nothing may use the pointer
        // after it.
        free_if_released(static_cast<Pen*>(object));
        break;
    case Kind::Brush:
        --static_cast<Brush*>(object)->selected_count;
        free_if_released(static_cast<Brush*>(object));
        break;
    case Kind::Font:
        --static_cast<Font*>(object)->selected_count;
        free_if_released(static_cast<Font*>(object));
        break;
    case Kind::DC:
        break;
    }
}

// Counts one reference for each object a state names, so a pen in both the current and a saved
// state counts twice. release_state undoes exactly this.
void retain_state(DCState& state) {
    retain_selection(state.bitmap);
    retain_selection(state.pen);
    retain_selection(state.brush);
    retain_selection(state.font);
}
void release_state(DCState& state) {
    release_selection(state.bitmap);
    release_selection(state.pen);
    release_selection(state.brush);
    release_selection(state.font);
}

namespace {

// Paint cycles make and delete a DC for nearly every drawing call. Each thread keeps a few
// deleted ones, still registered but parked, for the next it makes: no allocation, no registry
// lock. A stale handle meets a parked DC (refused) or a new one, as it could meet a new object
// at a reused address. Kept in a thread stash: freed as the thread ends, nothing parked after.
struct ParkedDCs {
    static constexpr int kCapacity = 8;
    DC* dcs[kCapacity] = {};
    int count = 0;

    ~ParkedDCs() {
        while (DC* dc = Take()) {
            // Parked DCs are still registered, so each must be unregistered before its memory is
            // freed.
            unregister_object(dc);
            delete dc;
        }
    }
    // False when eight are already held; the DC then still belongs to the caller, which has to
    // free it.
    bool Park(DC* dc) {
        if (count == kCapacity)
            return false;
        dcs[count++] = dc;
        return true;
    }
    // Hands out the most recently parked DC first, or null when none is left.
    DC* Take() { return count ? dcs[--count] : nullptr; }
};
using Parked = sys::ThreadStash<ParkedDCs>;

// Overwrites the state without releasing what it held, so references must be gone already. The
// defaults need no retain because they are all stock.
void set_defaults(DC* dc) {
    StockObjects& s = stock();
    dc->state = DCState{};
    dc->state.bitmap = s.default_bitmap;
    dc->state.pen = &s.black_pen;
    dc->state.brush = &s.white_brush;
    dc->state.font = &s.system_font;
}

} // namespace

DC* new_dc() {
    ParkedDCs* parked = Parked::Peek();
    if (DC* dc = parked ? parked->Take() : nullptr) {
        set_defaults(dc);
        // free_dc already released what these states referenced, so only the entries are dropped.
        dc->saved.clear();
        dc->window = nullptr;
        dc->screen = false;
        dc->window_dc = false;
        // Cleared last: the release store pairs with the acquire load in lookup, so a thread that
        // accepts the handle also sees the fields reset above.
        dc->parked.store(false, std::memory_order_release);
        return dc;
    }
    auto* dc = new DC;
    set_defaults(dc);
    register_object(dc);
    return dc;
}

// Takes ownership of dc; null is ignored. References are released before parking, so a waiting DC
// keeps no deleted pen, brush or font alive.
void free_dc(DC* dc) {
    if (!dc)
        return;
    // Refused from here on, whether it is parked or freed.
    dc->parked.store(true, std::memory_order_release);
    // Always through the surface lock: the window may be going away on another thread.
    window::detach_dc(dc);
    // A window's pixels are never retained (they are stock), and detaching forgot them anyway.
    release_state(dc->state);
    // Saved states hold references of their own, separate from the current state's.
    for (DCState& saved : dc->saved)
        release_state(saved);
    // Without a stash, or with a full one, the DC is unregistered and deleted below.
    if (ParkedDCs* parked = Parked::Get(); parked && parked->Park(dc))
        return;
    unregister_object(dc);
    delete dc;
}

} // namespace vyrel::gdi

using namespace vyrel::gdi;

extern "C" {

HGDIOBJ GetStockObject(int which) {
    return stock_object(which);
}

DWORD GetObjectType(HGDIOBJ object) {
    Object* o = lookup(object);
    if (!o)
        return 0;
    switch (o->kind) {
    case Kind::Bitmap:
        return OBJ_BITMAP;
    case Kind::Pen:
        return OBJ_PEN;
    case Kind::Brush:
        return OBJ_BRUSH;
    case Kind::Font:
        return OBJ_FONT;
    case Kind::DC:
        // A DC tied to a window or to the screen is a display DC; any other is a memory DC.
        return static_cast<DC*>(o)->window || static_cast<DC*>(o)->screen ? OBJ_DC : OBJ_MEMDC;
    }
    return 0;
}

// A null out asks for the size needed. Otherwise at most size bytes are copied, and the count
// copied is returned; 0 means failure.
int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
    Object* o = lookup(object);
    if (!o || size < 0)
        return 0;
    switch (o->kind) {
    case Kind::Bitmap: {
        if (!out)
            return sizeof(BITMAP);
        // The record may stop short of its final pointer: with a 32-byte BITMAP and 8-byte
        // pointers, 24 bytes are enough and 23 fail.
        if (size < static_cast<int>(sizeof(BITMAP)) - static_cast<int>(sizeof(LPVOID)))
            return 0;
        auto* b = static_cast<Bitmap*>(o);
        BITMAP record{};
        record.bmType = 0;
        record.bmWidth = b->width;
        record.bmHeight = b->height;
        record.bmWidthBytes = b->stride;
        record.bmPlanes = 1;
        record.bmBitsPixel = static_cast<WORD>(b->bits_per_pixel);
        // The pixel address is not given out, so callers learn only the layout.
        record.bmBits = nullptr;
        const int copied = size < static_cast<int>(sizeof(BITMAP)) ? size : sizeof(BITMAP);
        std::memcpy(out, &record, copied);
        return copied;
    }
    case Kind::Font: {
        if (!out)
            return sizeof(LOGFONTA);
        const auto& logfont = static_cast<Font*>(o)->logfont;
        const int copied = size < static_cast<int>(sizeof(LOGFONTA)) ? size : sizeof(LOGFONTA);
        std::memcpy(out, &logfont, copied);
        return copied;
    }
    case Kind::Pen: {
        // LOGPEN: style, width as a POINT, colour.
        struct {
            UINT style;
            POINT width;
            COLORREF colour;
        } logpen{};
        if (!out)
            return sizeof(logpen);
        auto* p = static_cast<Pen*>(o);
        logpen.style = static_cast<UINT>(p->style);
        // Only x carries the width; y stays 0 from the initialiser.
        logpen.width.x = p->width;
        logpen.colour = p->colour;
        const int copied = size < static_cast<int>(sizeof(logpen)) ? size : sizeof(logpen);
        std::memcpy(out, &logpen, copied);
        return copied;
    }
    case Kind::Brush:
    case Kind::DC:
        return 0;
    }
    return 0;
}

BOOL DeleteObject(HGDIOBJ object) {
    Object* o = lookup(object);
    // Stock objects are shared by all DCs and must outlive every caller. DCs are freed through
    // free_dc, which also detaches them and releases their selections.
    if (!o || o->stock || o->kind == Kind::DC)
        return FALSE;
    switch (o->kind) {
    case Kind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        if (b->selected_count > 0)
            return FALSE; // as GDI: a selected bitmap stays
        free_bitmap(b);
        return TRUE;
    }
    case Kind::Pen:
        return delete_or_defer(static_cast<Pen*>(o));
    case Kind::Brush:
        return delete_or_defer(static_cast<Brush*>(o));
    case Kind::Font:
        return delete_or_defer(static_cast<Font*>(o));
    case Kind::DC:
        break;
    }
    return FALSE;
}

HBITMAP CreateCompatibleBitmap(HDC reference, int width, int height) {
    (void)reference; // every bitmap is 32-bit BGRX: compatible with every DC
    if (width <= 0 || height <= 0)
        return nullptr;
    return reinterpret_cast<HBITMAP>(new_bitmap(width, height, 32, true));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    // Only single-plane bitmaps of 1 or 32 bits per pixel exist here; an empty size is refused as
    // well.
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32) || width <= 0 || height <= 0)
        return nullptr;
    Bitmap* b = new_bitmap(width, height, static_cast<int>(bitsPerPixel), bits != nullptr);
    // The caller's buffer must use the bitmap's own row layout. A mono row 17 pixels wide takes
    // (17 + 15) / 16 * 2 = 4 bytes.
    if (b && bits)
        std::memcpy(b->overwrite(), bits, b->size()); // rows word-aligned, as GDI's
    return reinterpret_cast<HBITMAP>(b);
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    auto* p = new Pen;
    p->style = style;
    // Width 0 or less becomes 1, and GetObjectA reports that stored 1.
    p->width = width < 1 ? 1 : width;
    // Drops the top byte, so 0xFF112233 is stored as 0x00112233.
    p->colour = colour & 0x00FFFFFFu;
    // Registered once its fields are set, so lookup never finds a half-filled pen.
    register_object(p);
    return reinterpret_cast<HPEN>(p);
}

} // extern "C"
