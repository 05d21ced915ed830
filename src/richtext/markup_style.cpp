// Styles of markup text: style bits, the colour stack, styled fonts and the styled run reader.
#include "src/richtext/markup_style.h"

#include <cstring>

#include "src/richtext/markup_tokenizer.h"

namespace vyrel::markup {
namespace {

// Callers have always relied on one stack for the whole process: a closing tag with no opening
// one reads what an earlier text left.
COLORREF g_colour_stack[kColourStackSize];
int g_colour_count = 0;

int style_bit(int token) {
    switch (token) {
    case kTokenBold:
        return kStyleBold;
    case kTokenItalic:
        return kStyleItalic;
    case kTokenUnderline:
        return kStyleUnderline;
    case kTokenSuperscript:
        return kStyleSuperscript;
    case kTokenSubscript:
        return kStyleSubscript;
    default:
        return 0;
    }
}

} // namespace

std::recursive_mutex& renderer_lock() {
    static std::recursive_mutex* m = new std::recursive_mutex; // outlives static destructors
    return *m;
}

COLORREF ParseHexColour(const char* value, int length) {
    if (!value || length <= 0)
        return 0;
    int i = 0;
    if (i < length && (value[i] == '\'' || value[i] == '"'))
        ++i;
    if (i < length && value[i] == '#')
        ++i;
    unsigned digits[6] = {0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 6 && i < length; ++k, ++i) {
        char c = value[i];
        if (c >= '0' && c <= '9')
            digits[k] = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digits[k] = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digits[k] = unsigned(c - 'A' + 10);
    }
    unsigned red = digits[0] * 16 + digits[1];
    unsigned green = digits[2] * 16 + digits[3];
    unsigned blue = digits[4] * 16 + digits[5];
    return RGB(red, green, blue);
}

void PushTextColour(HDC dc, COLORREF colour) {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    if (g_colour_count < kColourStackSize)
        g_colour_stack[g_colour_count++] = GetTextColor(dc);
    SetTextColor(dc, colour);
}

void PopTextColour(HDC dc) {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    if (g_colour_count > 0)
        --g_colour_count;
    SetTextColor(dc, g_colour_stack[g_colour_count]);
}

void ResetTextColourCount() {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    g_colour_count = 0;
}

int TextColourCount() {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    return g_colour_count;
}

ColourStack colour_stack() {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    ColourStack stack;
    std::memcpy(stack.entries, g_colour_stack, sizeof stack.entries);
    stack.count = g_colour_count;
    return stack;
}

void set_colour_stack(const ColourStack& stack) {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    std::memcpy(g_colour_stack, stack.entries, sizeof g_colour_stack);
    g_colour_count = stack.count;
}

HFONT MakeStyledFont(HDC dc, HFONT base, int styleMask) {
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    LOGFONTA logfont{};
    if (GetObjectA(base, sizeof logfont, &logfont) == 0)
        return nullptr;
    logfont.lfWeight = (styleMask & kStyleBold) ? FW_BOLD : FW_NORMAL;
    logfont.lfItalic = (styleMask & kStyleItalic) ? 1 : 0;
    logfont.lfUnderline = (styleMask & kStyleUnderline) ? 1 : 0;
    if (styleMask & (kStyleSuperscript | kStyleSubscript))
        logfont.lfHeight = logfont.lfHeight * 7 / 10;
    return CreateFontIndirectA(&logfont);
}

StyledFonts::StyledFonts(HDC dc) : m_hDC(dc), m_nSavedDC(SaveDC(dc)) {
    m_hFonts[0] = static_cast<HFONT>(SelectObject(dc, GetStockObject(SYSTEM_FONT)));
    SelectObject(dc, m_hFonts[0]);
}

StyledFonts::~StyledFonts() {
    RestoreDC(m_hDC, m_nSavedDC);
    for (int i = 1; i < kStyleCount; ++i)
        if (m_hFonts[i])
            DeleteObject(m_hFonts[i]);
}

void StyledFonts::Select(int style) {
    if (!m_hFonts[style])
        m_hFonts[style] = MakeStyledFont(m_hDC, m_hFonts[0], style);
    SelectObject(m_hDC, m_hFonts[style]);
}

StyledRunReader::StyledRunReader(HDC dc, const char* text, int count)
    : m_hDC(dc), m_pText(text), m_pCursor(text), m_nRemaining(count) {
    ResetTextColourCount();
}

bool StyledRunReader::Next(StyledRun& run) {
    int length = 0;
    int token;
    while ((token = NextMarkupToken(&m_pCursor, &m_nRemaining, &length, &m_nWhiteSpace)) >= 0) {
        const char* start = m_pCursor;
        const int available = m_nRemaining + length; // bytes of text from the token on
        m_pCursor += length;
        const bool closing = (token & kClosingMark) != 0;
        const int kind = token & ~kClosingMark;
        switch (kind) {
        case kTokenBold:
        case kTokenItalic:
        case kTokenUnderline:
        case kTokenSuperscript:
        case kTokenSubscript:
            m_nStyle = closing ? (m_nStyle & ~style_bit(kind)) : (m_nStyle | style_bit(kind));
            break;
        case kTokenBreak:
        case kTokenParagraph:
            if (closing)
                break;
            run.kind = kind == kTokenBreak ? StyledRun::kLineBreak : StyledRun::kParagraph;
            run.offset = static_cast<int>(start - m_pText);
            run.length = length;
            return true;
        case kTokenFont:
            if (closing)
                PopTextColour(m_hDC);
            else if (available >= 12 && equal_ignoring_case(start + 6, "color=", 6))
                PushTextColour(m_hDC, ParseHexColour(start + 12, available - 12));
            break;
        case kTokenWord:
            if (closing)
                break; // an unknown closing tag is dropped; an unknown opening tag is a word
            run.kind = StyledRun::kWord;
            run.offset = static_cast<int>(start - m_pText);
            run.length = length;
            run.style = m_nStyle;
            run.colour = GetTextColor(m_hDC);
            run.spaced = m_nWhiteSpace != 0;
            m_nWhiteSpace = 0;
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace vyrel::markup
