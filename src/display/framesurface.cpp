// Frame surfaces: construction, dirty nodes, exclusion, backgrounds and the flush's blend.
#include "vyrel/displaymanage.h"

#include <cstdlib>

#include "platform/sys/trace.h"
#include "vyrel/vybitmap.h"
#include "src/display/display_internal.h"
#include "src/display/dirty_node.h"
#include "src/display/list_links.h"
#include "src/display/region.h"

// The surface owns both its dirty table and its bitmap. new_surface_bitmap decides which kind of
// bitmap it gets: a view of the back buffer or one with pixels of its own, so code here must work
// with either.
CFrameSurface::CFrameSurface(CScreenBuffer* sb, _WRect* rect)
    : m_pScreenBuffer(sb), m_pDirtyTable(new CDirtyTable),
      m_pSurfaceBitmap(vyrel::display::new_surface_bitmap(sb, rect)) {}

// Deletes the bitmap held now, which need not be the one made at construction: a bitmap exchanged
// through SetSurfaceBitmap was handed to that caller.
CFrameSurface::~CFrameSurface() {
    delete m_pSurfaceBitmap;
    delete m_pDirtyTable;
}

CMemoryFrameSurface::CMemoryFrameSurface(CScreenBuffer* sb, _WRect* rect)
    : CFrameSurface(sb, rect) {
    m_bMemorySurface = true;
    // A memory surface outlives its paint: it never draws into the back buffer.
    if (vyrel::display::is_view(m_pSurfaceBitmap)) {
        // The base constructor has already run and may have taken a view, so the exchange happens
        // here, before anything is drawn or any node names the bitmap.
        delete m_pSurfaceBitmap;
        m_pSurfaceBitmap = new CMemBitmap(sb ? sb->GetScreenCDC() : nullptr, rect);
    }
}

CMemoryFrameSurface::~CMemoryFrameSurface() {}

namespace vyrel::display {

// A translucent picture is blended: where the nodes of its paint overlap, a pixel would be
// blended once per node. Its content nodes, all naming its bitmap and composed at one alpha, give
// way to the disjoint pieces of their union, which compose the same picture each pixel once.
void disjoin_content(CDirtyTable* table, CMemBitmap* bitmap, int surfaceAlpha) {
    // This first pass only gathers and checks, so each early return leaves the table exactly as it
    // was.
    std::vector<_WRect> areas;
    // Summed in 64 bits, since a product of two ints can overflow. Compared with the area of the
    // union it reveals overlap: two 10x10 nodes at x 0 and x 5 sum to 200 but cover 150.
    int64_t sum = 0;
    int alpha = -1;
    for (SDL_Rect* n = table->GetFirst(); n; n = n->next) {
        if (n->IsBackGround())
            continue;
        // A node at 255 follows the surface's alpha, and a lower value stands for itself. With the
        // surface at 128, nodes storing 255 and 128 both compose at 128 and so count as one
        // picture.
        const int composed = n->alpha < 255 ? n->alpha : surfaceAlpha;
        if (n->bitmap != bitmap || !n->IsPlusOffset() || n->GetDrawOp() != DRAWOP_EVERY ||
            (alpha != -1 && composed != alpha))
            return; // not one picture's plain paint: left as it is
        alpha = composed;
        // Empty nodes add no area, but they are content nodes all the same and go with the others
        // once the table is rewritten.
        if (n->w > 0 && n->h > 0) {
            areas.push_back({n->x, n->y, n->w, n->h});
            sum += int64_t(n->w) * n->h;
        }
    }
    if (areas.size() < 2)
        return;
    Region all;
    all.Assign(areas);
    if (all.Area() == sum)
        return; // nothing overlaps
    // Only content nodes are unlinked; background nodes keep their order. The successor is read
    // first because the node may be deleted.
    for (SDL_Rect* n = table->GetFirst(); n;) {
        SDL_Rect* following = n->next;
        if (!n->IsBackGround()) {
            (n->prev ? n->prev->next : table->m_pFirst) = n->next;
            (n->next ? n->next->prev : table->m_pLast) = n->prev;
            --table->m_nCount;
            delete n;
        }
        n = following;
    }
    areas.clear();
    all.Rectangles(areas);
    for (const _WRect& a : areas) {
        // Composed at the surface's alpha, they follow it as the nodes they replace did.
        SDL_Rect* node = new_node(a, alpha == surfaceAlpha ? 255 : alpha, bitmap);
        node->m_bPlusOffset = true;
        table->Add(node);
    }
}

} // namespace vyrel::display

// --- Plain state ------------------------------------------------------------------------------

void CFrameSurface::SetRect(_WRect* rect) {
    if (!rect)
        return;
    // The surface keeps no rectangle of its own: it is the bitmap's position and size, which
    // GetRect reads back. Only these four fields change here; no pixels are moved or allocated.
    m_pSurfaceBitmap->x = rect->x;
    m_pSurfaceBitmap->y = rect->y;
    m_pSurfaceBitmap->w = rect->w;
    m_pSurfaceBitmap->h = rect->h;
}

void CFrameSurface::GetRect(_WRect* rect) {
    if (!rect)
        return;
    *rect = {m_pSurfaceBitmap->x, m_pSurfaceBitmap->y, m_pSurfaceBitmap->w, m_pSurfaceBitmap->h};
}

void CFrameSurface::SetViewPort(_WRect* rect) {
    if (!rect)
        return;
    m_rcViewPort = *rect;
    m_bViewPortSet = true;
}

bool CFrameSurface::GetViewPort(_WRect* rect) {
    // The stored view port is copied out even when none was set, so a caller must go by the return
    // value. A null rect simply asks whether one was set.
    if (rect)
        *rect = m_rcViewPort;
    return m_bViewPortSet;
}

void CFrameSurface::GetClipRect(_WRect* rect) {
    if (rect)
        *rect = m_rcClip;
}

void CFrameSurface::SetClipRect(_WRect* rect) {
    if (rect)
        m_rcClip = *rect;
}

void CFrameSurface::GetBitBltOffset(int& ox, int& oy) {
    ox = m_nBitBltOffsetX;
    oy = m_nBitBltOffsetY;
}

void CFrameSurface::SetBitBltOffset(int ox, int oy) {
    m_nBitBltOffsetX = ox;
    m_nBitBltOffsetY = oy;
}

// The surface takes over bmp, and the previous bitmap passes to the caller. Nodes already in the
// table go on naming the previous one, so it must outlive them. For null nothing changes, and the
// bitmap returned is still the surface's own.
CMemBitmap* CFrameSurface::SetSurfaceBitmap(CMemBitmap* bmp) {
    VY_ASSERT("src/display/framesurface", bmp != nullptr);
    CMemBitmap* previous = m_pSurfaceBitmap;
    if (bmp)
        m_pSurfaceBitmap = bmp;
    return previous;
}

CDC* CFrameSurface::GetScreenCDC() {
    return m_pScreenBuffer ? m_pScreenBuffer->GetScreenCDC() : nullptr;
}

// --- Paint state ------------------------------------------------------------------------------

void CFrameSurface::SetPainFinish(bool finished) {
    // Only this flag follows the argument; removal and destruction are requested even for false.
    m_bPaintFinished = finished;
    m_bRemove = true;
    m_bDestroy = true;
}

void CMemoryFrameSurface::SetPainFinish(bool finished) {
    m_bPaintFinished = finished;
}

void CFrameSurface::EndPaint() {
    // The paint is over; whoever ends it holds the window's pixels until its flush.
    vyrel::display::end_view_paint(m_pSurfaceBitmap);
    // This must come before the two resets below, because it raises both m_bDestroy and m_bRemove.
    SetPainFinish(false);
    m_bDestroy = false;
    m_bRemove = false;
    m_bUpdated = true;
}

void CMemoryFrameSurface::EndPaint() {
    // Done while the table still holds the nodes as painted: EndMemoryPaint merges neighbours only
    // after this returns.
    vyrel::display::disjoin_content(m_pDirtyTable, m_pSurfaceBitmap, m_nAlpha);
    m_bPaintFinished = false;
    m_bDestroy = false;
    m_bRemove = false;
    m_bUpdated = false;
}

// --- Dirty nodes ------------------------------------------------------------------------------

void CFrameSurface::AddDirtyRect(_WRect* rect, int alpha, CMemBitmap* bitmap, bool toHead,
                                 bool plusOffset, bool background) {
    if (!rect)
        return;
    // An alpha of -1 takes the surface's alpha as it stands at this call, and a null bitmap means
    // the surface's own.
    SDL_Rect* node = vyrel::display::new_node(*rect, alpha == -1 ? m_nAlpha : alpha,
                                              bitmap ? bitmap : m_pSurfaceBitmap);
    node->m_bPlusOffset = plusOffset;
    node->m_bBackGround = background;
    if (toHead)
        m_pDirtyTable->AddToHead(node);
    else
        m_pDirtyTable->Add(node);
}

// Records the part of rect inside the clip as content of the surface's bitmap. With a clip of
// 0,0,100,100, a rect of 80,80,50,50 gives a node of 80,80,20,20. Without any overlap an empty
// node is still added.
void CFrameSurface::AddClippedContent(_WRect* rect) {
    _WRect area{0, 0, 0, 0};
    if (!::IntersectRect(&area, rect, &m_rcClip))
        area = {0, 0, 0, 0};
    AddDirtyRect(&area, -1, nullptr, false, true, false);
}

namespace {

// Unlinks and deletes every node the predicate selects.
template <typename Predicate> void delete_nodes(CDirtyTable* table, Predicate select) {
    for (SDL_Rect* n = table->GetFirst(); n;) {
        SDL_Rect* following = n->next;
        if (select(n)) {
            table->Remove(n);
            delete n;
        }
        n = following;
    }
}

} // namespace

void CFrameSurface::RemoveBackGroundDirtyRect() {
    delete_nodes(m_pDirtyTable, [](SDL_Rect* n) { return n->IsBackGround(); });
}

// Selects by bitmap alone, so background nodes that name bmp go too.
void CFrameSurface::RemoveRect(CMemBitmap* bmp) {
    delete_nodes(m_pDirtyTable, [bmp](SDL_Rect* n) { return n->bitmap == bmp; });
}

// Replaces every node naming the surface's bitmap, backgrounds included, by a single content node
// over the whole surface. Nodes of other bitmaps stay.
void CFrameSurface::Aggregate() {
    CMemBitmap* surface = m_pSurfaceBitmap;
    delete_nodes(m_pDirtyTable, [surface](SDL_Rect* n) { return n->bitmap == surface; });
    _WRect all{surface->x, surface->y, surface->w, surface->h};
    AddDirtyRect(&all, -1, nullptr, false, true, false);
}

void CFrameSurface::MergeDirtyRect() {
    m_pDirtyTable->MergeNeighborRect();
}

// Cuts excl out of what the table will compose, replacing each active node by the pieces of it
// left outside. Those pieces are ordinary one-shot nodes, so a further call with another rectangle
// cuts them in turn.
void CFrameSurface::ReCalSurfaceByExcludeRect(_WRect* excl) {
    if (!excl)
        return;
    CDirtyTable* table = m_pDirtyTable;
    for (SDL_Rect* n = table->GetFirst(); n;) {
        const unsigned int op = n->GetDrawOp();
        if (op == DRAWOP_SUSPENDED) {
            n = n->next;
            continue;
        }
        _WRect area{n->x, n->y, n->w, n->h};
        _WRect* pieces = nullptr;
        // CalDirty allocates the array of pieces, which is freed here on both paths.
        const int count = CRectOp::CalDirty(&area, excl, pieces);
        if (count <= 0) {
            std::free(pieces);
            SDL_Rect* following = n->next;
            // Nothing of the node is left. A one-shot node has no further use and goes, while a
            // persistent one is only suspended and keeps its place in the table.
            if (op == DRAWOP_ONCE) {
                table->Remove(n);
                delete n;
            } else {
                n->SetDrawOp(DRAWOP_SUSPENDED);
            }
            n = following;
            continue;
        }
        // The pieces are chained among themselves first and then spliced into the table as one
        // run, so they take the node's position in the drawing order.
        SDL_Rect* first = nullptr;
        SDL_Rect* last = nullptr;
        for (int i = 0; i < count; ++i) {
            SDL_Rect* clone = n->Clone();
            clone->x = pieces[i].x;
            clone->y = pieces[i].y;
            clone->w = pieces[i].w;
            clone->h = pieces[i].h;
            clone->SetDrawOp(DRAWOP_ONCE);
            vyrel::display::link_last(first, last, clone);
        }
        std::free(pieces);
        // The walk resumes after the chain, so the pieces just made are not cut again by the same
        // rectangle.
        SDL_Rect* following = n->next;
        // A persistent node stays and sits out the next flush, the chain following it; a
        // one-shot node gives its place to the chain.
        const bool persistent = op == DRAWOP_EVERY;
        SDL_Rect* before = persistent ? n : n->prev;
        first->prev = before;
        if (before)
            before->next = first;
        else
            table->m_pFirst = first;
        last->next = following;
        if (following)
            following->prev = last;
        else
            table->m_pLast = last;
        // Three pieces add three nodes beside a persistent node, but only two when they replace a
        // one-shot one.
        table->m_nCount += persistent ? count : count - 1;
        if (persistent) {
            n->SetDrawOp(DRAWOP_SUSPENDED);
        } else {
            // The neighbours already point at the chain and the count is settled, so the node is
            // deleted without going through Remove.
            n->next = n->prev = nullptr;
            delete n;
        }
        n = following;
    }
}

// Works node by node, so a bitmap named by several content nodes is saved once for each. Restore
// makes the same walk, and the calls pair up only while the table stays unchanged in between.
void CFrameSurface::Save() {
    for (SDL_Rect* n = m_pDirtyTable->GetFirst(); n; n = n->next)
        if (!n->IsBackGround() && n->bitmap)
            n->bitmap->GetBMP()->Save();
}

void CFrameSurface::Restore() {
    for (SDL_Rect* n = m_pDirtyTable->GetFirst(); n; n = n->next)
        if (!n->IsBackGround() && n->bitmap)
            n->bitmap->GetBMP()->Restore();
}

// --- Backgrounds ------------------------------------------------------------------------------

CMemBitmap* CFrameSurface::AddBackGround(_WRect* rect, CMemBitmap* bmp) {
    // Without a bitmap, the background is a copy of what the screen DC shows at rect. When bmp is
    // given, rect is not looked at.
    if (!bmp) {
        if (!rect)
            return nullptr;
        CDC* screen = GetScreenCDC();
        bmp = new CMemBitmap(screen, rect);
        CDC* dc = bmp->CreateMemDC();
        // The source is in screen coordinates while the new bitmap's DC starts at 0,0. With no
        // screen DC nothing is copied, but the bitmap is still listed.
        if (screen)
            dc->BitBlt(0, 0, rect->w, rect->h, screen, rect->x, rect->y, SRCCOPY);
        bmp->ReleaseMemDC(dc);
    } else {
        // Linking a listed bitmap again would tie it to itself and loop every walk of the list.
        for (CMemBitmap* b = m_pFirstBackGround; b; b = b->next)
            if (b == bmp)
                return bmp;
    }
    vyrel::display::link_last(m_pFirstBackGround, m_pLastBackGround, bmp);
    ++m_nBackGroundCount;
    return bmp;
}

// Returns the first background, in list order, that covers rect, even if a later one is smaller;
// null when none does.
CMemBitmap* CFrameSurface::GetBestFitBackGround(_WRect* rect) {
    if (!rect)
        return nullptr;
    for (CMemBitmap* b = m_pFirstBackGround; b; b = b->next) {
        _WRect area{b->x, b->y, b->w, b->h};
        // IsRectContain also answers when the background is the inner one; that one does not fit.
        if (CRectOp::IsRectContain(&area, rect) == &area || CRectOp::IsRectSame(&area, rect))
            return b;
    }
    return nullptr;
}

void CFrameSurface::MergeBackGroundBmp() {
    CMemBitmap* ref = m_pFirstBackGround;
    if (!ref)
        return;
    for (CMemBitmap* b = ref->next; b; b = b->next) {
        _WRect outer{ref->x, ref->y, ref->w, ref->h};
        _WRect inner{b->x, b->y, b->w, b->h};
        _WRect* container = CRectOp::IsRectContain(&outer, &inner);
        if (!container)
            continue;
        (container == &outer ? ref : b)->m_bMerged = true;
        ref = b;
    }
    // Unlinking waits for a second pass, so the comparison above walks an unchanged list.
    for (CMemBitmap* b = m_pFirstBackGround; b;) {
        CMemBitmap* following = b->next;
        if (b->m_bMerged) {
            vyrel::display::unlink(m_pFirstBackGround, m_pLastBackGround, b);
            --m_nBackGroundCount;
        }
        b = following;
    }
}

// --- The flush's blend ------------------------------------------------------------------------

void CFrameSurface::DrawTransparentBmp(CMemBitmap* bmp, int dx, int dy, int dw, int dh, int sx,
                                       int sy, int sw, int sh, int alpha) {
    // Tested before any DC is taken, so this return has nothing to release.
    if (!bmp || !m_pScreenBuffer)
        return;
    CDC* buffer = m_pScreenBuffer->CreateBufferDC();
    CDC* source = bmp->CreateMemDC();
    // One alpha applies to the whole picture; the zero format means the source's own alpha channel
    // is not used. Only the low eight bits count, so alpha must already lie in 0 to 255: 256 would
    // become 0.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha & 0xFF), 0};
    ::AlphaBlend(buffer->GetSafeHdc(), dx, dy, dw, dh, source->GetSafeHdc(), sx, sy, sw, sh, blend);
    // Each DC goes back to the object that made it.
    bmp->ReleaseMemDC(source);
    m_pScreenBuffer->ReleaseBufferDC(buffer);
}
