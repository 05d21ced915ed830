// The display manager's registry: its window, screen buffer and the surfaces waiting for a
// flush. The compositor, resources and process-wide entry points live in files of their own.
#include "vyrel/displaymanage.h"

#include <cstdint>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "platform/sys/trace.h"
#include "platform/window/window_pixels.h"
#include "src/display/display_global.h"
#include "src/display/display_internal.h"
#include "src/display/hooks.h"
#include "src/display/lifetime.h"
#include "src/display/list_links.h"
#include "src/display/screen_buffer.h"

namespace vyrel::display {

uint32_t current_thread_id() {
    // Asked for by every paint cycle: the system call is made once per thread.
    thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

} // namespace vyrel::display

using vyrel::display::current_thread_id;

// --- Construction -----------------------------------------------------------------------------

namespace {

void create_default_font(CFont& font) {
    LOGFONTA logfont{};
    logfont.lfHeight = -13;
    logfont.lfWeight = 400;
    std::strcpy(logfont.lfFaceName, "Tahoma");
    font.CreateFontIndirect(&logfont);
}

} // namespace

CDisplayManage::CDisplayManage(HWND hwnd, int width, int height) {
    create_default_font(m_Font);
    m_pLock = new std::recursive_mutex;
    m_pWindowDC = new CDC;
    m_pWindowDC->Attach(::GetWindowDC(hwnd));
    if (m_pWindowDC->GetSafeHdc())
        m_pWindowDC->SelectObject(&m_Font);
    m_crBackGround = 0xFFFFFF;
    m_pScreenBuffer = new CScreenBuffer(m_pWindowDC, width, height);
    m_pScreenBuffer->SetFont(&m_Font);
    // Last: the timer's thread may use the manager from the moment it is published.
    vyrel::display::publish_display(this);
}

// Never used by the library; the lock still exists so that list operations stay safe.
CDisplayManage::CDisplayManage() : m_pLock(new std::recursive_mutex) {}

CDisplayManage::~CDisplayManage() {
    // The layer above ends the animations that use this manager's surfaces while they live.
    vyrel::display::display_going(this);
    if (const auto* hooks = vyrel::display::widget_hooks(); hooks && hooks->forget_display)
        hooks->forget_display(this);
    vyrel::display::withdraw_display(this);
    for (CWidgetResource* r = m_pFirstResource; r;) {
        CWidgetResource* following = r->next;
        delete r;
        r = following;
    }
    m_pFirstResource = m_pLastResource = nullptr;
    m_nResourceCount = 0;
    for (CFrameSurface* s = m_pFirstSurface; s;) {
        CFrameSurface* following = s->next;
        delete s;
        s = following;
    }
    m_pFirstSurface = m_pLastSurface = nullptr;
    m_nSurfaceCount = 0;
    delete m_pScreenBuffer;
    m_pScreenBuffer = nullptr;
    if (m_pWindowDC) {
        if (HDC dc = m_pWindowDC->Detach())
            ::ReleaseDC(nullptr, dc);
        delete m_pWindowDC;
        m_pWindowDC = nullptr;
    }
    m_Font.DeleteObject();
    delete m_pLock;
    m_pLock = nullptr;
}

// --- Root and screen --------------------------------------------------------------------------

void CDisplayManage::RegisterRootContainer(CWidgetDisplayInterface* root) {
    VY_ASSERT("src/display/displaymanage", root != nullptr);
    if (root)
        m_pRootContainer = root;
}

void CDisplayManage::InvalidateScreenRectFromDisplay(_WRect* rect, bool flag) {
    if (m_pRootContainer)
        m_pRootContainer->InvalidateScreenRectFromDisplay(rect, flag);
}

void CDisplayManage::EraseScreen(_WRect* rect) {
    if (!rect || !m_pWindowDC || !m_pLock)
        return;
    // The back buffer keeps its pixels, even where it is the window's own memory. Under the
    // surface lock, since a flush on another thread may be composing into it, and under the
    // window's pixel lock, so a host sees the window before the erase or after it.
    vyrel::display::SurfaceLockScope guard(m_pLock);
    vyrel::window::PixelLockScope pixels(m_pWindowDC->GetSafeHdc());
    if (m_pScreenBuffer)
        vyrel::display::keep_back_buffer(m_pScreenBuffer, *rect);
    m_pWindowDC->FillSolidRect(rect->x, rect->y, rect->w, rect->h, m_crBackGround);
}

void CDisplayManage::GetClipRect(_WRect* rect) {
    if (CFrameSurface* s = GetCurFrameSurface())
        s->GetClipRect(rect);
}

void CDisplayManage::SetClipRect(_WRect* rect) {
    if (CFrameSurface* s = GetCurFrameSurface())
        s->SetClipRect(rect);
}

// --- Paint cycle ------------------------------------------------------------------------------

CFrameSurface* CDisplayManage::BeginPaint(_WRect* rect) {
    CFrameSurface* s = CreateNewOfflineSurface(rect);
    s->BeginPaint();
    return s;
}

void CDisplayManage::EndPaint(CFrameSurface* s) {
    if (!s)
        return;
    // A paint drawn into the window's memory lets go of it only once its flush holds it: hosts
    // never see the paint without its blends.
    vyrel::window::PixelLockScope pixels(vyrel::display::is_view(s->GetSurfaceBitmap()) &&
                                                 m_pScreenBuffer->m_bSharesWindow
                                             ? m_pWindowDC->GetSafeHdc()
                                             : nullptr);
    s->EndPaint();
    s->MergeDirtyRect();
    AddFrameSurface(s);
    // This manager, where s is registered: with a second window, the process-wide one would
    // leave s unflushed.
    FlushSurface();
}

CMemoryFrameSurface* CDisplayManage::BeginMemoryPaint(_WRect* rect) {
    CMemoryFrameSurface* s = CreateNewMemorySurface(rect);
    s->BeginPaint();
    return s;
}

void CDisplayManage::EndMemoryPaint(CMemoryFrameSurface* s) {
    if (!s)
        return;
    s->EndPaint();
    s->MergeDirtyRect();
}

CFrameSurface* CDisplayManage::GetCurFrameSurface() {
    return GetCurrentThreadFrameSurface(true, nullptr);
}

// --- Surfaces ---------------------------------------------------------------------------------

CFrameSurface* CDisplayManage::CreateNewOfflineSurface(_WRect* rect) {
    auto* s = new CFrameSurface(m_pScreenBuffer, rect);
    s->SetOwnerThread(current_thread_id());
    return s;
}

CMemoryFrameSurface* CDisplayManage::CreateNewMemorySurface(_WRect* rect) {
    auto* s = new CMemoryFrameSurface(m_pScreenBuffer, rect);
    s->SetOwnerThread(current_thread_id());
    return s;
}

CFrameSurface* CDisplayManage::GetCurrentThreadFrameSurface(bool existingOnly, _WRect* rect) {
    std::lock_guard<std::recursive_mutex> guard(*m_pLock);
    const uint32_t self = current_thread_id();
    for (CFrameSurface* s = m_pFirstSurface; s; s = s->next)
        if (s->GetOwnerThread() == self && !s->IsPaintFinished())
            return s;
    if (existingOnly)
        return nullptr;
    return AddFrameSurface(CreateNewOfflineSurface(rect));
}

CFrameSurface* CDisplayManage::CreateFrameSurface(_WRect* rect) {
    return GetCurrentThreadFrameSurface(false, rect);
}

int CDisplayManage::IsFrameSurfaceAlreadyIn(CFrameSurface* s) {
    std::lock_guard<std::recursive_mutex> guard(*m_pLock);
    for (CFrameSurface* t = m_pFirstSurface; t; t = t->next)
        if (t == s)
            return 1;
    return 0;
}

CFrameSurface* CDisplayManage::AddFrameSurface(CFrameSurface* s) {
    if (!s)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(*m_pLock);
    if (IsFrameSurfaceAlreadyIn(s))
        return s;
    vyrel::display::link_last(m_pFirstSurface, m_pLastSurface, s);
    ++m_nSurfaceCount;
    return s;
}

void CDisplayManage::UnlinkSurface(CFrameSurface* s) {
    vyrel::display::unlink(m_pFirstSurface, m_pLastSurface, s);
    --m_nSurfaceCount;
}

int CDisplayManage::RemoveFrameSurface(CFrameSurface* s) {
    std::lock_guard<std::recursive_mutex> guard(*m_pLock);
    if (!s || !IsFrameSurfaceAlreadyIn(s))
        return 0;
    UnlinkSurface(s);
    return 1;
}
