// Anti-aliased shapes: exact pixel coverage, turned into rows of 8-bit coverage and blended by
// the coverage kernels; runs a shape covers whole are filled instead.
#include "platform/raster/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/raster/coverage.h"
#include "platform/raster/raster.h"

namespace vyrel::raster {
namespace {

// Beyond any bitmap, yet far from the ends of int once a few pixels are added.
constexpr double kFar = double(1 << 30);

int floor_int(double v) {
    return static_cast<int>(std::floor(std::clamp(v, -kFar, kFar)));
}
int ceil_int(double v) {
    return static_cast<int>(std::ceil(std::clamp(v, -kFar, kFar)));
}

double overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Integral of sqrt(r^2 - u^2) from 0 to u.
double arc_integral(double u, double r) {
    const double t = std::clamp(u / r, 0.0, 1.0);
    return 0.5 * (u * std::sqrt(std::max(0.0, r * r - u * u)) + r * r * std::asin(t));
}

// Area of [u0, u1] x [v0, v1] (all >= 0) inside the disc of radius r about the origin.
double quadrant_area(double u0, double u1, double v0, double v1, double r) {
    if (u0 * u0 + v0 * v0 >= r * r)
        return 0;
    if (u1 * u1 + v1 * v1 <= r * r)
        return (u1 - u0) * (v1 - v0);
    // Left of `whole` the arc lies above v1; right of `none` it lies below v0.
    const double whole = std::sqrt(std::max(0.0, r * r - v1 * v1));
    const double none = std::sqrt(std::max(0.0, r * r - v0 * v0));
    double area = 0;
    if (std::min(u1, whole) > u0)
        area += (std::min(u1, whole) - u0) * (v1 - v0);
    const double a = std::max(u0, whole), b = std::min(u1, none);
    if (b > a)
        area += arc_integral(b, r) - arc_integral(a, r) - v0 * (b - a);
    return area;
}

// A corner's square and the centre of its arc.
struct Corner {
    double x0, x1, y0, y1; // the square
    double cx, cy;
    double r;
    // For a corner on whole pixels: the notch of each of its pixels, laid out as a top-left
    // corner's, and whether this corner reads it mirrored.
    const float* table = nullptr;
    bool mirror_x = false, mirror_y = false;
};

Corner corner_of(const RoundRect& s, int which) {
    const double r = s.radius[which];
    const bool right = which == 1 || which == 2, bottom = which >= 2;
    Corner c;
    c.r = r;
    c.x0 = right ? s.right - r : s.left;
    c.x1 = c.x0 + r;
    c.y0 = bottom ? s.bottom - r : s.top;
    c.y1 = c.y0 + r;
    c.cx = right ? c.x0 : c.x1;
    c.cy = bottom ? c.y0 : c.y1;
    return c;
}

// The part of pixel (x, y) in the corner's square but outside its arc.
double notch_area(const Corner& c, int x, int y) {
    if (c.table) {
        const int r = int(c.r);
        const int64_t i = c.mirror_x ? int64_t(c.x1) - 1 - x : int64_t(x) - int64_t(c.x0);
        const int64_t j = c.mirror_y ? int64_t(c.y1) - 1 - y : int64_t(y) - int64_t(c.y0);
        if (i < 0 || j < 0 || i >= r || j >= r)
            return 0;
        return c.table[size_t(j) * size_t(r) + size_t(i)];
    }
    const double xa = std::max<double>(x, c.x0), xb = std::min<double>(x + 1, c.x1);
    const double ya = std::max<double>(y, c.y0), yb = std::min<double>(y + 1, c.y1);
    if (xb <= xa || yb <= ya)
        return 0;
    const double du0 = std::abs(xa - c.cx), du1 = std::abs(xb - c.cx);
    const double dv0 = std::abs(ya - c.cy), dv1 = std::abs(yb - c.cy);
    const double u0 = std::min(du0, du1), u1 = std::max(du0, du1);
    const double v0 = std::min(dv0, dv1), v1 = std::max(dv0, dv1);
    return (u1 - u0) * (v1 - v0) - quadrant_area(u0, u1, v0, v1, c.r);
}

// Notch areas of corners on whole pixels, kept per radius: such a corner is the same pixels
// wherever it lies, and integrating its arc is most of the cost of drawing it. The most
// recently used few are kept; the store is never freed, so drawing at exit finds it whole.
constexpr int kMaxTabledRadius = 256;
constexpr size_t kMaxTables = 32;

std::shared_ptr<const std::vector<float>> notch_table(int r) {
    using Table = std::shared_ptr<const std::vector<float>>;
    static std::mutex& lock = *new std::mutex;
    static std::vector<std::pair<int, Table>>& tables = *new std::vector<std::pair<int, Table>>;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (size_t k = 0; k < tables.size(); ++k)
            if (tables[k].first == r) {
                Table found = tables[k].second;
                tables.erase(tables.begin() + long(k));
                tables.emplace_back(r, found);
                return found;
            }
    }
    auto table = std::make_shared<std::vector<float>>(size_t(r) * size_t(r));
    const Corner c{0, double(r), 0, double(r), double(r), double(r), double(r)};
    for (int j = 0; j < r; ++j)
        for (int i = 0; i < r; ++i)
            (*table)[size_t(j) * size_t(r) + size_t(i)] = float(notch_area(c, i, j));
    std::lock_guard<std::mutex> guard(lock);
    tables.emplace_back(r, table);
    if (tables.size() > kMaxTables)
        tables.erase(tables.begin());
    return table;
}

bool whole(double v) {
    return std::floor(v) == v && std::abs(v) < kFar;
}

// Which columns of one row a shape may cover, and which of them it covers whole.
struct RowSpan {
    int begin = 0, end = 0;           // may cover
    int full_begin = 0, full_end = 0; // covers whole (empty when full_end <= full_begin)
    bool empty() const { return end <= begin; }
    bool full(int x) const { return x >= full_begin && x < full_end; }
    bool touches(int x) const { return x >= begin && x < end; }
};

struct Shape {
    RoundRect s;
    Corner corners[4];
    std::shared_ptr<const std::vector<float>> tables[4];
    explicit Shape(const RoundRect& shape) : s(shape) {
        for (int i = 0; i < 4; ++i) {
            Corner& c = corners[i];
            c = corner_of(s, i);
            if (c.r >= 1 && c.r <= kMaxTabledRadius && whole(c.r) && whole(c.x0) && whole(c.y0)) {
                tables[i] = notch_table(int(c.r));
                c.table = tables[i]->data();
                c.mirror_x = i == 1 || i == 2;
                c.mirror_y = i >= 2;
            }
        }
    }
    bool empty() const { return s.right <= s.left || s.bottom <= s.top; }

    double coverage(int x, int y) const {
        double area = overlap(x, x + 1.0, s.left, s.right) * overlap(y, y + 1.0, s.top, s.bottom);
        if (area <= 0)
            return 0;
        for (const Corner& c : corners)
            if (c.r > 0)
                area -= notch_area(c, x, y);
        return std::clamp(area, 0.0, 1.0);
    }

    RowSpan row(int y) const {
        RowSpan span;
        if (empty() || y + 1 <= s.top || y >= s.bottom)
            return span;
        span.begin = floor_int(s.left);
        span.end = ceil_int(s.right);
        // Rows the top or bottom edge crosses are covered in part everywhere.
        if (y < s.top || y + 1 > s.bottom)
            return span;
        // Each corner the row meets narrows the run it covers whole to the pixels lying inside
        // its arc, and a corner holding the whole row also narrows the run it may cover.
        int left = ceil_int(s.left), right = floor_int(s.right);
        int reach_left = INT32_MAX, reach_right = INT32_MIN;
        bool straight_left = true, straight_right = true;
        for (const Corner& c : corners) {
            if (c.r <= 0 || c.y1 <= y || c.y0 >= y + 1)
                continue;
            const double ya = std::max<double>(y, c.y0), yb = std::min<double>(y + 1, c.y1);
            const double da = std::abs(ya - c.cy), db = std::abs(yb - c.cy);
            const double near =
                std::sqrt(std::max(0.0, c.r * c.r - std::min(da, db) * std::min(da, db)));
            const double far =
                std::sqrt(std::max(0.0, c.r * c.r - std::max(da, db) * std::max(da, db)));
            const bool holds_row = c.y0 <= y && c.y1 >= y + 1;
            if (c.cx > c.x0) { // a left corner: its arc bounds the row from the left
                left = std::max(left, ceil_int(c.cx - far));
                if (holds_row)
                    reach_left = std::min(reach_left, floor_int(c.cx - near));
                else
                    straight_left = false;
            } else {
                right = std::min(right, floor_int(c.cx + far));
                if (holds_row)
                    reach_right = std::max(reach_right, ceil_int(c.cx + near));
                else
                    straight_right = false;
            }
        }
        if (straight_left && reach_left != INT32_MAX)
            span.begin = std::max(span.begin, reach_left);
        if (straight_right && reach_right != INT32_MIN)
            span.end = std::min(span.end, reach_right);
        span.full_begin = left;
        span.full_end = right;
        return span;
    }
};

// One row of coverage bytes at a time, laid down through the kernels.
class RowWriter {
  public:
    RowWriter(const PixelTarget& target, uint32_t colour, int alpha)
        : m_target(target), m_colour(colour & 0x00FFFFFFu), m_alpha(std::clamp(alpha, 0, 255)),
          m_kernels(kernels()), m_coverage(coverage_kernels()) {}

    uint32_t* row(int y) const { return m_target.pixels + ptrdiff_t(y) * m_target.stride; }

    // Columns [a, b) of row y covered whole.
    void full(int y, int a, int b) {
        a = std::max(a, m_target.left);
        b = std::min(b, m_target.right);
        if (b <= a || m_alpha == 0)
            return;
        if (m_alpha == 255) {
            m_kernels.fill_bgrx(row(y) + a, m_colour, b - a);
        } else {
            m_bytes.assign(size_t(b - a), uint8_t(m_alpha));
            m_coverage.blend_mask_bgrx(row(y) + a, m_bytes.data(), b - a, m_colour);
        }
        touch(y, a, b);
    }

    // Columns [a, b) of row y with the coverage cover(x) gives, from 0 to 1.
    template <typename Cover> void partial(int y, int a, int b, Cover cover) {
        a = std::max(a, m_target.left);
        b = std::min(b, m_target.right);
        if (b <= a || m_alpha == 0)
            return;
        m_bytes.resize(size_t(b - a));
        bool any = false;
        for (int x = a; x < b; ++x) {
            const double c = std::clamp(cover(x), 0.0, 1.0) * m_alpha;
            const uint8_t level = static_cast<uint8_t>(c + 0.5);
            m_bytes[size_t(x - a)] = level;
            any = any || level;
        }
        if (!any)
            return;
        m_coverage.blend_mask_bgrx(row(y) + a, m_bytes.data(), b - a, m_colour);
        touch(y, a, b);
    }

    // Coverage bytes already made, one per column from a.
    void bytes(int y, int a, const uint8_t* levels, int count) {
        int skip = std::max(0, m_target.left - a);
        int b = std::min(a + count, m_target.right);
        if (b <= a + skip)
            return;
        m_coverage.blend_mask_bgrx(row(y) + a + skip, levels + skip, b - a - skip, m_colour);
        touch(y, a + skip, b);
    }

    PixelBox box() const { return m_box; }

  private:
    void touch(int y, int a, int b) {
        if (m_box.right <= m_box.left) {
            m_box = {a, y, b, y + 1};
            return;
        }
        m_box.left = std::min(m_box.left, a);
        m_box.right = std::max(m_box.right, b);
        m_box.top = std::min(m_box.top, y);
        m_box.bottom = std::max(m_box.bottom, y + 1);
    }

    const PixelTarget& m_target;
    uint32_t m_colour;
    int m_alpha;
    const Kernels& m_kernels;
    const CoverageKernels& m_coverage;
    std::vector<uint8_t> m_bytes;
    PixelBox m_box;
};

// The rows of target a shape spanning [top, bottom) reaches.
void rows_of(const PixelTarget& target, double top, double bottom, int& first, int& last) {
    first = std::max(target.top, floor_int(top));
    last = std::min(target.bottom, ceil_int(bottom));
}

// The shape outer less the shape inner (which lies inside it; null: nothing), row by row.
PixelBox paint_difference(const PixelTarget& target, const Shape& outer, const Shape* inner,
                          uint32_t colour, int alpha) {
    RowWriter out(target, colour, alpha);
    if (outer.empty() || target.right <= target.left)
        return out.box();
    int first, last;
    rows_of(target, outer.s.top, outer.s.bottom, first, last);
    for (int y = first; y < last; ++y) {
        const RowSpan o = outer.row(y);
        if (o.empty())
            continue;
        const RowSpan in = inner ? inner->row(y) : RowSpan{};
        // Cut the row where either span changes; each piece is then of one kind.
        int cuts[8] = {o.begin,  o.end,  o.full_begin,  o.full_end,
                       in.begin, in.end, in.full_begin, in.full_end};
        int count = 0;
        int points[9];
        for (int c : cuts)
            if (c > o.begin && c < o.end)
                points[count++] = c;
        points[count++] = o.end;
        // A handful of points: sorted in place.
        for (int i = 1; i < count; ++i)
            for (int j = i; j > 0 && points[j - 1] > points[j]; --j)
                std::swap(points[j - 1], points[j]);
        int a = std::max(o.begin, target.left);
        const int stop = std::min(o.end, target.right);
        for (int i = 0; i < count && a < stop; ++i) {
            const int b = std::min(points[i], stop);
            if (b <= a)
                continue;
            if (!in.empty() && in.full(a)) {
                // Inside the inner shape: nothing.
            } else if (!in.empty() && in.touches(a)) {
                out.partial(y, a, b,
                            [&](int x) { return outer.coverage(x, y) - inner->coverage(x, y); });
            } else if (o.full_end > o.full_begin && o.full(a)) {
                out.full(y, a, b);
            } else {
                out.partial(y, a, b, [&](int x) { return outer.coverage(x, y); });
            }
            a = b;
        }
    }
    return out.box();
}

// --- lines ------------------------------------------------------------------------------------

struct Point {
    double x, y;
};

// Keeps the part of a convex polygon where the coordinate (axis 0: x, 1: y) is at least
// (keep_above) or at most `limit`.
int clip_polygon(const Point* in, int count, Point* out, int axis, double limit, bool keep_above) {
    auto value = [axis](const Point& p) { return axis == 0 ? p.x : p.y; };
    auto inside = [&](const Point& p) {
        return keep_above ? value(p) >= limit : value(p) <= limit;
    };
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const Point& a = in[i];
        const Point& b = in[(i + 1) % count];
        const bool ia = inside(a), ib = inside(b);
        if (ia)
            out[n++] = a;
        if (ia != ib) {
            const double t = (limit - value(a)) / (value(b) - value(a));
            out[n++] = Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        }
    }
    return n;
}

double polygon_area(const Point* p, int count) {
    double twice = 0;
    for (int i = 0; i < count; ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % count];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::abs(twice) * 0.5;
}

// The stroke as four corners; false for a stroke of no length or no width.
bool line_quad(double x0, double y0, double x1, double y1, double width, Point quad[4]) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double length = std::hypot(dx, dy);
    if (!(length > 0) || !(width > 0) || !std::isfinite(length) || !std::isfinite(width))
        return false;
    const double nx = -dy / length * width * 0.5, ny = dx / length * width * 0.5;
    quad[0] = {x0 + nx, y0 + ny};
    quad[1] = {x1 + nx, y1 + ny};
    quad[2] = {x1 - nx, y1 - ny};
    quad[3] = {x0 - nx, y0 - ny};
    return true;
}

// The polygon cut to the row band [y, y + 1].
int band_of(const Point* quad, int y, Point* band) {
    Point half[12];
    const int n = clip_polygon(quad, 4, half, 1, y, true);
    return clip_polygon(half, n, band, 1, y + 1.0, false);
}

double cell_area(const Point* band, int count, int x) {
    Point half[12], cell[12];
    const int n = clip_polygon(band, count, half, 0, x, true);
    const int m = clip_polygon(half, n, cell, 0, x + 1.0, false);
    return m >= 3 ? polygon_area(cell, m) : 0;
}

// --- shadows ----------------------------------------------------------------------------------

// The Gaussian's share of each pixel from -reach to reach, summing to 1.
std::vector<double> gaussian_taps(double sigma, int reach) {
    std::vector<double> taps(size_t(2 * reach + 1));
    double sum = 0;
    for (int k = -reach; k <= reach; ++k) {
        const double a = std::erf((k - 0.5) / (sigma * std::sqrt(2.0)));
        const double b = std::erf((k + 0.5) / (sigma * std::sqrt(2.0)));
        taps[size_t(k + reach)] = 0.5 * (b - a);
        sum += taps[size_t(k + reach)];
    }
    for (double& t : taps)
        t /= sum;
    return taps;
}

// The blur of a run of whole pixels [begin, end) at x, added so that a mirrored run gives the
// mirrored value bit for bit (each pair of taps is added before it is weighed).
double blurred_run(int x, int begin, int end, const std::vector<double>& taps, int reach) {
    auto in = [&](int p) { return p >= begin && p < end ? 1.0 : 0.0; };
    double v = taps[size_t(reach)] * in(x);
    for (int k = 1; k <= reach; ++k)
        v += taps[size_t(reach + k)] * (in(x - k) + in(x + k));
    return v;
}

// A top-left notch (the corner's square less its arc, radius r whole pixels) blurred: a square
// of side r + 2 * reach, its (0, 0) at reach pixels left of and above the notch's square.
std::vector<double> blurred_notch(int r, const std::vector<double>& taps, int reach) {
    const int side = r + 2 * reach;
    Corner c{0, double(r), 0, double(r), double(r), double(r), double(r)};
    std::vector<double> notch(size_t(r) * r);
    for (int j = 0; j < r; ++j)
        for (int i = 0; i < r; ++i)
            notch[size_t(j) * r + i] = notch_area(c, i, j);
    // Across first: r rows, side columns.
    std::vector<double> across(size_t(r) * side, 0.0);
    for (int j = 0; j < r; ++j)
        for (int x = 0; x < side; ++x) {
            double v = 0;
            for (int i = std::max(0, x - 2 * reach); i < std::min(r, x + 1); ++i)
                v += taps[size_t(x - i)] * notch[size_t(j) * r + i];
            across[size_t(j) * side + x] = v;
        }
    std::vector<double> out(size_t(side) * side, 0.0);
    for (int y = 0; y < side; ++y)
        for (int j = std::max(0, y - 2 * reach); j < std::min(r, y + 1); ++j) {
            const double w = taps[size_t(y - j)];
            const double* in = &across[size_t(j) * side];
            double* row = &out[size_t(y) * side];
            for (int x = 0; x < side; ++x)
                row[x] += w * in[x];
        }
    return out;
}

} // namespace

RoundRect fit_round_rect(double left, double top, double right, double bottom,
                         const double radius[4]) {
    RoundRect s;
    s.left = left;
    s.top = top;
    s.right = right;
    s.bottom = bottom;
    const double w = std::max(0.0, right - left), h = std::max(0.0, bottom - top);
    double r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = std::isfinite(radius[i]) ? std::max(0.0, radius[i]) : 0.0;
    double scale = 1;
    auto limit = [&](double side, double a, double b) {
        if (a + b > side)
            scale = std::min(scale, a + b > 0 ? side / (a + b) : 0.0);
    };
    limit(w, r[0], r[1]);
    limit(w, r[3], r[2]);
    limit(h, r[0], r[3]);
    limit(h, r[1], r[2]);
    for (int i = 0; i < 4; ++i)
        s.radius[i] = r[i] * scale;
    return s;
}

RoundRect inset_round_rect(const RoundRect& shape, double inset) {
    RoundRect s = shape;
    s.left += inset;
    s.top += inset;
    s.right -= inset;
    s.bottom -= inset;
    for (double& r : s.radius)
        r = std::max(0.0, r - inset);
    if (s.right <= s.left || s.bottom <= s.top)
        s.right = s.left;
    return s;
}

double round_rect_coverage(const RoundRect& shape, int x, int y) {
    return Shape(shape).coverage(x, y);
}

PixelBox fill_round_rect(const PixelTarget& target, const RoundRect& shape, uint32_t colour,
                         int alpha) {
    return paint_difference(target, Shape(shape), nullptr, colour, alpha);
}

PixelBox stroke_round_rect(const PixelTarget& target, const RoundRect& shape, double width,
                           uint32_t colour, int alpha) {
    if (!(width > 0))
        return {};
    const RoundRect hole = inset_round_rect(shape, width);
    const Shape outer(shape), inner(hole);
    return paint_difference(target, outer, inner.empty() ? nullptr : &inner, colour, alpha);
}

double line_coverage(double x0, double y0, double x1, double y1, double width, int x, int y) {
    Point quad[4];
    if (!line_quad(x0, y0, x1, y1, width, quad))
        return 0;
    Point band[12];
    const int n = band_of(quad, y, band);
    return n >= 3 ? cell_area(band, n, x) : 0;
}

PixelBox draw_line(const PixelTarget& target, double x0, double y0, double x1, double y1,
                   double width, uint32_t colour, int alpha) {
    RowWriter out(target, colour, alpha);
    Point quad[4];
    if (!line_quad(x0, y0, x1, y1, width, quad))
        return out.box();
    double top = quad[0].y, bottom = quad[0].y;
    for (const Point& p : quad) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    int first, last;
    rows_of(target, top, bottom, first, last);
    for (int y = first; y < last; ++y) {
        Point band[12];
        const int n = band_of(quad, y, band);
        if (n < 3)
            continue;
        double left = band[0].x, right = band[0].x;
        for (int i = 1; i < n; ++i) {
            left = std::min(left, band[i].x);
            right = std::max(right, band[i].x);
        }
        out.partial(y, floor_int(left), ceil_int(right),
                    [&](int x) { return cell_area(band, n, x); });
    }
    return out.box();
}

PixelBox draw_shadow(const PixelTarget& target, const RoundRect& shape, double blur,
                     uint32_t colour, int opacity) {
    RowWriter out(target, colour, 255);
    opacity = std::clamp(opacity, 0, 255);
    if (!std::isfinite(blur) || opacity == 0)
        return out.box();
    // Whole pixels, so that every corner's notch is the same picture turned.
    const int left = static_cast<int>(std::lround(std::clamp(shape.left, -kFar, kFar)));
    const int top = static_cast<int>(std::lround(std::clamp(shape.top, -kFar, kFar)));
    const int right = static_cast<int>(std::lround(std::clamp(shape.right, -kFar, kFar)));
    const int bottom = static_cast<int>(std::lround(std::clamp(shape.bottom, -kFar, kFar)));
    if (right <= left || bottom <= top)
        return out.box();
    int radius[4];
    for (int i = 0; i < 4; ++i)
        radius[i] = std::min(kMaxShadowRadius, static_cast<int>(std::floor(shape.radius[i])));
    const double sigma = std::clamp(blur, 0.0, double(kMaxShadowBlur)) * 0.5;
    const int reach = sigma > 0 ? static_cast<int>(std::ceil(3 * sigma)) : 0;
    const std::vector<double> taps = sigma > 0 ? gaussian_taps(sigma, reach) : std::vector{1.0};

    const int x0 = std::max(target.left, left - reach), x1 = std::min(target.right, right + reach);
    const int y0 = std::max(target.top, top - reach), y1 = std::min(target.bottom, bottom + reach);
    if (x1 <= x0 || y1 <= y0)
        return out.box();
    std::vector<double> across(size_t(x1 - x0)), down(size_t(y1 - y0));
    for (int x = x0; x < x1; ++x)
        across[size_t(x - x0)] = blurred_run(x, left, right, taps, reach);
    for (int y = y0; y < y1; ++y)
        down[size_t(y - y0)] = blurred_run(y, top, bottom, taps, reach);

    // One blurred notch per radius, turned for each corner.
    std::vector<int> radii;
    for (int r : radius)
        if (r > 0 && std::find(radii.begin(), radii.end(), r) == radii.end())
            radii.push_back(r);
    // Only notches whose blurred square meets the area drawn are worked out.
    auto reaches_area = [&](int i) {
        const int side = radius[i] + 2 * reach;
        const bool right_side = i == 1 || i == 2, bottom_side = i >= 2;
        const int64_t bx = right_side ? int64_t(right) + reach - side : int64_t(left) - reach;
        const int64_t by = bottom_side ? int64_t(bottom) + reach - side : int64_t(top) - reach;
        return bx < x1 && bx + side > x0 && by < y1 && by + side > y0;
    };
    std::vector<std::vector<double>> notches(radii.size());
    for (int i = 0; i < 4; ++i) {
        if (radius[i] <= 0 || !reaches_area(i))
            continue;
        const size_t slot =
            size_t(std::find(radii.begin(), radii.end(), radius[i]) - radii.begin());
        if (notches[slot].empty())
            notches[slot] = blurred_notch(radius[i], taps, reach);
    }
    const std::vector<double>* picture[4] = {};
    for (int i = 0; i < 4; ++i)
        if (radius[i] > 0 && reaches_area(i))
            picture[i] =
                &notches[size_t(std::find(radii.begin(), radii.end(), radius[i]) - radii.begin())];
    // The blurred notch of corner i at pixel (x, y).
    auto notch_at = [&](int i, int x, int y) {
        const int r = radius[i];
        if (!picture[i])
            return 0.0;
        const int side = r + 2 * reach;
        const bool right_side = i == 1 || i == 2, bottom_side = i >= 2;
        // The notch picture's own column and row: turned so that its arc faces the centre.
        int64_t px = right_side ? int64_t(right) + reach - 1 - x : int64_t(x) - (left - reach);
        int64_t py = bottom_side ? int64_t(bottom) + reach - 1 - y : int64_t(y) - (top - reach);
        if (px < 0 || py < 0 || px >= side || py >= side)
            return 0.0;
        return (*picture[i])[size_t(py) * side + size_t(px)];
    };
    // The notches' squares: columns and rows of the pixels they reach.
    struct Reach {
        int64_t x0, x1, y0, y1;
    };
    Reach reaches[4] = {};
    for (int i = 0; i < 4; ++i)
        if (picture[i]) {
            const int side = radius[i] + 2 * reach;
            const bool right_side = i == 1 || i == 2, bottom_side = i >= 2;
            const int64_t bx = right_side ? int64_t(right) + reach - side : int64_t(left) - reach;
            const int64_t by = bottom_side ? int64_t(bottom) + reach - side : int64_t(top) - reach;
            reaches[i] = {bx, bx + side, by, by + side};
        }
    bool overlap = false;
    for (int i = 0; i < 4; ++i)
        for (int k = i + 1; k < 4; ++k)
            overlap = overlap || (picture[i] && picture[k] && reaches[i].x0 < reaches[k].x1 &&
                                  reaches[k].x0 < reaches[i].x1 && reaches[i].y0 < reaches[k].y1 &&
                                  reaches[k].y0 < reaches[i].y1);
    std::vector<uint8_t> levels(size_t(x1 - x0));
    std::vector<float> scaled(size_t(x1 - x0));
    for (size_t x = 0; x < scaled.size(); ++x)
        scaled[x] = float(std::min(1.0, across[x]));
    auto level_of = [&](double v) {
        return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * opacity + 0.5);
    };
    double previous = -1; // the profile value the levels hold, while no corner changed them
    for (int y = y0; y < y1; ++y) {
        const double dy = down[size_t(y - y0)];
        bool corner = false;
        for (int i = 0; i < 4; ++i)
            corner = corner || (picture[i] && y >= reaches[i].y0 && y < reaches[i].y1);
        // Away from the corners the shadow is the product of the two profiles, the same row
        // after row along the shape's sides.
        if (dy != previous || corner) {
            // Both profiles lie within [0, 1]: their product needs no clamp, and this plain
            // loop is the one over every pixel.
            const float scale = float(dy * opacity);
            const float* a = scaled.data();
            uint8_t* l = levels.data();
            const int n = x1 - x0;
            for (int x = 0; x < n; ++x)
                l[x] = static_cast<uint8_t>(static_cast<int>(a[x] * scale + 0.5f));
        }
        previous = corner ? -1 : dy;
        for (int i = 0; i < 4; ++i) {
            if (!picture[i] || y < reaches[i].y0 || y >= reaches[i].y1)
                continue;
            const int a = int(std::max<int64_t>(x0, reaches[i].x0));
            const int b = int(std::min<int64_t>(x1, reaches[i].x1));
            if (!overlap) {
                // This corner's notch alone reaches here: the sum below adds only zeros to it.
                const int side = radius[i] + 2 * reach;
                const bool right_side = i == 1 || i == 2, bottom_side = i >= 2;
                const int64_t py =
                    bottom_side ? int64_t(bottom) + reach - 1 - y : int64_t(y) - (top - reach);
                const double* notch = picture[i]->data() + size_t(py) * size_t(side);
                for (int x = a; x < b; ++x) {
                    const int64_t px =
                        right_side ? int64_t(right) + reach - 1 - x : int64_t(x) - (left - reach);
                    levels[size_t(x - x0)] = level_of(across[size_t(x - x0)] * dy - notch[px]);
                }
                continue;
            }
            for (int x = a; x < b; ++x) {
                // Mirrored corners are added in pairs, so mirrored pixels get equal values.
                const double cut = (notch_at(0, x, y) + notch_at(1, x, y)) +
                                   (notch_at(3, x, y) + notch_at(2, x, y));
                levels[size_t(x - x0)] = level_of(across[size_t(x - x0)] * dy - cut);
            }
        }
        out.bytes(y, x0, levels.data(), x1 - x0);
    }
    return out.box();
}

} // namespace vyrel::raster
