// Memory bitmaps and the screen back buffer.
#include "vyrel/displaymanage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "vyrel/vybitmap.h"
#include "src/display/compositor.h"
#include "src/display/dirty_node.h"
#include "src/display/display_internal.h"
#include "src/display/paint_cycle.h"
#include "src/display/region.h"
#include "src/display/screen_buffer.h"
#include "src/geometry/coords.h"
#include "platform/window/window_pixels.h"

using vyrel::coords::wrap;

CMemBitmap::CMemBitmap(CDC* dc, _WRect* rect) : m_pBitmap(new CVyBitmap(0xFFFFFF)), m_pRefDC(dc) {
    if (rect) {
        x = rect->x;
        y = rect->y;
        w = rect->w;
        h = rect->h;
    }
    // Without a positive width and height no pixels are created, and the bitmap has no handle;
    // CreateMemDC, FlipBmp and CloneBmp each test for that.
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
    // The subtraction is done in 64 bits so that it cannot overflow before wrap brings it back
    // into range. With x at 100, a px of 130 becomes 30.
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
    if (!dc || vyrel::display::return_view_dc(this, dc))
        return;
    dc->DeleteDC();
    delete dc;
}

void CMemBitmap::FlipBmp(int amount) {
    m_pBitmap->ShearImage(amount, 0, 0);
    BITMAP info{};
    if (m_pBitmap->GetSafeHandle() &&
        ::GetObjectA(m_pBitmap->GetSafeHandle(), sizeof info, &info)) {
        // ShearImage can change the pixel size, so w and h are read back from the bitmap itself;
        // if the query fails they keep their old values.
        w = info.bmWidth;
        h = info.bmHeight;
    }
}

CVyBitmap* CMemBitmap::CloneBmp(int cx, int cy, int cw, int ch) {
    auto* clone = new CVyBitmap(0xFFFFFF);
    if (cw <= 0 || ch <= 0 || !m_pBitmap->GetSafeHandle())
        return clone;
    CDC screen;
    // This DC is borrowed with GetDC, so it must go back through ReleaseDC; Detach takes it out of
    // the CDC object first.
    screen.Attach(::GetDC(nullptr));
    if (clone->CreateCompatibleBitmap(&screen, cw, ch)) {
        // Both memory DCs live in this inner scope, so they are gone before the screen DC is given
        // back.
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
    HBITMAP shared =
        screenDC && width > 0 && height > 0 && vyrel::display::render_options().windowSharing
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
    delete m_pUnshown;
}

namespace vyrel::display {

namespace {

// Puts image in the back buffer's place, its pixels first made those of the current one.
bool swap_back_buffer(CScreenBuffer* screen, CVyBitmap* image) {
    CMemBitmap* back = screen->m_pBackBuffer;
    CDC source, target;
    source.CreateCompatibleDC(screen->m_pScreenDC);
    target.CreateCompatibleDC(screen->m_pScreenDC);
    source.SelectObject(back->GetBMP());
    target.SelectObject(image);
    const bool copied =
        target.BitBlt(0, 0, screen->m_nWidth, screen->m_nHeight, &source, 0, 0, SRCCOPY) != 0;
    source.DeleteDC();
    target.DeleteDC();
    if (!copied)
        return false;
    CVyBitmap* previous = back->m_pBitmap;
    back->m_pBitmap = image;
    previous->DeleteObject();
    delete previous;
    return true;
}

// Makes the back buffer the window's memory again, once the window shows all of it.
void share_again(CScreenBuffer* screen) {
    HBITMAP shared = window::share_window_pixels(screen->m_pScreenDC->GetSafeHdc(),
                                                 screen->m_nWidth, screen->m_nHeight);
    if (!shared)
        return;
    auto* image = new CVyBitmap(0xFFFFFF);
    image->Attach(shared);
    // The copy draws on the shared pixels, which the window is not told of: they are what it
    // shows already.
    if (!swap_back_buffer(screen, image)) {
        image->DeleteObject();
        delete image;
        return;
    }
    screen->m_bSharesWindow = true;
    delete screen->m_pUnshown;
    screen->m_pUnshown = nullptr;
}

} // namespace

void keep_back_buffer(CScreenBuffer* screen, const _WRect& area) {
    _WRect onScreen;
    const _WRect all{0, 0, screen->m_nWidth, screen->m_nHeight};
    if (!::IntersectRect(&onScreen, &area, &all))
        return;
    if (screen->m_bSharesWindow) {
        auto* own = new CVyBitmap(0xFFFFFF);
        if (!own->CreateCompatibleBitmap(screen->m_pScreenDC, screen->m_nWidth,
                                         screen->m_nHeight) ||
            !swap_back_buffer(screen, own)) {
            // Without the memory for a copy the two stay one, and the erase shows in both.
            own->DeleteObject();
            delete own;
            return;
        }
        screen->m_bSharesWindow = false;
        screen->m_pUnshown = new Region;
    }
    if (screen->m_pUnshown)
        screen->m_pUnshown->Unite(onScreen);
}

} // namespace vyrel::display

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
    // The screen's DC belongs to the caller of the constructor, so it is never deleted here.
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
    // Only what lies on the screen is handed on; cut in 64 bits, so that no edge computed later
    // passes the int range.
    std::vector<_WRect> areas;
    areas.reserve(static_cast<size_t>(m_pDirtyTable->GetCount()));
    for (SDL_Rect* n = m_pDirtyTable->GetFirst(); n; n = n->next) {
        const int64_t left = std::max<int64_t>(n->x, 0), top = std::max<int64_t>(n->y, 0);
        const int64_t right = std::min<int64_t>(int64_t(n->x) + n->w, m_nWidth);
        const int64_t bottom = std::min<int64_t>(int64_t(n->y) + n->h, m_nHeight);
        if (right > left && bottom > top)
            areas.push_back(
                {int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)});
    }
    m_pDirtyTable->Clear();
    // Areas overlap when several surfaces or nodes changed the same pixels: the window receives
    // their union once, as disjoint rectangles, each one an area its presenter is told of.
    if (!vyrel::display::plainly_disjoint(areas)) {
        vyrel::display::Region changed;
        changed.Assign(areas);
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
    if (m_pUnshown) {
        for (const _WRect& r : areas)
            m_pUnshown->Subtract(r);
        if (m_pUnshown->Empty())
            vyrel::display::share_again(this);
    }
}
