// Line breaking of markup text: styled runs measured in their fonts and placed word by word
// into lines, without drawing anything. A layout is kept relative to the text box's top-left
// corner, so the same layout serves wherever the box lands (each band of a large repaint draws
// into a bitmap of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/richtext/markup_style.h"

namespace vyrel::markup {

// One word as it is drawn: its box (left, top, right, bottom) and DrawTextA's format, its style
// and colour, and for underlined text the underlined space before it. A word whose bytes differ
// from the text's (character references, the ellipsis) keeps them in the layout's own text.
struct PlacedWord {
    int offset, length; // bytes in the text, or in own_text
    int64_t box[4];
    UINT format;
    int style;
    COLORREF colour;
    bool gap;
    int64_t gap_box[4];
    bool own = false;
};

// The words [first_word, end_word) of one line; width is where the pen stands after them.
// top and height: the line's rows from the box's top; offset: how far alignment moved its
// words right (already in their boxes).
struct MarkupLine {
    size_t first_word = 0, end_word = 0;
    int64_t width = 0;
    int64_t top = 0, height = 0;
    int64_t offset = 0;
};

struct MarkupLayout {
    std::vector<PlacedWord> words;
    std::vector<MarkupLine> lines;     // lines holding at least one word
    int64_t height = 0;                // top of the last line: what DrawHTML returns
    int64_t bottom = 0;                // bottom of the last line: the text's whole height
    int64_t widest = 0;                // the longest line's width
    int64_t line_height = 0;           // of the DC's font; lines with larger text are higher
    std::string own_text;              // bytes of the words marked own
    std::vector<FontVariant> variants; // the sizes and faces its styles name, beyond 0

    const char* WordText(const PlacedWord& w, const char* text) const {
        return (w.own ? own_text.data() : text) + w.offset;
    }

    // The lines [first, last) whose words a clip of rows may show, when the box's top lies at
    // top; the others show none. A binary search over the bounds below.
    void VisibleLines(int64_t top, const RECT& clip, size_t& first, size_t& last) const;

    // lowest_above[i]: the lowest bottom the words of lines 0..i-1 reach; highest_below[i]: the
    // highest top of lines i onwards (underlined gaps included).
    std::vector<int64_t> lowest_above, highest_below;
};

// What the breaker needs of the call: format after DrawHTML's adjustments, the box's width, and
// whether the box's top is at 0 or below (underlined gaps are placed differently above it).
// placing: the caller's DT_CENTER, DT_RIGHT and ellipsis flags; max_height: the box's height,
// which only the ellipsis reads.
struct LayoutRequest {
    UINT format = 0;
    int64_t max_width = 0;
    bool below = true;
    bool keep_words = true; // false: only the height and the widest line (DT_CALCRECT)
    UINT placing = 0;
    int64_t max_height = INT64_MAX;
};

// Lays the text out in the DC's font (fonts' base) and its styles. Leaves a styled font
// selected and the colour stack as the text's font tags leave it.
MarkupLayout lay_out_markup(HDC dc, const char* text, int count, const LayoutRequest& request,
                            StyledFonts& fonts);

} // namespace vyrel::markup
