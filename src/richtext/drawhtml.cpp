// DrawHTML: markup text read into styled runs, broken into lines, and painted word by word.
// A layout is kept for the same call again, which then only paints.
#include "vyrel/drawhtml.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/gdi/gdi_internal.h"
#include "src/richtext/layout_cache.h"
#include "src/richtext/markup_layout.h"
#include "src/richtext/markup_paint.h"
#include "src/richtext/markup_style.h"

namespace vyrel::markup {
namespace {

int clamp_int(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// The box the text goes in: the rectangle given, or from the DC's current position to the
// right edge of its device. Alignment and tab stops are not markup's to honour.
TextBox text_box(HDC dc, const RECT* rect, UINT format) {
    TextBox box;
    if (rect) {
        box.left = rect->left;
        box.top = rect->top;
        box.max_width = int64_t(rect->right) - rect->left;
    } else {
        POINT position{0, 0};
        GetCurrentPositionEx(dc, &position);
        box.left = position.x;
        box.top = position.y;
        box.max_width = int64_t(GetDeviceCaps(dc, HORZRES)) - box.left;
    }
    box.max_width = std::max<int64_t>(box.max_width, 0);
    box.format = (format & ~UINT(DT_CENTER | DT_RIGHT | DT_TABSTOP)) | DT_NOPREFIX;
    // Only a clip set on the DC counts: without one every word is drawn, cut by the bitmap.
    const gdi::DC* state = gdi::to_dc(dc);
    box.clipped = state && state->state.has_clip && GetClipBox(dc, &box.clip) != 0;
    return box;
}

LayoutRequest layout_request(const TextBox& box, bool keep_words) {
    return LayoutRequest{box.format, box.max_width, box.top >= 0, keep_words};
}

LayoutKey layout_key(HDC dc, const TextBox& box, const StyledFonts& fonts) {
    LayoutKey key;
    key.below = box.top >= 0;
    key.max_width = box.max_width;
    key.format = box.format;
    GetObjectA(fonts.Base(), sizeof key.font, &key.font);
    key.colour = GetTextColor(dc);
    std::memcpy(key.stack, colour_stack().entries, sizeof key.stack);
    return key;
}

// DT_CALCRECT: the box's right and bottom edges become those of the text; nothing is drawn.
int measure(HDC dc, const char* text, int count, RECT* rect, const TextBox& box,
            StyledFonts& fonts) {
    const MarkupLayout layout = lay_out_markup(dc, text, count, layout_request(box, false), fonts);
    if (rect) {
        const int64_t bottom = layout.height + layout.line_height;
        rect->right = clamp_int(box.left + layout.widest);
        rect->bottom = box.top >= 0 ? clamp_int(box.top + bottom) : clamp_int(box.top - bottom);
    }
    return clamp_int(layout.height);
}

// A first call: the text laid out and kept, with the colour stack as laying it out left it.
std::shared_ptr<const CachedLayout> lay_out_and_keep(HDC dc, const char* text, int count,
                                                     const TextBox& box, StyledFonts& fonts,
                                                     LayoutKey key) {
    auto made = std::make_shared<CachedLayout>();
    made->layout = lay_out_markup(dc, text, count, layout_request(box, true), fonts);
    made->colours_after = colour_stack();
    key.text.assign(text, size_t(count));
    made->key = std::move(key);
    keep_layout(made);
    return made;
}

} // namespace
} // namespace vyrel::markup

using namespace vyrel::markup;

extern "C" int DrawHTML(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format) {
    if (!hdc || !text)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(renderer_lock());
    if (count < 0)
        count = static_cast<int>(strnlen(text, INT_MAX));
    const TextBox box = text_box(hdc, rect, format);
    StyledFonts fonts(hdc); // puts the DC back as it was on every return
    if (box.format & DT_CALCRECT)
        return measure(hdc, text, count, rect, box, fonts);

    LayoutKey key = layout_key(hdc, box, fonts);
    std::shared_ptr<const CachedLayout> known = find_layout(key, text, size_t(count));
    if (!known)
        known = lay_out_and_keep(hdc, text, count, box, fonts, std::move(key));
    paint_markup(hdc, text, known->layout, box, fonts, &known->runs);
    set_colour_stack(known->colours_after); // as the first draw left it, on every draw
    return clamp_int(known->layout.height);
}
