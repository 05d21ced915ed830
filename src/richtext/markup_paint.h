// Painting a markup layout: each word through DrawTextA in its style's font and its colour,
// skipping the words whose rows lie wholly outside the DC's clip.
#pragma once

#include <cstdint>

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

// Draws the layout of text with the box's corner at (box.left, box.top). Selects the fonts it
// draws with and sets the DC's text colour; the caller's StyledFonts puts the DC back.
void paint_markup(HDC dc, const char* text, const MarkupLayout& layout, const TextBox& box,
                  StyledFonts& fonts);

} // namespace vyrel::markup
