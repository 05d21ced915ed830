// Styles of markup text: style bits, the colour stack, styled fonts and the styled run reader.
#include "src/richtext/markup_style.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "src/richtext/markup_tokenizer.h"

namespace vyrel::markup {
namespace {

// Callers have always relied on one stack for the whole process: a closing tag with no opening
// one reads what an earlier text left.
COLORREF g_colour_stack[kColourStackSize];
// Pushing and popping keep this within 0..kColourStackSize. Entries at and above the count keep
// their old values, and PopTextColour can still read one of them.
int g_colour_count = 0;

// Expects the token without kClosingMark; with the mark still set no case matches and the result
// is 0, so Next masks it off first.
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

struct NamedColour {
    const char* name;
    COLORREF colour;
};
// The sixteen basic colour names of the web.
constexpr NamedColour kNamedColours[] = {
    {"black", RGB(0, 0, 0)},       {"silver", RGB(192, 192, 192)}, {"gray", RGB(128, 128, 128)},
    {"white", RGB(255, 255, 255)}, {"maroon", RGB(128, 0, 0)},     {"red", RGB(255, 0, 0)},
    {"purple", RGB(128, 0, 128)},  {"fuchsia", RGB(255, 0, 255)},  {"green", RGB(0, 128, 0)},
    {"lime", RGB(0, 255, 0)},      {"olive", RGB(128, 128, 0)},    {"yellow", RGB(255, 255, 0)},
    {"navy", RGB(0, 0, 128)},      {"blue", RGB(0, 0, 255)},       {"teal", RGB(0, 128, 128)},
    {"aqua", RGB(0, 255, 255)},
};

bool is_space(char c) {
    return IsMarkupSpace(static_cast<unsigned char>(c));
}

// An attribute value at tag[*at]: quoted (up to the same quote) or bare (up to white space,
// '<' or '>'), never past length. Leaves *at after it.
void read_value(const char* tag, int length, int* at, int* begin, int* end) {
    int i = *at;
    if (i < length && (tag[i] == '"' || tag[i] == '\'')) {
        const char quote = tag[i++];
        *begin = i;
        // A '>' ends a quoted value too. ParseColourValue may be handed everything up to the end
        // of the text, so a missing closing quote must not pull in the words after the tag.
        while (i < length && tag[i] != quote && tag[i] != '>')
            ++i;
        *end = i;
        // Only the matching quote is stepped over. A '>' stays under *at, where ParseFontTag's
        // loop sees it and stops.
        if (i < length && tag[i] == quote)
            ++i;
    } else {
        *begin = i;
        while (i < length && !is_space(tag[i]) && tag[i] != '>' && tag[i] != '<')
            ++i;
        *end = i;
    }
    *at = i;
}

// "28", "28px": a size in pixels; 0 when the value is none.
int read_size(const char* value, int length) {
    int i = 0;
    int64_t size = 0;
    while (i < length && value[i] >= '0' && value[i] <= '9') {
        // Capping after each digit keeps the product small, so a very long row of digits ends at
        // kMaxFontSize instead of overflowing.
        size = std::min<int64_t>(size * 10 + (value[i] - '0'), kMaxFontSize);
        ++i;
    }
    if (i == 0)
        return 0;
    if (i + 2 == length && equal_ignoring_case(value + i, "px", 2))
        i += 2;
    // Anything left over voids the whole value: "28" and "28PX" give 28, while "28pt" and "12.5"
    // give 0.
    return i == length ? int(size) : 0;
}

// The first family of "A, B, serif", without quotes; false when it is empty.
bool read_face(const char* value, int length, char (&face)[LF_FACESIZE]) {
    int begin = 0, end = 0;
    while (end < length && value[end] != ',')
        ++end;
    // White space and quotes are stripped in any mix from both ends, so " 'Arial' , serif" gives
    // Arial. The comma is looked for first, so one inside quotes splits the list as well.
    while (begin < end && (is_space(value[begin]) || value[begin] == '\'' || value[begin] == '"'))
        ++begin;
    while (end > begin &&
           (is_space(value[end - 1]) || value[end - 1] == '\'' || value[end - 1] == '"'))
        --end;
    // A longer name is cut to LF_FACESIZE - 1 bytes, leaving room for the terminator. An empty
    // name returns before face is written.
    const int n = std::min(end - begin, LF_FACESIZE - 1);
    if (n <= 0)
        return false;
    std::memcpy(face, value + begin, size_t(n));
    face[n] = 0;
    return true;
}

} // namespace

// Comparing stops at the terminator, so bytes after it do not matter. Case does: the same face in
// other letters counts as another variant.
bool FontVariant::operator==(const FontVariant& o) const {
    return height == o.height && std::strncmp(face, o.face, LF_FACESIZE) == 0;
}

// Tries a colour name, then the three-digit form, then ParseHexColour, which gets the value from
// its opening quote on and skips the quote and '#' itself. A null or empty value is black.
COLORREF ParseColourValue(const char* value, int length) {
    if (!value || length <= 0)
        return 0;
    int at = 0, begin = 0, end = 0;
    read_value(value, length, &at, &begin, &end);
    const char* v = value + begin;
    const int n = end - begin;
    // The lengths must agree before the bytes are compared, so "redder" is not taken for red and
    // the comparison stays within the value.
    for (const NamedColour& c : kNamedColours)
        if (int(std::strlen(c.name)) == n && equal_ignoring_case(v, c.name, n))
            return c.colour;
    // Multiplying by 17 doubles a hex digit (d * 16 + d), so "#f80" becomes 255, 136, 0. Testing n
    // first keeps v[0] to v[3] inside the value.
    if (n == 4 && v[0] == '#' && hex_digit(v[1]) >= 0 && hex_digit(v[2]) >= 0 &&
        hex_digit(v[3]) >= 0)
        return RGB(hex_digit(v[1]) * 17, hex_digit(v[2]) * 17, hex_digit(v[3]) * 17);
    return ParseHexColour(value, length);
}

// tag_length bounds the search for attributes, while available counts the bytes of text from the
// tag's start and bounds only the colour value. When colour or a valid size is repeated, the last
// one wins.
FontAttributes ParseFontTag(const char* tag, int tag_length, int available) {
    FontAttributes out;
    if (!tag || tag_length < 5)
        return out;
    // "<font" and any one byte before "color=" has always been read as a colour tag.
    int i = tag_length >= 12 && equal_ignoring_case(tag + 6, "color=", 6) ? 6 : 5;
    while (i < tag_length) {
        while (i < tag_length && is_space(tag[i]))
            ++i;
        if (i >= tag_length || tag[i] == '>')
            break;
        const int name = i;
        while (i < tag_length && !is_space(tag[i]) && tag[i] != '=' && tag[i] != '>')
            ++i;
        const int name_length = i - name;
        while (i < tag_length && is_space(tag[i]))
            ++i;
        // The cursor already stands on the next name here: in "bold color=red", bold is dropped
        // and the next pass starts at color.
        if (i >= tag_length || tag[i] != '=')
            continue; // an attribute without a value
        ++i;
        while (i < tag_length && is_space(tag[i]))
            ++i;
        int begin = 0, end = 0;
        const int value_at = i;
        read_value(tag, tag_length, &i, &begin, &end);
        if (name_length == 5 && equal_ignoring_case(tag + name, "color", 5)) {
            out.has_colour = true;
            out.colour = ParseColourValue(tag + value_at, available - value_at);
        } else if (name_length == 4 && equal_ignoring_case(tag + name, "size", 4)) {
            // read_size gives 0 for a value it cannot use, so size=0 or size=big leaves has_size
            // as it was.
            const int size = read_size(tag + begin, end - begin);
            if (size > 0) {
                out.has_size = true;
                out.size = size;
            }
        } else if (name_length == 4 && equal_ignoring_case(tag + name, "face", 4)) {
            out.has_face = read_face(tag + begin, end - begin, out.face);
        }
    }
    return out;
}

// The mutex is recursive because the colour stack functions lock it themselves, also when their
// caller already holds it.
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
    // Digits not given stay 0, and a byte that is no hex digit counts as 0 but still uses up its
    // place. "#ff8000" gives 255, 128, 0, and "#ff" gives 255, 0, 0.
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
    // What is saved is the colour being replaced, read from the DC. On a full stack the new colour
    // still takes effect, but the old one is not saved and the count stays.
    if (g_colour_count < kColourStackSize)
        g_colour_stack[g_colour_count++] = GetTextColor(dc);
    SetTextColor(dc, colour);
}

void PopTextColour(HDC dc) {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    // At zero the count stays and entry 0 is read, whatever it last held; before the first push in
    // the process that is black, as globals start zeroed.
    if (g_colour_count > 0)
        --g_colour_count;
    SetTextColor(dc, g_colour_stack[g_colour_count]);
}

void ResetTextColourCount() {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    // Only the count goes back. The entries stay for an unmatched closing tag to read, which is
    // why they are part of what decides a layout.
    g_colour_count = 0;
}

int TextColourCount() {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    return g_colour_count;
}

ColourStack colour_stack() {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    ColourStack stack;
    // All entries are copied, not just those below the count, since a later pop at zero can read
    // one that is no longer in use.
    std::memcpy(stack.entries, g_colour_stack, sizeof stack.entries);
    stack.count = g_colour_count;
    return stack;
}

// Entries and count are replaced together, so a later push or pop acts as if the text behind the
// snapshot had just been read. The count is used as an index afterwards and must lie in
// 0..kColourStackSize.
void set_colour_stack(const ColourStack& stack) {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    std::memcpy(g_colour_stack, stack.entries, sizeof g_colour_stack);
    g_colour_count = stack.count;
}

HFONT MakeStyledFont(HDC dc, HFONT base, int styleMask) {
    // The DC is left with the system font, also on failure, so the caller must select a font
    // afterwards, as StyledFonts::Select does.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    LOGFONTA logfont{};
    if (GetObjectA(base, sizeof logfont, &logfont) == 0)
        return nullptr;
    // Weight, slant and underline are set outright from the mask, not added to what the base font
    // has.
    logfont.lfWeight = (styleMask & kStyleBold) ? FW_BOLD : FW_NORMAL;
    logfont.lfItalic = (styleMask & kStyleItalic) ? 1 : 0;
    logfont.lfUnderline = (styleMask & kStyleUnderline) ? 1 : 0;
    // Raised and lowered text is 70% as high, rounded towards zero: -20 becomes -14 and -15
    // becomes -10. The sign survives, so character heights stay character heights.
    if (styleMask & (kStyleSuperscript | kStyleSubscript))
        logfont.lfHeight = logfont.lfHeight * 7 / 10;
    return CreateFontIndirectA(&logfont);
}

// SaveDC comes before the first SelectObject, so the destructor can put back the font and text
// colour the DC came with.
StyledFonts::StyledFonts(HDC dc) : m_hDC(dc), m_nSavedDC(SaveDC(dc)) {
    // SelectObject returns the font it replaces, so swapping the system font in and out again
    // reveals the DC's own. Slot 0 borrows that font and does not own it.
    m_hFonts[0] = static_cast<HFONT>(SelectObject(dc, GetStockObject(SYSTEM_FONT)));
    SelectObject(dc, m_hFonts[0]);
    LOGFONTA logfont{};
    if (GetObjectA(m_hFonts[0], sizeof logfont, &logfont) != 0) {
        m_Base.height = logfont.lfHeight;
        std::memcpy(m_Base.face, logfont.lfFaceName, LF_FACESIZE);
        m_Base.face[LF_FACESIZE - 1] = 0;
    }
}

StyledFonts::~StyledFonts() {
    // The DC is restored first so that none of the fonts made here is still selected when it is
    // deleted.
    RestoreDC(m_hDC, m_nSavedDC);
    // Starts at 1 because slot 0 is the DC's own font. In the extras slot 0 was created here too,
    // so those are deleted from 0.
    for (int i = 1; i < kStyleCount; ++i)
        if (m_hFonts[i])
            DeleteObject(m_hFonts[i]);
    for (Extra& e : m_Extras)
        for (HFONT f : e.fonts)
            if (f)
                DeleteObject(f);
}

// Fonts are created on first use and kept for later calls. A variant number outside the table
// falls back to the DC's own size and face.
void StyledFonts::Select(int style) {
    const int bits = style_bits(style);
    const int variant = style_variant(style);
    if (variant <= 0 || variant > int(m_Extras.size())) {
        if (!m_hFonts[bits])
            m_hFonts[bits] = MakeStyledFont(m_hDC, m_hFonts[0], bits);
        SelectObject(m_hDC, m_hFonts[bits]);
        return;
    }
    Extra& e = m_Extras[size_t(variant - 1)];
    if (!e.fonts[0]) {
        // The DC's font at another size or face: its weight, slant and the rest stay.
        LOGFONTA logfont{};
        if (GetObjectA(m_hFonts[0], sizeof logfont, &logfont) != 0) {
            logfont.lfHeight = e.key.height;
            std::memcpy(logfont.lfFaceName, e.key.face, LF_FACESIZE);
            e.fonts[0] = CreateFontIndirectA(&logfont);
        }
    }
    // Styled forms derive from the variant's plain font, so a superscript in a variant of height
    // -40 gets -28, whatever the DC's font is.
    if (bits && !e.fonts[bits])
        e.fonts[bits] = MakeStyledFont(m_hDC, e.fonts[0], bits);
    HFONT font = e.fonts[bits];
    SelectObject(m_hDC, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
}

// Returns 0 for the DC's own size and face, otherwise a place in the table counted from 1, or -1
// when the table is full. Entries are only appended, so numbers already stored in run styles keep
// their meaning.
int StyledFonts::Variant(LONG height, const char* face) {
    FontVariant key;
    key.height = height;
    std::strncpy(key.face, face ? face : "", LF_FACESIZE - 1);
    if (key == m_Base)
        return 0;
    for (size_t i = 0; i < m_Extras.size(); ++i)
        if (m_Extras[i].key == key)
            return int(i) + 1;
    // Size plus one is the number the new entry would get, and it must stay below kVariantLimit.
    if (int(m_Extras.size()) + 1 >= kVariantLimit)
        return -1;
    m_Extras.push_back(Extra{key, {}});
    return int(m_Extras.size());
}

// The reference may point into the table, so it holds only until Variant or UseVariants adds an
// entry.
const FontVariant& StyledFonts::VariantAt(int variant) const {
    if (variant <= 0 || variant > int(m_Extras.size()))
        return m_Base;
    return m_Extras[size_t(variant - 1)].key;
}

std::vector<FontVariant> StyledFonts::Variants() const {
    std::vector<FontVariant> out;
    out.reserve(m_Extras.size());
    for (const Extra& e : m_Extras)
        out.push_back(e.key);
    return out;
}

// Lets the variant numbers in a kept layout's words be selected without reading the text again.
// Only the keys are added; Select creates the fonts when asked.
void StyledFonts::UseVariants(const std::vector<FontVariant>& variants) {
    // A layout's variants were made in this order, so those this call has are the same.
    for (size_t i = m_Extras.size(); i < variants.size(); ++i)
        m_Extras.push_back(Extra{variants[i], {}});
}

StyledRunReader::StyledRunReader(HDC dc, const char* text, int count, StyledFonts* fonts)
    : m_hDC(dc), m_pFonts(fonts), m_pText(text), m_pCursor(text), m_nRemaining(count) {
    // Building a reader empties the process-wide colour stack, so two readers must not be used in
    // turns.
    ResetTextColourCount();
    if (fonts)
        m_nHeight = fonts->VariantAt(0).height;
}

// Height and variant change together or not at all: without fonts, or with the variant table full,
// the text goes on in its present size and face.
void StyledRunReader::SetSize(LONG height, const char* face) {
    if (!m_pFonts)
        return;
    char name[LF_FACESIZE];
    std::strncpy(name, face, LF_FACESIZE - 1); // face may lie in the table Variant grows
    name[LF_FACESIZE - 1] = 0;
    const int variant = m_pFonts->Variant(height, name);
    if (variant < 0)
        return;
    m_nVariant = variant;
    m_nHeight = height;
}

// Every <font> opens a frame, so its </font> undoes what it did and no more. A </font> with no
// open frame restores a colour, as it always has: callers rely on reading what the stack holds.
void StyledRunReader::OpenFont(const char* tag, int length, int available) {
    const FontAttributes a = ParseFontTag(tag, length, available);
    FrameStack& s = m_FontFrames;
    // Beyond kFrames open tags only a count is kept. Such a tag still sets its colour, but its
    // size and face are ignored.
    if (s.count == kFrames) {
        ++s.overflow;
        if (a.has_colour)
            PushTextColour(m_hDC, a.colour);
        return;
    }
    // The frame is stored before anything changes, since it must hold the height and variant to
    // return to.
    s.frames[s.count++] = Frame{m_nHeight, m_nVariant, a.has_colour};
    if (a.has_colour)
        PushTextColour(m_hDC, a.colour);
    if (a.has_size || a.has_face) {
        const char* face =
            a.has_face ? a.face : (m_pFonts ? m_pFonts->VariantAt(m_nVariant).face : "");
        // What the tag leaves out is carried over: a size alone keeps the current face, a face
        // alone the current height. A size of 28 becomes -28, as negative LOGFONT heights measure
        // characters rather than cells.
        SetSize(a.has_size ? -LONG(a.size) : m_nHeight, face);
    }
}

void StyledRunReader::CloseFont() {
    FrameStack& s = m_FontFrames;
    // Tags counted as overflow are the innermost ones, so they are closed before any stored frame.
    if (s.overflow > 0) {
        --s.overflow;
        PopTextColour(m_hDC);
        return;
    }
    if (s.count == 0) {
        PopTextColour(m_hDC);
        return;
    }
    const Frame f = s.frames[--s.count];
    // A colour is popped only if this frame's tag pushed one; otherwise closing a tag that set
    // just a size would take the colour of the tag around it.
    if (f.colour)
        PopTextColour(m_hDC);
    m_nHeight = f.height;
    m_nVariant = f.variant;
}

void StyledRunReader::Scale(bool bigger) {
    FrameStack& s = m_ScaleFrames;
    if (s.count == kFrames) {
        ++s.overflow;
        return;
    }
    s.frames[s.count++] = Frame{m_nHeight, m_nVariant, false};
    // A font of no height is drawn with a 16-pixel cell.
    const double height = m_nHeight ? double(m_nHeight) : 16.0;
    // Each step works on the current height: -20 grows to -25, and a small tag inside that goes
    // back to -20. Halves round away from zero.
    int64_t scaled = std::llround(height * (bigger ? 1.25 : 0.8));
    scaled = std::clamp<int64_t>(scaled, -kMaxFontSize, kMaxFontSize);
    // Zero must not get through, because a LOGFONT height of 0 asks for a default size.
    if (scaled == 0)
        scaled = height < 0 ? -1 : 1;
    if (m_pFonts)
        SetSize(LONG(scaled), m_pFonts->VariantAt(m_nVariant).face);
}

// Scale tags have a stack of their own, so closing one returns to the size before its opening tag
// even if a font tag opened in between is still open. Without an open frame nothing happens,
// unlike CloseFont.
void StyledRunReader::Unscale() {
    FrameStack& s = m_ScaleFrames;
    if (s.overflow > 0) {
        --s.overflow;
        return;
    }
    if (s.count == 0)
        return;
    const Frame f = s.frames[--s.count];
    m_nHeight = f.height;
    m_nVariant = f.variant;
}

// Tags that only change state are handled inside the loop; it returns at a word or a break. A
// break sets just kind, offset and length, so the run's other fields keep their previous values.
bool StyledRunReader::Next(StyledRun& run) {
    int length = 0;
    int token;
    while ((token = NextMarkupToken(&m_pCursor, &m_nRemaining, &length, &m_nWhiteSpace)) >= 0) {
        const char* start = m_pCursor;
        // The tokenizer has already taken the token off m_nRemaining, so its length is added back:
        // with 19 bytes left after an 11-byte tag, available is 30.
        const int available = m_nRemaining + length; // bytes of text from the token on
        // The tokenizer leaves the cursor on the token's first byte, so it has to be moved past
        // the token before the next call.
        m_pCursor += length;
        const bool closing = (token & kClosingMark) != 0;
        const int kind = token & ~kClosingMark;
        switch (kind) {
        case kTokenBold:
        case kTokenItalic:
        case kTokenUnderline:
        case kTokenSuperscript:
        case kTokenSubscript:
            // Styles are bits, not counts: after two opening bold tags a single closing one ends
            // bold.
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
                CloseFont();
            else
                OpenFont(start, length, available);
            break;
        case kTokenBig:
        case kTokenSmall:
            if (closing)
                Unscale();
            else
                Scale(kind == kTokenBig);
            break;
        case kTokenWord:
            if (closing)
                break; // an unknown closing tag is dropped; an unknown opening tag is a word
            run.kind = StyledRun::kWord;
            run.offset = static_cast<int>(start - m_pText);
            run.length = length;
            // One int carries both the style bits and the variant number above them, which Select
            // and style_variant take apart again.
            run.style = m_nStyle | (m_nVariant << kVariantShift);
            // The DC itself holds the current colour, put there by the push and pop calls, so a
            // caller must not change the text colour between calls to Next.
            run.colour = GetTextColor(m_hDC);
            run.spaced = m_nWhiteSpace != 0;
            // The white space is used up only by a word. Tags and breaks leave the flag alone
            // here.
            m_nWhiteSpace = 0;
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace vyrel::markup
