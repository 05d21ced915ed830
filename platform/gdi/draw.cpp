// Solid fills, single pixels and one-pixel lines.
#include "platform/gdi/pixels.h"
#include "platform/raster/raster.h"
#include "platform/sys/workers.h"
#include "platform/window/window_drawing.h"

namespace vyrel::gdi {
namespace {

void plot(Bitmap* b, int64_t x, int64_t y, COLORREF colour) {
    if (b->bits_per_pixel == 32)
        reinterpret_cast<uint32_t*>(b->row(static_cast<int>(y)))[x] = colour_to_bgrx(colour);
    else
        put_bit(b->row(static_cast<int>(y)), x, colour_to_bit(colour));
}

// Floor division for a positive divisor; the products need more than 64 bits for far points.
int64_t floor_div(__int128 numerator, __int128 denominator) {
    __int128 q = numerator / denominator;
    if ((numerator % denominator != 0) && (numerator < 0))
        --q;
    return static_cast<int64_t>(q);
}

// The DC of a logical pixel it may touch, with the pixel in device space; null when there is
// no bitmap under that pixel or the clip excludes it.
DC* pixel_at(HDC handle, int x, int y, Box* point) {
    DC* dc = to_dc(handle);
    if (!dc || !dc->state.bitmap)
        return nullptr;
    *point = device_box(dc, x, y, 1, 1);
    if (point->intersect(box_of(drawable_area(dc))).empty())
        return nullptr;
    return dc;
}

} // namespace

// Bresenham's line from (x0, y0) towards (x1, y1), end point excluded, drawn only inside
// `area`. The pixel of step i along the major axis is offset on the minor axis by
// round(i * minor / major) (halves away from the start), so steps outside the area can be
// skipped without walking them: far-away end points cost nothing.
Box draw_line(Bitmap* b, const Box& area, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
              COLORREF colour) {
    Box drawn{0, 0, 0, 0};
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const bool x_major = adx >= ady;
    const int64_t major = x_major ? adx : ady;
    const int64_t minor = x_major ? ady : adx;
    if (major == 0 || area.empty())
        return drawn;
    // Steps whose major coordinate lies in the area.
    const int64_t start = x_major ? x0 : y0;
    const int sign = x_major ? sx : sy;
    const int64_t low = x_major ? area.left : area.top;
    const int64_t high = x_major ? area.right - 1 : area.bottom - 1;
    int64_t first, last; // steps, inclusive
    if (sign > 0) {
        first = low - start;
        last = high - start;
    } else {
        first = start - high;
        last = start - low;
    }
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, major - 1);
    bool any = false;
    for (int64_t i = first; i <= last; ++i) {
        const int64_t offset = floor_div(static_cast<__int128>(2) * i * minor + major,
                                         static_cast<__int128>(2) * major);
        const int64_t px = x_major ? x0 + sx * i : x0 + sx * offset;
        const int64_t py = x_major ? y0 + sy * offset : y0 + sy * i;
        if (px < area.left || px >= area.right || py < area.top || py >= area.bottom)
            continue;
        plot(b, px, py, colour);
        if (!any) {
            drawn = Box{px, py, px + 1, py + 1};
            any = true;
        } else {
            drawn = Box{std::min(drawn.left, px), std::min(drawn.top, py),
                        std::max(drawn.right, px + 1), std::max(drawn.bottom, py + 1)};
        }
    }
    return drawn;
}

} // namespace vyrel::gdi

using namespace vyrel::gdi;

extern "C" {

BOOL VyFillSolidRect(HDC handle, int x, int y, int width, int height, COLORREF colour) {
    DC* dc = to_dc(handle);
    if (!dc || width < 0 || height < 0)
        return FALSE;
    Bitmap* b = dc->state.bitmap;
    if (!b)
        return TRUE;
    const Box area = device_box(dc, x, y, width, height).intersect(box_of(drawable_area(dc)));
    if (area.empty())
        return TRUE;
    colour &= 0x00FFFFFFu;
    const int count = static_cast<int>(area.right - area.left);
    const vyrel::raster::Kernels& k = vyrel::raster::kernels();
    vyrel::window::PixelAccess access(b);
    if (b->bits_per_pixel == 32) {
        // A fill over all of a fresh bitmap needs no zeros under it.
        if (area.left <= 0 && area.top <= 0 && area.right >= b->width && area.bottom >= b->height)
            b->overwrite();
        const uint32_t value = colour_to_bgrx(colour);
        auto rows = [&](int begin, int end) {
            k.fill_rect_bgrx(
                reinterpret_cast<uint32_t*>(b->row(static_cast<int>(area.top) + begin)) + area.left,
                b->width, count, end - begin, value);
        };
        const int height = static_cast<int>(area.bottom - area.top);
        vyrel::sys::split_rows(height, int64_t(count) * height, rows);
    } else {
        for (int64_t row = area.top; row < area.bottom; ++row)
            for (int64_t column = area.left; column < area.right; ++column)
                put_bit(b->row(static_cast<int>(row)), column, colour_to_bit(colour));
    }
    report_damage(dc, area.to_rect());
    return TRUE;
}

COLORREF GetPixel(HDC handle, int x, int y) {
    Box point;
    DC* dc = pixel_at(handle, x, y, &point);
    if (!dc)
        return CLR_INVALID;
    Bitmap* b = dc->state.bitmap;
    vyrel::window::PixelAccess access(b);
    const uint8_t* row = b->row(static_cast<int>(point.top));
    if (b->bits_per_pixel == 1)
        return get_bit(row, point.left) ? 0xFFFFFFu : 0u;
    return bgrx_to_colour(reinterpret_cast<const uint32_t*>(row)[point.left]);
}

COLORREF SetPixel(HDC handle, int x, int y, COLORREF colour) {
    Box point;
    DC* dc = pixel_at(handle, x, y, &point);
    if (!dc)
        return CLR_INVALID;
    Bitmap* b = dc->state.bitmap;
    colour &= 0x00FFFFFFu;
    vyrel::window::PixelAccess access(b);
    if (b->bits_per_pixel == 1) {
        const bool on = colour_to_bit(colour);
        put_bit(b->row(static_cast<int>(point.top)), point.left, on);
        colour = on ? 0xFFFFFFu : 0u;
    } else {
        reinterpret_cast<uint32_t*>(b->row(static_cast<int>(point.top)))[point.left] =
            colour_to_bgrx(colour);
    }
    report_damage(dc, point.to_rect());
    return colour;
}

BOOL LineTo(HDC handle, int x, int y) {
    DC* dc = to_dc(handle);
    if (!dc)
        return FALSE;
    const POINT from = dc->state.position;
    dc->state.position = POINT{x, y};
    Bitmap* b = dc->state.bitmap;
    if (!b)
        return TRUE;
    const int64_t ox = dc->state.origin.x, oy = dc->state.origin.y;
    const COLORREF colour = dc->state.pen ? dc->state.pen->colour : 0;
    vyrel::window::PixelAccess access(b);
    const Box drawn =
        draw_line(b, box_of(drawable_area(dc)), from.x - ox, from.y - oy, x - ox, y - oy, colour);
    report_damage(dc, drawn.to_rect());
    return TRUE;
}

} // extern "C"
