// Fonts as GDI objects, text measuring and DrawTextA's line layout over the font engine.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/text/text_engine.h"

namespace vyrel::text {
namespace {

// The selected font wins, then the stock system font. Null comes back when the stock object is
// missing or is no font, which resolve() accepts.
gdi::Font* font_of(gdi::DC* dc) {
    if (dc->state.font)
        return dc->state.font;
    gdi::Object* stock = gdi::stock_object(SYSTEM_FONT);
    return stock && stock->kind == gdi::Kind::Font ? static_cast<gdi::Font*>(stock) : nullptr;
}

// Brings 64-bit layout results back to int: a rectangle from -2000000000 to 2000000000 is
// 4000000000 wide and gives 2147483647 instead of wrapping negative.
int clamp_int(int64_t v) {
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

struct Line {
    int begin = 0, end = 0; // byte range in the laid-out text
    int width = 0;
};

// Splits text into lines and draws them. It keeps references to the font and the text, so both
// must outlive it; line ranges are byte offsets into that text.
class Layout {
  public:
    Layout(ResolvedFont& font, const std::string& text, UINT format, int tab_chars)
        : m_font(font), m_text(text), m_format(format) {
        if (format & DT_EXPANDTABS) {
            int chars = tab_chars;
            if (chars <= 0)
                chars = 8;
            int average = measure_width(font, "x", 1);
            // A stop is never less than one pixel, because width() and draw() divide by it. With
            // an "x" 7 pixels wide and 8 characters, stops are 56 pixels apart.
            m_tab = chars * (average > 0 ? average : 1);
        }
    }

    // Width of a byte range; with tab expansion a tab moves to the next stop.
    int width(int begin, int end) const {
        if (!m_tab)
            return measure_width(m_font, m_text.data() + begin, end - begin);
        int x = 0;
        int start = begin;
        // The loop runs one past the last byte so that the text after the final tab is measured
        // too; the end test comes first, so no byte outside the range is read.
        for (int i = begin; i <= end; ++i) {
            if (i == end || m_text[size_t(i)] == '\t') {
                x += measure_width(m_font, m_text.data() + start, i - start);
                // A tab moves on even from an exact stop: with stops at 56, a position of 14 goes
                // to 56, and 56 goes to 112.
                if (i < end)
                    x = (x / m_tab + 1) * m_tab;
                start = i + 1;
            }
        }
        return x;
    }

    void draw(gdi::DC* dc, const Line& line, int x, int top, const RECT* clip) const {
        if (!m_tab) {
            draw_line(dc, m_font, m_text.data() + line.begin, line.end - line.begin, x, top, clip);
            return;
        }
        // The pen is relative to the line's left end, as in width(), so tab stops follow an
        // aligned line. With x at 20 and stops of 56, text after the first tab starts at 76.
        int pen = 0;
        int start = line.begin;
        for (int i = line.begin; i <= line.end; ++i) {
            if (i == line.end || m_text[size_t(i)] == '\t') {
                pen += draw_line(dc, m_font, m_text.data() + start, i - start, x + pen, top, clip);
                if (i < line.end)
                    pen = (pen / m_tab + 1) * m_tab;
                start = i + 1;
            }
        }
    }

    // Hard lines, then greedy wrapping at spaces when asked; a word wider than the limit keeps
    // a line of its own and overflows.
    std::vector<Line> lines(int limit) const {
        std::vector<Line> out;
        const int n = int(m_text.size());
        std::vector<std::pair<int, int>> hard;
        if (m_format & DT_SINGLELINE) {
            hard.emplace_back(0, n);
        } else {
            int start = 0;
            for (int i = 0; i < n; ++i) {
                char c = m_text[size_t(i)];
                if (c == '\n' || c == '\r') {
                    hard.emplace_back(start, i);
                    // CR LF counts as one break, a lone CR or LF as one each: "a\r\nb" gives the
                    // ranges 0-1 and 3-4.
                    if (c == '\r' && i + 1 < n && m_text[size_t(i) + 1] == '\n')
                        ++i;
                    start = i + 1;
                }
            }
            // The rest is added even when empty, so "a\n" makes two lines and empty text makes
            // one, which still takes up a line's height.
            hard.emplace_back(start, n);
        }
        const bool wrap = (m_format & DT_WORDBREAK) && !(m_format & DT_SINGLELINE);
        for (auto [begin, end] : hard) {
            if (!wrap) {
                out.push_back({begin, end, width(begin, end)});
                continue;
            }
            int line_begin = begin;
            while (true) {
                // Extend word by word while the line fits.
                int fit_end = -1, fit_width = 0;
                int i = line_begin;
                while (i < end) {
                    int word_end = i;
                    while (word_end < end && m_text[size_t(word_end)] == ' ')
                        ++word_end;
                    while (word_end < end && m_text[size_t(word_end)] != ' ')
                        ++word_end;
                    // Measured again from the line's start instead of adding up words, since tab
                    // stops depend on the position and the text is shaped as a run. Spaces before
                    // a word count towards its width.
                    int w = width(line_begin, word_end);
                    // The first word is accepted whatever its width, so each pass moves forward
                    // and the loop ends even with a zero or negative limit.
                    if (fit_end >= 0 && w > limit)
                        break;
                    fit_end = word_end;
                    fit_width = w;
                    i = word_end;
                }
                if (fit_end < 0) { // empty line
                    out.push_back({line_begin, end, 0});
                    break;
                }
                out.push_back({line_begin, fit_end, fit_width});
                int next = fit_end;
                // Spaces at a wrap belong to neither line, and trailing spaces that no longer fit
                // start no new one. Spaces that open a hard line stay.
                while (next < end && m_text[size_t(next)] == ' ')
                    ++next;
                if (next >= end)
                    break;
                line_begin = next;
            }
        }
        return out;
    }

  private:
    ResolvedFont& m_font;
    const std::string& m_text;
    UINT m_format;
    int m_tab = 0;
};

// Removes mnemonic markers: "&x" shows x, "&&" shows one ampersand.
std::string strip_prefixes(const char* text, int count) {
    std::string out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        if (text[i] == '&') {
            // The character after a marker is copied without being looked at, which is how "&&"
            // leaves one; a marker at the very end is dropped. "&Cut && Paste&" becomes "Cut &
            // Paste".
            if (i + 1 < count)
                out.push_back(text[++i]);
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// The top of the first line and the left end of a line, as DrawTextA places them.
int64_t first_top(int64_t top, int64_t bottom, UINT format, int line_height) {
    // Vertical alignment counts for single-line text only. From 10 to 50 with a height of 16,
    // bottom gives 34 and centre gives 22.
    if (format & DT_SINGLELINE) {
        if (format & DT_BOTTOM)
            return bottom - line_height;
        if (format & DT_VCENTER)
            return top + (bottom - top - line_height) / 2;
    }
    return top;
}

// Text wider than the rectangle sticks out: in 0 to 100, a width of 120 starts at -20 when
// right-aligned and at -10 when centred.
int64_t line_left(int64_t left, int64_t right, UINT format, int width) {
    if (format & DT_RIGHT)
        return right - width;
    if (format & DT_CENTER)
        return left + (right - left - width) / 2;
    return left;
}

std::atomic<DrawObserver> g_observer{nullptr};
std::atomic<void*> g_observer_context{nullptr};

} // namespace

void set_draw_observer(DrawObserver observer, void* context) {
    // The context goes in before the observer, so a drawing thread that sees the first observer
    // set also finds its context.
    g_observer_context.store(context);
    g_observer.store(observer);
}

std::shared_ptr<ResolvedFont> resolve_selected(gdi::DC* dc) {
    return resolve(font_of(dc));
}

bool draw_observed() {
    return g_observer.load() != nullptr;
}

bool draws_as_one_line(const char* text, int count, UINT format) {
    // With DT_TABSTOP the high byte of the format is a tab size, so the flags tested below could
    // not be read from it.
    if (count < 0 || (count > 0 && !text) || (format & (DT_CALCRECT | DT_TABSTOP)))
        return false;
    const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    int spaces = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[i];
        if (c == '&' && !(format & DT_NOPREFIX))
            return false;
        if (c == '\t' && (format & DT_EXPANDTABS))
            return false;
        if ((c == '\n' || c == '\r') && !(format & DT_SINGLELINE))
            return false;
        spaces += c == ' ';
    }
    // Wrapping breaks only where a space meets other text: all spaces, or none, stay one line.
    return !wrap || spaces == 0 || spaces == count;
}

void one_line_origin(const RECT& rect, UINT format, int width, int line_height, int& x, int& top) {
    // Uses the same helpers and clamping as DrawTextA, so a kept run lands on the same pixels.
    x = clamp_int(line_left(rect.left, rect.right, format, width));
    top = clamp_int(first_top(rect.top, rect.bottom, format, line_height));
}

void notify_draw(gdi::DC* dc, const char* text, int count, const RECT& rect, UINT format) {
    DrawObserver observer = g_observer.load();
    if (!observer)
        return;
    DrawRecord record{std::string(text, size_t(count)), rect, format, {}, dc->state.text_colour};
    if (gdi::Font* font = font_of(dc))
        record.font = font->logfont;
    observer(g_observer_context.load(), record);
}

} // namespace vyrel::text

using namespace vyrel;

extern "C" {

HFONT CreateFontIndirectA(const LOGFONTA* logfont) {
    if (!logfont)
        return nullptr;
    auto* font = new gdi::Font;
    font->logfont = *logfont;
    // The caller's face name may fill the whole array without a terminator; later readers need
    // one.
    font->logfont.lfFaceName[LF_FACESIZE - 1] = 0;
    gdi::register_object(font);
    return reinterpret_cast<HFONT>(font);
}

BOOL GetTextExtentPoint32A(HDC handle, LPCSTR text, int count, LPSIZE size) {
    gdi::DC* dc = gdi::to_dc(handle);
    if (!dc || !size || count < 0 || (!text && count > 0))
        return FALSE;
    auto font = text::resolve(text::font_of(dc));
    // Empty text may come with a null pointer and still reports the cell height. Tabs and
    // ampersands are measured as they stand.
    size->cx = count > 0 ? text::measure_width(*font, text, count) : 0;
    size->cy = text::metrics_of(*font).height();
    return TRUE;
}

int DrawTextA(HDC handle, LPCSTR text, int count, LPRECT rect, UINT format) {
    gdi::DC* dc = gdi::to_dc(handle);
    if (!dc || !text || !rect)
        return 0;
    if (count < 0)
        count = int(std::strlen(text));
    int tab_chars = 8;
    if (format & DT_TABSTOP) {
        // The high byte is the tab size then, not flags.
        tab_chars = int((format >> 8) & 0xFF);
        // Cleared so that tab size bits are not taken for flags such as DT_NOCLIP, DT_CALCRECT or
        // DT_NOPREFIX, which share that byte.
        format &= ~UINT(0xFF00);
    }
    // The observer gets the text before markers are stripped, and the format without the tab size.
    if (!(format & DT_CALCRECT))
        text::notify_draw(dc, text, count, *rect, format);
    auto font = text::resolve(text::font_of(dc));
    const int line_height = text::metrics_of(*font).height();
    std::string body = (format & DT_NOPREFIX) ? std::string(text, size_t(count))
                                              : text::strip_prefixes(text, count);
    text::Layout layout(*font, body, format, tab_chars);
    // Coordinates are worked out in 64 bits: rectangles may span the whole int range.
    const int64_t left = rect->left, right = rect->right, top0 = rect->top, bottom = rect->bottom;
    const int64_t limit = right - left;
    std::vector<text::Line> lines = layout.lines(text::clamp_int(limit));
    const int64_t total = int64_t(lines.size()) * line_height;

    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const auto& l : lines)
            widest = std::max(widest, l.width);
        // Left and top stay; right shrinks or grows to the widest line, which may exceed the
        // wrapping limit when one word does.
        rect->right = text::clamp_int(left + widest);
        rect->bottom = text::clamp_int(top0 + total);
        return text::clamp_int(total);
    }

    const int64_t top = text::first_top(top0, bottom, format, line_height);
    const RECT* clip = (format & DT_NOCLIP) ? nullptr : rect;
    int64_t y = top;
    for (const auto& l : lines) {
        const int64_t x = text::line_left(left, right, format, l.width);
        layout.draw(dc, l, text::clamp_int(x), text::clamp_int(y), clip);
        y += line_height;
    }
    // Here the result runs from the rectangle's top to the text's bottom: a 16-pixel line centred
    // between 10 and 50 starts at 22 and returns 28.
    if (format & (DT_BOTTOM | DT_VCENTER))
        return text::clamp_int(top + total - top0);
    return text::clamp_int(total);
}

} // extern "C"
