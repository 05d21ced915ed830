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

} // namespace

GroupLayer::GroupLayer(CFrameSurface* surface, const _WRect& area, int alpha, int nodeAlpha)
    : m_pSurface(surface), m_pUnder(surface->GetSurfaceBitmap()), m_pPending(new Region),
      m_nAlpha(alpha & 0xFF), m_nNodeAlpha(nodeAlpha), m_bOwned(surface->IsMemorySurface()) {
    // Nothing outside the bitmap under it can receive the layer, so nothing there is kept.
    _WRect kept{area.x, area.y, 0, 0};
    const _WRect under = rect_of(m_pUnder);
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
    delete m_pPending;
    if (m_bOwned)
        delete m_pBitmap;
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
    CDC* source = outer  ? own_dc(m_pUnder)
                  : view ? drawing_dc(m_pUnder, nullptr, nullptr)
                         : m_pUnder->CreateMemDC();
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
    if (!layer)
        return drawing_dc(bitmap, overwrite, touch);
    if (touch)
        layer->Take(*touch);
    if (overwrite)
        layer->m_pPending->Subtract(*overwrite);
    return own_dc(bitmap);
}

void GroupLayer::Complete(CMemBitmap* bitmap) {
    if (GroupLayer* layer = Find(bitmap))
        layer->Take(rect_of(bitmap));
}

} // namespace vyrel::display
