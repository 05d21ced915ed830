// The container widget: child list in stacking order, clipped drawing and focus raise. The
// overlap cut the compositor asks for is in display_hooks.cpp.
#include "vyrel/widget.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/display/paint_cycle.h"
#include "src/geometry/rect_meet.h"
#include "src/widgets/focus_internal.h"
#include "src/widgets/widget_internal.h"
#include "platform/sys/trace.h"

using vyrel::widgets::Links;
using vyrel::widgets::lists_child;

namespace {

// Only a widget in no list may enter one, and never below itself: either would make a cycle
// that every walk of the tree then follows forever. The chain checked is the one invalidation
// climbs, which passes through the containers that removed widgets still name. A mark moved to
// the walk's place at each power of two steps ends a chain a host looped by hand.
// Null when the child may enter; otherwise why not, for the trace.
const char* why_not_insert(CContainerWidget* container, CWidget* child) {
    if (!child)
        return "the child is null";
    if (Links::listed_in(child) || child->m_bListed)
        return "it is already in a container; RemoveWidget it from that one first";
    CWidget* mark = container;
    size_t steps = 0, limit = 1;
    for (CWidget *w = container, *next; w; w = next) {
        if (w == child)
            return "it is this container or one above it";
        next = w->GetContainer();
        if (next == mark)
            return "the containers above this one loop";
        if (++steps == limit) {
            mark = next;
            limit *= 2;
            steps = 0;
        }
    }
    return nullptr;
}

// Refusals are told on the trace channel: InsertWidget(child, level) returns 0 either way.
bool can_insert(CContainerWidget* container, CWidget* child) {
    const char* why = why_not_insert(container, child);
    if (why)
        VY_TRACE("InsertWidget: %s refused a %s: %s\n",
                 static_cast<const char*>(container->m_strClassName),
                 child ? static_cast<const char*>(child->m_strClassName) : "widget", why);
    return !why;
}

void link_before(CContainerWidget* container, CWidget* child, CWidget* next) {
    child->m_pNextSibling = next;
    child->m_pPrevSibling = next->m_pPrevSibling;
    if (next->m_pPrevSibling)
        next->m_pPrevSibling->m_pNextSibling = child;
    else
        container->m_pFirstChild = child;
    next->m_pPrevSibling = child;
}

void link_last(CContainerWidget* container, CWidget* child) {
    child->m_pNextSibling = nullptr;
    child->m_pPrevSibling = container->m_pLastChild;
    if (container->m_pLastChild)
        container->m_pLastChild->m_pNextSibling = child;
    else
        container->m_pFirstChild = child;
    container->m_pLastChild = child;
}

void unlink(CContainerWidget* container, CWidget* child) {
    if (child->m_pPrevSibling)
        child->m_pPrevSibling->m_pNextSibling = child->m_pNextSibling;
    else
        container->m_pFirstChild = child->m_pNextSibling;
    if (child->m_pNextSibling)
        child->m_pNextSibling->m_pPrevSibling = child->m_pPrevSibling;
    else
        container->m_pLastChild = child->m_pPrevSibling;
    child->m_pPrevSibling = child->m_pNextSibling = nullptr;
}

void forget(CContainerWidget* container, CWidget* child) {
    unlink(container, child);
    Links::set_listed(child, nullptr);
    --container->m_nChildCount;
    ++container->m_nListChanges;
}

void adopt(CContainerWidget* container, CWidget* child) {
    Links::set_listed(child, container);
    child->m_nInsertSerial = vyrel::widgets::next_insert_serial();
    child->SetContainer(container);
    child->SetDisplayManage(container->GetDisplayManage());
    ++container->m_nChildCount;
    ++container->m_nListChanges;
}

} // namespace

namespace vyrel::widgets {

void Links::set_listed(CWidget* child, CContainerWidget* container) {
    child->m_pListedIn = container;
    child->m_bListed = container != nullptr;
    geometry_changed(); // it appears or goes somewhere on the screen
}

void Links::name(CWidget* widget, CContainerWidget* container) {
    if (widget->m_pNamedIn == container)
        return;
    if (CContainerWidget* previous = widget->m_pNamedIn) {
        if (widget->m_pPrevNamer)
            widget->m_pPrevNamer->m_pNextNamer = widget->m_pNextNamer;
        else
            previous->m_pFirstNamer = widget->m_pNextNamer;
        if (widget->m_pNextNamer)
            widget->m_pNextNamer->m_pPrevNamer = widget->m_pPrevNamer;
        widget->m_pPrevNamer = widget->m_pNextNamer = nullptr;
    }
    widget->m_pNamedIn = container;
    if (container) {
        widget->m_pNextNamer = container->m_pFirstNamer;
        if (container->m_pFirstNamer)
            container->m_pFirstNamer->m_pPrevNamer = widget;
        container->m_pFirstNamer = widget;
    }
}

void Links::forget_container(CContainerWidget* container) {
    // Children are not deleted, but they must not keep pointing at a container that is gone.
    for (CWidget* child = container->m_pFirstChild; child;) {
        CWidget* next = child->m_pNextSibling;
        child->m_pPrevSibling = child->m_pNextSibling = nullptr;
        set_listed(child, nullptr);
        if (child->m_pContainer == container)
            child->m_pContainer = nullptr;
        child = next;
    }
    container->m_pFirstChild = container->m_pLastChild = nullptr;
    container->m_nChildCount = 0;
    // Nor may those removed from it, or given it by hand, which still name it.
    for (CWidget* widget = container->m_pFirstNamer; widget;) {
        CWidget* next = widget->m_pNextNamer;
        widget->m_pPrevNamer = widget->m_pNextNamer = nullptr;
        widget->m_pNamedIn = nullptr;
        if (widget->m_pContainer == container)
            widget->m_pContainer = nullptr;
        widget = next;
    }
    container->m_pFirstNamer = nullptr;
}

// Not RemoveWidget: the container may be part-way through its own destruction, where an
// override could reach members already gone.
void unlink_from_container(CWidget* child) {
    if (CContainerWidget* container = Links::listed_in(child))
        forget(container, child);
}

} // namespace vyrel::widgets

CContainerWidget::CContainerWidget() {
    m_nWidgetType = WIDGET_TYPE_CONTAINER;
}

CContainerWidget::CContainerWidget(const CContainerWidget& other) : CWidget(other) {
    vyrel::widgets::note_display(this, GetDisplayManage());
}

CContainerWidget& CContainerWidget::operator=(const CContainerWidget& other) {
    if (this != &other) {
        CWidget::operator=(other); // the children stay where they are
        vyrel::widgets::note_display(this, GetDisplayManage());
    }
    return *this;
}

CContainerWidget::~CContainerWidget() {
    // A walk may have kept what it read of this container's children under its address.
    vyrel::widgets::geometry_changed();
    vyrel::widgets::forget_carrier(this);
    Links::forget_container(this);
}

CWidget* CContainerWidget::InsertWidget(int index, CWidget* child) {
    if (!can_insert(this, child))
        return nullptr;
    CWidget* result = nullptr;
    if (index == -1) {
        link_last(this, child);
        result = child;
    } else if (index >= 0 && index < m_nChildCount) {
        CWidget* at = GetWidget(index);
        if (!at)
            return nullptr;
        link_before(this, child, at);
        result = at;
    } else {
        VY_TRACE("InsertWidget: index %d is outside 0..%d of %s; -1 appends\n", index,
                 m_nChildCount - 1, static_cast<const char*>(m_strClassName));
        return nullptr;
    }
    adopt(this, child);
    return result;
}

int CContainerWidget::InsertWidget(CWidget* child, unsigned int level) {
    if (!can_insert(this, child))
        return 0;
    if (!m_pFirstChild || level == WIDGET_LEVEL_TOP) {
        link_last(this, child);
    } else if (level == WIDGET_LEVEL_BOTTOM) {
        link_before(this, child, m_pFirstChild);
    } else {
        CWidget* above = m_pFirstChild;
        while (above && above->m_nZLevel <= level)
            above = above->m_pNextSibling;
        if (above)
            link_before(this, child, above);
        else
            link_last(this, child);
    }
    child->m_nZLevel = level;
    adopt(this, child);
    return 0;
}

int CContainerWidget::RemoveWidget(CWidget* child) {
    if (!child || !lists_child(this, child))
        return 0;
    forget(this, child);
    return 0;
}

int CContainerWidget::DoLayout(CWidget*, _WRect*) {
    return 0;
}

namespace {

struct ChildPlace {
    CWidget* child;
    _WRect screen;
};

// What a container's children were read to be in the latest walk of a frame's pieces.
struct WalkChildren {
    const CContainerWidget* container = nullptr;
    uint64_t walk = 0, geometry = 0;
    uint32_t changes = 0;
    std::vector<ChildPlace> places;
    // For each piece, the places that meet it, in order: indices[offsets[p], offsets[p + 1]).
    std::vector<uint32_t> offsets, indices;
};

// The children a walk of a frame's pieces meets (a superset for every piece: those meeting the
// pieces' box) with their screen rectangles and the pieces they meet, kept per container for the
// walk while the tree does not change. Per thread: every walk runs on one. Each container's
// record stays where it is while the containers inside it add theirs.
const WalkChildren& children_in_walk(CContainerWidget* container, uint64_t walk, const _WRect& box,
                                     const std::vector<_WRect>& pieces) {
    thread_local std::vector<std::unique_ptr<WalkChildren>> t_kept;
    if (!t_kept.empty() && t_kept.front()->walk != walk)
        t_kept.clear(); // a new frame: what the last one read is stale
    const uint64_t geometry = vyrel::widgets::geometry_serial();
    WalkChildren* kept = nullptr;
    for (const std::unique_ptr<WalkChildren>& k : t_kept)
        if (k->container == container)
            kept = k.get();
    if (kept && kept->geometry == geometry && kept->changes == container->m_nListChanges)
        return *kept;
    if (!kept) {
        t_kept.push_back(std::make_unique<WalkChildren>());
        kept = t_kept.back().get();
        kept->container = container;
        kept->walk = walk;
    }
    kept->geometry = geometry;
    kept->changes = container->m_nListChanges;
    kept->places.clear();
    _WRect area = box;
    for (CWidget* child = container->ChildMeeting(&area, nullptr, true); child;
         child = container->ChildMeeting(&area, child, true)) {
        ChildPlace place{child, {}};
        child->GetRectAsScreen(&place.screen);
        kept->places.push_back(place);
    }
    kept->offsets.assign(1, 0);
    kept->indices.clear();
    for (const _WRect& piece : pieces) {
        for (uint32_t i = 0; i < kept->places.size(); ++i)
            if (vyrel::geometry::meet(nullptr, &kept->places[i].screen, &piece))
                kept->indices.push_back(i);
        kept->offsets.push_back(uint32_t(kept->indices.size()));
    }
    return *kept;
}

// Draws child cut to area of the screen, in its own layer when translucent.
void draw_child(CWidget* child, CFrameSurface* surface, const _WRect& screen, const _WRect& area,
                vyrel::display::PaintCycle* cycle, _WRect* unbanded, const _WRect& paintClip,
                bool memory) {
    _WRect drawn = area;
    if (unbanded) {
        *unbanded = area;
        if (!IntersectRect(&drawn, &area, &cycle->Band()))
            drawn = _WRect{area.x, area.y, 0, 0}; // drawn all the same: see UnbandedClip
    }
    _WRect savedClip;
    surface->GetClipRect(&savedClip);
    surface->SetClipRect(&drawn);
    const int savedAlpha = surface->GetAlpha();
    surface->SetAlpha(child->GetAlpha());
    CMemBitmap* savedBitmap = surface->GetSurfaceBitmap();
    // The widget a memory surface pictures keeps its alpha for the compositor, which blends
    // the picture once as it moves.
    if (child->GetAlpha() < 255 && !(memory && surface->GetWidget() == child)) {
        // The child and all it holds are one layer, blended once onto what lies under it.
        vyrel::display::GroupLayer layer(surface, screen, child->GetAlpha(), savedAlpha);
        // Text inside is laid out as in a bitmap of the child's whole area.
        vyrel::display::TextOriginScope origin(layer.Bitmap(), screen.x, screen.y);
        child->Draw(surface);
    } else {
        child->Draw(surface);
    }
    surface->SetSurfaceBitmap(savedBitmap);
    surface->SetAlpha(savedAlpha);
    surface->SetClipRect(&savedClip);
    if (unbanded)
        *unbanded = paintClip;
}

} // namespace

int CContainerWidget::CustDraw(CFrameSurface* surface) {
    if (!surface)
        return 0;
    // Painted in bands, children are picked as one cycle picks them and drawn cut to the band.
    vyrel::display::PaintCycle* cycle = vyrel::display::PaintCycle::Current();
    _WRect* unbanded = cycle ? cycle->UnbandedClip(surface) : nullptr;
    _WRect paintClip;
    if (unbanded)
        paintClip = *unbanded;
    else
        surface->GetClipRect(&paintClip);
    if (paintClip.w <= 0 || paintClip.h <= 0)
        return 0;
    const bool memory = surface->IsMemorySurface();
    // This container's visible area on the screen, the same for every child.
    _WRect view;
    GetViewPort(&view);
    ClientToScreen(&view);
    // Draws one child where it meets the clip; false: the children after it are not drawn.
    auto visit = [&](CWidget* child, const _WRect& screen) {
        if (!child->m_bVisible && !memory)
            return true;
        _WRect area;
        if (!vyrel::geometry::meet(&area, &screen, &paintClip))
            return true;
        // A translucent child keeps its whole area: its blend is not cut to the viewport.
        if (child->GetContainer() && !child->m_bTranslucent) {
            _WRect inView;
            if (!vyrel::geometry::meet(&inView, &area, &view))
                return IsContinueWhileOutView();
            area = inView;
        }
        draw_child(child, surface, screen, area, cycle, unbanded, paintClip, memory);
        return true;
    };
    _WRect box;
    const std::vector<_WRect>* pieces = nullptr;
    size_t piece = 0;
    const uint64_t walk = cycle && !unbanded ? cycle->PieceWalk(surface, box, pieces, piece) : 0;
    // The children after from (null: all of them), as the tree holds them now.
    auto visit_from = [&](CWidget* from) {
        for (CWidget* child = ChildMeeting(&paintClip, from, true); child;
             child = ChildMeeting(&paintClip, child, true)) {
            _WRect screen;
            child->GetRectAsScreen(&screen);
            if (!visit(child, screen))
                break;
        }
    };
    if (!walk) {
        visit_from(nullptr);
        return 0;
    }
    // The children meeting the frame's pieces, and where they lie, read once for all pieces.
    // A child drawn in one piece may change the tree (a list removing a row): then read again.
    const WalkChildren& kept = children_in_walk(this, walk, box, *pieces);
    const std::vector<ChildPlace>& places = kept.places;
    const uint64_t geometry = vyrel::widgets::geometry_serial();
    const uint32_t changes = m_nListChanges;
    const uint32_t first = kept.offsets[piece], last = kept.offsets[piece + 1];
    for (uint32_t k = first; k < last; ++k) {
        const uint32_t i = kept.indices[k];
        if (vyrel::widgets::geometry_serial() != geometry || m_nListChanges != changes) {
            // The rest as the plain walk would find them, from the last child visited.
            CWidget* from = k > first ? places[kept.indices[k - 1]].child : nullptr;
            if (!from || vyrel::widgets::lists_child(this, from))
                visit_from(from); // else it left the list: nothing says where the walk would be
            break;
        }
        if (!visit(places[i].child, places[i].screen))
            break;
    }
    return 0;
}

void CContainerWidget::SetDisplayManage(CDisplayManage* display) {
    CWidget::SetDisplayManage(display);
    vyrel::widgets::note_display(this, display);
    for (CWidget* child = m_pFirstChild; child; child = child->m_pNextSibling)
        child->SetDisplayManage(display);
}

int CContainerWidget::GetWidgetIndex(CWidget* child) {
    int index = 0;
    for (CWidget* c = m_pFirstChild; c; c = c->m_pNextSibling, ++index)
        if (c == child)
            return index;
    return -1;
}

CWidget* CContainerWidget::GetWidget(int index) {
    return ChildAt(index);
}

CWidget* CContainerWidget::ChildAt(int index) {
    if (index < 0)
        return nullptr;
    CWidget* c = m_pFirstChild;
    for (; c && index > 0; c = c->m_pNextSibling)
        --index;
    return c;
}

CWidget* CContainerWidget::ChildMeeting(const _WRect*, CWidget* from, bool forward) {
    if (forward)
        return from ? from->m_pNextSibling : m_pFirstChild;
    return from ? from->m_pPrevSibling : m_pLastChild;
}

CWidget* CContainerWidget::GetWidget(_WPoint* point, CWidget* except) {
    if (!point)
        return nullptr;
    const _WRect at{point->x, point->y, 1, 1};
    for (CWidget* c = ChildMeeting(&at, nullptr, false); c; c = ChildMeeting(&at, c, false)) {
        if (c == except)
            continue;
        _WRect screen;
        c->GetRectAsScreen(&screen);
        if (CRectOp::IsPtIn(point, &screen))
            return c;
    }
    return nullptr;
}

int CContainerWidget::OnChildGainFocus(CWidget* child) {
    // The timer's thread may be painting the tree, walking the very list the raise relinks.
    vyrel::widgets::PaintLock lock(vyrel::widgets::display_of_tree(this));
    if (!child || !lists_child(this, child))
        return 0;
    if (child != m_pLastChild) {
        unlink(this, child);
        link_last(this, child);
        ++m_nListChanges;
    }
    if (CContainerWidget* container = GetContainer())
        container->OnChildGainFocus(this);
    return 0;
}

int CContainerWidget::DrawBoundary(int, int) {
    return 0;
}
