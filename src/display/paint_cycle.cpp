// The paint cycle: the one place that decides how a root repaint renders, the bands it is cut
// into, and the state a paint carries while widgets draw.
#include "src/display/paint_cycle.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <optional>

#include "vyrel/displaymanage.h"
#include "platform/sys/lock_order.h"
#include "platform/sys/workers.h"
#include "src/display/display_internal.h"
#include "src/display/frame_batch.h"

namespace vyrel::display {

namespace {

// A repaint this small is one cycle whatever the band size: bands pay only for areas whose
// surface, back-buffer rows and window rows together overflow a core's cache.
constexpr int64_t kBandThreshold = 256 * 1024;

std::atomic<bool> g_direct_paint{RenderOptions{}.directPaint};
std::atomic<bool> g_in_place_under_blends{RenderOptions{}.inPlaceUnderBlends};
std::atomic<int64_t> g_band_bytes{RenderOptions{}.bandBytes};
std::atomic<bool> g_window_sharing{RenderOptions{}.windowSharing};

// What the calling thread is painting: its innermost cycle, the surface locks it holds, and the
// text origins given while no cycle is under way.
struct PaintThread {
    PaintCycle* cycle = nullptr;
    int lockDepth = 0;
    const TextOriginScope* origins = nullptr;
    GroupLayer* layers = nullptr;
    const CDisplayManage* flushHeld = nullptr; // painting several areas of it, flushed once
};
thread_local PaintThread t_thread;

// A surface begun for a cycle, deleted when a widget's drawing throws: nothing else would end
// it, and its view of the back buffer would keep hosts waiting for the window's pixels.
class AbandonOnThrow {
  public:
    AbandonOnThrow(CDisplayManage* display, CFrameSurface* surface)
        : m_pDisplay(display), m_pSurface(surface), m_nExceptions(std::uncaught_exceptions()) {}
    ~AbandonOnThrow() {
        if (!m_pSurface || std::uncaught_exceptions() <= m_nExceptions)
            return;
        m_pDisplay->RemoveFrameSurface(m_pSurface);
        delete m_pSurface;
    }
    AbandonOnThrow(const AbandonOnThrow&) = delete;
    AbandonOnThrow& operator=(const AbandonOnThrow&) = delete;

  private:
    CDisplayManage* m_pDisplay;
    CFrameSurface* m_pSurface;
    int m_nExceptions;
};

} // namespace

RenderOptions render_options() {
    RenderOptions options;
    options.directPaint = g_direct_paint.load(std::memory_order_relaxed);
    options.inPlaceUnderBlends = g_in_place_under_blends.load(std::memory_order_relaxed);
    options.bandBytes = g_band_bytes.load(std::memory_order_relaxed);
    options.windowSharing = g_window_sharing.load(std::memory_order_relaxed);
    return options;
}

void set_render_options(const RenderOptions& options) {
    g_direct_paint.store(options.directPaint);
    g_in_place_under_blends.store(options.inPlaceUnderBlends);
    g_band_bytes.store(options.bandBytes < 0 ? RenderOptions{}.bandBytes : options.bandBytes);
    g_window_sharing.store(options.windowSharing);
}

SurfaceLockScope::SurfaceLockScope(std::recursive_mutex* lock) : m_pLock(lock) {
    if (m_pLock) {
        vyrel::sys::note_acquire(vyrel::sys::LockRank::surface, m_pLock);
        m_pLock->lock();
        ++t_thread.lockDepth;
    }
}

SurfaceLockScope::~SurfaceLockScope() {
    if (m_pLock) {
        --t_thread.lockDepth;
        m_pLock->unlock();
        vyrel::sys::note_release(vyrel::sys::LockRank::surface, m_pLock);
    }
}

bool holds_surface_lock() {
    return t_thread.lockDepth > 0;
}

PaintCycle::PaintCycle(Mode mode) : m_mode(mode), m_pOuter(t_thread.cycle) {
    t_thread.cycle = this;
}

PaintCycle::~PaintCycle() {
    // Every paint settles its blends before it ends; any left belong to no paint any more.
    drop_deferred_blends(m_Deferred);
    t_thread.cycle = m_pOuter;
}

PaintCycle* PaintCycle::Current() {
    return t_thread.cycle;
}

_WRect* PaintCycle::UnbandedClip(const CFrameSurface* surface) {
    return surface && surface == m_pBandSurface ? &m_UnbandedClip : nullptr;
}

bool PaintCycle::LastDraw() const {
    for (const PaintCycle* cycle = this; cycle; cycle = cycle->m_pOuter)
        if (cycle->m_pBandSurface && cycle->m_nBandBottom != INT64_MAX)
            return false; // a later band draws it again
    return true;
}

bool PaintCycle::TextOrigin(const CMemBitmap* bitmap, int& x, int& y) const {
    for (const PaintCycle* cycle = this; cycle; cycle = cycle->m_pOuter)
        if (TextOriginScope::Find(cycle->m_pOrigins, bitmap, x, y))
            return true;
    return TextOriginScope::Find(t_thread.origins, bitmap, x, y);
}

CMemBitmap* PaintCycle::TakeViewTarget() {
    CMemBitmap* target = m_pViewTarget;
    m_pViewTarget = nullptr;
    return target;
}

PaintCycle::Mode PaintCycle::choose(CDisplayManage* display, const PaintTree& tree,
                                    const _WRect& area) {
    const RenderOptions options = render_options();
    const int64_t rowBytes = int64_t(area.w) * 4;
    const bool bands = options.bandBytes > 0 && area.h >= 2 &&
                       rowBytes * area.h > std::min(kBandThreshold, options.bandBytes);
    // In place needs the area inside the back buffer with nothing waiting to be composed under
    // it, and no other paint of this thread drawing there. It is the faster way except for an
    // area large enough for bands that holds a translucent widget, which bench/scenes measures
    // faster painted through bitmaps in bands.
    // In place is never banded: a view has no bitmap of its own to keep in the cache, and each
    // band would pay a walk of the tree.
    bool outerInPlace = false;
    for (const PaintCycle* cycle = t_thread.cycle; cycle; cycle = cycle->m_pOuter)
        outerInPlace = outerInPlace || cycle->m_bInPlace;
    if (options.directPaint && !outerInPlace && back_buffer_takes(display, &area) &&
        (!bands || options.inPlaceUnderBlends || !tree.blends || !tree.blends(tree.root, area)))
        return Mode::InPlace;
    return bands ? Mode::Banded : Mode::Bitmap;
}

void PaintCycle::Paint(CDisplayManage* display, const PaintTree& tree, const _WRect& area,
                       CFrameSurface* given) {
    SurfaceLockScope lock(display->m_pLock);
    if (given) {
        PaintCycle cycle(Mode::Given);
        cycle.m_bInPlace = is_view(given->GetSurfaceBitmap());
        cycle.paint_into(display, tree, area, given);
        return;
    }
    if (area.w <= 0 || area.h <= 0)
        return; // nothing to paint
    // Inside a frame scope the area waits for the scope's end; a paint asked for while this
    // thread draws goes at once, into the picture being drawn.
    if (!t_thread.cycle && collect_in_frame(display, tree, area))
        return;
    PaintCycle cycle(choose(display, tree, area));
    if (cycle.m_mode == Mode::Banded) {
        cycle.paint_bands(display, tree, area);
        return;
    }
    if (cycle.m_mode == Mode::InPlace)
        cycle.m_pViewTarget = display->GetScreenBuffer()->GetBackBuffer();
    _WRect rect = area;
    CFrameSurface* surface = display->BeginPaint(&rect);
    cycle.m_pViewTarget = nullptr;
    if (!surface)
        return;
    // A display manager that makes its surfaces its own way may not have given a view.
    cycle.m_bInPlace = is_view(surface->GetSurfaceBitmap());
    cycle.paint_into(display, tree, area, surface);
}

bool flush_held(const CDisplayManage* display) {
    return display && t_thread.flushHeld == display;
}

void PaintCycle::PaintAreas(CDisplayManage* display, const PaintTree& tree,
                            const std::vector<_WRect>& areas) {
    SurfaceLockScope lock(display->m_pLock);
    // Asked for while this thread draws or already holds the window's news, the areas go one
    // by one, told as they come.
    if (t_thread.cycle || t_thread.flushHeld || areas.size() < 2) {
        for (const _WRect& area : areas)
            Paint(display, tree, area, nullptr);
        return;
    }
    struct Hold {
        explicit Hold(CDisplayManage* display) { t_thread.flushHeld = display; }
        ~Hold() { t_thread.flushHeld = nullptr; }
    };
    {
        // Each paint is composed as it ends, in order, as at once; only the window hears of
        // the changes together, at the end.
        Hold hold(display);
        for (const _WRect& area : areas)
            Paint(display, tree, area, nullptr);
    }
    // A flush with no surface left to compose tells the window nothing: told here.
    display->FlushSurface();
    if (CScreenBuffer* screen = display->GetScreenBuffer())
        screen->FlushToScreen();
}

void PaintCycle::paint_into(CDisplayManage* display, const PaintTree& tree, const _WRect& area,
                            CFrameSurface* surface) {
    _WRect clip = area;
    surface->SetClipRect(&clip);
    // A memory surface keeps the viewport it was made with: its container's visible area,
    // inside which its picture may travel.
    if (!surface->IsMemorySurface())
        surface->SetViewPort(&clip);
    {
        // Drawn straight into the back buffer, the rows of a large fill or copy are shared out
        // over the compose threads; the widgets' own code still runs here.
        AbandonOnThrow abandon(display, m_mode == Mode::Given ? nullptr : surface);
        std::optional<sys::SplitScope> split;
        if (m_bInPlace)
            split.emplace();
        if (m_mode == Mode::Bitmap)
            m_pDeferTo = surface;
        tree.draw(tree.root, surface);
    }
    if (m_pDeferTo)
        GroupLayer::Settle(surface);
    if (!surface->IsMemorySurface())
        display->EndPaint(surface);
}

void PaintCycle::paint_bands(CDisplayManage* display, const PaintTree& tree, const _WRect& area) {
    const int64_t rowBytes = int64_t(area.w) * 4;
    const int64_t rows = std::max<int64_t>(1, render_options().bandBytes / rowBytes);
    const int64_t bottom = std::min<int64_t>(int64_t(area.y) + area.h, INT32_MAX);
    for (int64_t y = area.y; y < bottom; y += rows) {
        const int64_t h = std::min(rows, bottom - y);
        m_nBandBottom = y + h < bottom ? y + h : INT64_MAX;
        _WRect band{area.x, static_cast<int32_t>(y), area.w, static_cast<int32_t>(h)};
        CFrameSurface* surface = display->BeginPaint(&band);
        if (!surface)
            continue;
        surface->SetClipRect(&band);
        surface->SetViewPort(&band);
        m_pBandSurface = surface;
        m_Band = band;
        m_UnbandedClip = area;
        {
            // Text is laid out as in one surface of the whole area.
            AbandonOnThrow abandon(display, surface);
            TextOriginScope origin(surface->GetSurfaceBitmap(), area.x, area.y);
            m_pDeferTo = surface;
            tree.draw(tree.root, surface);
        }
        GroupLayer::Settle(surface);
        m_pBandSurface = nullptr;
        if (!surface->IsMemorySurface())
            display->EndPaint(surface);
    }
    m_nBandBottom = INT64_MAX;
}

TextOriginScope::TextOriginScope(const CMemBitmap* bitmap, int x, int y)
    : m_pBitmap(bitmap), m_nX(x), m_nY(y) {
    PaintCycle* cycle = PaintCycle::Current();
    const TextOriginScope*& head = cycle ? cycle->m_pOrigins : t_thread.origins;
    m_pOuter = head;
    head = this;
}

TextOriginScope::~TextOriginScope() {
    PaintCycle* cycle = PaintCycle::Current();
    const TextOriginScope*& head = cycle ? cycle->m_pOrigins : t_thread.origins;
    head = m_pOuter;
}

bool TextOriginScope::Find(const TextOriginScope* origin, const CMemBitmap* bitmap, int& x,
                           int& y) {
    for (; origin; origin = origin->m_pOuter)
        if (origin->m_pBitmap == bitmap) {
            x = origin->m_nX;
            y = origin->m_nY;
            return true;
        }
    return false;
}

GroupLayer*& GroupLayer::Head() {
    PaintCycle* cycle = PaintCycle::Current();
    return cycle ? cycle->m_pLayers : t_thread.layers;
}

bool text_origin(const CMemBitmap* bitmap, int& x, int& y) {
    if (const PaintCycle* cycle = PaintCycle::Current())
        return cycle->TextOrigin(bitmap, x, y);
    return TextOriginScope::Find(t_thread.origins, bitmap, x, y);
}

} // namespace vyrel::display
