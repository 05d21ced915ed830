// Line breaking of markup text: words advance by their width and the space of their font, and
// a word that does not fit after white space starts a new line when the format wraps words.
// Words of one line share a baseline; a line is as high as its tallest text needs, and never
// lower than the DC's font. Then the last line that fits may be cut with an ellipsis, and lines
// are moved for alignment.
#include "src/richtext/markup_layout.h"

#include <algorithm>
#include <climits>

#include "platform/gdi/gdi_internal.h"
#include "platform/text/text_engine.h"
#include "src/richtext/markup_tokenizer.h"

namespace vyrel::markup {
namespace {

int clamp_int(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

constexpr char kEllipsis[] = "\xE2\x80\xA6";
constexpr int kEllipsisLength = 3;

// A font's cell: DrawTextA puts a line's baseline its ascent below the top.
struct Cell {
    int64_t ascent = -1, height = -1; // -1: not measured yet
};

Cell selected_cell(HDC dc) {
    gdi::DC* state = gdi::to_dc(dc);
    const text::FontMetrics m =
        text::metrics_of(*text::resolve(state ? state->state.font : nullptr));
    return Cell{m.ascent, m.height()};
}

int64_t text_width(HDC dc, const char* bytes, int length) {
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, bytes, length, &size);
    return size.cx;
}

// Cuts the last line that fits the box's height so that it and an ellipsis fit its width, and
// drops the lines below it. Nothing changes when every line fits both ways.
void cut_with_ellipsis(HDC dc, const char* text, MarkupLayout& out, const LayoutRequest& request,
                       StyledFonts& fonts) {
    if (out.lines.empty())
        return;
    size_t last = 0;
    while (last + 1 < out.lines.size() &&
           out.lines[last + 1].top + out.lines[last + 1].height <= request.max_height)
        ++last;
    const bool dropped = last + 1 < out.lines.size();
    MarkupLine& line = out.lines[last];
    const int64_t limit = request.max_width;
    if (!dropped && line.width <= limit)
        return;
    out.words.resize(line.end_word);
    out.lines.resize(last + 1);
    if (dropped) {
        out.height = line.top;
        out.bottom = line.top + line.height;
    }
    auto width_in = [&](const PlacedWord& w, const char* bytes, int length) {
        fonts.Select(w.style);
        return text_width(dc, bytes, length);
    };

    // Whole words that leave room for the ellipsis after them.
    size_t kept = line.first_word; // words [first_word, kept) stay whole
    int64_t end_x = 0;             // where the last kept word ends
    for (size_t i = line.first_word; i < line.end_word; ++i) {
        const PlacedWord& w = out.words[i];
        const int64_t right = w.box[0] + width_in(w, out.WordText(w, text), w.length);
        if (right + width_in(w, kEllipsis, kEllipsisLength) > limit)
            break;
        kept = i + 1;
        end_x = right;
    }
    size_t reference = kept > line.first_word ? kept - 1 : line.first_word;
    // Then as much of the next word as fits: always for DT_END_ELLIPSIS, and for
    // DT_WORD_ELLIPSIS when not even the first word fits whole.
    const bool cut_word = (request.placing & DT_END_ELLIPSIS) || kept == line.first_word;
    if (kept < line.end_word && cut_word) {
        PlacedWord& w = out.words[kept];
        const char* bytes = out.WordText(w, text);
        const int64_t room = limit - w.box[0] - width_in(w, kEllipsis, kEllipsisLength);
        // Cut only where a character starts, so no UTF-8 sequence is split.
        std::vector<int> cuts;
        for (int i = 1; i < w.length; ++i)
            if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
                cuts.push_back(i);
        size_t lo = 0, hi = cuts.size(); // cuts[0, lo) fit; find the first that does not
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (width_in(w, bytes, cuts[mid]) <= room)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo > 0) {
            w.length = cuts[lo - 1];
            end_x = w.box[0] + width_in(w, bytes, w.length);
            reference = kept;
            ++kept;
        }
    }
    PlacedWord ellipsis = out.words[reference];
    if (kept == line.first_word)
        end_x = ellipsis.box[0]; // nothing fits: the ellipsis alone
    out.words.resize(kept);
    ellipsis.offset = int(out.own_text.size());
    ellipsis.length = kEllipsisLength;
    ellipsis.own = true;
    ellipsis.gap = false;
    ellipsis.box[0] = end_x;
    out.own_text.append(kEllipsis, kEllipsisLength);
    out.words.push_back(ellipsis);
    line.end_word = out.words.size();
    line.width = end_x + width_in(ellipsis, kEllipsis, kEllipsisLength);
}

// DT_RIGHT and DT_CENTER move each line within the box's width; a line wider than the box
// stays at its left edge, so its start is seen.
void align_lines(MarkupLayout& out, const LayoutRequest& request) {
    if (!(request.placing & (DT_CENTER | DT_RIGHT)))
        return;
    for (MarkupLine& line : out.lines) {
        const int64_t room = request.max_width - line.width;
        if (room <= 0)
            continue;
        line.offset = (request.placing & DT_RIGHT) ? room : room / 2;
        for (size_t i = line.first_word; i < line.end_word; ++i) {
            PlacedWord& w = out.words[i];
            w.box[0] += line.offset;
            if (w.gap) {
                w.gap_box[0] += line.offset;
                w.gap_box[2] += line.offset;
            }
        }
    }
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
    const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    // The DC's font sets the least line height: "\xC5y" (read as A with ring above and y)
    // holds the tallest and the lowest reach of common text.
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, "\xC5\x79", 2, &size);
    const int64_t line_height = size.cy;
    out.line_height = line_height;

    int64_t max_width = request.max_width; // grows to the widest word, or a line that may not wrap
    int64_t x = 0, top = 0;                // top: of the current line
    int64_t space_width = 0;
    int selected_style = -1;
    bool new_line = true;
    size_t line_words = 0; // the current line's first word

    // Lines holding only the DC's font's size are line_height high with every word at the
    // top; a line with other sizes ("tall") is as high as its text needs.
    std::vector<Cell> cells; // by variant, measured on first use
    auto cell_of = [&](int variant) {
        if (cells.size() <= size_t(variant))
            cells.resize(size_t(variant) + 1);
        if (cells[size_t(variant)].height < 0) {
            fonts.Select(variant << kVariantShift);
            selected_style = -1;
            cells[size_t(variant)] = selected_cell(dc);
            if (variant == 0)
                cells[0].height = line_height;
        }
        return cells[size_t(variant)];
    };
    bool tall = false;
    int64_t line_ascent = 0, line_descent = 0;
    auto current_height = [&] { return tall ? line_ascent + line_descent : line_height; };
    // Puts the words of the line ending now on their common baseline.
    auto finish_line = [&] {
        const int64_t height = current_height();
        if (request.keep_words && !new_line && !out.lines.empty()) {
            out.lines.back().top = top;
            out.lines.back().height = height;
        }
        if (tall && request.keep_words) {
            for (size_t k = line_words; k < out.words.size(); ++k) {
                PlacedWord& w = out.words[k];
                const Cell c = cell_of(style_variant(w.style));
                const int64_t t = top + line_ascent - c.ascent;
                w.box[1] = t;
                w.box[3] = t + c.height;
                if (w.gap) {
                    w.gap_box[1] = request.below ? t : -t;
                    w.gap_box[3] = request.below ? t + c.height : -(t + c.height);
                }
            }
        }
        tall = false;
        return height;
    };
    auto start_line = [&](int64_t advance) {
        top += advance;
        x = 0;
        new_line = true;
        line_words = out.words.size();
    };

    std::string decoded;
    StyledRunReader runs(dc, text, count, &fonts);
    StyledRun run;
    while (runs.Next(run)) {
        if (run.kind != StyledRun::kWord) {
            if (format & DT_SINGLELINE)
                continue;
            const int64_t height = finish_line();
            if (run.kind == StyledRun::kLineBreak)
                start_line(height);
            else // a paragraph opening the text adds no space
                start_line(run.offset != 0 ? height * 3 / 2 : 0);
            continue;
        }
        const char* bytes = text + run.offset;
        int length = run.length;
        const bool own = decode_entities(bytes, length, decoded);
        if (own) {
            bytes = decoded.data();
            length = int(decoded.size());
        }
        if (run.style != selected_style) {
            fonts.Select(run.style);
            selected_style = run.style;
            space_width = text_width(dc, " ", 1);
        }
        size = SIZE{0, 0};
        GetTextExtentPoint32A(dc, bytes, length, &size);
        if (size.cx > max_width)
            max_width = size.cx;
        if (run.spaced)
            x += space_width;
        if (run.spaced && x + size.cx > max_width) {
            if (wrap) {
                const int64_t advance = finish_line();
                start_line(advance);
            } else {
                max_width = x + size.cx;
            }
        }
        if (const int variant = style_variant(run.style); variant != 0 || tall) {
            if (!tall) {
                const Cell base = cell_of(0);
                line_ascent = base.ascent;
                line_descent = base.height - base.ascent;
                tall = true;
            }
            const Cell c = cell_of(variant);
            line_ascent = std::max(line_ascent, c.ascent);
            line_descent = std::max(line_descent, c.height - c.ascent);
        }
        if (request.keep_words) {
            int offset = run.offset;
            if (own) {
                offset = int(out.own_text.size());
                out.own_text.append(decoded);
            }
            PlacedWord w{offset, length,       {x, top, max_width, top + line_height},
                         format, run.style,    run.colour,
                         false,  {0, 0, 0, 0}, own};
            if (run.style & kStyleSubscript)
                w.format |= DT_SINGLELINE | DT_BOTTOM;
            if (run.spaced && (run.style & kStyleUnderline) && x >= space_width) {
                // With the box's top above the DC's top the gap's box is upside down and draws
                // nothing; it has always been so.
                w.gap = true;
                const int64_t gap_top = request.below ? top : -top;
                const int64_t gap_bottom = request.below ? top + line_height : -(top + line_height);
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
    out.height = top;
    out.bottom = top + finish_line();
    if (request.keep_words) {
        if (request.placing & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
            cut_with_ellipsis(dc, text, out, request, fonts);
        align_lines(out, request);
        bound_lines(out);
        out.variants = fonts.Variants();
    }
    return out;
}

} // namespace vyrel::markup
