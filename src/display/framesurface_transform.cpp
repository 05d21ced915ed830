// Frame-surface transforms: every content node's bitmap changes in place; backgrounds never.
#include "vyrel/displaymanage.h"

#include <cmath>

#include "vyrel/vybitmap.h"
#include "src/display/display_internal.h"
#include "src/display/paint_cycle.h"
#include "src/geometry/coords.h"

namespace {

// The next link is read after the action has run, so an action must not unlink or delete its node.
template <typename Action> void for_each_content(CDirtyTable* table, Action action) {
    for (SDL_Rect* n = table->GetFirst(); n; n = n->next)
        if (!n->IsBackGround() && n->bitmap)
            action(n);
}

// Takes the node's size from the bitmap itself; if there is no handle or the query fails, the old
// size stays.
void read_image_size(SDL_Rect* n) {
    BITMAP info{};
    HGDIOBJ handle = n->bitmap->GetBMP()->GetSafeHandle();
    if (handle && ::GetObjectA(handle, sizeof info, &info)) {
        n->w = info.bmWidth;
        n->h = info.bmHeight;
    }
}

// Truncation toward zero, kept inside int for amounts no image could take.
int truncate_amount(float amount) {
    // NaN and the infinities count as no amount at all.
    if (!std::isfinite(amount))
        return 0;
    // As a float this constant is 2147483648, so the test catches exactly the values the cast
    // could not hold. Below it, 2.9 becomes 2 and -2.9 becomes -2.
    if (amount >= 2147483647.0f)
        return 2147483647;
    if (amount <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(amount);
}

} // namespace

// The size is read back after the stretch, so each node matches its new image.
void CFrameSurface::Stretch(float sx, float sy) {
    for_each_content(m_pDirtyTable, [sx, sy](SDL_Rect* n) {
        n->bitmap->GetBMP()->Stretch(static_cast<double>(sx), static_cast<double>(sy));
        read_image_size(n);
    });
}

void CFrameSurface::Rotate(float a, float b) {
    for_each_content(m_pDirtyTable, [a, b](SDL_Rect* n) {
        n->bitmap->GetBMP()->Rotate_y(static_cast<double>(a), static_cast<double>(b), 255);
    });
}

// Mode 1 zooms in; any other value, 0 included, zooms out.
void CFrameSurface::Zoom(unsigned int mode, float factor) {
    for_each_content(m_pDirtyTable, [mode, factor](SDL_Rect* n) {
        if (mode == 1)
            n->bitmap->GetBMP()->ZoomIn(factor);
        else
            n->bitmap->GetBMP()->ZoomOut(factor);
    });
}

// The result is in the nodes and the return value is always null. FlipBmp refreshes the bitmap's
// own size, which the node then copies.
CMemBitmap* CFrameSurface::FilpSurface(float amount) {
    const int whole = truncate_amount(amount);
    for_each_content(m_pDirtyTable, [whole](SDL_Rect* n) {
        n->bitmap->FlipBmp(whole);
        n->w = n->bitmap->w;
        n->h = n->bitmap->h;
    });
    return nullptr;
}

void CFrameSurface::Move(unsigned int px, unsigned int py) {
    _WRect rect;
    GetRect(&rect);
    const int32_t x = static_cast<int32_t>(px), y = static_cast<int32_t>(py);
    // The signed reading of the arguments is what the callers mean; the moves wrap.
    using vyrel::coords::wrap;
    // Needs the old position, so it comes before rect is overwritten. Moving a surface from (10,
    // 20) to (15, 18) gives 5 and -2, and a content node at (12, 25) goes to (17, 23).
    const int32_t dx = wrap(int64_t(x) - rect.x), dy = wrap(int64_t(y) - rect.y);
    rect.x = x;
    rect.y = y;
    SetRect(&rect);
    for_each_content(m_pDirtyTable, [dx, dy](SDL_Rect* n) {
        n->x = wrap(int64_t(n->x) + dx);
        n->y = wrap(int64_t(n->y) + dy);
    });
}

// The new bitmap is not kept here, so the caller has to delete it.
CMemBitmap* CFrameSurface::CopySurface(_WRect* rect) {
    if (!rect)
        return nullptr;
    auto* copy = new CMemBitmap(GetScreenCDC(), rect);
    // Converted in a copy, because rect must stay in screen coordinates for DrawingDC. With the
    // surface bitmap at x 100, a rect at x 130 is read from x 30.
    _WRect local = *rect;
    m_pSurfaceBitmap->ScreenToClient(&local);
    CDC* source = vyrel::display::GroupLayer::DrawingDC(m_pSurfaceBitmap, nullptr, rect);
    CDC* target = copy->CreateMemDC();
    target->BitBlt(0, 0, rect->w, rect->h, source, local.x, local.y, SRCCOPY);
    copy->ReleaseMemDC(target);
    m_pSurfaceBitmap->ReleaseMemDC(source);
    return copy;
}
