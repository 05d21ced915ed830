// Image, message, input-text and background widgets.
#include "vyrel/decorwidgets.h"

#include <cstring>

namespace {

// Copies at most size - 1 bytes and zero-fills the rest, so the buffer always ends in a zero.
size_t CopyBounded(char* buffer, size_t size, const char* text) {
    std::memset(buffer, 0, size);
    if (!text)
        return 0;
    const size_t length = strnlen(text, size - 1);
    std::memcpy(buffer, text, length);
    return length;
}

} // namespace

CImageWidget::CImageWidget() {
    m_nWidgetType = WIDGET_TYPE_IMAGE;
    std::memset(m_szImage, 0, sizeof m_szImage);
    std::memset(m_szLayout, 0, sizeof m_szLayout);
}

CImageWidget::~CImageWidget() {}

void CImageWidget::setImage(char* image, char* layout) {
    const size_t length = CopyBounded(m_szLayout, sizeof m_szLayout, layout);
    // Layouts are written with a closing comma; this turns a cut or unclosed last number into
    // a terminated one rather than appending past what was given.
    if (length > 0)
        m_szLayout[length - 1] = ',';
    CopyBounded(m_szImage, sizeof m_szImage, image);
}

int CImageWidget::CustDraw(CFrameSurface* surface) {
    _WRect r{0, 0, 0, 0};
    GetRectAsScreen(&r);
    if (m_szImage[0] == '\0' || !surface)
        return 0;
    if (!m_pResource) {
        CDisplayManage* display = GetDisplayManage();
        if (!display)
            return 0;
        m_pResource = display->LoadImageA(m_szImage, m_szLayout);
        if (!m_pResource)
            return 0;
    }
    surface->DrawImage(m_pResource, &r, false, m_szLayout);
    return 0;
}

int CImageWidget::Draw(CFrameSurface* surface) {
    CWidget::Draw(surface);
    return 0;
}

CMessageWidget::CMessageWidget() {}
CMessageWidget::~CMessageWidget() {}

int CMessageWidget::CustDraw(CFrameSurface* surface) {
    CImageWidget::CustDraw(surface);
    if (!surface)
        return 0;
    _WRect r{0, 0, 0, 0};
    GetRectAsScreen(&r);
    const char* text = m_strMessage;
    const VyStyle style = GetResolvedStyle();
    CScreenBuffer* screen = surface->GetScreenBuffer();
    CFont* font = m_Font.Get(style, screen ? screen->GetFont() : nullptr);
    // The surface is shared by the whole paint: what is set for this text is put back after it.
    const int savedColour = surface->GetTextColour();
    CFont* savedFont = surface->GetTextFont();
    surface->SetTextColour(IsInSelectedRow() ? style.selectionTextColour : style.textColour);
    if (font)
        surface->SetTextFont(font);
    surface->DrawTextA(text, m_strMessage.GetLength(), &r, m_nTextFormat);
    surface->SetTextColour(savedColour);
    surface->SetTextFont(savedFont);
    return 0;
}

void CMessageWidget::SetTextColour(int colour) {
    EditStyle()->textColour = colour;
}

int CMessageWidget::GetTextColour() const {
    return m_pStyle ? m_pStyle->textColour : VY_STYLE_UNSET;
}

int CBackGroundWidget::GetRect(_WRect* rect) {
    if (!rect)
        return 0;
    if (CContainerWidget* container = GetContainer())
        container->GetViewPort(rect);
    else
        CWidget::GetRect(rect);
    return 0;
}

void CBackGroundWidget::GetRectAsScreen(_WRect* rect) {
    if (!rect)
        return;
    CContainerWidget* container = GetContainer();
    if (!container) {
        CWidget::GetRectAsScreen(rect);
        return;
    }
    GetRect(rect);
    container->ClientToScreen(rect);
}

int CBackGroundWidget::CustDraw(CFrameSurface* surface) {
    // Without a container there is no visible area to cover.
    if (!surface || !GetContainer())
        return 0;
    _WRect r{0, 0, 0, 0};
    GetRectAsScreen(&r);
    surface->FillRect(&r, m_nBackgroundColor);
    return 0;
}
