// Line breaking of markup text: styled runs measured in their fonts and placed word by word
// into lines, without drawing anything. A layout is kept relative to the text box's top-left
// corner, so the same layout serves wherever the box lands (each band of a large repaint draws
// into a bitmap of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/richtext/markup_style.h"

namespace vyrel::markup {

// One word as it is drawn: its box (left, top, right, bottom) and DrawTextA's format, its style
// and colour, and for underlined text the underlined space before it.
struct PlacedWord {
    int offset, length; // bytes in the text
    int64_t box[4];
    UINT format;
    int style;
    COLORREF colour;
    bool gap;
    int64_t gap_box[4];
};

// The words [first_word, end_word) of one line; width is where the pen stands after them.
struct MarkupLine {
    size_t first_word = 0, end_word = 0;
    int64_t width = 0;
};

struct MarkupLayout {
    std::vector<PlacedWord> words;
    std::vector<MarkupLine> lines; // lines holding at least one word
    int64_t height = 0;            // top of the last line: what DrawHTML returns
    int64_t widest = 0;            // the longest line's width
    int64_t line_height = 0;

    // The lines [first, last) whose words a clip of rows may show, when the box's top lies at
    // top; the others show none. A binary search over the bounds below.
    void VisibleLines(int64_t top, const RECT& clip, size_t& first, size_t& last) const;

    // lowest_above[i]: the lowest bottom the words of lines 0..i-1 reach; highest_below[i]: the
    // highest top of lines i onwards (underlined gaps included).
    std::vector<int64_t> lowest_above, highest_below;
};

// What the breaker needs of the call: format after DrawHTML's adjustments, the box's width, and
// whether the box's top is at 0 or below (underlined gaps are placed differently above it).
struct LayoutRequest {
    UINT format = 0;
    int64_t max_width = 0;
    bool below = true;
    bool keep_words = true; // false: only the height and the widest line (DT_CALCRECT)
};

// Lays the text out in the DC's font (fonts' base) and its styles. Leaves a styled font
// selected and the colour stack as the text's font tags leave it.
MarkupLayout lay_out_markup(HDC dc, const char* text, int count, const LayoutRequest& request,
                            StyledFonts& fonts);

} // namespace vyrel::markup
