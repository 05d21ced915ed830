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
#include "src/display/region.h"
#include "src/geometry/rect_meet.h"

namespace vyrel::display {

namespace {

// A repaint this small is one cycle whatever the band size: bands pay only for areas whose
// surface, back-buffer rows and window rows together overflow a core's cache.
constexpr int64_t kBandThreshold = 256 * 1024;

std::atomic<bool> g_direct_paint{RenderOptions{}.directPaint};
std::atomic<bool> g_in_place_under_blends{RenderOptions{}.inPlaceUnderBlends};
std::atomic<int64_t> g_band_bytes{RenderOptions{}.bandBytes};
std::atomic<bool> g_window_sharing{RenderOptions{}.windowSharing};
std::atomic<bool> g_one_walk_frames{RenderOptions{}.oneWalkFrames};
std::atomic<int64_t> g_caching_widgets{0};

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

// The union of the areas as disjoint rectangles: an area that meets no other stays whole; only
// areas that overlap are cut, among themselves.
void disjoint_pieces(const std::vector<_WRect>& areas, std::vector<_WRect>& pieces) {
    const size_t n = areas.size();
    std::vector<size_t> group(n);
    for (size_t i = 0; i < n; ++i)
        group[i] = i;
    auto find = [&group](size_t i) {
        while (group[i] != i)
            i = group[i] = group[group[i]];
        return i;
    };
    bool overlaps = false;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (geometry::meet(nullptr, &areas[i], &areas[j])) {
                group[find(j)] = find(i);
                overlaps = true;
            }
    pieces.clear();
    if (!overlaps) {
        pieces = areas;
        return;
    }
    std::vector<_WRect> members;
    for (size_t root = 0; root < n; ++root) {
        if (find(root) != root)
            continue;
        members.clear();
        for (size_t i = 0; i < n; ++i)
            if (find(i) == root)
                members.push_back(areas[i]);
        if (members.size() == 1) {
            pieces.push_back(members.front());
            continue;
        }
        Region region;
        region.Assign(members);
        std::vector<_WRect> cut;
        region.Rectangles(cut);
        pieces.insert(pieces.end(), cut.begin(), cut.end());
    }
}

} // namespace

void count_caching_widgets(int delta) {
    g_caching_widgets.fetch_add(delta, std::memory_order_relaxed);
}

RenderOptions render_options() {
    RenderOptions options;
    options.directPaint = g_direct_paint.load(std::memory_order_relaxed);
    options.inPlaceUnderBlends = g_in_place_under_blends.load(std::memory_order_relaxed);
    options.bandBytes = g_band_bytes.load(std::memory_order_relaxed);
    options.windowSharing = g_window_sharing.load(std::memory_order_relaxed);
    options.oneWalkFrames = g_one_walk_frames.load(std::memory_order_relaxed);
    return options;
}

void set_render_options(const RenderOptions& options) {
    g_direct_paint.store(options.directPaint);
    g_in_place_under_blends.store(options.inPlaceUnderBlends);
    g_band_bytes.store(options.bandBytes < 0 ? RenderOptions{}.bandBytes : options.bandBytes);
    g_window_sharing.store(options.windowSharing);
    g_one_walk_frames.store(options.oneWalkFrames);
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
    if (render_options().oneWalkFrames) {
        std::vector<_WRect> disjoint;
        disjoint_pieces(areas, disjoint);
        const bool uncut = g_caching_widgets.load(std::memory_order_relaxed) > 0;
        if (paint_pieces(display, tree, uncut ? areas : disjoint, disjoint))
            return;
    }
    struct Hold {
        explicit Hold(CDisplayManage* display) { t_thread.flushHeld = display; }
        ~Hold() { t_thread.flushHeld = nullptr; }
    };
    {
        // Through bitmaps each area is painted as its own paint would paint it, composed as it
        // ends, in order; only the window hears of the changes together, at the end.
        Hold hold(display);
        for (const _WRect& area : areas)
            Paint(display, tree, area, nullptr);
    }
    // A flush with no surface left to compose tells the window nothing: told here.
    display->FlushSurface();
    if (CScreenBuffer* screen = display->GetScreenBuffer())
        screen->FlushToScreen();
}

bool PaintCycle::paint_pieces(CDisplayManage* display, const PaintTree& tree,
                              const std::vector<_WRect>& pieces,
                              const std::vector<_WRect>& disjoint) {
    const RenderOptions options = render_options();
    if (!options.directPaint)
        return false;
    _WRect box = pieces.front();
    for (const _WRect& piece : pieces)
        UnionRect(&box, &box, &piece);
    if (!back_buffer_takes(display, &box))
        return false;
    // A piece its own paint would draw through bitmaps in bands is drawn that way here too:
    // for those the bands are the faster way.
    for (const _WRect& piece : pieces) {
        const int64_t bytes = int64_t(piece.w) * 4 * piece.h;
        const bool bands = options.bandBytes > 0 && piece.h >= 2 &&
                           bytes > std::min(kBandThreshold, options.bandBytes);
        if (bands && !options.inPlaceUnderBlends && tree.blends && tree.blends(tree.root, piece))
            return false;
    }
    PaintCycle cycle(Mode::InPlace);
    cycle.m_pViewTarget = display->GetScreenBuffer()->GetBackBuffer();
    _WRect rect = box;
    CFrameSurface* surface = display->BeginPaint(&rect);
    cycle.m_pViewTarget = nullptr;
    if (!surface)
        return true;
    cycle.m_bInPlace = is_view(surface->GetSurfaceBitmap());
    view_blank_only(surface->GetSurfaceBitmap(), disjoint);
    cycle.m_pPieceSurface = surface;
    cycle.m_pPieces = &pieces;
    cycle.m_PieceBox = box;
    static std::atomic<uint64_t> walks{0};
    cycle.m_nWalk = walks.fetch_add(1, std::memory_order_relaxed) + 1;
    // The surface records only what is drawn, cut to the pieces: the flush composes and tells
    // the window of those pixels, not of the whole box.
    cycle.paint_into(display, tree, box, surface);
    return true;
}

bool PaintCycle::PieceClip(const CMemBitmap* bitmap, _WRect& clip) const {
    if (!m_pPieceSurface || !bitmap)
        return false;
    auto* surface = const_cast<CFrameSurface*>(m_pPieceSurface);
    if (surface->GetSurfaceBitmap() != bitmap)
        return false;
    surface->GetClipRect(&clip);
    return true;
}

bool PaintCycle::CurrentPiece(const CMemBitmap* bitmap, _WRect& piece) const {
    auto* surface = const_cast<CFrameSurface*>(m_pPieceSurface);
    if (!surface || !bitmap || surface->GetSurfaceBitmap() != bitmap ||
        m_nPiece >= m_pPieces->size())
        return false;
    piece = (*m_pPieces)[m_nPiece];
    return true;
}

const std::vector<_WRect>* PaintCycle::Pieces(const CFrameSurface* surface,
                                              const _WRect& clip) const {
    if (!m_pPieces || surface != m_pPieceSurface)
        return nullptr;
    const _WRect& box = m_PieceBox;
    return clip.x == box.x && clip.y == box.y && clip.w == box.w && clip.h == box.h ? m_pPieces
                                                                                    : nullptr;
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
