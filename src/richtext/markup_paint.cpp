// Painting a markup layout word by word.
#include "src/richtext/markup_paint.h"

#include <algorithm>
#include <climits>

namespace vyrel::markup {
namespace {

int clamp_int(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

RECT placed(const int64_t (&b)[4], const TextBox& box) {
    return RECT{clamp_int(box.left + b[0]), clamp_int(box.top + b[1]), clamp_int(box.left + b[2]),
                clamp_int(box.top + b[3])};
}

// Rows only: bands are cut by rows, and the underlined gap shares its word's rows.
bool rows_meet(const RECT& a, const RECT& b) {
    return a.top < b.bottom && b.top < a.bottom;
}

// DrawTextA clips to the word's box, so a word whose rows miss the clip draws nothing.
bool hidden(const PlacedWord& w, const TextBox& box) {
    return box.clipped && !rows_meet(placed(w.box, box), box.clip) &&
           (!w.gap || !rows_meet(placed(w.gap_box, box), box.clip));
}

void draw_word(HDC dc, const char* text, const MarkupLayout& layout, const PlacedWord& w,
               const TextBox& box) {
    RECT area = placed(w.box, box);
    DrawTextA(dc, layout.WordText(w, text), w.length, &area, w.format);
    if (w.gap) {
        RECT gap = placed(w.gap_box, box);
        DrawTextA(dc, " ", 1, &gap, box.format);
    }
}

} // namespace

void paint_markup(HDC dc, const char* text, const MarkupLayout& layout, const TextBox& box,
                  StyledFonts& fonts) {
    size_t first = 0, last = layout.lines.size();
    if (box.clipped)
        layout.VisibleLines(box.top, box.clip, first, last);
    int selected_style = -1;
    for (size_t line = first; line < last; ++line) {
        const MarkupLine& l = layout.lines[line];
        for (size_t i = l.first_word; i < l.end_word; ++i) {
            const PlacedWord& w = layout.words[i];
            if (hidden(w, box))
                continue;
            if (w.style != selected_style) {
                fonts.Select(w.style);
                selected_style = w.style;
            }
            SetTextColor(dc, w.colour);
            draw_word(dc, text, layout, w, box);
        }
    }
}

} // namespace vyrel::markup
