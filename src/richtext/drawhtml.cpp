// Markup renderer: tokenizer, colour stack, styled fonts and the word-by-word layout.
#include "vyrel/drawhtml.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/sys/trace.h"
#include "src/richtext/drawhtml_internal.h"

namespace vyrel::markup {
namespace {

// Draws or measures text with simple markup, one word at a time. NextMarkupToken cuts the text
// into tags and words; DrawHTML lets tags change the style, colour or position and places each
// word with the font of its style. A finished drawing pass is kept as a list of placed words, and
// a later call with an equal key replays it. The colour stack and the kept layouts are shared by
// the process, so both are used under the renderer lock.
constexpr const char* kSource = "src/richtext/drawhtml";

// Entry 0 stands for an unrecognised name; the search in NextMarkupToken stops before it.
struct TagEntry {
    const char* name;
    int length;
    int token;
    // Whether the opening tag may carry attributes before its closing bracket.
    bool parameters;
    // Whether the tag starts a new line, and so absorbs the white space around it.
    bool block;
};

// Looked up from the last entry down, so "br" is tried before "b".
constexpr TagEntry kTags[11] = {
    {"", 0, 0, false, false},    {"b", 1, 1, false, false},      {"br", 2, 2, false, true},
    {"em", 2, 4, false, false},  {"font", 4, 3, true, false},    {"i", 1, 4, false, false},
    {"p", 1, 5, false, true},    {"strong", 6, 1, false, false}, {"sub", 3, 6, false, false},
    {"sup", 3, 7, false, false}, {"u", 1, 8, false, false},
};

// ASCII case folding is the whole of it for UTF-8: no byte of a multibyte sequence is a letter.
bool equal_ignoring_case(const char* a, const char* b, int length) {
    for (int i = 0; i < length; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// The colour stack is shared by the whole process, as callers have always relied on; the lock
// makes a whole DrawHTML call atomic so two threads cannot interleave their pushes and pops.
std::recursive_mutex& renderer_lock() {
    // Allocated and not destroyed, so it still works while static objects are being torn down. It
    // is recursive because DrawHTML holds it while calling the colour functions, which lock it
    // again.
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}
// Holds the colours to return to, not the current one, which lives in the DC. Popped slots keep
// their values.
COLORREF g_colour_stack[8];
int g_colour_count = 0;

// Layout sums run in 64 bits and are cut to the int range on the way out, so extreme coordinates
// saturate where they would otherwise wrap.
int clamp_int(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

RECT make_rect(int64_t l, int64_t t, int64_t r, int64_t b) {
    return RECT{clamp_int(l), clamp_int(t), clamp_int(r), clamp_int(b)};
}

// One word as a layout pass draws it, kept so that the same call again (each band of a large
// repaint makes one) draws its visible words without laying the whole text out anew.
// Boxes are kept relative to the text box's top-left corner: each band's bitmap lies elsewhere.
struct PlacedWord {
    // Counted in bytes from the start of the text. A replay applies them to the caller's present
    // buffer, which may lie at another address.
    int offset, length;
    int64_t box[4]; // left, top, right, bottom
    UINT format;
    // The style bits, which also serve as the index into DrawHTML's font array.
    int style;
    COLORREF colour;
    bool gap; // the underlined space before the word
    int64_t gapBox[4];
};

RECT placed(const int64_t (&b)[4], int64_t left, int64_t top) {
    return make_rect(left + b[0], top + b[1], left + b[2], top + b[3]);
}

// What decides a layout: the text, the box, the format, the DC's font and colour, and the
// colour stack, whose leftovers an unmatched closing tag reads.
struct LayoutKey {
    std::string text;
    bool below = false; // the box's top is at 0 or below: underlined gaps are placed as words are
    int64_t maxWidth = 0;
    UINT format = 0;
    LOGFONTA font{};
    COLORREF colour = 0;
    COLORREF stack[8] = {};
    // The text is compared last, so cheaper differences settle the matter first.
    bool operator==(const LayoutKey& o) const {
        return below == o.below && maxWidth == o.maxWidth && format == o.format &&
               colour == o.colour && std::memcmp(stack, o.stack, sizeof stack) == 0 &&
               std::memcmp(&font, &o.font, sizeof font) == 0 && text == o.text;
    }
};

// Besides the words, keeps the return value and the colour stack as the full pass left them,
// because a replay must have the same effects.
struct Layout {
    LayoutKey key;
    std::vector<PlacedWord> words;
    int result = 0;
    COLORREF stack[8] = {};
    int count = 0;
};

// The last few layouts, newest first; guarded by the renderer lock.
constexpr size_t kLayouts = 8;
// A list lets an entry move to the front without copying, and keeps the pointer to the entry being
// recorded valid.
std::list<Layout>& layouts() {
    static auto* l = new std::list<Layout>;
    return *l;
}

// Rows only: bands are cut by rows, and the underlined gap shares its word's rows.
bool rows_meet(const RECT& a, const RECT& b) {
    return a.top < b.bottom && b.top < a.bottom;
}

// DrawTextA clips to the word's box: a box beside the clip draws nothing.
bool hidden(const PlacedWord& w, int64_t left, int64_t top, bool clipped, const RECT& clip) {
    return clipped && !rows_meet(placed(w.box, left, top), clip) &&
           (!w.gap || !rows_meet(placed(w.gapBox, left, top), clip));
}

// The caller has already selected font and colour. The gap uses the plain format, without the
// bottom alignment a subscript word may carry.
void draw_word(HDC dc, const char* text, const PlacedWord& w, int64_t left, int64_t top,
               UINT format) {
    RECT box = placed(w.box, left, top);
    DrawTextA(dc, text + w.offset, w.length, &box, w.format);
    if (w.gap) {
        RECT gap = placed(w.gapBox, left, top);
        DrawTextA(dc, " ", 1, &gap, format);
    }
}

} // namespace

// Tests fixed ASCII values and not the locale, so no byte of a UTF-8 sequence can pass for a
// space.
bool IsMarkupSpace(unsigned char byte) {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Moves *text to the start of the token, not past it, while *remaining counts what follows the
// token. For " ab cd" with 6 bytes, text points at "a", the length is 2 and 3 remain. The caller
// has to add the length before the next call. The end of the text gives -1.
int NextMarkupToken(const char** text, int* remaining, int* tokenLength, int* whiteSpace) {
    VY_ASSERT(kSource, text != nullptr && *text != nullptr);
    VY_ASSERT(kSource, remaining != nullptr);
    if (!text || !*text || !remaining)
        return -1;
    const char* start = *text;
    int size = *remaining;
    // The flag as it came in decides whether a tag takes the white space after it.
    bool white_on_entry = false;
    // The flag stays set across inline tags, so in "a <b>b" the space before the tag still
    // separates the two words. The caller clears it after using a word.
    if (whiteSpace) {
        white_on_entry = *whiteSpace == 1;
        *whiteSpace =
            white_on_entry || (size > 0 && IsMarkupSpace(static_cast<unsigned char>(*start)));
    }
    while (size > 0 && IsMarkupSpace(static_cast<unsigned char>(*start))) {
        ++start;
        --size;
    }
    *text = start;
    *remaining = size;
    if (size <= 0) {
        if (tokenLength)
            *tokenLength = 0;
        return -1;
    }

    int length = 0;
    int code = kTokenWord;
    // A word has at least one byte and a tag at least its "<", so a loop over tokens always
    // advances. In "<<b>" the first "<" is a word by itself.
    if (*start != '<') {
        while (length < size && !IsMarkupSpace(static_cast<unsigned char>(start[length])) &&
               start[length] != '<')
            ++length;
    } else {
        int closing = 0;
        int name = 1;
        if (name < size && start[name] == '/') {
            closing = kClosingMark;
            ++name;
        }
        int end = name;
        while (end < size && !IsMarkupSpace(static_cast<unsigned char>(start[end])) &&
               start[end] != '<' && start[end] != '>')
            ++end;
        int index = 0;
        // Compares just as many letters as the entry has, so a name that begins with another
        // entry's name must stand later in the table. The start index has to follow the table's
        // size.
        for (int i = 10; i >= 1; --i) {
            if (kTags[i].length <= size - name &&
                equal_ignoring_case(start + name, kTags[i].name, kTags[i].length)) {
                index = i;
                break;
            }
        }
        if (index != 0) {
            if (kTags[index].parameters && !closing) {
                // Attributes run up to the bracket. A "<" also ends them, so an unclosed tag does
                // not swallow the next one.
                while (end < size && start[end] != '<' && start[end] != '>')
                    ++end;
            } else if (end >= size || start[end] != '>') {
                index = 0; // "<b class=x>": the name is not a tag by itself
            }
        }
        // A line start needs no space before its first word.
        if (index != 0 && kTags[index].block && whiteSpace)
            *whiteSpace = 0;
        // This also holds for unknown tags, so "<x>" comes back as one word with both brackets.
        if (end < size && start[end] == '>')
            ++end;
        // White space on both sides of an inline tag thus counts once.
        if (index != 0 && (kTags[index].block || white_on_entry))
            while (end < size && IsMarkupSpace(static_cast<unsigned char>(start[end])))
                ++end;
        length = end;
        code = kTags[index].token | closing;
    }
    if (tokenLength)
        *tokenLength = length;
    *remaining = size - length;
    return code;
}

// An optional quote and "#" are skipped, then up to six characters are read: "#FF8000" gives red
// 255, green 128 and blue 0. Length limits the readable bytes and may reach beyond the value.
COLORREF ParseHexColour(const char* value, int length) {
    if (!value || length <= 0)
        return 0;
    int i = 0;
    if (i < length && (value[i] == '\'' || value[i] == '"'))
        ++i;
    if (i < length && value[i] == '#')
        ++i;
    // A place whose character is no hex digit, or that lies past the end, stays 0.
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

// At a depth of 8 the colour is still set but no longer saved, which keeps the index inside the
// array.
void PushTextColour(HDC dc, COLORREF colour) {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    if (g_colour_count < 8)
        g_colour_stack[g_colour_count++] = GetTextColor(dc);
    SetTextColor(dc, colour);
}

// With an empty stack this applies whatever slot 0 last held. That is why the layout key includes
// the stack's contents.
void PopTextColour(HDC dc) {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    if (g_colour_count > 0)
        --g_colour_count;
    SetTextColor(dc, g_colour_stack[g_colour_count]);
}

// Resets the depth and leaves the saved colours in their slots.
void ResetTextColourCount() {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    g_colour_count = 0;
}

int TextColourCount() {
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    return g_colour_count;
}

// Returns a new font that the caller must select and later delete, or null if base is not a font.
// The DC is left with the stock font selected.
HFONT MakeStyledFont(HDC dc, HFONT base, int styleMask) {
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    LOGFONTA logfont{};
    if (GetObjectA(base, sizeof logfont, &logfont) == 0)
        return nullptr;
    // Replaces the weight of the base font, so a bold base becomes normal unless the mask asks for
    // bold.
    logfont.lfWeight = (styleMask & kStyleBold) ? FW_BOLD : FW_NORMAL;
    logfont.lfItalic = (styleMask & kStyleItalic) ? 1 : 0;
    logfont.lfUnderline = (styleMask & kStyleUnderline) ? 1 : 0;
    // Shrinks to seven tenths, so a height of -20 becomes -14. Having both bits set shrinks it
    // once.
    if (styleMask & (kStyleSuperscript | kStyleSubscript))
        logfont.lfHeight = logfont.lfHeight * 7 / 10;
    return CreateFontIndirectA(&logfont);
}

} // namespace vyrel::markup

using namespace vyrel::markup;

// Returns the distance from the top of the box to the top of the last line, so three lines of 16
// give 32. DT_CALCRECT measures without drawing and writes the full extent to rect.
extern "C" int DrawHTML(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format) {
    if (!hdc || !text)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    if (count < 0)
        count = static_cast<int>(strnlen(text, INT_MAX));

    int64_t left, top, max_width;
    // Without a box, drawing starts at the current position and may run to the right edge of the
    // device.
    if (rect) {
        left = rect->left;
        top = rect->top;
        // Widened before subtracting, since the difference of two ints may not fit in one.
        max_width = int64_t(rect->right) - rect->left;
    } else {
        POINT position{0, 0};
        GetCurrentPositionEx(hdc, &position);
        left = position.x;
        top = position.y;
        max_width = int64_t(GetDeviceCaps(hdc, HORZRES)) - left;
    }
    if (max_width < 0)
        max_width = 0;

    // Each word is drawn in a box of its own, so alignment flags would shift words separately
    // inside their boxes. DT_NOPREFIX keeps "&" as an ordinary character.
    format &= ~UINT(DT_CENTER | DT_RIGHT | DT_TABSTOP);
    format |= DT_NOPREFIX;

    // Only a clip set on the DC counts: without one every word is drawn, cut by the bitmap.
    RECT clip{0, 0, 0, 0};
    const vyrel::gdi::DC* state = vyrel::gdi::to_dc(hdc);
    const bool clipped = state && state->state.has_clip && GetClipBox(hdc, &clip) != 0;

    const int saved = SaveDC(hdc);
    // One slot for each combination of the five style bits, filled when first needed. Slot 0 is
    // the caller's own font, so the clean-up loops start at 1.
    HFONT fonts[32] = {};
    // Selecting another object is how the current font is learnt; the next line puts it back.
    fonts[0] = static_cast<HFONT>(SelectObject(hdc, GetStockObject(SYSTEM_FONT)));
    SelectObject(hdc, fonts[0]);

    Layout* recording = nullptr;
    // Measuring calls neither look up nor record a layout.
    if (!(format & DT_CALCRECT)) {
        LayoutKey key;
        key.text.assign(text, static_cast<size_t>(count));
        key.below = top >= 0;
        key.maxWidth = max_width;
        key.format = format;
        GetObjectA(fonts[0], sizeof key.font, &key.font);
        key.colour = GetTextColor(hdc);
        std::memcpy(key.stack, g_colour_stack, sizeof key.stack);
        std::list<Layout>& cache = layouts();
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (!(it->key == key))
                continue;
            // A hit becomes the newest entry, which leaves the least recently used one at the
            // back.
            cache.splice(cache.begin(), cache, it);
            const Layout& known = cache.front();
            // No style has this value, so the first visible word selects its font.
            int shown = -1;
            for (const PlacedWord& w : known.words) {
                if (hidden(w, left, top, clipped, clip))
                    continue;
                if (w.style != shown) {
                    if (!fonts[w.style])
                        fonts[w.style] = MakeStyledFont(hdc, fonts[0], w.style);
                    SelectObject(hdc, fonts[w.style]);
                    shown = w.style;
                }
                SetTextColor(hdc, w.colour);
                draw_word(hdc, text, w, left, top, format);
            }
            // The fonts are deleted after the DC has let go of them, because a selected font must
            // not be deleted.
            RestoreDC(hdc, saved);
            for (int i = 1; i < 32; ++i)
                if (fonts[i])
                    DeleteObject(fonts[i]);
            // Leaves the colour stack as a full pass would have, since later calls can read it.
            std::memcpy(g_colour_stack, known.stack, sizeof g_colour_stack);
            g_colour_count = known.count;
            return known.result;
        }
        cache.emplace_front();
        // The new entry is at the front, so dropping from the back cannot remove it.
        if (cache.size() > kLayouts)
            cache.pop_back();
        recording = &cache.front();
        recording->key = std::move(key);
    }

    int style = 0;
    int previous_style = -1;
    SIZE size{0, 0};
    GetTextExtentPoint32A(hdc, "\xC5\x79", 2, &size);
    // Measured once in the caller's font, so lines keep the same height whatever styles they
    // contain.
    const int64_t line_height = size.cy;
    // Positions are relative to the box's corner; the corner is added when a word is drawn or the
    // rectangle is written.
    int64_t x = 0, height = 0, widest = 0;
    int64_t space_width = 0;
    int white_space = 0;
    // Tags left open by an earlier call do not nest into this one.
    g_colour_count = 0;

    const char* cursor = text;
    int remaining = count;
    int token_length = 0;
    int token;
    while ((token = NextMarkupToken(&cursor, &remaining, &token_length, &white_space)) >= 0) {
        const char* start = cursor;
        const int available = remaining + token_length; // bytes of text from the token on
        const bool closing = (token & kClosingMark) != 0;
        switch (token & ~kClosingMark) {
        case kTokenBold:
        case kTokenItalic:
        case kTokenUnderline:
        case kTokenSuperscript:
        case kTokenSubscript: {
            int bit = 0;
            switch (token & ~kClosingMark) {
            case kTokenBold:
                bit = kStyleBold;
                break;
            case kTokenItalic:
                bit = kStyleItalic;
                break;
            case kTokenUnderline:
                bit = kStyleUnderline;
                break;
            case kTokenSuperscript:
                bit = kStyleSuperscript;
                break;
            default:
                bit = kStyleSubscript;
                break;
            }
            // Styles are bits and not counters: in "<b><b>x</b>y" the single closing tag already
            // makes "y" plain.
            style = closing ? (style & ~bit) : (style | bit);
            break;
        }
        case kTokenBreak:
            if (!closing && !(format & DT_SINGLELINE)) {
                height += line_height;
                x = 0;
            }
            break;
        case kTokenParagraph:
            if (!closing && !(format & DT_SINGLELINE)) {
                // A paragraph tag at the very start of the text adds no space. Elsewhere it moves
                // down a line and a half, 24 for a line of 16.
                if (start != text)
                    height += line_height * 3 / 2;
                x = 0;
            }
            break;
        case kTokenFont:
            // "<font " and "color=" take 6 bytes each, so the value starts at byte 12. The length
            // check keeps the comparison inside the text.
            if (closing) {
                PopTextColour(hdc);
            } else if (available >= 12 && equal_ignoring_case(start + 6, "color=", 6)) {
                PushTextColour(hdc, ParseHexColour(start + 12, available - 12));
            }
            break;
        case kTokenWord:
            if (closing)
                break; // an unrecognised closing tag
            {
                // The space is measured again with each style change, because its width depends on
                // the font.
                if (style != previous_style) {
                    if (!fonts[style])
                        fonts[style] = MakeStyledFont(hdc, fonts[0], style);
                    SelectObject(hdc, fonts[style]);
                    previous_style = style;
                    SIZE space{0, 0};
                    GetTextExtentPoint32A(hdc, " ", 1, &space);
                    space_width = space.cx;
                }
                size = SIZE{0, 0};
                GetTextExtentPoint32A(hdc, start, token_length, &size);
                // A word wider than the box widens it for the rest of the text: with a width of
                // 50, a word of 80 makes it 80.
                if (size.cx > max_width)
                    max_width = size.cx;
                if (white_space)
                    x += space_width;
                // A line may break only at white space, so "a<b>b</b>" stays together. With a
                // width of 100, x at 60 and a word of 50, the word moves to the next line. Without
                // DT_WORDBREAK the width grows to 110.
                if (white_space && x + size.cx > max_width) {
                    if (format & DT_WORDBREAK) {
                        height += line_height;
                        x = 0;
                    } else {
                        max_width = x + size.cx;
                    }
                }
                if (!(format & DT_CALCRECT)) {
                    PlacedWord w{static_cast<int>(start - text),
                                 token_length,
                                 {x, height, max_width, height + line_height},
                                 format,
                                 style,
                                 GetTextColor(hdc),
                                 false,
                                 {0, 0, 0, 0}};
                    // DrawTextA honours bottom alignment only together with DT_SINGLELINE.
                    // Superscripts need no flag, since text sits at the top by default.
                    if (style & kStyleSubscript)
                        w.format |= DT_SINGLELINE | DT_BOTTOM;
                    // The space before an underlined word is drawn by itself so that the underline
                    // runs on. The test on x leaves out a word that has just wrapped and has no
                    // space before it.
                    if (white_space && (style & kStyleUnderline) && x >= space_width) {
                        w.gap = true;
                        const int64_t gapTop = top >= 0 ? height : -height;
                        const int64_t gapBottom =
                            top >= 0 ? height + line_height : -(height + line_height);
                        const int64_t gap[4] = {x - space_width, gapTop, x, gapBottom};
                        std::memcpy(w.gapBox, gap, sizeof gap);
                    }
                    if (!hidden(w, left, top, clipped, clip))
                        draw_word(hdc, text, w, left, top, format);
                    // Hidden words are recorded too, because a later call with another clip may
                    // need them.
                    if (recording)
                        recording->words.push_back(w);
                }
                x += size.cx;
                widest = std::max(widest, x);
                // Cleared by a word and not by inline tags, which lets the space reach the next
                // word.
                white_space = 0;
            }
            break;
        default:
            break;
        }
        cursor += token_length;
    }

    // Also brings back the caller's text colour and font, which have to be in place before the
    // styled fonts are deleted.
    RestoreDC(hdc, saved);
    for (int i = 1; i < 32; ++i)
        if (fonts[i])
            DeleteObject(fonts[i]);

    // The entry becomes complete here; the lock keeps other threads from seeing it earlier.
    if (recording) {
        recording->result = clamp_int(height);
        std::memcpy(recording->stack, g_colour_stack, sizeof recording->stack);
        recording->count = g_colour_count;
    }
    // Left and top stay as given. A top of 10 with height 32 and lines of 16 gives a bottom of 58;
    // a negative top grows the other way, so -100 gives -148.
    if ((format & DT_CALCRECT) && rect) {
        rect->right = clamp_int(left + widest);
        rect->bottom = top >= 0 ? clamp_int(top + height + line_height)
                                : clamp_int(top - (height + line_height));
    }
    return clamp_int(height);
}
