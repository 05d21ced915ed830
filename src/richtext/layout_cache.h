// The last few markup layouts, so that the same call again (each band of a large repaint makes
// one) paints without laying the text out anew. Guarded by the renderer lock.
#pragma once

#include <memory>
#include <string>

#include "src/richtext/markup_layout.h"
#include "src/richtext/markup_paint.h"
#include "src/richtext/markup_style.h"

namespace vyrel::markup {

// What decides a layout: the text, the box's width (and height, for an ellipsis) and side of the
// DC's top, the format, the DC's font and colour, and the colour stack, whose leftovers an
// unmatched closing tag reads.
struct LayoutKey {
    std::string text;
    bool below = false;
    int64_t max_width = 0;
    int64_t max_height = 0; // read only by the ellipsis flags
    UINT format = 0;
    LOGFONTA font{};
    float scale = 1; // the display scale: the same font measures otherwise at another
    COLORREF colour = 0;
    COLORREF stack[kColourStackSize] = {};

    // Whether this key is o's fields with source as its text (o's own text is not read).
    bool Matches(const LayoutKey& o, const char* source, size_t length) const;
};

struct CachedLayout {
    LayoutKey key;
    MarkupLayout layout;
    ColourStack colours_after; // the colour stack as laying the text out left it
    // The words shaped for painting, on the first paint; the renderer lock guards them.
    mutable PaintRuns runs;
};

// The layout kept for key's fields with text as its text, now the newest; null when none.
// The caller's reference keeps it alive while it paints, even if the cache drops it.
std::shared_ptr<const CachedLayout> find_layout(const LayoutKey& key, const char* text,
                                                size_t length);
// Keeps layout as the newest, dropping the oldest beyond the cache's few.
void keep_layout(std::shared_ptr<const CachedLayout> layout);

} // namespace vyrel::markup
