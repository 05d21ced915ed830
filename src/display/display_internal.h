// Internal helpers of the display pipeline: thread identifiers, the widget hook of the
// compositor, new dirty nodes, the links of its lists, and the reader of comma-terminated
// number lists (mask specifications, layouts).
// The hook is installed once by the widget layer and read by any flushing thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "vyrel/geometry.h"

class CDC;
class CDisplayManage;
class CFrameSurface;
class CMemBitmap;
class CMemoryFrameSurface;
class CScreenBuffer;

namespace vyrel::display {

struct BitmapView;

// The calling thread's kernel id; fits the 32-bit field surfaces keep.
uint32_t current_thread_id();

// Holds a display manager's surface lock (none for null) and counts it for the calling thread,
// so that the timer can tell drawing code from other callers: there it must not wait for a
// listener that may itself be waiting for this lock.
class SurfaceLockScope {
  public:
    explicit SurfaceLockScope(std::recursive_mutex* lock);
    ~SurfaceLockScope();
    SurfaceLockScope(const SurfaceLockScope&) = delete;
    SurfaceLockScope& operator=(const SurfaceLockScope&) = delete;

  private:
    std::recursive_mutex* m_pLock;
};
// True inside a paint cycle or a flush on the calling thread.
bool holds_surface_lock();

// How the compositor reaches the widget a memory surface shows without knowing widget classes.
// container_of returns the widget's container or null; recalculate_overlap is the container's
// ReCalOverlapInvalidSurface. forget_display is called by a display manager that is going: every
// widget that shows it forgets it (null: nothing to do).
struct WidgetHooks {
    void* (*container_of)(void* widget);
    int (*recalculate_overlap)(void* container, CMemoryFrameSurface* surface);
    void (*forget_display)(CDisplayManage* display);
};
// The widget layer's forget_display (src/widgets).
void forget_display_in_widgets(CDisplayManage* display);
// Null uninstalls. The hooks must stay valid while installed.
void set_widget_hooks(const WidgetHooks* hooks);
const WidgetHooks* widget_hooks();

// Where a flush's time goes, for the frame benchmark: summed while one is installed, so a
// flush without one reads no clock.
struct FlushClock {
    int64_t compose_ns = 0; // surfaces into the back buffer
    int64_t copy_ns = 0;    // the back buffer to the window
};
// Null stops the counting. The benchmark installs it on the one thread that flushes.
void set_flush_clock(FlushClock* clock);
FlushClock* flush_clock();

// Direct paints. A root paint may draw straight into the back buffer (the paint cycle decides,
// src/display/paint_cycle.h): its surface bitmap is then a view of the area it repaints, owning
// no pixels, and the flush copies nothing for it. The window receives what a bitmap of its own
// gives: a view reads as black until drawn, and only its nodes' areas reach the window (the rest
// of the area keeps its pixels).
// Whether the back buffer can take a paint of rect drawn in place: the area lies inside it and
// no other surface waits for the flush.
bool back_buffer_takes(CDisplayManage* display, const _WRect* rect);
// A new surface's bitmap: a view when the paint cycle under way asks for one, or a bitmap of
// its own.
CMemBitmap* new_surface_bitmap(CScreenBuffer* screen, _WRect* rect);
// True for a bitmap that is a view of the back buffer (owning no pixels): the one test of
// whether a surface draws in place.
bool is_view(const CMemBitmap* bitmap);
// Gives a view pixels of its own holding what was drawn so far, for callers that reach the
// bitmap itself (its DC or image): what they draw must stay out of the window until composed.
void promote_view(CMemBitmap* bitmap);
void delete_view(BitmapView* view);
// A DC for one drawing call on a bitmap (its CreateMemDC when not a view; release with its
// ReleaseMemDC). For a view, the call promises to write every pixel of overwrite and may read
// or partly write touch (screen coordinates, either null); nothing outside the view is drawn.
CDC* drawing_dc(CMemBitmap* bitmap, const _WRect* overwrite, const _WRect* touch);
// Makes black the pixels of area a view has not drawn yet; nothing for other bitmaps.
void settle_view(CMemBitmap* bitmap, const _WRect& area);
// The view's paint is over (its EndPaint, on the painting thread): the hold of the window's
// pixels passes to whoever holds them next, the flush that follows holding its own.
void end_view_paint(CMemBitmap* bitmap);

// A dirty node over the area, composed from bitmap at alpha, with the default draw op.
inline SDL_Rect* new_node(const _WRect& area, int alpha, CMemBitmap* bitmap) {
    auto* node = new SDL_Rect;
    node->x = area.x;
    node->y = area.y;
    node->w = area.w;
    node->h = area.h;
    node->alpha = alpha;
    node->bitmap = bitmap;
    return node;
}

// The pipeline's lists (surfaces, backgrounds, resources) link their items through the items'
// own next and prev fields; the owner keeps first, last and the count.
template <typename Item> void link_last(Item*& first, Item*& last, Item* item) {
    item->next = nullptr;
    item->prev = last;
    if (last)
        last->next = item;
    else
        first = item;
    last = item;
}

template <typename Item> void unlink(Item*& first, Item*& last, Item* item) {
    if (item->prev)
        item->prev->next = item->next;
    else
        first = item->next;
    if (item->next)
        item->next->prev = item->prev;
    else
        last = item->prev;
    item->next = item->prev = nullptr;
}

// Decimal numbers, each ended by a comma and at most 15 characters long, as the 16-byte buffers
// of the text formats allow. A number without its comma or longer than that ends the list, and
// so does every read after it. Values beyond the int range are clamped.
class NumberReader {
  public:
    explicit NumberReader(const char* text) : m_text(text), m_ok(text != nullptr) {}
    bool Next(int& value);
    bool ok() const { return m_ok; }

  private:
    const char* m_text;
    bool m_ok;
};

} // namespace vyrel::display
