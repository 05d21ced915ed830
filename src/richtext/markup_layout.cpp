// Line breaking of markup text: words advance by their width and the space of their font, and
// a word that does not fit after white space starts a new line when the format wraps words.
#include "src/richtext/markup_layout.h"

#include <algorithm>
#include <climits>

namespace vyrel::markup {
namespace {

int clamp_int(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

void bound_lines(MarkupLayout& layout) {
    const size_t n = layout.lines.size();
    layout.lowest_above.assign(n + 1, INT64_MIN);
    layout.highest_below.assign(n + 1, INT64_MAX);
    for (size_t i = 0; i < n; ++i) {
        int64_t bottom = INT64_MIN;
        for (size_t k = layout.lines[i].first_word; k < layout.lines[i].end_word; ++k) {
            const PlacedWord& w = layout.words[k];
            bottom = std::max(bottom, w.gap ? std::max(w.box[3], w.gap_box[3]) : w.box[3]);
        }
        layout.lowest_above[i + 1] = std::max(layout.lowest_above[i], bottom);
    }
    for (size_t i = n; i-- > 0;) {
        int64_t top = INT64_MAX;
        for (size_t k = layout.lines[i].first_word; k < layout.lines[i].end_word; ++k) {
            const PlacedWord& w = layout.words[k];
            top = std::min(top, w.gap ? std::min(w.box[1], w.gap_box[1]) : w.box[1]);
        }
        layout.highest_below[i] = std::min(layout.highest_below[i + 1], top);
    }
}

} // namespace

void MarkupLayout::VisibleLines(int64_t top, const RECT& clip, size_t& first, size_t& last) const {
    const size_t n = lines.size();
    // Both tests hold for a prefix (above) or a suffix (below) of the lines.
    auto wholly_above = [&](size_t i) { return clamp_int(top + lowest_above[i]) <= clip.top; };
    auto wholly_below = [&](size_t i) { return clamp_int(top + highest_below[i]) >= clip.bottom; };
    size_t lo = 0, hi = n;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (wholly_above(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    first = lo;
    hi = n;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (wholly_below(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    last = lo;
}

MarkupLayout lay_out_markup(HDC dc, const char* text, int count, const LayoutRequest& request,
                            StyledFonts& fonts) {
    MarkupLayout out;
    const UINT format = request.format;
    // A line is as high as the base font's cell: "\xC5y" (read as A with ring above and y) holds
    // the tallest and the lowest reach of common text.
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, "\xC5\x79", 2, &size);
    const int64_t line_height = size.cy;
    out.line_height = line_height;

    int64_t max_width = request.max_width; // grows to the widest word, or a line that may not wrap
    int64_t x = 0, height = 0;
    int64_t space_width = 0;
    int selected_style = -1;
    bool new_line = true;

    StyledRunReader runs(dc, text, count);
    StyledRun run;
    while (runs.Next(run)) {
        if (run.kind != StyledRun::kWord) {
            if (format & DT_SINGLELINE)
                continue;
            if (run.kind == StyledRun::kLineBreak)
                height += line_height;
            else if (run.offset != 0) // a paragraph opening the text adds no space
                height += line_height * 3 / 2;
            x = 0;
            new_line = true;
            continue;
        }
        if (run.style != selected_style) {
            fonts.Select(run.style);
            selected_style = run.style;
            SIZE space{0, 0};
            GetTextExtentPoint32A(dc, " ", 1, &space);
            space_width = space.cx;
        }
        size = SIZE{0, 0};
        GetTextExtentPoint32A(dc, text + run.offset, run.length, &size);
        if (size.cx > max_width)
            max_width = size.cx;
        if (run.spaced)
            x += space_width;
        if (run.spaced && x + size.cx > max_width) {
            if (format & DT_WORDBREAK) {
                height += line_height;
                x = 0;
                new_line = true;
            } else {
                max_width = x + size.cx;
            }
        }
        if (request.keep_words) {
            PlacedWord w{run.offset, run.length,  {x, height, max_width, height + line_height},
                         format,     run.style,   run.colour,
                         false,      {0, 0, 0, 0}};
            if (run.style & kStyleSubscript)
                w.format |= DT_SINGLELINE | DT_BOTTOM;
            if (run.spaced && (run.style & kStyleUnderline) && x >= space_width) {
                // With the box's top above the DC's top the gap's box is upside down and draws
                // nothing; it has always been so.
                w.gap = true;
                const int64_t gap_top = request.below ? height : -height;
                const int64_t gap_bottom =
                    request.below ? height + line_height : -(height + line_height);
                w.gap_box[0] = x - space_width;
                w.gap_box[1] = gap_top;
                w.gap_box[2] = x;
                w.gap_box[3] = gap_bottom;
            }
            if (new_line) {
                out.lines.push_back({out.words.size(), out.words.size(), 0});
                new_line = false;
            }
            out.words.push_back(w);
            out.lines.back().end_word = out.words.size();
            out.lines.back().width = x + size.cx;
        }
        x += size.cx;
        out.widest = std::max(out.widest, x);
    }
    out.height = height;
    if (request.keep_words)
        bound_lines(out);
    return out;
}

} // namespace vyrel::markup
