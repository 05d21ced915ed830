// Frame-surface anti-aliased shapes: rounded rectangles, circles, smooth lines and soft shadows.
// They reach the surface bitmap's pixels through a DC as the other primitives do, so layers,
// bitmaps standing for the back buffer and the window's pixel lock all hold for them too.
#include "vyrel/displaymanage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "src/display/display_internal.h"
#include "src/display/paint_cycle.h"
#include "src/geometry/coords.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/pixels.h"
#include "platform/raster/shapes.h"
#include "platform/window/window_drawing.h"

namespace {

using vyrel::raster::PixelBox;
using vyrel::raster::PixelTarget;
using vyrel::raster::RoundRect;

// Strict tests, so zero and negative sizes both count as empty.
bool has_area(const _WRect& r) {
    return r.w > 0 && r.h > 0;
}

// The screen area [left, right) x [top, bottom) as a rectangle, cut to what int holds.
_WRect screen_box(double left, double top, double right, double bottom) {
    // Clamping first keeps the int32_t casts below defined, since every finite coordinate then
    // fits.
    auto at = [](double v) { return std::clamp(v, -2147483648.0, 2147483647.0); };
    // Rounding outward keeps the partly covered edge pixels: left 2.3 and right 5.1 become 2 and
    // 6, a width of 4.
    const double l = std::floor(at(left)), t = std::floor(at(top));
    const double r = std::ceil(at(right)), b = std::ceil(at(bottom));
    // The span of two valid edges can still pass int: from -2147483648 to 2147483647 it is
    // 4294967295, which is stored as 2147483647.
    _WRect box{int32_t(l), int32_t(t), int32_t(std::min(r - l, 2147483647.0)),
               int32_t(std::min(b - t, 2147483647.0))};
    // An empty or reversed span on either axis zeroes both sizes, so has_area rejects the box.
    if (!(r > l) || !(b > t))
        box.w = box.h = 0;
    return box;
}

_WRect screen_of(const RoundRect& s) {
    return screen_box(s.left, s.top, s.right, s.bottom);
}

// Negative sizes count as zero, and the far edges are summed in double, where x + w cannot
// overflow as it could in int.
RoundRect shape_of(const _WRect& rect, const int radii[4]) {
    const double r[4] = {double(radii[0]), double(radii[1]), double(radii[2]), double(radii[3])};
    const double x = rect.x, y = rect.y;
    return vyrel::raster::fit_round_rect(x, y, x + std::max(0, rect.w), y + std::max(0, rect.h), r);
}

// Works on a copy, so the screen-space shape a caller holds stays as it was; the radii do not
// change.
RoundRect moved(RoundRect s, double dx, double dy) {
    s.left += dx;
    s.right += dx;
    s.top += dy;
    s.bottom += dy;
    return s;
}

} // namespace

// Runs paint over the surface bitmap's pixels, in the bitmap's device coordinates, for a shape
// whose screen bounds are given; reports those bounds inside the clip rectangle. paint gets the
// target and the shift from screen to device coordinates.
namespace {

template <typename Paint>
void draw_shape(CFrameSurface* surface, const _WRect& bounds, Paint paint) {
    // Stays empty when nothing is visible. The report at the end still runs then, with an empty
    // rectangle.
    _WRect touched{0, 0, 0, 0};
    if (has_area(bounds) && has_area(surface->m_rcClip) &&
        !::IntersectRect(&touched, &bounds, &surface->m_rcClip))
        touched = {0, 0, 0, 0};
    CMemBitmap* bitmap = surface->m_pSurfaceBitmap;
    if (has_area(touched) && bitmap) {
        // Paired with ReleaseMemDC below, which is reached on every path, including those that
        // paint nothing.
        CDC* dc = vyrel::display::GroupLayer::DrawingDC(bitmap, nullptr, &touched);
        vyrel::gdi::DC* device = vyrel::gdi::to_dc(dc->GetSafeHdc());
        vyrel::gdi::Bitmap* pixels = vyrel::gdi::target_of(device);
        // The painters write 32-bit pixels, so a bitmap of another depth is left untouched, though
        // the area is still reported dirty.
        if (pixels && pixels->bits_per_pixel == 32) {
            // Screen (x, y) lies at device (x - shiftX, y - shiftY).
            const int64_t shiftX = int64_t(bitmap->x) + device->state.origin.x;
            const int64_t shiftY = int64_t(bitmap->y) + device->state.origin.y;
            // Starts from what the DC lets through and is only ever narrowed by the touched area,
            // so the painter's target lies inside both.
            RECT area = vyrel::gdi::drawable_area(device);
            auto narrow = [](int64_t v) {
                return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
            };
            area.left = std::max<LONG>(area.left, narrow(touched.x - shiftX));
            area.top = std::max<LONG>(area.top, narrow(touched.y - shiftY));
            // The right edge is added in 64 bits before the shift, because x + w may pass int;
            // narrow then saturates it.
            area.right =
                std::min<LONG>(area.right, narrow(int64_t(touched.x) + touched.w - shiftX));
            area.bottom =
                std::min<LONG>(area.bottom, narrow(int64_t(touched.y) + touched.h - shiftY));
            if (area.right > area.left && area.bottom > area.top) {
                PixelBox changed;
                {
                    // The inner block ends this access before the damage is reported.
                    vyrel::window::PixelAccess access(pixels);
                    // The stride is in bytes and the target counts in 32-bit pixels, hence the
                    // division by 4.
                    const PixelTarget target{pixels->pixels32(), pixels->stride / 4,
                                             int(area.left),     int(area.top),
                                             int(area.right),    int(area.bottom)};
                    // The painter returns the box it changed, in device coordinates, which may be
                    // smaller than the area offered.
                    changed = paint(target, double(shiftX), double(shiftY));
                }
                if (changed.right > changed.left)
                    vyrel::gdi::report_damage(
                        device, RECT{changed.left, changed.top, changed.right, changed.bottom});
            }
        }
        bitmap->ReleaseMemDC(dc);
    }
    // As fills report: the part inside the clip rectangle, an empty node when none.
    surface->AddDirtyRect(&touched, -1, nullptr, false, true, false);
}

} // namespace

// An empty rectangle is not turned away here: it paints nothing but still reaches AddDirtyRect
// through draw_shape.
int CFrameSurface::FillRoundRect(_WRect* rect, const int radii[4], int colour, int alpha) {
    if (!rect || !radii)
        return 0;
    const RoundRect shape = shape_of(*rect, radii);
    const uint32_t ink = vyrel::gdi::colour_to_bgrx(static_cast<COLORREF>(colour));
    // The bounds are in screen coordinates, while the painter needs device ones, so the shape is
    // moved by the negated shift.
    draw_shape(this, screen_of(shape), [&](const PixelTarget& target, double sx, double sy) {
        return vyrel::raster::fill_round_rect(target, moved(shape, -sx, -sy), ink, alpha);
    });
    return 0;
}

int CFrameSurface::FillRoundRect(_WRect* rect, int radius, int colour, int alpha) {
    const int radii[4] = {radius, radius, radius, radius};
    return FillRoundRect(rect, radii, colour, alpha);
}

// The bounds are the shape's own, with no allowance for width, so a stroke can only show inside
// the rectangle.
int CFrameSurface::DrawRoundRect(_WRect* rect, const int radii[4], int width, int colour,
                                 int alpha) {
    if (!rect || !radii || width <= 0)
        return 0;
    const RoundRect shape = shape_of(*rect, radii);
    const uint32_t ink = vyrel::gdi::colour_to_bgrx(static_cast<COLORREF>(colour));
    draw_shape(this, screen_of(shape), [&](const PixelTarget& target, double sx, double sy) {
        return vyrel::raster::stroke_round_rect(target, moved(shape, -sx, -sy), width, ink, alpha);
    });
    return 0;
}

int CFrameSurface::DrawRoundRect(_WRect* rect, int radius, int width, int colour, int alpha) {
    const int radii[4] = {radius, radius, radius, radius};
    return DrawRoundRect(rect, radii, width, colour, alpha);
}

// Drawn as a square whose corner radius is half its side. Centre 50 and radius 10 give x 40 and
// width 20, covering 40 up to 60, so the centre lies on the boundary between pixels 49 and 50.
int CFrameSurface::FillCircle(int cx, int cy, int radius, int colour, int alpha) {
    if (radius <= 0)
        return 0;
    using vyrel::coords::saturate;
    // Computed in 64 bits because doubling a radius above 1073741823 passes int.
    _WRect box{saturate(int64_t(cx) - radius), saturate(int64_t(cy) - radius),
               saturate(int64_t(radius) * 2), saturate(int64_t(radius) * 2)};
    return FillRoundRect(&box, radius, colour, alpha);
}

// Uses the same square as FillCircle; a width of zero or less is turned away by DrawRoundRect.
int CFrameSurface::DrawCircle(int cx, int cy, int radius, int width, int colour, int alpha) {
    if (radius <= 0)
        return 0;
    using vyrel::coords::saturate;
    _WRect box{saturate(int64_t(cx) - radius), saturate(int64_t(cy) - radius),
               saturate(int64_t(radius) * 2), saturate(int64_t(radius) * 2)};
    return DrawRoundRect(&box, radius, width, colour, alpha);
}

int CFrameSurface::DrawSmoothLine(float x0, float y0, float x1, float y1, float width, int colour,
                                  int alpha) {
    // A NaN would pass through the clamp in screen_box unchanged and make its integer casts
    // undefined.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) ||
        !std::isfinite(width) || !(width > 0))
        return 0;
    // The stroke lies within half its width of the segment's box.
    const double half = double(width) * 0.5;
    // A line from (10, 10) to (20, 10) of width 3 spans x 8.5 to 21.5 and y 8.5 to 11.5, so the
    // box is x 8 to 22 and y 8 to 12.
    const _WRect bounds = screen_box(std::min(x0, x1) - half, std::min(y0, y1) - half,
                                     std::max(x0, x1) + half, std::max(y0, y1) + half);
    const uint32_t ink = vyrel::gdi::colour_to_bgrx(static_cast<COLORREF>(colour));
    draw_shape(this, bounds, [&](const PixelTarget& target, double sx, double sy) {
        return vyrel::raster::draw_line(target, x0 - sx, y0 - sy, x1 - sx, y1 - sy, width, ink,
                                        alpha);
    });
    return 0;
}

int CFrameSurface::DrawShadow(_WRect* rect, int radius, int blur, int dx, int dy, int colour,
                              int opacity) {
    // Returns before draw_shape, so unlike an empty fill it adds no dirty rectangle.
    if (!rect || !has_area(*rect) || opacity <= 0)
        return 0;
    const int radii[4] = {radius, radius, radius, radius};
    // The offset is applied once here, so the bounds and the painted shape both include it.
    const RoundRect shape = moved(shape_of(*rect, radii), dx, dy);
    // How far the blur reaches beyond the shape: blur 8 gives 12, and blur 5 gives 7.5, rounded up
    // to 8. Shadow pixels farther out are cut off by the bounds, so this must stay in step with
    // what draw_shadow paints.
    const int spread =
        blur > 0 ? int(std::ceil(1.5 * std::min(blur, vyrel::raster::kMaxShadowBlur))) : 0;
    const _WRect bounds = screen_box(shape.left - spread, shape.top - spread, shape.right + spread,
                                     shape.bottom + spread);
    const uint32_t ink = vyrel::gdi::colour_to_bgrx(static_cast<COLORREF>(colour));
    draw_shape(this, bounds, [&](const PixelTarget& target, double sx, double sy) {
        return vyrel::raster::draw_shadow(target, moved(shape, -sx, -sy), blur, ink, opacity);
    });
    return 0;
}
