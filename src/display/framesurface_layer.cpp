// Translucent widgets drawn as one layer each: what the widget and its subtree draw is blended
// once onto what lies under it, so text on a translucent panel, labels above it and opaque
// children inside it show the same as one picture made translucent.
#include <vector>

#include "vyrel/displaymanage.h"
#include "vyrel/vybitmap.h"
#include "src/display/display_internal.h"
#include "src/display/paint_cycle.h"
#include "src/display/region.h"

namespace vyrel::display {

namespace {

// A DC on a bitmap's own pixels, without the checks CreateMemDC makes for whoever reaches a
// bitmap from outside a primitive (those would complete a layer). Release with ReleaseMemDC.
CDC* own_dc(CMemBitmap* bitmap) {
    auto* dc = new CDC;
    dc->CreateCompatibleDC(bitmap->m_pRefDC);
    if (bitmap->m_pBitmap->GetSafeHandle())
        dc->SelectObject(bitmap->m_pBitmap);
    return dc;
}

_WRect rect_of(const CMemBitmap* bitmap) {
    return {bitmap->x, bitmap->y, bitmap->w, bitmap->h};
}

bool meets(const std::vector<_WRect>& boxes, const _WRect& area) {
    _WRect common;
    for (const _WRect& b : boxes)
        if (::IntersectRect(&common, &b, &area))
            return true;
    return false;
}

// Blends layer at alpha onto under over boxes (screen coordinates).
void blend_onto(CMemBitmap* layer, CMemBitmap* under, const std::vector<_WRect>& boxes, int alpha) {
    if (boxes.empty())
        return;
    CDC* source = own_dc(layer);
    CDC* target = own_dc(under);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha), 0};
    for (const _WRect& b : boxes)
        ::AlphaBlend(target->GetSafeHdc(), b.x - under->x, b.y - under->y, b.w, b.h,
                     source->GetSafeHdc(), b.x - layer->x, b.y - layer->y, b.w, b.h, blend);
    under->ReleaseMemDC(target);
    layer->ReleaseMemDC(source);
}

} // namespace

// A layer's blend left to the compositor: its nodes name its bitmap at its alpha.
struct DeferredBlend {
    CFrameSurface* surface;
    CMemBitmap* under;
    CMemBitmap* layer;
    std::vector<_WRect> boxes; // what the blend covers, disjoint
    int alpha, nodeAlpha;

    // Blends it into the bitmap under it, whose nodes its own become, in their place.
    void Do() {
        blend_onto(layer, under, boxes, alpha);
        for (SDL_Rect* n = surface->GetDirtyTable()->GetFirst(); n; n = n->next)
            if (n->bitmap == layer) {
                n->bitmap = under;
                n->alpha = nodeAlpha;
            }
    }
};

void drop_deferred_blends(std::vector<DeferredBlend*>& blends) {
    for (DeferredBlend* d : blends)
        delete d;
    blends.clear();
}

GroupLayer::GroupLayer(CFrameSurface* surface, const _WRect& area, int alpha, int nodeAlpha)
    : m_pSurface(surface), m_pUnder(surface->GetSurfaceBitmap()), m_pPending(new Region),
      m_nAlpha(alpha & 0xFF), m_nNodeAlpha(nodeAlpha), m_bOwned(surface->IsMemorySurface()) {
    // Nothing outside the bitmap under it can receive the layer, so nothing there is kept; nor
    // outside the piece of a frame being drawn, as when that piece is painted on its own.
    _WRect kept{area.x, area.y, 0, 0};
    _WRect under = rect_of(m_pUnder), piece;
    if (const PaintCycle* cycle = PaintCycle::Current();
        cycle && cycle->CurrentPiece(m_pUnder, piece) && !::IntersectRect(&under, &under, &piece))
        under = {piece.x, piece.y, 0, 0};
    if (!::IntersectRect(&kept, &area, &under))
        kept = {area.x, area.y, 0, 0};
    m_pBitmap = new CMemBitmap(surface->GetScreenCDC(), &kept);
    m_pPending->Unite(kept);
    // A screen surface keeps its translucent children's bitmaps until it is destroyed; a memory
    // surface lives on through its animation, and nothing names the layer once it has ended.
    if (!m_bOwned)
        surface->AddGarbage(m_pBitmap);
    surface->SetSurfaceBitmap(m_pBitmap);
    GroupLayer*& head = Head();
    m_pOuter = head;
    head = this;
}

GroupLayer::~GroupLayer() {
    GroupLayer*& head = Head();
    head = m_pOuter;
    m_pSurface->SetSurfaceBitmap(m_pUnder);
    // The layer's own nodes give the union it is blended over; they leave the table.
    const _WRect layerRect = rect_of(m_pBitmap);
    Region touched;
    CDirtyTable* table = m_pSurface->GetDirtyTable();
    for (SDL_Rect* n = table->GetFirst(); n;) {
        SDL_Rect* following = n->next;
        if (n->bitmap == m_pBitmap) {
            _WRect area{n->x, n->y, n->w, n->h};
            if (::IntersectRect(&area, &area, &layerRect))
                touched.Unite(area);
            (n->prev ? n->prev->next : table->m_pFirst) = n->next;
            (n->next ? n->next->prev : table->m_pLast) = n->prev;
            --table->m_nCount;
            delete n;
        }
        n = following;
    }
    std::vector<_WRect> areas, pending;
    touched.Rectangles(areas);
    // Pixels the layer never took from under it are still what lies under it: the blend would
    // give them back unchanged.
    std::vector<_WRect> boxes;
    if (m_pPending->Empty()) {
        boxes = areas;
    } else {
        Region blended;
        blended.Assign(areas);
        m_pPending->Rectangles(pending);
        for (const _WRect& p : pending)
            blended.Subtract(p);
        blended.Rectangles(boxes);
    }
    if (!boxes.empty() && MayDefer()) {
        // The compositor blends the boxes as it composes; the rest of the union is what lies
        // under the layer.
        auto* deferred =
            new DeferredBlend{m_pSurface, m_pUnder, m_pBitmap, boxes, m_nAlpha, m_nNodeAlpha};
        PaintCycle::Current()->m_Deferred.push_back(deferred);
        for (_WRect& b : boxes)
            m_pSurface->AddDirtyRect(&b, m_nAlpha, m_pBitmap, false, true, false);
        if (!m_pPending->Empty()) {
            Region rest;
            rest.Assign(areas);
            for (const _WRect& b : boxes)
                rest.Subtract(b);
            rest.Rectangles(areas);
            for (_WRect& a : areas)
                m_pSurface->AddDirtyRect(&a, m_nNodeAlpha, m_pUnder, false, true, false);
        }
    } else {
        if (!boxes.empty()) {
            CDC* source = own_dc(m_pBitmap);
            const BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(m_nAlpha), 0};
            for (const _WRect& b : boxes) {
                CDC* target = DrawingDC(m_pUnder, nullptr, &b);
                ::AlphaBlend(target->GetSafeHdc(), b.x - m_pUnder->x, b.y - m_pUnder->y, b.w, b.h,
                             source->GetSafeHdc(), b.x - m_pBitmap->x, b.y - m_pBitmap->y, b.w, b.h,
                             blend);
                m_pUnder->ReleaseMemDC(target);
            }
            m_pBitmap->ReleaseMemDC(source);
        }
        for (_WRect& a : areas)
            m_pSurface->AddDirtyRect(&a, m_nNodeAlpha, m_pUnder, false, true, false);
    }
    delete m_pPending;
    if (m_bOwned)
        delete m_pBitmap;
}

bool GroupLayer::MayDefer() const {
    // Only the outermost layer over a surface bitmap of its own, in a paint that composes that
    // surface at once, with nothing of the surface translucent around it.
    const PaintCycle* cycle = PaintCycle::Current();
    return cycle && cycle->m_pDeferTo == m_pSurface && !m_bOwned && !m_pUnder->m_pView &&
           m_pSurface->GetSurfaceBitmap() == m_pUnder && !Find(m_pUnder) && m_nNodeAlpha == 255;
}

bool GroupLayer::Resolve(const CMemBitmap* bitmap, const _WRect* area) {
    bool any = false;
    for (PaintCycle* cycle = PaintCycle::Current(); cycle; cycle = cycle->m_pOuter) {
        std::vector<DeferredBlend*>& deferred = cycle->m_Deferred;
        // The newest blend area reaches, and every one left before it: a later blend may lie
        // over an earlier one, and is blended onto what that gave.
        size_t last = 0;
        bool reached = false;
        for (size_t i = 0; i < deferred.size(); ++i)
            if (deferred[i]->under == bitmap) {
                any = true;
                if (!area || meets(deferred[i]->boxes, *area)) {
                    last = i;
                    reached = true;
                }
            }
        if (!reached)
            continue;
        size_t kept = 0;
        for (size_t i = 0; i < deferred.size(); ++i) {
            if (i <= last && deferred[i]->under == bitmap) {
                deferred[i]->Do();
                delete deferred[i];
            } else {
                deferred[kept++] = deferred[i];
            }
        }
        deferred.resize(kept);
    }
    return any;
}

void GroupLayer::Settle(CFrameSurface* surface) {
    PaintCycle* cycle = PaintCycle::Current();
    if (!cycle)
        return;
    if (cycle->m_pDeferTo == surface)
        cycle->m_pDeferTo = nullptr;
    std::vector<DeferredBlend*>& deferred = cycle->m_Deferred;
    CDirtyTable* table = surface->GetDirtyTable();
    // Left to the compositor, a blend lands on what the back buffer holds when it is composed:
    // the bitmap under it, only where that bitmap's earlier nodes copied it there, and only if
    // no later node of that bitmap copies it over the blend. Elsewhere it is done now, in the
    // bitmap, which nothing has drawn into over it since.
    for (size_t i = 0; i < deferred.size(); ++i) {
        DeferredBlend* d = deferred[i];
        if (d->surface != surface)
            continue;
        bool now = surface->GetAlpha() != 255;
        Region copied;
        SDL_Rect* n = table->GetFirst();
        for (; n && n->bitmap != d->layer; n = n->next)
            if (n->bitmap == d->under && n->alpha == 255 && !n->IsBackGround() &&
                n->GetDrawOp() != DRAWOP_SUSPENDED)
                copied.Unite({n->x, n->y, n->w, n->h});
        if (!n)
            now = true; // its nodes are gone: nothing would compose it
        for (; n && !now; n = n->next)
            now = n->bitmap == d->under && meets(d->boxes, {n->x, n->y, n->w, n->h});
        for (size_t b = 0; b < d->boxes.size() && !now; ++b) {
            std::vector<_WRect> outside;
            copied.Outside(d->boxes[b], outside);
            now = !outside.empty();
        }
        if (now) {
            // Done with every blend left before it over the same bitmap.
            size_t kept = 0;
            for (size_t k = 0; k < deferred.size(); ++k) {
                if (k <= i && deferred[k]->under == d->under) {
                    deferred[k]->Do();
                    delete deferred[k];
                } else {
                    deferred[kept++] = deferred[k];
                }
            }
            deferred.resize(kept);
            i = size_t(-1); // from the start: the list has changed
        }
    }
    size_t kept = 0;
    for (DeferredBlend* d : deferred)
        if (d->surface == surface)
            delete d; // the compositor blends it
        else
            deferred[kept++] = d;
    deferred.resize(kept);
}

GroupLayer* GroupLayer::Find(const CMemBitmap* bitmap) {
    for (GroupLayer* layer = Head(); layer; layer = layer->m_pOuter)
        if (layer->m_pBitmap == bitmap)
            return layer;
    return nullptr;
}

void GroupLayer::Take(const _WRect& area) {
    if (m_pPending->Empty())
        return;
    std::vector<_WRect> pieces;
    m_pPending->Rectangles(pieces);
    size_t kept = 0;
    for (const _WRect& p : pieces) {
        _WRect piece;
        if (::IntersectRect(&piece, &p, &area))
            pieces[kept++] = piece;
    }
    pieces.resize(kept);
    if (pieces.empty())
        return;
    m_pPending->Subtract(area);
    GroupLayer* outer = Find(m_pUnder);
    if (outer)
        for (const _WRect& piece : pieces)
            outer->Take(piece);
    // A view's pixels that nothing drew yet read as black, as in a bitmap of its own; they stay
    // as they are in the back buffer, where only the areas of nodes may change.
    const bool view = is_view(m_pUnder);
    if (!outer && !view)
        for (const _WRect& piece : pieces)
            Resolve(m_pUnder, &piece);
    CDC* source = outer  ? own_dc(m_pUnder)
                  : view ? drawing_dc(m_pUnder, nullptr, nullptr)
                         : own_dc(m_pUnder);
    CDC* target = own_dc(m_pBitmap);
    std::vector<_WRect> blanks;
    for (const _WRect& piece : pieces) {
        target->BitBlt(piece.x - m_pBitmap->x, piece.y - m_pBitmap->y, piece.w, piece.h, source,
                       piece.x - m_pUnder->x, piece.y - m_pUnder->y, SRCCOPY);
        if (view) {
            view_blanks(m_pUnder, piece, blanks);
            for (const _WRect& b : blanks)
                target->FillSolidRect(b.x - m_pBitmap->x, b.y - m_pBitmap->y, b.w, b.h, 0);
        }
    }
    m_pBitmap->ReleaseMemDC(target);
    m_pUnder->ReleaseMemDC(source);
}

CDC* GroupLayer::DrawingDC(CMemBitmap* bitmap, const _WRect* overwrite, const _WRect* touch) {
    GroupLayer* layer = bitmap && !bitmap->m_pView ? Find(bitmap) : nullptr;
    if (!layer) {
        // Blends left over what is drawn are done before it is drawn over; without a reach
        // given, all of them. A DC of the bitmap's own then leaves the rest as they are.
        if (bitmap && !bitmap->m_pView) {
            bool any = false;
            if (touch)
                any = Resolve(bitmap, touch) || any;
            if (overwrite)
                any = Resolve(bitmap, overwrite) || any;
            if (!touch && !overwrite)
                any = Resolve(bitmap, nullptr);
            if (any)
                return own_dc(bitmap);
        }
        return drawing_dc(bitmap, overwrite, touch);
    }
    if (touch)
        layer->Take(*touch);
    if (overwrite)
        layer->m_pPending->Subtract(*overwrite);
    return own_dc(bitmap);
}

void GroupLayer::Complete(CMemBitmap* bitmap) {
    if (GroupLayer* layer = Find(bitmap))
        layer->Take(rect_of(bitmap));
    else
        Resolve(bitmap, nullptr);
}

} // namespace vyrel::display
