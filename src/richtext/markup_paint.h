// Painting a markup layout: each word through DrawTextA in its style's font and its colour,
// skipping the words whose rows lie wholly outside the DC's clip.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text/text_engine.h"
#include "src/richtext/markup_layout.h"

namespace vyrel::markup {

// Where a DrawHTML call puts its text and what it may touch: the box's top-left corner, the
// width lines break at, the format as the words are drawn with, and the DC's own clip if any.
struct TextBox {
    int64_t left = 0, top = 0;
    int64_t max_width = 0;
    UINT format = 0;
    bool clipped = false;
    RECT clip{0, 0, 0, 0};
};

// What painting a kept layout again needs besides the layout: every word (and underlined gap)
// shaped in its style's font, worked out on the first paint. Guarded by the renderer lock.
struct PaintRuns {
    struct Run {
        uint32_t first = 0, count = 0; // glyphs
        int width = 0;
    };
    bool m_bPrepared = false;
    bool m_bUsable = false; // every word draws as one line, so none needs DrawTextA
    std::shared_ptr<text::ResolvedFont> m_Fonts[kStyleCount];
    int m_nLineHeights[kStyleCount] = {};
    std::vector<text::PlacedGlyph> m_Glyphs;
    std::vector<Run> m_Runs; // two a word: the word, then its gap (no glyphs when none)
};

// Draws the layout of text with the box's corner at (box.left, box.top). Selects the fonts it
// draws with and sets the DC's text colour; the caller's StyledFonts puts the DC back. With
// runs (kept with the layout) the words are shaped once and drawn under one lock.
void paint_markup(HDC dc, const char* text, const MarkupLayout& layout, const TextBox& box,
                  StyledFonts& fonts, PaintRuns* runs = nullptr);

} // namespace vyrel::markup
