// A display manager following its window to a new size: the window DC and the back buffer are
// replaced in place, so every widget, resource, animation picture and surface that names the
// manager or its screen buffer stays valid.
#include "vyrel/displaymanage.h"

#include <utility>

#include "src/display/display_internal.h"
#include "src/display/paint_cycle.h"

int VyResizeDisplay(CDisplayManage* display, HWND window, int width, int height) {
    if (!display || !display->m_pWindowDC || !display->m_pScreenBuffer || !IsWindow(window) ||
        width <= 0 || height <= 0)
        return 0;
    // Asked for while this thread paints, the back buffer is in use.
    if (vyrel::display::PaintCycle::Current())
        return 0;
    // Under the surface lock, so that no paint or flush of another thread is under way, and
    // after a flush, so that nothing waits to be composed into the old back buffer.
    vyrel::display::SurfaceLockScope lock(display->m_pLock);
    display->FlushSurface();
    HDC fresh = ::GetWindowDC(window);
    if (!fresh)
        return 0;
    if (HDC old = display->m_pWindowDC->Detach())
        ::ReleaseDC(nullptr, old);
    display->m_pWindowDC->Attach(fresh);
    display->m_pWindowDC->SelectObject(display->GetDefaultFont());
    // A buffer made for the new size, whose parts then trade places with the old one's: the
    // screen buffer itself, which surfaces point to, stays.
    CScreenBuffer* screen = display->m_pScreenBuffer;
    CScreenBuffer made(display->m_pWindowDC, width, height);
    std::swap(screen->m_nWidth, made.m_nWidth);
    std::swap(screen->m_nHeight, made.m_nHeight);
    std::swap(screen->m_pBackBuffer, made.m_pBackBuffer);
    std::swap(screen->m_pDirtyTable, made.m_pDirtyTable);
    std::swap(screen->m_bSharesWindow, made.m_bSharesWindow);
    std::swap(screen->m_pUnshown, made.m_pUnshown);
    return 1;
}
