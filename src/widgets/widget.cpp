// The base widget: geometry, viewport, invalidation up to the root and the drawing cycle.
#include "vyrel/widget.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <vector>

#include "src/display/paint_cycle.h"
#include "src/display/lifetime.h"
#include "src/widgets/focus_internal.h"
#include "src/widgets/widget_internal.h"
#include "platform/sys/trace.h"
#include "platform/sys/workers.h"

namespace vyrel::widgets {

// Every tree shares its root's display manager; a detached widget may still carry its own.
CDisplayManage* display_of_tree(CWidget* widget) {
    if (CDisplayManage* display = widget->GetDisplayManage())
        return display;
    return widget->GetRootContainer()->GetDisplayManage();
}

namespace {
std::atomic<uint64_t> g_geometry{0};
} // namespace

uint64_t geometry_serial() {
    return g_geometry.load(std::memory_order_acquire);
}

void geometry_changed() {
    g_geometry.fetch_add(1, std::memory_order_acq_rel);
}

PaintLock::PaintLock(CDisplayManage* display) : m_Scope(display ? display->m_pLock : nullptr) {}

PaintLock::~PaintLock() = default;

namespace {

// What the display layer's paint cycle needs of a tree: how to draw it, and whether a widget
// blended from a bitmap of its own lies in an area.
void draw_tree(void* root, CFrameSurface* surface) {
    auto* widget = static_cast<CWidget*>(root);
    auto* container = dynamic_cast<CContainerWidget*>(widget);
    vyrel::display::PaintCycle* cycle = vyrel::display::PaintCycle::Current();
    _WRect box{0, 0, 0, 0};
    if (surface)
        surface->GetClipRect(&box);
    const std::vector<_WRect>* pieces = cycle ? cycle->Pieces(surface, box) : nullptr;
    if (!pieces) {
        widget->Draw(surface);
        if (container)
            draw_focus_ring(container, surface); // above everything the tree drew
        return;
    }
    // Several pieces of the screen in one surface: the tree is walked once per piece, cut to
    // it, so each piece is drawn whole while its pixels are still in the cache.
    for (size_t i = 0; i < pieces->size(); ++i) {
        _WRect clip = (*pieces)[i];
        cycle->SetPiece(i);
        surface->SetClipRect(&clip);
        surface->SetViewPort(&clip);
        widget->Draw(surface);
        if (container)
            draw_focus_ring(container, surface);
    }
    surface->SetClipRect(&box);
    surface->SetViewPort(&box);
}

bool blends_in(CContainerWidget* container, const _WRect& area) {
    for (CWidget* child = container->ChildMeeting(&area, nullptr, true); child;
         child = container->ChildMeeting(&area, child, true)) {
        if (!child->m_bVisible)
            continue;
        _WRect screen;
        child->GetRectAsScreen(&screen);
        if (!IntersectRect(nullptr, &screen, &area))
            continue;
        if (child->GetAlpha() < 255)
            return true;
        if (auto* inner = dynamic_cast<CContainerWidget*>(child); inner && blends_in(inner, area))
            return true;
    }
    return false;
}

// Whether the widget at screen was drawn over all of it that can be seen, so that the picture it
// caches holds no stale part. Drawn for a repaint of part of it (an area asked for, a band
// before the last, a piece of a frame), the rest would be shown later as it was.
bool drawn_whole(CWidget* widget, vyrel::display::PaintCycle* cycle, CFrameSurface* surface,
                 const _WRect& screen) {
    _WRect visible = screen;
    for (CContainerWidget* c = widget->GetContainer(); c; c = c->GetContainer()) {
        _WRect view;
        c->GetViewPort(&view);
        c->ClientToScreen(&view);
        if (!IntersectRect(&visible, &visible, &view))
            return true; // nothing of it shows: nothing can be stale
    }
    _WRect clip;
    if (const _WRect* unbanded = cycle ? cycle->UnbandedClip(surface) : nullptr)
        clip = *unbanded;
    else
        surface->GetClipRect(&clip);
    return clip.x <= visible.x && clip.y <= visible.y &&
           int64_t(clip.x) + clip.w >= int64_t(visible.x) + visible.w &&
           int64_t(clip.y) + clip.h >= int64_t(visible.y) + visible.h;
}

bool tree_blends(void* root, const _WRect& area) {
    auto* container = dynamic_cast<CContainerWidget*>(static_cast<CWidget*>(root));
    return container && blends_in(container, area);
}

} // namespace

} // namespace vyrel::widgets

using vyrel::widgets::display_of_tree;
using vyrel::widgets::PaintLock;
using vyrel::widgets::wrap;

CWidget::CWidget() {
    InitListener();
}

CWidget::CWidget(const CWidget& other)
    // A fresh dispatcher: the original's listener and model nodes must not be shared.
    : CWidgetDisplayInterface(), CEventDispatcher(), // NOLINT(bugprone-copy-constructor-init)
      CCommonObject(other) {
    CopyPlainFields(other);
    // Not listed there: like a widget just removed.
    vyrel::widgets::Links::name(this, other.m_pContainer);
    m_pContainer = other.m_pContainer;
    m_pDisplayManage = other.m_pDisplayManage;
    SetId(other.m_pId);
    InitListener();
}

CWidget& CWidget::operator=(const CWidget& other) {
    if (this == &other)
        return *this;
    // Links, container, listener and model stay: this widget keeps its place in its list.
    CopyPlainFields(other);
    m_pDisplayManage = other.m_pDisplayManage;
    SetId(other.m_pId);
    delete m_pCachedImage;
    m_pCachedImage = nullptr;
    return *this;
}

void CWidget::CopyPlainFields(const CWidget& other) {
    m_strClassName = other.m_strClassName;
    m_nBackgroundColor = other.m_nBackgroundColor;
    m_Rect = other.m_Rect;
    m_bFocus = other.m_bFocus;
    m_bVisible = other.m_bVisible;
    m_bLayoutPending = other.m_bLayoutPending;
    m_nWidgetType = other.m_nWidgetType;
    m_bPressed = other.m_bPressed;
    m_nLastPointerX = other.m_nLastPointerX;
    m_nLastPointerY = other.m_nLastPointerY;
    m_bContentDirty = true; // the cached image is not copied
    m_bMouseMove = other.m_bMouseMove;
    m_bCacheRequest = other.m_bCacheRequest;
    m_pMenuProperty = other.m_pMenuProperty;
    m_nZLevel = other.m_nZLevel;
    m_bTranslucent = other.m_bTranslucent;
    m_ViewPort = other.m_ViewPort;
    m_pGhost = other.m_pGhost;
    m_nKeyScrollStepX = other.m_nKeyScrollStepX;
    m_nKeyScrollStepY = other.m_nKeyScrollStepY;
    m_nAlpha = other.m_nAlpha;
    m_bFocusable = other.m_bFocusable;
    m_nTabOrder = other.m_nTabOrder;
    // The style is the copy's own; being a selected row is the list's business.
    SetStyle(other.m_pStyle);
    m_bSelected = false;
}

CWidget::~CWidget() {
    // A widget destroyed while still listed would leave its container walking freed memory.
    vyrel::widgets::note_destroyed(this);
    vyrel::widgets::unlink_from_container(this);
    // Out of the tree first, so the animations ended here cannot repaint it.
    vyrel::display::widget_going(this);
    vyrel::widgets::Links::name(this, nullptr);
    std::free(m_pId);
    m_pId = nullptr;
    delete m_pCachedImage;
    m_pCachedImage = nullptr;
    if (m_bCounted)
        vyrel::display::count_caching_widgets(-1);
    std::free(m_pConstraint);
    m_pConstraint = nullptr;
    delete m_pStyle;
    m_pStyle = nullptr;
}

void CWidget::InitListener() {
    m_Listener.callback = &CWidget::handleModelEvent;
    m_Listener.context = this;
}

void CWidget::handleModelEvent(void* context, ModelEvent* event) {
    if (context)
        static_cast<CWidget*>(context)->HandleModelEvent(event);
}

void CWidget::InvalidateScreenRectFromDisplay(_WRect* rect, bool) {
    InvalidateScreenArea(rect);
}

void CWidget::HandleModelEvent(ModelEvent*) {}

int CWidget::Draw(CFrameSurface* surface) {
    m_bCacheRequest = false;
    // The surface is all drawing needs; parts that need the display manager (loading an image)
    // check for it themselves.
    if (!surface)
        return 0;
    if (!m_bVisible && !surface->IsMemorySurface())
        return 0;
    _WRect screen;
    GetRectAsScreen(&screen);
    if (m_bContentDirty) {
        CustDraw(surface);
        delete m_pCachedImage;
        m_pCachedImage = nullptr;
        // Painted in bands, the widget is drawn in each band and cached after the last.
        // Drawn over several pieces of a frame, it is cached after the last of them.
        auto* cycle = vyrel::display::PaintCycle::Current();
        if (m_bCacheRequest && !m_bCounted) {
            m_bCounted = true;
            vyrel::display::count_caching_widgets(1);
        }
        if (m_bCacheRequest && (!cycle || cycle->LastDraw()) &&
            (surface->IsMemorySurface() ||
             vyrel::widgets::drawn_whole(this, cycle, surface, screen))) {
            m_pCachedImage = surface->GetMemBitmap(&screen);
            m_bContentDirty = false;
        }
    } else {
        _WRect clip;
        surface->GetClipRect(&clip);
        surface->BitBlt(m_pCachedImage, &clip);
    }
    return 0;
}

int CWidget::CustDraw(CFrameSurface*) {
    return 0;
}

int CWidget::InvalidateRectAsScreen(_WRect* rect, CFrameSurface* surface) {
    if (!rect)
        return 0;
    if (CContainerWidget* container = GetContainer()) {
        container->InvalidateRectAsScreen(rect, surface);
        return 0;
    }
    CDisplayManage* display = GetDisplayManage();
    if (!display) {
        VY_TRACE_ONCE("paint:no-display",
                      "vyrel: a widget tree without a display manager was asked to paint; give "
                      "its root one with SetDisplayManage (children get it when inserted)\n");
        return 0;
    }
    // How the area is painted is the display layer's choice; the tree only draws.
    const vyrel::display::PaintTree tree{this, vyrel::widgets::draw_tree,
                                         vyrel::widgets::tree_blends};
    vyrel::display::PaintCycle::Paint(display, tree, *rect, surface);
    return 0;
}

CWidget* CWidget::GetRootContainer() {
    CWidget* widget = this;
    while (CContainerWidget* container = widget->GetContainer())
        widget = container;
    return widget;
}

int CWidget::InvalidateScreenArea(_WRect* rect) {
    PaintLock lock(display_of_tree(this));
    InvalidateRectAsScreen(rect, nullptr);
    return 0;
}

int CWidget::SetRect(_WRect* rect, bool) {
    if (rect) {
        m_Rect = *rect;
        vyrel::widgets::geometry_changed();
    }
    SendModelEvent(WIDGET_EVENT_RECT_SET, reinterpret_cast<intptr_t>(this));
    return 0;
}

int CWidget::GetRect(_WRect* rect) {
    if (rect)
        *rect = m_Rect;
    return 0;
}

void CWidget::SetContainer(CContainerWidget* container) {
    vyrel::widgets::Links::name(this, container);
    m_pContainer = container;
}

CContainerWidget* CWidget::GetContainer() {
    return m_pContainer;
}

void CWidget::SetId(char* id) {
    // Copy before freeing: the text given may be the identifier itself.
    char* copy = nullptr;
    if (id) {
        const size_t length = std::strlen(id);
        copy = static_cast<char*>(std::malloc(length + 1));
        if (copy)
            std::memcpy(copy, id, length + 1);
    }
    std::free(m_pId);
    m_pId = copy;
}

bool CWidget::IsContinueWhileOutView() {
    return true;
}

namespace {

// The parts of a that lie outside b: up to four bands.
int outside(const _WRect& a, const _WRect& b, _WRect pieces[4]) {
    _WRect in;
    if (!IntersectRect(&in, &a, &b)) {
        pieces[0] = a;
        return 1;
    }
    int n = 0;
    const int64_t aBottom = int64_t(a.y) + a.h, inBottom = int64_t(in.y) + in.h;
    const int64_t aRight = int64_t(a.x) + a.w, inRight = int64_t(in.x) + in.w;
    if (in.y > a.y)
        pieces[n++] = {a.x, a.y, a.w, int32_t(int64_t(in.y) - a.y)};
    if (inBottom < aBottom)
        pieces[n++] = {a.x, int32_t(inBottom), a.w, int32_t(aBottom - inBottom)};
    if (in.x > a.x)
        pieces[n++] = {a.x, in.y, int32_t(int64_t(in.x) - a.x), in.h};
    if (inRight < aRight)
        pieces[n++] = {int32_t(inRight), in.y, int32_t(aRight - inRight), in.h};
    return n;
}

// Draws what the tree would show in area of a picture of widget if no container cut the widget
// away: a repaint through the root draws only what can be seen. Where a container cuts it, the
// container's child on the way to the widget draws there, as the container would if it could
// show it.
void draw_out_of_sight(CWidget* widget, CFrameSurface* surface, const _WRect& area) {
    _WRect seen = area, pieces[4], saved;
    surface->GetClipRect(&saved);
    CWidget* inner = widget;
    for (CContainerWidget* c = widget->GetContainer(); c && seen.w > 0 && seen.h > 0;
         inner = c, c = c->GetContainer()) {
        _WRect view;
        c->GetViewPort(&view);
        c->ClientToScreen(&view);
        const int count = outside(seen, view, pieces);
        for (int i = 0; i < count; ++i) {
            surface->SetClipRect(&pieces[i]);
            inner->CustDraw(surface);
        }
        if (!IntersectRect(&seen, &seen, &view))
            seen = {seen.x, seen.y, 0, 0};
    }
    surface->SetClipRect(&saved);
}

} // namespace

CMemoryFrameSurface* CWidget::CreateMemoryFrameSurface(_WRect* rect) {
    CDisplayManage* display = GetDisplayManage();
    if (!display)
        return nullptr;
    PaintLock lock(display_of_tree(this));
    _WRect area;
    if (rect) {
        area = *rect;
        ClientToScreen(&area);
    } else {
        GetRectAsScreen(&area);
    }
    // Owned here until drawn: a widget's drawing may throw.
    std::unique_ptr<CMemoryFrameSurface> surface(display->BeginMemoryPaint(&area));
    if (!surface)
        return nullptr;
    // The picture travels inside what every container around the widget lets be seen.
    if (GetContainer()) {
        _WRect seen{area.x, area.y, 0, 0};
        bool first = true;
        for (CContainerWidget* c = GetContainer(); c; c = c->GetContainer()) {
            _WRect view;
            c->GetViewPort(&view);
            c->ClientToScreen(&view);
            if (first)
                seen = view;
            else if (!IntersectRect(&seen, &seen, &view))
                seen = {view.x, view.y, 0, 0};
            first = false;
        }
        surface->SetViewPort(&seen);
    }
    surface->SetWidget(this);
    surface->SetAlpha(255);
    surface->SetClipRect(&area);
    InvalidateContent(surface.get());
    // What lay out of sight is drawn from the widget, not taken from the screen.
    draw_out_of_sight(this, surface.get(), area);
    surface->SetAlpha(GetAlpha());
    display->EndMemoryPaint(surface.get());
    return surface.release();
}

int CWidget::LostFocus() {
    if (m_bFocus)
        vyrel::widgets::emit_later(FocusChanged, false);
    m_bFocus = false;
    return 0;
}

int CWidget::IsFocus() {
    return m_bFocus ? 1 : 0;
}

namespace {

// The width tells whether the viewport is set. Reading it is not a change of the widget: the
// timer's thread reads viewports while painting, and the first read, which fixes the viewport,
// may come from either side. A set viewport's other fields are written before its width.
std::atomic_ref<int32_t> viewport_width(_WRect& viewport) {
    return std::atomic_ref<int32_t>(viewport.w);
}

std::mutex& viewport_fixing() {
    static std::mutex* m = new std::mutex;
    return *m;
}

} // namespace

void CWidget::GetViewPort(_WRect* viewport) {
    if (!viewport)
        return;
    if (viewport_width(m_ViewPort).load(std::memory_order_acquire) == 0) {
        std::lock_guard<std::mutex> lock(viewport_fixing());
        if (viewport_width(m_ViewPort).load(std::memory_order_relaxed) == 0) {
            _WRect rect;
            GetRect(&rect);
            m_ViewPort.x = m_ViewPort.y = 0;
            m_ViewPort.h = rect.h;
            viewport_width(m_ViewPort).store(rect.w, std::memory_order_release);
        }
        *viewport = {m_ViewPort.x, m_ViewPort.y, m_ViewPort.w, m_ViewPort.h};
        return;
    }
    *viewport = {m_ViewPort.x, m_ViewPort.y, m_ViewPort.w, m_ViewPort.h};
}

bool CWidget::SetViewPort(_WRect* viewport) {
    if (!viewport)
        return false;
    _WRect rect;
    GetRect(&rect);
    if (viewport->x < 0 || viewport->y < 0 || int64_t(viewport->x) + viewport->w > rect.w ||
        int64_t(viewport->y) + viewport->h > rect.h)
        return false;
    vyrel::widgets::geometry_changed();
    m_ViewPort.x = viewport->x;
    m_ViewPort.y = viewport->y;
    m_ViewPort.h = viewport->h;
    viewport_width(m_ViewPort).store(viewport->w, std::memory_order_release);
    return true;
}

void CWidget::SetKeyScrollStep(int x, int y) {
    m_nKeyScrollStepX = x;
    m_nKeyScrollStepY = y;
}

bool CWidget::Scroll(int dx, int dy) {
    _WRect view;
    GetViewPort(&view);
    // The top-left corner moves; the right and bottom edges stay.
    const int64_t x = int64_t(view.x) + dx, y = int64_t(view.y) + dy;
    const int64_t w = int64_t(view.w) - dx, h = int64_t(view.h) - dy;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX || w < INT32_MIN ||
        w > INT32_MAX || h < INT32_MIN || h > INT32_MAX)
        return false;
    _WRect moved{int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
    PaintLock lock(display_of_tree(this));
    _WRect before = view;
    ClientToScreen(&before); // through the old viewport
    if (!SetViewPort(&moved))
        return false;
    // The visible part shrinks or grows at its right and bottom edges; painting only the new
    // viewport would leave the strips it gave up showing the picture from before the scroll.
    // The new viewport is read back: one left with no width becomes the whole content.
    _WRect after, both;
    GetViewPort(&after);
    ClientToScreen(&after);
    UnionRect(&both, &before, &after);
    m_bContentDirty = true;
    InvalidateScreenArea(&both);
    return true;
}

CDisplayManage* CWidget::GetDisplayManage() {
    return m_pDisplayManage;
}

void CWidget::SetDisplayManage(CDisplayManage* display) {
    m_pDisplayManage = display;
}

void CWidget::GetRectAsScreen(_WRect* rect) {
    if (!rect)
        return;
    GetRect(rect);
    rect->x = rect->y = 0;
    ClientToScreen(rect);
}

int CWidget::InvalidateContent(CFrameSurface* surface) {
    PaintLock lock(display_of_tree(this));
    _WRect view;
    GetViewPort(&view);
    m_bContentDirty = true;
    ClientToScreen(&view);
    InvalidateRectAsScreen(&view, surface);
    return 0;
}

int CWidget::Move(_WRect*) {
    return 0;
}

int CWidget::Move(int, int) {
    return 0;
}

int CWidget::SetBackgroundColor(int colour) {
    m_nBackgroundColor = colour;
    return 0;
}

int CWidget::ExtendBoundary(_WRect*) {
    return 0;
}

void CWidget::UpdateMove(void*) {}

CMemBitmap* CWidget::GetBitMap() {
    return nullptr;
}

int CWidget::SetAlpha(int alpha) {
    m_nAlpha = alpha;
    if (alpha < 255)
        m_bTranslucent = true;
    return 0;
}

int CWidget::GetAlpha() {
    return m_nAlpha;
}

int CWidget::SetVisible(bool visible) {
    m_bVisible = visible;
    return 0;
}

void CWidget::EnableMouseMove(bool enable) {
    m_bMouseMove = enable;
}

void CWidget::SetGhost(CWidget* ghost) {
    m_pGhost = ghost;
}

CWidget* CWidget::GetGhost() {
    return m_pGhost;
}

unsigned int CWidget::GetWidgetType() {
    return m_nWidgetType;
}

int CWidget::ClientToScreen(int* x, int* y) {
    if (!x || !y)
        return 0;
    _WRect rect, view;
    GetRect(&rect);
    GetViewPort(&view);
    // Coordinates wrap rather than overflow: a far-off widget must not be undefined behaviour.
    *x = wrap(int64_t(*x) - view.x + rect.x);
    *y = wrap(int64_t(*y) - view.y + rect.y);
    if (CContainerWidget* container = GetContainer())
        container->ClientToScreen(x, y);
    return 0;
}

int CWidget::ClientToScreen(_WRect* rect) {
    if (rect)
        ClientToScreen(&rect->x, &rect->y);
    return 0;
}

int CWidget::ClientToScreen(_WPoint* point) {
    if (point)
        ClientToScreen(&point->x, &point->y);
    return 0;
}

int CWidget::ScreenToClient(int* x, int* y) {
    if (!x || !y)
        return 0;
    int ox = 0, oy = 0;
    ClientToScreen(&ox, &oy);
    *x = wrap(int64_t(*x) - ox);
    *y = wrap(int64_t(*y) - oy);
    return 0;
}

int CWidget::ScreenToClient(_WRect* rect) {
    if (rect)
        ScreenToClient(&rect->x, &rect->y);
    return 0;
}

// The argument does not narrow the area: callers pass rectangles in differing spaces and rely
// on the whole viewport being redrawn.
int CWidget::InvalidateClientArea(_WRect*) {
    PaintLock lock(display_of_tree(this));
    _WRect view;
    GetViewPort(&view);
    ClientToScreen(&view);
    InvalidateScreenArea(&view);
    return 0;
}

int CWidget::SetDisplayTarget(bool) {
    return 0;
}

int CRectOp::ConvertToClientCoord(CWidget* widget, _WPoint* p) {
    if (!widget || !p)
        return 0;
    _WRect rect;
    widget->GetRect(&rect);
    p->x = wrap(int64_t(p->x) - rect.x);
    p->y = wrap(int64_t(p->y) - rect.y);
    return 0;
}
