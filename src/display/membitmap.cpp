// Memory bitmaps and the screen back buffer.
#include "vyrel/displaymanage.h"

#include <atomic>
#include <vector>

#include "vyrel/vybitmap.h"
#include "src/display/display_internal.h"
#include "src/display/region.h"
#include "src/geometry/coords.h"
#include "platform/window/window_pixels.h"

using vyrel::coords::wrap;

namespace vyrel::display {
namespace {
std::atomic<bool> g_window_sharing{true};
} // namespace
void set_window_sharing(bool on) {
    g_window_sharing.store(on);
}
bool window_sharing() {
    return g_window_sharing.load();
}
} // namespace vyrel::display

CMemBitmap::CMemBitmap(CDC* dc, _WRect* rect) : m_pBitmap(new CVyBitmap(0xFFFFFF)), m_pRefDC(dc) {
    if (rect) {
        x = rect->x;
        y = rect->y;
        w = rect->w;
        h = rect->h;
    }
    if (w > 0 && h > 0)
        m_pBitmap->CreateCompatibleBitmap(dc, w, h);
}

CMemBitmap::CMemBitmap() : m_pBitmap(new CVyBitmap(0xFFFFFF)) {}

CMemBitmap::~CMemBitmap() {
    vyrel::display::delete_view(m_pView);
    m_pBitmap->DeleteObject();
    delete m_pBitmap;
}

CVyBitmap* CMemBitmap::GetBMP() {
    vyrel::display::promote_view(this);
    return m_pBitmap;
}

void CMemBitmap::ScreenToClient(int& px, int& py) {
    px = wrap(int64_t(px) - x);
    py = wrap(int64_t(py) - y);
}

void CMemBitmap::ScreenToClient(_WRect* rect) {
    if (!rect)
        return;
    rect->x = wrap(int64_t(rect->x) - x);
    rect->y = wrap(int64_t(rect->y) - y);
}

CDC* CMemBitmap::CreateMemDC() {
    vyrel::display::promote_view(this);
    // Without a reference DC (a pixel-less bitmap) the DC is compatible with the screen and
    // keeps its own 1x1 bitmap, so drawing into it lands nowhere.
    auto* dc = new CDC;
    dc->CreateCompatibleDC(m_pRefDC);
    if (m_pBitmap->GetSafeHandle())
        dc->SelectObject(m_pBitmap);
    return dc;
}

void CMemBitmap::ReleaseMemDC(CDC* dc) {
    if (!dc)
        return;
    dc->DeleteDC();
    delete dc;
}

void CMemBitmap::FlipBmp(int amount) {
    m_pBitmap->ShearImage(amount, 0, 0);
    BITMAP info{};
    if (m_pBitmap->GetSafeHandle() &&
        ::GetObjectA(m_pBitmap->GetSafeHandle(), sizeof info, &info)) {
        w = info.bmWidth;
        h = info.bmHeight;
    }
}

CVyBitmap* CMemBitmap::CloneBmp(int cx, int cy, int cw, int ch) {
    auto* clone = new CVyBitmap(0xFFFFFF);
    if (cw <= 0 || ch <= 0 || !m_pBitmap->GetSafeHandle())
        return clone;
    CDC screen;
    screen.Attach(::GetDC(nullptr));
    if (clone->CreateCompatibleBitmap(&screen, cw, ch)) {
        CDC source, target;
        source.CreateCompatibleDC(&screen);
        target.CreateCompatibleDC(&screen);
        source.SelectObject(m_pBitmap);
        target.SelectObject(clone);
        target.BitBlt(0, 0, cw, ch, &source, cx, cy, SRCCOPY);
    }
    ::ReleaseDC(nullptr, screen.Detach());
    return clone;
}

// ---------------------------------------------------------------------------------------------

CScreenBuffer::CScreenBuffer(CDC* screenDC, int width, int height)
    : m_nWidth(width), m_nHeight(height), m_pScreenDC(screenDC) {
    _WRect all{0, 0, width, height};
    // Composing straight into what the window shows saves a pass over every changed pixel.
    HBITMAP shared = screenDC && width > 0 && height > 0 && vyrel::display::window_sharing()
                         ? vyrel::window::share_window_pixels(screenDC->GetSafeHdc(), width, height)
                         : nullptr;
    if (shared) {
        m_pBackBuffer = new CMemBitmap;
        m_pBackBuffer->GetBMP()->Attach(shared);
        m_pBackBuffer->w = width;
        m_pBackBuffer->h = height;
        m_pBackBuffer->m_pRefDC = screenDC;
        m_bSharesWindow = true;
    } else {
        m_pBackBuffer = new CMemBitmap(screenDC, &all);
    }
    m_pDirtyTable = new CDirtyTable;
}

CScreenBuffer::~CScreenBuffer() {
    delete m_pBackBuffer;
    delete m_pDirtyTable;
}

void CScreenBuffer::AddDirtyRect(_WRect* rect) {
    if (!rect)
        return;
    m_pDirtyTable->Add(vyrel::display::new_node(*rect, 255, m_pBackBuffer));
}

CDC* CScreenBuffer::CreateBufferDC() {
    auto* dc = new CDC;
    dc->CreateCompatibleDC(m_pScreenDC);
    dc->SelectObject(m_pBackBuffer->GetBMP());
    return dc;
}

void CScreenBuffer::ReleaseBufferDC(CDC* dc) {
    if (!dc || dc == m_pScreenDC)
        return;
    dc->DeleteDC();
    delete dc;
}

void CScreenBuffer::FlushToScreen() {
    m_pDirtyTable->MergeNeighborRect();
    if (m_pDirtyTable->GetCount() == 0)
        return;
    if (!m_pScreenDC) {
        m_pDirtyTable->Clear();
        return;
    }
    // Areas overlap when several surfaces or nodes changed the same pixels: the window receives
    // their union once, as disjoint rectangles, each one an area its presenter hears of.
    std::vector<_WRect> areas;
    areas.reserve(static_cast<size_t>(m_pDirtyTable->GetCount()));
    // Cut to the screen first: an area reaching past the coordinate range (a picture moved to
    // the far end) would overflow every edge computed below.
    const _WRect screen{0, 0, m_nWidth, m_nHeight};
    for (SDL_Rect* n = m_pDirtyTable->GetFirst(); n; n = n->next) {
        _WRect area{n->x, n->y, n->w, n->h};
        if (::IntersectRect(&area, &area, &screen))
            areas.push_back(area);
    }
    m_pDirtyTable->Clear();
    if (!vyrel::display::plainly_disjoint(areas)) {
        vyrel::display::Region changed;
        changed.Assign(areas);
        changed.Intersect({0, 0, m_nWidth, m_nHeight});
        areas.clear();
        changed.Rectangles(areas);
    }
    if (areas.empty())
        return;
    if (m_bSharesWindow) {
        for (const _WRect& r : areas)
            vyrel::window::present_area(m_pScreenDC->GetSafeHdc(),
                                        RECT{r.x, r.y, r.x + r.w, r.y + r.h});
        return;
    }
    // One hold of the window's pixels for all the copies: a host sees all of them or none.
    vyrel::window::PixelLockScope pixels(m_pScreenDC->GetSafeHdc());
    CDC* buffer = CreateBufferDC();
    for (const _WRect& r : areas)
        m_pScreenDC->BitBlt(r.x, r.y, r.w, r.h, buffer, r.x, r.y, SRCCOPY);
    ReleaseBufferDC(buffer);
}
