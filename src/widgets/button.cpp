// The stock push button: its looks, the pointer and keys that press it, and its drawing.
#include "vyrel/button.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "vyrel/drawhtml.h"
#include "vyrel/gdi.h"
#include "vyrel/keys.h"
#include "src/widgets/widget_internal.h"

namespace {

// Turns pointer, key and focus changes into one of four looks and draws the button in that look's
// colours. The handlers set m_bDown and m_bOver, and Refresh derives m_nLook from them and from
// the focus, asking for a repaint only when the look changes. CustDraw reads m_nLook and the
// label's cached size, which it measures itself when m_nLabelW is negative. Code that changes the
// label must therefore reset m_nLabelW.
constexpr int kPadding = 8;

} // namespace

// Each row holds face, border and text in that order, and its position is the Look value that
// selects it.
CButtonWidget::CButtonWidget()
    : m_Colours{{RGB(225, 228, 235), RGB(60, 70, 90), RGB(20, 20, 20)},
                {RGB(200, 215, 245), RGB(60, 70, 90), RGB(20, 40, 112)},
                {RGB(90, 120, 190), RGB(40, 50, 80), RGB(255, 255, 255)},
                {RGB(225, 228, 235), RGB(40, 90, 200), RGB(20, 20, 20)}} {
    m_strClassName = "CButtonWidget";
    Track();
}

CButtonWidget::CButtonWidget(const char* label) : CButtonWidget() {
    SetLabel(label);
}

CButtonWidget::CButtonWidget(const CButtonWidget& other)
    : CWidget(other), m_strLabel(other.m_strLabel) {
    for (int i = 0; i < LOOK_COUNT; ++i)
        m_Colours[i] = other.m_Colours[i];
    m_bPressed = false;
    Track();
}

CButtonWidget& CButtonWidget::operator=(const CButtonWidget& other) {
    if (this == &other)
        return *this;
    CWidget::operator=(other);
    m_strLabel = other.m_strLabel;
    for (int i = 0; i < LOOK_COUNT; ++i)
        m_Colours[i] = other.m_Colours[i];
    m_nLabelW = -1;
    Refresh();
    return *this;
}

CButtonWidget::~CButtonWidget() = default;

// The slot captures this, so a copy cannot use the connection of its source; each constructor
// makes one for its own object.
void CButtonWidget::Track() {
    // Connected first, so the look has changed before the host's slots hear of the pointer.
    m_HoverSlot = Hovered.ConnectScoped([this](bool over) {
        m_bOver = over;
        Refresh();
    });
}

// Null counts as an empty label. The repaint is asked for directly, since Refresh does nothing
// while the look stays the same.
void CButtonWidget::SetLabel(const char* markup) {
    m_strLabel = markup ? markup : "";
    m_nLabelW = -1;
    InvalidateContent(nullptr);
}

// A look out of range is ignored. Only the look on show needs a repaint, and the label's measured
// size stays valid because colour does not alter it.
void CButtonWidget::SetLookColours(Look look, COLORREF face, COLORREF border, COLORREF text) {
    if (look < 0 || look >= LOOK_COUNT)
        return;
    m_Colours[look] = {face, border, text};
    if (look == m_nLook)
        InvalidateContent(nullptr);
}

// point is in screen coordinates and must not be null. The conversion works on a copy, so the
// caller's point can still be passed on unchanged.
bool CButtonWidget::IsOver(const _WPoint* point) {
    _WPoint local = *point;
    ScreenToClient(&local.x, &local.y);
    _WRect view;
    GetViewPort(&view);
    return CRectOp::IsPtIn(&local, &view);
}

// The order of the tests is the priority: pressed, hover, focused, normal. A press dragged off the
// button has m_bDown without m_bOver, so it shows as focused or normal until the pointer returns.
void CButtonWidget::Refresh() {
    Look look = LOOK_NORMAL;
    if (m_bDown && m_bOver)
        look = LOOK_PRESSED;
    else if (m_bOver)
        look = LOOK_HOVER;
    else if (IsFocus())
        look = LOOK_FOCUSED;
    if (look == m_nLook)
        return;
    m_nLook = look;
    InvalidateContent(nullptr); // nothing repaints by itself
}

bool CButtonWidget::HandleMouseEvent(int code, _WPoint* point, int extra) {
    if (point) {
        // The press captured the pointer: moves and the release come here from anywhere, and
        // the face shows pressed only while the pointer is back over it.
        switch (code) {
        case WEVENT_MOUSE_DOWN:
            m_bDown = true;
            m_bOver = true;
            break;
        case WEVENT_MOUSE_MOVE:
            m_bOver = IsOver(point);
            break;
        case WEVENT_MOUSE_UP:
            m_bDown = false;
            m_bOver = IsOver(point);
            break;
        default:
            break;
        }
        // The capture must already be held when WEVENT_MOUSE_DOWN arrives, or this would undo the
        // press in the same call. It has to run before Refresh, which reads m_bDown.
        if (m_bDown && !HasCapture())
            m_bDown = false; // the capture was given up: the press no longer counts
        Refresh();
    }
    return CWidget::HandleMouseEvent(code, point, extra);
}

// A key press leaves m_bDown alone, so the look does not change. Other keys, and any key without
// the focus, return false.
bool CButtonWidget::HandleKeyDown(unsigned int key, unsigned int, unsigned int) {
    if (IsFocus() && (key == VK_RETURN || key == VK_SPACE)) {
        vyrel::widgets::emit_later(Clicked);
        return true;
    }
    return false;
}

// CWidget handles the change first, because Refresh asks IsFocus for the new state; LostFocus
// keeps the same order.
int CButtonWidget::GainFocus() {
    CWidget::GainFocus();
    Refresh();
    return 0;
}

int CButtonWidget::LostFocus() {
    CWidget::LostFocus();
    Refresh();
    return 0;
}

int CButtonWidget::CustDraw(CFrameSurface* surface) {
    const Colours& c = m_Colours[m_nLook];
    _WRect r;
    GetRectAsScreen(&r); // every drawing call takes screen coordinates
    surface->FillRect(&r, int(c.face));
    _WRect border{r.x, r.y, r.w - 1, r.h - 1}; // the outline covers one pixel more
    surface->DrawRectangle(&border, int(c.border));
    if (m_nLook == LOOK_FOCUSED) {
        // One pixel inside the outer outline on each side: at a width of 100 the outer covers
        // columns 0 to 99 and this one, 97 wide plus one, columns 1 to 98.
        _WRect inner{r.x + 1, r.y + 1, r.w - 3, r.h - 3};
        surface->DrawRectangle(&inner, int(c.border));
    }
    // An empty label still gets its face and outline.
    if (m_strLabel.IsEmpty())
        return 0;
    // Seven characters and the terminating NUL fill the buffer exactly; RGB(20, 40, 112) gives
    // #142870.
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", GetRValue(c.text), GetGValue(c.text),
                  GetBValue(c.text));
    const std::string markup = std::string("<font color=") + colour + ">" +
                               static_cast<const char*>(m_strLabel) + "</font>";
    if (m_nLabelW < 0) {
        // Measured once per label, in the font the surface draws with.
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CDisplayManage* display = GetDisplayManage();
        if (display && display->GetScreenBuffer() && display->GetScreenBuffer()->GetFont())
            dc.SelectObject(display->GetScreenBuffer()->GetFont());
        // A large box to start from; DT_CALCRECT makes the call fit it to the text instead of
        // drawing.
        RECT box{0, 0, 1 << 14, 1 << 10};
        DrawHTML(dc.GetSafeHdc(), markup.c_str(), int(markup.size()), &box,
                 DT_SINGLELINE | DT_CALCRECT);
        m_nLabelW = box.right - box.left;
        m_nLabelH = box.bottom - box.top;
    }
    const int sink = m_nLook == LOOK_PRESSED ? 1 : 0; // pressed: the label sinks a little
    // Centred by the measured size; the padding only widens the box to the right and does not move
    // the text. With r.x 10, r.w 100 and a label 40 wide, x is 40 and w is 48.
    _WRect label{r.x + (r.w - m_nLabelW) / 2 + sink, r.y + (r.h - m_nLabelH) / 2 + sink,
                 m_nLabelW + kPadding, m_nLabelH + 2};
    // Keeps a long label two pixels inside each edge. With r.x 10, r.w 60 and a label 100 wide, x
    // goes from -10 to 12 and w from 108 to 56. On a button under four pixels wide the room is
    // negative and w becomes 0.
    label.x = std::max(label.x, r.x + 2);
    label.w = std::max(0, std::min(label.w, r.x + r.w - 2 - label.x));
    surface->DrawTextA(markup.c_str(), int(markup.size()), &label, DT_SINGLELINE);
    return 0;
}
