// Painting a markup layout word by word.
#include "src/richtext/markup_paint.h"

#include <algorithm>
#include <climits>

#include "platform/gdi/gdi_internal.h"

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

// Shapes every word in its style's font, once per kept layout. Usable only when each word is
// one line to DrawTextA, whose placement the kept runs then repeat.
void prepare(HDC dc, const char* text, const MarkupLayout& layout, const TextBox& box,
             StyledFonts& fonts, PaintRuns& runs) {
    runs.m_bPrepared = true;
    runs.m_bUsable = false;
    gdi::DC* state = gdi::to_dc(dc);
    if (!state)
        return;
    runs.m_Runs.reserve(layout.words.size() * 2);
    auto shaped = [&](const std::shared_ptr<text::ResolvedFont>& font, const char* bytes,
                      int length) {
        PaintRuns::Run run;
        run.first = uint32_t(runs.m_Glyphs.size());
        run.width = text::shape_into(*font, bytes, length, runs.m_Glyphs);
        run.count = uint32_t(runs.m_Glyphs.size()) - run.first;
        return run;
    };
    for (const PlacedWord& w : layout.words) {
        const char* bytes = layout.WordText(w, text); // decoded references, an ellipsis
        if (w.style < 0 || w.style >= kStyleCount ||
            !text::draws_as_one_line(bytes, w.length, w.format) ||
            (w.gap && !text::draws_as_one_line(" ", 1, box.format))) {
            runs = PaintRuns{}; // DrawTextA draws this text; keep nothing for it
            runs.m_bPrepared = true;
            return;
        }
        std::shared_ptr<text::ResolvedFont>& font = runs.m_Fonts[w.style];
        if (!font) {
            fonts.Select(w.style);
            font = text::resolve_selected(state);
            runs.m_nLineHeights[w.style] = text::metrics_of(*font).height();
        }
        runs.m_Runs.push_back(shaped(font, bytes, w.length));
        runs.m_Runs.push_back(w.gap ? shaped(font, " ", 1) : PaintRuns::Run{});
    }
    runs.m_bUsable = true;
}

// One kept run where DrawTextA would draw its text in area under format.
void draw_run(text::RunPainter& painter, const PaintRuns& runs, const PaintRuns::Run& run,
              int style, COLORREF colour, const RECT& area, UINT format) {
    int x = 0, top = 0;
    text::one_line_origin(area, format, run.width, runs.m_nLineHeights[style], x, top);
    painter.draw(*runs.m_Fonts[style], runs.m_Glyphs.data() + run.first, run.count, run.width,
                 colour, x, top, (format & DT_NOCLIP) ? nullptr : &area);
}

// Calls word(index, placed word) for each word of lines [first, last) that shows in the box,
// and line_end() after each line.
template <typename Word, typename LineEnd>
void for_each_shown(const MarkupLayout& layout, size_t first, size_t last, const TextBox& box,
                    Word word, LineEnd line_end) {
    for (size_t line = first; line < last; ++line) {
        const MarkupLine& l = layout.lines[line];
        for (size_t i = l.first_word; i < l.end_word; ++i)
            if (!hidden(layout.words[i], box))
                word(i, layout.words[i]);
        line_end();
    }
}

} // namespace

void paint_markup(HDC dc, const char* text, const MarkupLayout& layout, const TextBox& box,
                  StyledFonts& fonts, PaintRuns* runs) {
    size_t first = 0, last = layout.lines.size();
    if (box.clipped)
        layout.VisibleLines(box.top, box.clip, first, last);
    // A draw observer sees every word go through DrawTextA, as it always has.
    if (runs && !text::draw_observed()) {
        if (!runs->m_bPrepared)
            prepare(dc, text, layout, box, fonts, *runs);
        if (runs->m_bUsable) {
            text::RunPainter painter(gdi::to_dc(dc));
            for_each_shown(
                layout, first, last, box,
                [&](size_t i, const PlacedWord& w) {
                    draw_run(painter, *runs, runs->m_Runs[2 * i], w.style, w.colour,
                             placed(w.box, box), w.format);
                    if (w.gap)
                        draw_run(painter, *runs, runs->m_Runs[2 * i + 1], w.style, w.colour,
                                 placed(w.gap_box, box), box.format);
                },
                [&] { painter.end_line(); });
            return;
        }
    }
    int selected_style = -1;
    for_each_shown(
        layout, first, last, box,
        [&](size_t, const PlacedWord& w) {
            if (w.style != selected_style) {
                fonts.Select(w.style);
                selected_style = w.style;
            }
            SetTextColor(dc, w.colour);
            draw_word(dc, text, layout, w, box);
        },
        [] {});
}

} // namespace vyrel::markup
