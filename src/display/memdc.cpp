// Scoped double buffering on top of a target DC.
#include "vyrel/memdc.h"

CMemDC::CMemDC(CDC* target, const CRect* rect) : m_pDC(target) {
    if (!target)
        return;
    if (rect)
        m_rect = *rect;
    else
        target->GetClipBox(&m_rect);
    m_bMemDC = !target->IsPrinting();
    if (m_bMemDC) {
        CreateCompatibleDC(target);
        // Our DCs map logical to device units by the window origin alone.
        const CPoint origin = target->GetWindowOrg();
        CRect device = m_rect;
        device.OffsetRect(-origin.x, -origin.y);
        m_bitmap.CreateCompatibleBitmap(target, device.Width(), device.Height());
        m_hOldBitmap = ::SelectObject(GetSafeHdc(), m_bitmap.GetSafeHandle());
        SetWindowOrg(m_rect.left, m_rect.top);
    } else {
        // Straight into the printer: its handle is shared, never released here.
        m_hDC = target->GetSafeHdc();
        m_bOwned = false;
        m_bPrinting = true;
    }
    FillSolidRect(&m_rect, target->GetBkColor());
}

CMemDC::~CMemDC() {
    if (!m_pDC)
        return;
    if (m_bMemDC) {
        m_pDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left,
                      m_rect.top, SRCCOPY);
        ::SelectObject(GetSafeHdc(), m_hOldBitmap);
    } else {
        m_hDC = nullptr;
    }
}
