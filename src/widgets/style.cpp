// Styles: the process-wide defaults, the merge of unset fields, resolution up a widget's
// container chain and the fonts a style asks for.
#include "vyrel/style.h"

#include <cstring>
#include <mutex>

#include "vyrel/widget.h"

namespace {

// Readable on white, and the selection readable with both the default text and the selection
// text: a blue as bright against black (4.5:1) as against white (4.6:1).
VyStyle built_in() {
    VyStyle s;
    s.textColour = 0x000000;
    s.selectionColour = RGB(0, 116, 220);
    s.selectionTextColour = RGB(255, 255, 255);
    s.hoverColour = RGB(255, 0, 0);
    s.hoverAlpha = 80;
    s.floatingAlpha = 100;
    s.fontHeight = 0;
    // The star is a set value that asks for nothing: being non-empty it survives a merge, and
    // `VyStyleFont::Get` takes it as no face of its own, just as it takes a height of 0.
    std::strcpy(s.fontFace, "*");
    s.cornerRadius = 8;
    s.shadowColour = 0x000000;
    s.shadowOpacity = 110;
    s.shadowBlur = 12;
    s.shadowOffsetX = 0;
    s.shadowOffsetY = 4;
    return s;
}

std::mutex& defaults_lock() {
    static std::mutex lock;
    return lock;
}

// The reference is to the shared object itself, so read or write through it only while holding
// `defaults_lock()`.
VyStyle& defaults() {
    static VyStyle s = built_in();
    return s;
}

// Only the marker counts as unset. Zero is a real value, so black text or a shadow offset of 0 is
// kept.
void take(int& field, int fallback) {
    if (field == VY_STYLE_UNSET)
        field = fallback;
}

// Widgets no deeper than this are styled; a longer chain is a loop the host made.
constexpr int kMaxDepth = 100000;

} // namespace

void VyGetDefaultStyle(VyStyle* style) {
    if (!style)
        return;
    std::lock_guard<std::mutex> guard(defaults_lock());
    *style = defaults();
}

// Null restores the built-in values. Fields left unset are filled from those too, not from the
// previous defaults, so successive calls do not build on each other.
void VySetDefaultStyle(const VyStyle* style) {
    VyStyle next = built_in();
    if (style) {
        next = *style;
        VyStyle base = built_in();
        VyMergeStyle(&next, &base);
    }
    std::lock_guard<std::mutex> guard(defaults_lock());
    defaults() = next;
}

void VyMergeStyle(VyStyle* style, const VyStyle* fallback) {
    if (!style || !fallback)
        return;
    take(style->textColour, fallback->textColour);
    take(style->selectionColour, fallback->selectionColour);
    take(style->selectionTextColour, fallback->selectionTextColour);
    take(style->hoverColour, fallback->hoverColour);
    take(style->hoverAlpha, fallback->hoverAlpha);
    take(style->floatingAlpha, fallback->floatingAlpha);
    take(style->fontHeight, fallback->fontHeight);
    // An empty face is the unset mark for text, as `VY_STYLE_UNSET` is for numbers.
    if (style->fontFace[0] == '\0') {
        std::memcpy(style->fontFace, fallback->fontFace, sizeof style->fontFace);
        style->fontFace[sizeof style->fontFace - 1] = '\0';
    }
    take(style->cornerRadius, fallback->cornerRadius);
    take(style->shadowColour, fallback->shadowColour);
    take(style->shadowOpacity, fallback->shadowOpacity);
    take(style->shadowBlur, fallback->shadowBlur);
    take(style->shadowOffsetX, fallback->shadowOffsetX);
    take(style->shadowOffsetY, fallback->shadowOffsetY);
}

void CWidget::SetStyle(const VyStyle* style) {
    if (!style) {
        delete m_pStyle;
        m_pStyle = nullptr;
        return;
    }
    // An existing style is overwritten in place, so a pointer from `EditStyle` lasts until the
    // style is removed with null or the widget is destroyed.
    if (!m_pStyle)
        m_pStyle = new VyStyle;
    *m_pStyle = *style;
    m_pStyle->fontFace[sizeof m_pStyle->fontFace - 1] = '\0';
}

VyStyle* CWidget::EditStyle() {
    if (!m_pStyle)
        m_pStyle = new VyStyle;
    return m_pStyle;
}

// The nearest setting wins, because each merge fills only what is still unset. If a widget sets
// `hoverAlpha` 40 and its container sets `hoverAlpha` 90 and `cornerRadius` 4, the result is 40
// and 4.
VyStyle CWidget::GetResolvedStyle() {
    VyStyle resolved;
    int depth = 0;
    for (CWidget* w = this; w && depth < kMaxDepth; w = w->m_pContainer, ++depth)
        if (w->m_pStyle)
            VyMergeStyle(&resolved, w->m_pStyle);
    VyStyle fallback;
    VyGetDefaultStyle(&fallback);
    VyMergeStyle(&resolved, &fallback);
    return resolved;
}

bool CWidget::IsInSelectedRow() {
    int depth = 0;
    for (CWidget* w = this; w && depth < kMaxDepth; w = w->m_pContainer, ++depth)
        if (w->m_bSelected)
            return true;
    return false;
}

int CWidget::GetTextColourToDraw() {
    const VyStyle style = GetResolvedStyle();
    return IsInSelectedRow() ? style.selectionTextColour : style.textColour;
}

VyStyleFont::~VyStyleFont() {
    delete m_pFont;
}

// Null means either that the style asks for no font or that creating it failed. The font stays
// owned here, and a later call that wants a different one deletes it.
CFont* VyStyleFont::Get(const VyStyle& style, CFont* base) {
    const bool ownFace = style.fontFace[0] != '\0' && std::strcmp(style.fontFace, "*") != 0;
    if (style.fontHeight <= 0 && !ownFace)
        return nullptr;
    LOGFONTA wanted{};
    if (base)
        base->GetLogFont(&wanted);
    // A negative `lfHeight` asks for character height rather than cell height: 16 becomes -16.
    if (style.fontHeight > 0)
        wanted.lfHeight = -style.fontHeight;
    if (ownFace) {
        // Clearing the whole name matters to the byte comparison below: "Arial" written over
        // "Courier New" would otherwise leave old letters behind it.
        std::memset(wanted.lfFaceName, 0, sizeof wanted.lfFaceName);
        std::memcpy(wanted.lfFaceName, style.fontFace,
                    strnlen(style.fontFace, sizeof wanted.lfFaceName - 1));
    }
    if (m_pFont && std::memcmp(&wanted, &m_LogFont, sizeof wanted) == 0)
        return m_pFont;
    delete m_pFont;
    m_pFont = new CFont;
    m_LogFont = wanted;
    // After a failure the pointer is null, so the next call tries again even though `m_LogFont`
    // already matches.
    if (!m_pFont->CreateFontIndirect(&wanted)) {
        delete m_pFont;
        m_pFont = nullptr;
    }
    return m_pFont;
}
