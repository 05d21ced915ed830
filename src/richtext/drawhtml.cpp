// DrawHTML: markup text read into styled runs, broken into lines, placed in the box as the
// format asks, and painted word by word. A layout is kept for the same call again, which then
// only paints.
#include "vyrel/drawhtml.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/gdi/gdi_internal.h"
#include "platform/sys/display_scale.h"
#include "src/richtext/layout_cache.h"
#include "src/richtext/markup_layout.h"
#include "src/richtext/markup_paint.h"
#include "src/richtext/markup_style.h"

namespace vyrel::markup {
namespace {

// Layout sums run in 64 bits and are cut to the int range on the way out, so extreme coordinates
// saturate where they would otherwise wrap.
int clamp_int(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// The flags markup places its lines by itself; the words are drawn without them.
constexpr UINT kPlacing =
    DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS;

struct Placing {
    UINT flags = 0;
    bool boxed = false; // a rectangle was given: only then is there a height to fill
    int64_t height = 0;
    int64_t max_height = INT64_MAX; // what the ellipsis fits the lines into
};

Placing placing(const RECT* rect, UINT format) {
    Placing p;
    p.flags = format & kPlacing;
    if (format & DT_TABSTOP)
        p.flags &= ~UINT(DT_END_ELLIPSIS); // that bit is part of the tab size then
    if (rect) {
        p.boxed = true;
        p.height = std::max<int64_t>(int64_t(rect->bottom) - rect->top, 0);
        if (p.flags & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
            p.max_height = p.height;
    }
    return p;
}

// The box the text goes in: the rectangle given, or from the DC's current position to the
// right edge of its device. Tab stops are not markup's to honour.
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
    box.format = (format & ~UINT(kPlacing | DT_TABSTOP)) | DT_NOPREFIX;
    // Only a clip set on the DC counts: without one every word is drawn, cut by the bitmap.
    const gdi::DC* state = gdi::to_dc(dc);
    box.clipped = state && state->state.has_clip && GetClipBox(dc, &box.clip) != 0;
    return box;
}

LayoutRequest layout_request(const TextBox& box, const Placing& p, bool keep_words) {
    return LayoutRequest{box.format, box.max_width, box.top >= 0,
                         keep_words, p.flags,       p.max_height};
}

LayoutKey layout_key(HDC dc, const TextBox& box, const Placing& p, const StyledFonts& fonts) {
    LayoutKey key;
    key.below = box.top >= 0;
    key.max_width = box.max_width;
    key.max_height = p.max_height;
    key.format = box.format | p.flags;
    GetObjectA(fonts.Base(), sizeof key.font, &key.font);
    key.scale = vyrel::sys::display_scale();
    key.colour = GetTextColor(dc);
    std::memcpy(key.stack, colour_stack().entries, sizeof key.stack);
    return key;
}

// DT_CALCRECT: the box's right and bottom edges become those of the text; nothing is drawn.
int measure(HDC dc, const char* text, int count, RECT* rect, const TextBox& box,
            StyledFonts& fonts) {
    const MarkupLayout layout =
        lay_out_markup(dc, text, count, layout_request(box, Placing{}, false), fonts);
    if (rect) {
        const int64_t bottom = layout.bottom;
        rect->right = clamp_int(box.left + layout.widest);
        rect->bottom = box.top >= 0 ? clamp_int(box.top + bottom) : clamp_int(box.top - bottom);
    }
    return clamp_int(layout.height);
}

// A first call: the text laid out and kept, with the colour stack as laying it out left it.
std::shared_ptr<const CachedLayout> lay_out_and_keep(HDC dc, const char* text, int count,
                                                     const TextBox& box, const Placing& p,
                                                     StyledFonts& fonts, LayoutKey key) {
    auto made = std::make_shared<CachedLayout>();
    made->layout = lay_out_markup(dc, text, count, layout_request(box, p, true), fonts);
    made->colours_after = colour_stack();
    key.text.assign(text, size_t(count));
    made->key = std::move(key);
    keep_layout(made);
    return made;
}

// DT_VCENTER and DT_BOTTOM move the whole text down within the rectangle; text higher than the
// rectangle stays at its top.
TextBox placed_box(TextBox box, const Placing& p, const MarkupLayout& layout) {
    if (!p.boxed || !(p.flags & (DT_VCENTER | DT_BOTTOM)))
        return box;
    const int64_t room = p.height - layout.bottom;
    if (room > 0)
        box.top += (p.flags & DT_BOTTOM) ? room : room / 2;
    return box;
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
    const Placing p = placing(rect, format);
    StyledFonts fonts(hdc); // puts the DC back as it was on every return
    if (box.format & DT_CALCRECT)
        return measure(hdc, text, count, rect, box, fonts);

    LayoutKey key = layout_key(hdc, box, p, fonts);
    std::shared_ptr<const CachedLayout> known = find_layout(key, text, size_t(count));
    if (!known)
        known = lay_out_and_keep(hdc, text, count, box, p, fonts, std::move(key));
    fonts.UseVariants(known->layout.variants);
    paint_markup(hdc, text, known->layout, placed_box(box, p, known->layout), fonts, &known->runs);
    set_colour_stack(known->colours_after); // as the first draw left it, on every draw
    return clamp_int(known->layout.height);
}
