// Pixel effects of CVyBitmap: nearest-neighbour stretch, perspective turn about the vertical
// axis, bell-shaped row shift, blend over the background and the fading reflection.
// The kernels hoist every per-row and per-column term out of the pixel loops and walk only the
// spans that stay inside both arrays; each term is computed with the same operations in the same
// order as the per-pixel formula, so the results are bit-identical to it. The blend is the
// exception: a fixed-point estimate, bounded against the formula's doubles, with the channels
// the bound cannot settle mixed again as the formula mixes them.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <immintrin.h>

#include "platform/gdi/gdi_internal.h"
#include "platform/raster/raster.h"
#include "platform/sys/memory.h"
#include "platform/sys/trace.h"
#include "src/imaging/vybitmap_internal.h"

namespace vyrel::imaging {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr uint32_t kChannels = 0x00FFFFFFu; // blue, green, red of a little-endian word

inline uint32_t load(const RGBX* p) {
    uint32_t v;
    std::memcpy(&v, static_cast<const void*>(p), sizeof v);
    return v;
}

inline void store(RGBX* p, uint32_t v) {
    std::memcpy(static_cast<void*>(p), &v, sizeof v);
}

// The colour channels come from the source; the canvas keeps its reserved byte.
inline void copy_channels(RGBX* canvas, const RGBX* source) {
    store(canvas, (load(canvas) & ~kChannels) | (load(source) & kChannels));
}

// canvas[k] takes the channels (already masked) of channels[k], keeping its reserved byte.
void merge_channels(RGBX* canvas, const uint32_t* channels, size_t count) {
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i reserved = _mm_set1_epi32(static_cast<int>(~kChannels));
    for (; k + 4 <= count; k += 4) {
        const __m128i to = _mm_loadu_si128(reinterpret_cast<const __m128i*>(canvas + k));
        const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(canvas + k),
                         _mm_or_si128(_mm_and_si128(to, reserved), from));
    }
#endif
    for (; k < count; ++k)
        store(canvas + k, (load(canvas + k) & ~kChannels) | channels[k]);
}

void angle_terms(double angle, double& c, double& s) {
    if (angle == 0) {
        c = s = 0;
        return;
    }
    c = std::cos(angle / 180 * kPi);
    s = std::sin(angle / 180 * kPi);
}

// [lo, hi) of loop positions p in [first, end) whose canvas position p + shift lies in
// [0, size). 64-bit so that no offset overflows.
struct Span {
    int64_t lo, hi;
    bool empty() const { return lo >= hi; }
};

Span clip_span(int64_t first, int64_t end, int64_t shift, int64_t size) {
    return {std::max(first, -shift), std::min(end, size - shift)};
}

inline size_t index_of(int64_t x, int64_t y, int64_t width) {
    return static_cast<size_t>(y * width + x);
}

} // namespace

CSize stretch_size(int width, int height, double sx, double sy) {
    return CSize(truncate_to_int(width * sx), truncate_to_int(height * sy));
}

void stretch(ConstView source, View canvas, int offsetX, int offsetY, double sx, double sy) {
    const CSize dest = stretch_size(source.width, source.height, sx, sy);
    const Span cols = clip_span(0, dest.cx, offsetX, canvas.width);
    const Span rows = clip_span(0, dest.cy, offsetY, canvas.height);
    if (cols.empty() || rows.empty())
        return;
    const double invX = 1 / sx, invY = 1 / sy;
    // The source column grows with i, so the columns that stay inside the source are a prefix.
    std::vector<int> sourceColumn;
    sourceColumn.reserve(static_cast<size_t>(cols.hi - cols.lo));
    for (int64_t i = cols.lo; i < cols.hi; ++i) {
        const int xs = truncate_to_int(invX * static_cast<double>(i));
        if (xs < 0 || xs >= source.width)
            break;
        sourceColumn.push_back(xs);
    }
    const size_t count = sourceColumn.size();
    const int* columns = sourceColumn.data();
    // Enlarged rows repeat a source row: its channels are gathered once and merged into every
    // canvas row that shows it, each keeping its own reserved bytes.
    std::vector<uint32_t> gathered(count);
    int gatheredRow = -1;
    for (int64_t j = rows.lo; j < rows.hi; ++j) {
        const int ys = truncate_to_int(invY * static_cast<double>(j));
        if (ys < 0 || ys >= source.height)
            break;
        if (ys != gatheredRow) {
            const RGBX* from = source.pixels + index_of(0, ys, source.width);
            for (size_t k = 0; k < count; ++k)
                gathered[k] = load(from + columns[k]) & kChannels;
            gatheredRow = ys;
        }
        RGBX* to = canvas.pixels + index_of(cols.lo + offsetX, j + offsetY, canvas.width);
        merge_channels(to, gathered.data(), count);
    }
}

namespace {

// A canvas column of the turned picture: its source column, row factor and the rows it shows.
struct Run {
    int64_t canvasX;
    int sourceX;
    double f;
    int64_t first, last;
};

// Four neighbouring runs: the rows all four show are done four pixels a step.
struct RunGroup {
    double f[4];
    int32_t sourceX[4];
    int64_t canvasX;
    int64_t first, last; // rows all four show; empty when they are not neighbours
};

std::vector<RunGroup> group_runs(const std::vector<Run>& runs) {
    std::vector<RunGroup> groups(runs.size() / 4);
    for (size_t n = 0; n < groups.size(); ++n) {
        const Run* g = &runs[n * 4];
        RunGroup& out = groups[n];
        out.canvasX = g[0].canvasX;
        out.first = INT64_MIN;
        out.last = INT64_MAX;
        for (int k = 0; k < 4; ++k) {
            out.f[k] = g[k].f;
            out.sourceX[k] = g[k].sourceX;
            out.first = std::max(out.first, g[k].first);
            out.last = std::min(out.last, g[k].last);
            if (g[k].canvasX != g[0].canvasX + k)
                out.last = out.first;
        }
    }
    return groups;
}

// Row j of the opaque turn: the same products, sums and truncations as one column at a time.
__attribute__((target("avx2"))) void rotate_row_avx2(const Run* runs, const RunGroup* groups,
                                                     size_t count, int64_t j, double halfH,
                                                     ConstView source, RGBX* to) {
    const __m256d row = _mm256_set1_pd(static_cast<double>(j)), half = _mm256_set1_pd(halfH);
    const __m128i width = _mm_set1_epi32(source.width);
    const __m128i reserved = _mm_set1_epi32(static_cast<int>(~kChannels));
    const __m128i channels = _mm_set1_epi32(static_cast<int>(kChannels));
    for (size_t n = 0; n < count; ++n) {
        const RunGroup& g = groups[n];
        if (j < g.first || j >= g.last) {
            const Run* each = runs + n * 4;
            for (int k = 0; k < 4; ++k) {
                if (j < each[k].first || j >= each[k].last)
                    continue;
                const int sourceY = static_cast<int>(each[k].f * static_cast<double>(j) + halfH);
                copy_channels(to + each[k].canvasX,
                              source.pixels + static_cast<size_t>(sourceY) * source.width +
                                  each[k].sourceX);
            }
            continue;
        }
        const __m128i y =
            _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(g.f), row), half));
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.sourceX));
        const __m128i index = _mm_add_epi32(_mm_mullo_epi32(y, width), x);
        const __m128i from =
            _mm_i32gather_epi32(reinterpret_cast<const int*>(source.pixels), index, 4);
        RGBX* dst = to + g.canvasX;
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(dst),
            _mm_or_si128(_mm_and_si128(under, reserved), _mm_and_si128(from, channels)));
    }
}

} // namespace

RotateBox rotate_y_box(int width, int height, double angle, double distance) {
    double c, s;
    angle_terms(angle, c, s);
    const double hx = width / 2, hy = height / 2;
    const double corners[4][2] = {{-hx, -hy}, {hx, hy}, {-hx, hy}, {hx, -hy}};
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int n = 0; n < 4; ++n) {
        const double x = corners[n][0], y = corners[n][1];
        const double X = distance * x * c / (x * s + distance);
        const double Y = y * distance / (x * s + distance);
        if (n == 0) {
            minX = maxX = X;
            minY = maxY = Y;
            continue;
        }
        if (X < minX)
            minX = X;
        if (X > maxX)
            maxX = X;
        if (Y < minY)
            minY = Y;
        if (Y > maxY)
            maxY = Y;
    }
    return {truncate_to_int(minX), truncate_to_int(minY), truncate_to_int(maxX),
            truncate_to_int(maxY)};
}

void rotate_y(ConstView source, View canvas, int offsetX, int offsetY, double angle,
              double distance, int alpha) {
    if (angle == 0)
        return;
    double c, s;
    angle_terms(angle, c, s);
    const RotateBox box = rotate_y_box(source.width, source.height, angle, distance);
    // Box position i lands on canvas column i - x1 + offsetX.
    const Span cols = clip_span(box.x1, box.x2, int64_t(offsetX) - box.x1, canvas.width);
    const Span rows = clip_span(box.y1, box.y2, int64_t(offsetY) - box.y1, canvas.height);
    if (cols.empty() || rows.empty())
        return;
    const double halfW = source.width / 2, halfH = source.height / 2;

    struct Column {
        int64_t canvasX;
        int sourceX;
        double rowFactor; // ys = rowFactor * j
    };
    std::vector<Column> columns;
    columns.reserve(static_cast<size_t>(cols.hi - cols.lo));
    for (int64_t i = cols.lo; i < cols.hi; ++i) {
        const double id = static_cast<double>(i);
        const double xs = (id * distance) / (c * distance - id * s);
        if (!(xs >= -halfW && xs <= halfW))
            continue;
        const int sourceX = truncate_to_int(xs + halfW);
        if (sourceX < 0 || sourceX >= source.width)
            continue;
        columns.push_back({i - box.x1 + offsetX, sourceX, (xs * s + distance) / distance});
    }
    if (columns.empty())
        return;

    const double weight = alpha / 255.0, keep = 1 - weight;
    const int sourceHeight = source.height;
    // Each column's rows that land inside the source, then the pixels row by row: the canvas
    // is written along its rows and the source read near them, not one column at a time.
    std::vector<Run> runs;
    runs.reserve(columns.size());
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (const Column& column : columns) {
        const double f = column.rowFactor;
        if (!std::isfinite(f))
            continue; // every ys is infinite or NaN
        // ys = f·j, its shift by halfH and the truncation are monotone in j, so the rows that
        // land inside the source form one interval: find its ends instead of testing each row.
        auto below = [&](int64_t j) {
            const double ys = f * static_cast<double>(j);
            return ys < -halfH || truncate_to_int(ys + halfH) < 0;
        };
        auto above = [&](int64_t j) {
            const double ys = f * static_cast<double>(j);
            return ys > halfH || truncate_to_int(ys + halfH) >= sourceHeight;
        };
        // First j in [lo, hi) where pred stops holding; pred holds on a prefix.
        auto first_not = [](int64_t lo, int64_t hi, auto pred) {
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo) / 2;
                if (pred(mid))
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return lo;
        };
        auto not_above = [&](int64_t j) { return !above(j); };
        auto not_below = [&](int64_t j) { return !below(j); };
        int64_t first, last;
        if (f >= 0) {
            first = first_not(rows.lo, rows.hi, below);
            last = first_not(first, rows.hi, not_above);
        } else {
            first = first_not(rows.lo, rows.hi, above);
            last = first_not(first, rows.hi, not_below);
        }
        if (first >= last)
            continue;
        runs.push_back({column.canvasX, column.sourceX, f, first, last});
        top = std::min(top, first);
        bottom = std::max(bottom, last);
    }
    const int64_t canvasRow = int64_t(offsetY) - box.y1;
    const bool wide = alpha == 255 && source.width <= INT32_MAX / std::max(1, source.height) &&
                      raster::kernels().level == raster::Level::AVX2;
    const std::vector<RunGroup> groups = wide ? group_runs(runs) : std::vector<RunGroup>();
    for (int64_t j = top; j < bottom; ++j) {
        RGBX* to = canvas.pixels + index_of(0, j + canvasRow, canvas.width);
        const double row = static_cast<double>(j);
        size_t next = 0;
        if (wide) {
            rotate_row_avx2(runs.data(), groups.data(), groups.size(), j, halfH, source, to);
            next = groups.size() * 4;
        }
        for (size_t r = next; r < runs.size(); ++r) {
            const Run& run = runs[r];
            if (j < run.first || j >= run.last)
                continue;
            const int sourceY = static_cast<int>(run.f * row + halfH);
            const RGBX* src =
                source.pixels + static_cast<size_t>(sourceY) * source.width + run.sourceX;
            RGBX* dst = to + run.canvasX;
            if (alpha == 255) {
                copy_channels(dst, src);
                continue;
            }
            dst->blue = static_cast<BYTE>(truncate_to_int(dst->blue * keep + src->blue * weight));
            dst->green =
                static_cast<BYTE>(truncate_to_int(dst->green * keep + src->green * weight));
            dst->red = static_cast<BYTE>(truncate_to_int(dst->red * keep + src->red * weight));
        }
    }
}

void tractrix_x(ConstView source, View canvas, int offsetX, int offsetY, float a, float b) {
    const float half = (b - a) / 2;
    const float mid = half + a;
    const float k = 10;
    const Span rows = clip_span(0, source.height, offsetY, canvas.height);
    for (int64_t j = rows.lo; j < rows.hi; ++j) {
        const float row = static_cast<float>(j);
        const float e1 = static_cast<float>(std::exp(static_cast<double>((row - mid) / half)));
        const double e2 = std::exp(static_cast<double>((mid - row) / half));
        const int64_t shift = truncate_to_int(k / (e2 + e1));
        // Source column i goes to i - shift, which must stay inside the source's width and
        // land inside the canvas.
        const Span inSource = clip_span(0, source.width, -shift, source.width);
        const Span cols = clip_span(inSource.lo, inSource.hi, offsetX - shift, canvas.width);
        if (cols.empty())
            continue;
        const RGBX* from = source.pixels + index_of(cols.lo, j, source.width);
        RGBX* to = canvas.pixels + index_of(cols.lo - shift + offsetX, j + offsetY, canvas.width);
        const int64_t count = cols.hi - cols.lo;
        for (int64_t n = 0; n < count; ++n)
            copy_channels(to + n, from + n);
    }
}

namespace {

// Fewer pixels than this are cheaper to mix directly than through a table of all byte pairs.
constexpr int64_t kBlendTableThreshold = 32768;

// table[u << 8 | p] = trunc(u·keep + p·weight) modulo 256, each sum formed exactly as the
// per-pixel formula forms it.
void build_blend_table(BYTE* table, double weight, double keep) {
    double fromSource[256];
    for (int p = 0; p < 256; ++p)
        fromSource[p] = p * weight;
    for (int u = 0; u < 256; ++u) {
        const double base = u * keep;
        BYTE* row = table + (u << 8);
#if defined(__SSE2__)
        const __m128d b = _mm_set1_pd(base);
        const __m128i low = _mm_set1_epi32(0xFF);
        auto four = [&](int p) {
            const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(b, _mm_loadu_pd(fromSource + p)));
            const __m128i hi = _mm_cvttpd_epi32(_mm_add_pd(b, _mm_loadu_pd(fromSource + p + 2)));
            return _mm_and_si128(_mm_unpacklo_epi64(lo, hi), low);
        };
        for (int p = 0; p < 256; p += 16) {
            const __m128i v = _mm_packus_epi16(_mm_packs_epi32(four(p), four(p + 4)),
                                               _mm_packs_epi32(four(p + 8), four(p + 12)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + p), v);
        }
#else
        for (int p = 0; p < 256; ++p)
            row[p] = static_cast<BYTE>(truncate_to_int(base + fromSource[p]));
#endif
    }
}

// Mixing without the table. For 0 <= weight <= 1, keep = 1 - weight rounded, so one channel's
// u·keep + p·weight is u + d·weight (d = p - u) to within 2^-42: three roundings of numbers
// below 256 and u times keep's own rounding. With weight taken as W / 2^21 (W its floor),
// u + d·W / 2^21 is off by less than 255 / 2^21 more. Its floor is therefore the truncated mix
// whenever the fraction of d·W / 2^21 keeps 256 / 2^21 away from a whole number. The few d
// where it does not are tried for every u when the plan is made; the channels whose estimate
// then proves wrong are mixed again with the doubles. Equal bytes (d = 0) mix to u or u - 1,
// which a bit per u tells. When weight·2^21 is whole every product and sum is exact and the
// estimate is the result.
constexpr int kBlendBits = 21;
constexpr int32_t kBlendFraction = (1 << kBlendBits) - 1;
constexpr int32_t kBlendMargin = 256;
// Above this share of uncertain channels (for evenly spread byte pairs) the table is cheaper.
constexpr double kBlendUncertainShare = 0.01;

// Which channels a row mixes again: none, those whose d is listed, or every one whose
// estimate is near a whole number.
enum class Recheck { None, Listed, Near };

struct BlendPlan {
    double fromUnder[256];   // u·keep
    double fromPicture[256]; // p·weight
    // One pmaddwd word pair (W mod 2^15, (W >> 15)·256) against (d, 128·d) gives d·W.
    int32_t weights = 0;
    bool exact = false;
    // Every equal pair mixes to u; else bit u >> 4 of lowered[u & 15] (u < 128) or bit
    // (u >> 4) - 8 of lowered[16 + (u & 15)] marks the u whose equal pair mixes to u - 1.
    bool equalKept = true;
    alignas(16) BYTE lowered[32] = {};
    Recheck recheck = Recheck::None;
    int16_t listed[2] = {}; // never 0; an unused slot repeats the first
    // The share of all byte pairs whose d != 0 has its estimate near a whole number.
    double uncertainShare = 0;

    BYTE mix(unsigned u, unsigned p) const {
        return static_cast<BYTE>(truncate_to_int(fromUnder[u] + fromPicture[p]));
    }
};

// d·W / 2^21 too near a whole number for its floor to be trusted.
inline bool blend_uncertain(int32_t product) {
    return ((product + kBlendMargin) & kBlendFraction) < 2 * kBlendMargin;
}

// False when the estimate does not apply (weight outside [0, 1] or below 2^-21 and not zero).
bool plan_blend(BlendPlan& plan, double alpha) {
    const double weight = alpha / 255, keep = 1 - alpha / 255;
    for (int v = 0; v < 256; ++v) {
        plan.fromUnder[v] = v * keep;
        plan.fromPicture[v] = v * weight;
    }
    if (!(weight >= 0 && weight <= 1))
        return false;
    const double scaled = weight * (1 << kBlendBits);
    const int32_t w = static_cast<int32_t>(scaled);
    plan.exact = scaled == w;
    if (w == 0 && !plan.exact)
        return false;
    plan.weights = (w >> 15) << 24 | (w & 0x7FFF);
    for (unsigned u = 0; u < 256; ++u) {
        const unsigned mixed = plan.mix(u, u);
        if (mixed == u)
            continue;
        if (mixed + 1 != u)
            return false; // not expected from the bounds above; the doubles then answer
        plan.equalKept = false;
        plan.lowered[(u >= 128 ? 16 : 0) + (u & 15)] |= BYTE(1u << ((u >> 4) & 7));
    }
    if (plan.exact)
        return true;
    int uncertain[510];
    int count = 0;
    int64_t pairs = 0;
    for (int d = -255; d <= 255; ++d)
        if (d != 0 && blend_uncertain(d * w)) {
            uncertain[count++] = d;
            pairs += 256 - std::abs(d);
        }
    plan.uncertainShare = static_cast<double>(pairs) / 65536;
    if (plan.uncertainShare > kBlendUncertainShare) {
        plan.recheck = Recheck::Near;
        return true;
    }
    // The estimate as the kernels form it, clamped by their packing, against the mix.
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        const int d = uncertain[i];
        for (int u = std::max(0, -d); u < std::min(256, 256 - d); ++u)
            if (plan.mix(unsigned(u), unsigned(u + d)) !=
                std::clamp(u + ((d * w) >> kBlendBits), 0, 255)) {
                if (wrong < 2)
                    plan.listed[wrong] = static_cast<int16_t>(d);
                ++wrong;
                break;
            }
    }
    if (wrong == 1)
        plan.listed[1] = plan.listed[0];
    plan.recheck = wrong == 0 ? Recheck::None : wrong <= 2 ? Recheck::Listed : Recheck::Near;
    return true;
}

// Channel byte j of a run of pixels, for each bit j of mask, is mixed again from the
// background's and the picture's bytes into mixed[j].
void blend_again(const BlendPlan& plan, BYTE* mixed, const RGBX* under, const RGBX* px,
                 uint32_t mask) {
    const BYTE* u = reinterpret_cast<const BYTE*>(under);
    const BYTE* p = reinterpret_cast<const BYTE*>(px);
    while (mask) {
        const int j = __builtin_ctz(mask);
        mask &= mask - 1;
        mixed[j] = plan.mix(u[j], p[j]);
    }
}

void blend_tail(const BlendPlan& plan, RGBX* px, const RGBX* under, int64_t count) {
    for (int64_t n = 0; n < count; ++n) {
        px[n].blue = plan.mix(under[n].blue, px[n].blue);
        px[n].green = plan.mix(under[n].green, px[n].green);
        px[n].red = plan.mix(under[n].red, px[n].red);
    }
}

#if defined(__SSE2__)
// Four pixels a step; returns how many pixels it did. Equal pairs are mixed again unless
// EqualKept.
template <Recheck R, bool EqualKept>
int64_t blend_row_sse2(const BlendPlan& plan, RGBX* px, const RGBX* under, int64_t count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_set1_epi32(plan.weights);
    const __m128i margin = _mm_set1_epi32(kBlendMargin), fraction = _mm_set1_epi32(kBlendFraction);
    const __m128i band = _mm_set1_epi32(2 * kBlendMargin);
    const __m128i reserved = _mm_set1_epi32(static_cast<int>(~kChannels));
    const __m128i first = _mm_set1_epi16(plan.listed[0]), second = _mm_set1_epi16(plan.listed[1]);
    int64_t n = 0;
    for (; n + 4 <= count; n += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + n));
        // The picture's reserved bytes stand in for the background's: d = 0 there, so the
        // estimate keeps them.
        const __m128i u = _mm_or_si128(
            _mm_andnot_si128(reserved,
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + n))),
            _mm_and_si128(p, reserved));
        const __m128i ulo = _mm_unpacklo_epi8(u, zero), uhi = _mm_unpackhi_epi8(u, zero);
        const __m128i dlo = _mm_sub_epi16(_mm_unpacklo_epi8(p, zero), ulo);
        const __m128i dhi = _mm_sub_epi16(_mm_unpackhi_epi8(p, zero), uhi);
        const __m128i dlo7 = _mm_slli_epi16(dlo, 7), dhi7 = _mm_slli_epi16(dhi, 7);
        const __m128i e0 = _mm_madd_epi16(_mm_unpacklo_epi16(dlo, dlo7), weights);
        const __m128i e1 = _mm_madd_epi16(_mm_unpackhi_epi16(dlo, dlo7), weights);
        const __m128i e2 = _mm_madd_epi16(_mm_unpacklo_epi16(dhi, dhi7), weights);
        const __m128i e3 = _mm_madd_epi16(_mm_unpackhi_epi16(dhi, dhi7), weights);
        const __m128i lo = _mm_add_epi16(
            ulo, _mm_packs_epi32(_mm_srai_epi32(e0, kBlendBits), _mm_srai_epi32(e1, kBlendBits)));
        const __m128i hi = _mm_add_epi16(
            uhi, _mm_packs_epi32(_mm_srai_epi32(e2, kBlendBits), _mm_srai_epi32(e3, kBlendBits)));
        __m128i out = _mm_packus_epi16(lo, hi);
        uint32_t mask = 0;
        if (R == Recheck::Near) {
            auto near = [&](__m128i e) {
                return _mm_cmplt_epi32(_mm_and_si128(_mm_add_epi32(e, margin), fraction), band);
            };
            mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(
                _mm_packs_epi32(near(e0), near(e1)), _mm_packs_epi32(near(e2), near(e3)))));
            if (EqualKept)
                mask &= ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(p, u)));
        } else if (R == Recheck::Listed) {
            const __m128i flo =
                _mm_or_si128(_mm_cmpeq_epi16(dlo, first), _mm_cmpeq_epi16(dlo, second));
            const __m128i fhi =
                _mm_or_si128(_mm_cmpeq_epi16(dhi, first), _mm_cmpeq_epi16(dhi, second));
            mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(flo, fhi)));
        }
        if (!EqualKept)
            mask |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(p, u)));
        mask &= 0x7777u;
        if (mask) {
            alignas(16) BYTE mixed[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(mixed), out);
            blend_again(plan, mixed, under + n, px + n, mask);
            out = _mm_load_si128(reinterpret_cast<const __m128i*>(mixed));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(px + n), out);
    }
    return n;
}
#endif

// Lanes whose d·W / 2^21 lies within the margin of a whole number.
__attribute__((target("avx2"))) inline __m256i blend_near(__m256i product) {
    const __m256i margin = _mm256_set1_epi32(kBlendMargin);
    return _mm256_cmpgt_epi32(
        _mm256_set1_epi32(2 * kBlendMargin),
        _mm256_and_si256(_mm256_add_epi32(product, margin), _mm256_set1_epi32(kBlendFraction)));
}

// Eight pixels a step, the same arithmetic in both lanes. Equal pairs take u or u - 1 as
// plan.lowered says when LowerEqual.
template <Recheck R, bool LowerEqual>
__attribute__((target("avx2"))) int64_t blend_row_avx2(const BlendPlan& plan, RGBX* px,
                                                       const RGBX* under, int64_t count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_set1_epi32(plan.weights);
    const __m256i reserved = _mm256_set1_epi32(static_cast<int>(~kChannels));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i lowTable =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(plan.lowered)));
    const __m256i highTable = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(plan.lowered + 16)));
    const __m256i lowBit = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                            2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i highBit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128,
                                             0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i first = _mm256_set1_epi16(plan.listed[0]);
    const __m256i second = _mm256_set1_epi16(plan.listed[1]);
    int64_t n = 0;
    for (; n + 8 <= count; n += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + n));
        const __m256i background = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + n));
        // The picture's reserved bytes stand in for the background's: d = 0 there, so the
        // estimate keeps them.
        const __m256i u = _mm256_blendv_epi8(background, p, reserved);
        const __m256i ulo = _mm256_unpacklo_epi8(u, zero), uhi = _mm256_unpackhi_epi8(u, zero);
        const __m256i dlo = _mm256_sub_epi16(_mm256_unpacklo_epi8(p, zero), ulo);
        const __m256i dhi = _mm256_sub_epi16(_mm256_unpackhi_epi8(p, zero), uhi);
        const __m256i dlo7 = _mm256_slli_epi16(dlo, 7), dhi7 = _mm256_slli_epi16(dhi, 7);
        const __m256i e0 = _mm256_madd_epi16(_mm256_unpacklo_epi16(dlo, dlo7), weights);
        const __m256i e1 = _mm256_madd_epi16(_mm256_unpackhi_epi16(dlo, dlo7), weights);
        const __m256i e2 = _mm256_madd_epi16(_mm256_unpacklo_epi16(dhi, dhi7), weights);
        const __m256i e3 = _mm256_madd_epi16(_mm256_unpackhi_epi16(dhi, dhi7), weights);
        const __m256i lo =
            _mm256_add_epi16(ulo, _mm256_packs_epi32(_mm256_srai_epi32(e0, kBlendBits),
                                                     _mm256_srai_epi32(e1, kBlendBits)));
        const __m256i hi =
            _mm256_add_epi16(uhi, _mm256_packs_epi32(_mm256_srai_epi32(e2, kBlendBits),
                                                     _mm256_srai_epi32(e3, kBlendBits)));
        __m256i out = _mm256_packus_epi16(lo, hi);
        if (LowerEqual) {
            const __m256i low = _mm256_and_si256(u, nibble);
            const __m256i high = _mm256_and_si256(_mm256_srli_epi16(u, 4), nibble);
            const __m256i bit =
                _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(lowTable, low),
                                                 _mm256_shuffle_epi8(lowBit, high)),
                                _mm256_and_si256(_mm256_shuffle_epi8(highTable, low),
                                                 _mm256_shuffle_epi8(highBit, high)));
            const __m256i lower = _mm256_andnot_si256(
                _mm256_or_si256(_mm256_cmpeq_epi8(bit, zero), reserved), _mm256_cmpeq_epi8(p, u));
            out = _mm256_add_epi8(out, lower); // adds -1
        }
        uint32_t mask = 0;
        if (R == Recheck::Near) {
            const __m256i flags =
                _mm256_packs_epi16(_mm256_packs_epi32(blend_near(e0), blend_near(e1)),
                                   _mm256_packs_epi32(blend_near(e2), blend_near(e3)));
            mask = static_cast<uint32_t>(_mm256_movemask_epi8(flags)) &
                   ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(p, u)));
        } else if (R == Recheck::Listed) {
            const __m256i flo =
                _mm256_or_si256(_mm256_cmpeq_epi16(dlo, first), _mm256_cmpeq_epi16(dlo, second));
            const __m256i fhi =
                _mm256_or_si256(_mm256_cmpeq_epi16(dhi, first), _mm256_cmpeq_epi16(dhi, second));
            mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(flo, fhi)));
        }
        mask &= 0x77777777u;
        if (R != Recheck::None && mask) {
            alignas(32) BYTE mixed[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(mixed), out);
            blend_again(plan, mixed, under + n, px + n, mask);
            out = _mm256_load_si256(reinterpret_cast<const __m256i*>(mixed));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + n), out);
    }
    return n;
}

template <Recheck R, bool EqualKept>
void blend_row(const BlendPlan& plan, bool wide, RGBX* px, const RGBX* under, int64_t count) {
    int64_t n = wide ? blend_row_avx2<R, !EqualKept>(plan, px, under, count) : 0;
#if defined(__SSE2__)
    n += blend_row_sse2<R, EqualKept>(plan, px + n, under + n, count - n);
#endif
    blend_tail(plan, px + n, under + n, count - n);
}

using BlendRow = void (*)(const BlendPlan&, bool, RGBX*, const RGBX*, int64_t);

template <Recheck R> BlendRow blend_row_for(const BlendPlan& plan) {
    return plan.equalKept ? blend_row<R, true> : blend_row<R, false>;
}

BlendRow blend_row_for(const BlendPlan& plan) {
    switch (plan.recheck) {
    case Recheck::None:
        return blend_row_for<Recheck::None>(plan);
    case Recheck::Listed:
        return blend_row_for<Recheck::Listed>(plan);
    case Recheck::Near:
        break;
    }
    return blend_row_for<Recheck::Near>(plan);
}

} // namespace

void alpha_blend(View source, ConstView background, int offsetX, int offsetY, double alpha) {
    const Span cols = clip_span(0, source.width, offsetX, background.width);
    const Span rows = clip_span(0, source.height, offsetY, background.height);
    if (cols.empty() || rows.empty())
        return;
    const int64_t count = cols.hi - cols.lo;
    const bool large = count * (rows.hi - rows.lo) >= kBlendTableThreshold;
    BlendPlan plan;
    const bool wide = raster::kernels().level == raster::Level::AVX2;
    // Without the wide kernel every equal pair is mixed again unless all keep u.
    if (plan_blend(plan, alpha) &&
        !(large && (plan.uncertainShare > kBlendUncertainShare || (!wide && !plan.equalKept)))) {
        const BlendRow row = blend_row_for(plan);
        for (int64_t j = rows.lo; j < rows.hi; ++j)
            row(plan, wide, source.pixels + index_of(cols.lo, j, source.width),
                background.pixels + index_of(cols.lo + offsetX, j + offsetY, background.width),
                count);
        return;
    }
    const double weight = alpha / 255, keep = 1 - alpha / 255;
    std::unique_ptr<BYTE[]> table;
    if (large) {
        table.reset(new BYTE[65536]);
        build_blend_table(table.get(), weight, keep);
    }
    for (int64_t j = rows.lo; j < rows.hi; ++j) {
        RGBX* px = source.pixels + index_of(cols.lo, j, source.width);
        const RGBX* under =
            background.pixels + index_of(cols.lo + offsetX, j + offsetY, background.width);
        if (table) {
            // Whole words in and out: byte stores through the table's pointer would make every
            // lookup wait for the store before it.
            const BYTE* t = table.get();
            int64_t n = 0;
#if defined(__SSE2__)
            // Interleaving the two pictures' bytes makes each channel's table index at once.
            const __m128i reserved = _mm_set1_epi32(static_cast<int>(~kChannels));
            for (; n + 4 <= count; n += 4) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + n));
                const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + n));
                const __m128i lo = _mm_unpacklo_epi8(p, u), hi = _mm_unpackhi_epi8(p, u);
                alignas(16) uint16_t index[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(index), lo);
                _mm_store_si128(reinterpret_cast<__m128i*>(index + 8), hi);
                auto mixed = [t, &index](int f) {
                    return uint32_t(t[index[f]]) | uint32_t(t[index[f + 1]]) << 8 |
                           uint32_t(t[index[f + 2]]) << 16;
                };
                const __m128i out = _mm_set_epi64x(int64_t(uint64_t(mixed(12)) << 32 | mixed(8)),
                                                   int64_t(uint64_t(mixed(4)) << 32 | mixed(0)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(px + n),
                                 _mm_or_si128(out, _mm_and_si128(p, reserved)));
            }
#endif
            for (; n < count; ++n) {
                const uint32_t p = load(px + n), u = load(under + n);
                const uint32_t blue = t[(u & 0xFF) << 8 | (p & 0xFF)];
                const uint32_t green = t[(u & 0xFF00) | ((p >> 8) & 0xFF)];
                const uint32_t red = t[((u >> 8) & 0xFF00) | ((p >> 16) & 0xFF)];
                store(px + n, (p & ~kChannels) | red << 16 | green << 8 | blue);
            }
            continue;
        }
#if defined(__SSE2__)
        // Two lanes of the same double products and sums; the truncating conversion gives
        // INT_MIN out of range exactly as truncate_to_int does.
        const __m128d w = _mm_set1_pd(weight), kp = _mm_set1_pd(keep);
        const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi32(0xFF);
        for (int64_t n = 0; n < count; ++n) {
            const uint32_t original = load(px + n);
            __m128i p = _mm_cvtsi32_si128(static_cast<int>(original));
            __m128i u = _mm_cvtsi32_si128(static_cast<int>(load(under + n)));
            p = _mm_unpacklo_epi16(_mm_unpacklo_epi8(p, zero), zero);
            u = _mm_unpacklo_epi16(_mm_unpacklo_epi8(u, zero), zero);
            const __m128d r01 =
                _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(u), kp), _mm_mul_pd(_mm_cvtepi32_pd(p), w));
            const __m128d r23 = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(u, 8)), kp),
                                           _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(p, 8)), w));
            __m128i r = _mm_unpacklo_epi64(_mm_cvttpd_epi32(r01), _mm_cvttpd_epi32(r23));
            r = _mm_and_si128(r, low);
            r = _mm_packus_epi16(_mm_packs_epi32(r, r), zero);
            const uint32_t mixed = static_cast<uint32_t>(_mm_cvtsi128_si32(r));
            store(px + n, (mixed & kChannels) | (original & ~kChannels));
        }
#else
        for (int64_t n = 0; n < count; ++n) {
            px[n].blue =
                static_cast<BYTE>(truncate_to_int(under[n].blue * keep + px[n].blue * weight));
            px[n].green =
                static_cast<BYTE>(truncate_to_int(under[n].green * keep + px[n].green * weight));
            px[n].red =
                static_cast<BYTE>(truncate_to_int(under[n].red * keep + px[n].red * weight));
        }
#endif
    }
}

namespace {

// Two pixels' channels mixed as floats, truncated to eight integers.
__attribute__((target("avx2"))) inline __m256i dao_yin_two(const RGBX* s, const RGBX* d, __m256 kv,
                                                           __m256 mv) {
    const __m256i sv = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
    const __m256i dv = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)));
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(sv), kv),
                                             _mm256_mul_ps(_mm256_cvtepi32_ps(dv), mv)));
}

// Eight pixels of a reflection row a step: every channel with the same float products and sum
// as one pixel alone. Returns how many pixels it did.
__attribute__((target("avx2"))) int dao_yin_row_avx2(const RGBX* from, RGBX* to, int columns,
                                                     float k, float m) {
    const __m256 kv = _mm256_set1_ps(k), mv = _mm256_set1_ps(m);
    const __m256i reserved = _mm256_set1_epi32(static_cast<int>(~kChannels));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int c = 0;
    for (; c + 8 <= columns; c += 8) {
        const __m256i a = _mm256_packus_epi32(dao_yin_two(from + c, to + c, kv, mv),
                                              dao_yin_two(from + c + 2, to + c + 2, kv, mv));
        const __m256i b = _mm256_packus_epi32(dao_yin_two(from + c + 4, to + c + 4, kv, mv),
                                              dao_yin_two(from + c + 6, to + c + 6, kv, mv));
        const __m256i out = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
        const __m256i under = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + c));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(to + c),
            _mm256_or_si256(_mm256_andnot_si256(reserved, out), _mm256_and_si256(under, reserved)));
    }
    return c;
}

} // namespace

void dao_yin(ConstView source, View canvas) {
    const bool wide = raster::kernels().level == raster::Level::AVX2;
    float opacity = 230;
    float step = static_cast<float>(230.0 / canvas.height * 2.2);
    const int columns = std::min(canvas.width, source.width);
    for (int r = 0; r < canvas.height; ++r) {
        opacity = opacity - step;
        if (opacity < 50)
            step = 1;
        if (opacity < 0)
            opacity = 0;
        const int sourceRow = source.height - 1 - r;
        // An opacity of 0 leaves every canvas byte as it is (x·0 + y·1 = y exactly), and it
        // never rises again; rows above the source stay too.
        if (opacity == 0 || sourceRow < 0)
            break;
        const float k = opacity / 255;
        const float m = 1 - opacity / 255;
        const RGBX* from = source.pixels + index_of(0, sourceRow, source.width);
        RGBX* to = canvas.pixels + index_of(0, r, canvas.width);
#if defined(__SSE2__)
        const __m128 kv = _mm_set1_ps(k), mv = _mm_set1_ps(m);
        const __m128i zero = _mm_setzero_si128();
        const __m128i reserved = _mm_set1_epi32(static_cast<int>(~kChannels));
        // Four pixels a step, each channel with the same float products and sum as one alone.
        auto mix = [&](__m128i s, __m128i d) {
            return _mm_cvttps_epi32(
                _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(s), kv), _mm_mul_ps(_mm_cvtepi32_ps(d), mv)));
        };
        int c = wide ? dao_yin_row_avx2(from, to, columns, k, m) : 0;
        for (; c + 4 <= columns; c += 4) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + c));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + c));
            const __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
            const __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
            const __m128i p0 = mix(_mm_unpacklo_epi16(slo, zero), _mm_unpacklo_epi16(dlo, zero));
            const __m128i p1 = mix(_mm_unpackhi_epi16(slo, zero), _mm_unpackhi_epi16(dlo, zero));
            const __m128i p2 = mix(_mm_unpacklo_epi16(shi, zero), _mm_unpacklo_epi16(dhi, zero));
            const __m128i p3 = mix(_mm_unpackhi_epi16(shi, zero), _mm_unpackhi_epi16(dhi, zero));
            const __m128i out = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(to + c),
                _mm_or_si128(_mm_andnot_si128(reserved, out), _mm_and_si128(d, reserved)));
        }
        for (; c < columns; ++c) {
            const uint32_t original = load(to + c);
            __m128i s = _mm_cvtsi32_si128(static_cast<int>(load(from + c)));
            __m128i d = _mm_cvtsi32_si128(static_cast<int>(original));
            s = _mm_unpacklo_epi16(_mm_unpacklo_epi8(s, zero), zero);
            d = _mm_unpacklo_epi16(_mm_unpacklo_epi8(d, zero), zero);
            const __m128 mixed =
                _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(s), kv), _mm_mul_ps(_mm_cvtepi32_ps(d), mv));
            __m128i v = _mm_cvttps_epi32(mixed); // 0..255: the weights sum to 1
            v = _mm_packus_epi16(_mm_packs_epi32(v, v), zero);
            const uint32_t out = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
            store(to + c, (out & kChannels) | (original & ~kChannels));
        }
#else
        for (int c = 0; c < columns; ++c) {
            to[c].blue = static_cast<BYTE>(static_cast<int>(from[c].blue * k + to[c].blue * m));
            to[c].green = static_cast<BYTE>(static_cast<int>(from[c].green * k + to[c].green * m));
            to[c].red = static_cast<BYTE>(static_cast<int>(from[c].red * k + to[c].red * m));
        }
#endif
    }
}

void fill(RGBX* pixels, int width, int height, DWORD colour) {
    if (!pixels || width <= 0 || height <= 0)
        return;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (colour == 0xFFFFFFFFu || colour == 0xFFFFFFu) {
        std::memset(static_cast<void*>(pixels), 0xFF, count * sizeof(RGBX));
        return;
    }
    if (colour == 0) {
        std::memset(static_cast<void*>(pixels), 0, count * sizeof(RGBX));
        return;
    }
    std::fill(pixels, pixels + count, RGBX(colour));
}

} // namespace vyrel::imaging

// --- The members: read the views, run a kernel, commit ------------------------------------

namespace {

using vyrel::gdi::Bitmap;
using vyrel::imaging::ConstView;
using vyrel::imaging::View;

constexpr int kMaxSide = 32768;
constexpr int64_t kMaxPixels = int64_t(1) << 28;

bool image_size(const CBitmap& image, int& width, int& height) {
    if (!image.GetSafeHandle())
        return false;
    BITMAP bm{};
    if (!image.GetBitmap(&bm))
        return false;
    width = bm.bmWidth;
    height = bm.bmHeight;
    return true;
}

// A bitmap whose storage already is the 32-bit view (top-down BGRX rows without gaps): the
// effects read and write it in place instead of copying it out and back.
Bitmap* view_bitmap(HGDIOBJ handle) {
    Bitmap* b = vyrel::gdi::to_bitmap(handle);
    if (!b || b->bits_per_pixel != 32 || b->width <= 0 || b->height <= 0 ||
        b->stride != b->width * 4 || b->window ||
        b->size() != static_cast<size_t>(b->stride) * b->height)
        return nullptr;
    return b;
}

RGBX* pixels_of(Bitmap* b) {
    return reinterpret_cast<RGBX*>(b->data());
}

// What an effect reads: the bitmap's own storage when it has the view's layout, else a copy
// made by `read` (GetDIBits32).
class SourceView {
  public:
    template <typename Read> SourceView(const CBitmap& image, Read read) {
        if (Bitmap* b = view_bitmap(image.GetSafeHandle())) {
            m_view = {pixels_of(b), b->width, b->height};
            return;
        }
        int w, h;
        if (!image_size(image, w, h))
            return;
        m_copy.reset(read());
        if (m_copy)
            m_view = {m_copy.get(), w, h};
    }
    explicit operator bool() const { return m_view.pixels != nullptr; }
    ConstView view() const { return m_view; }
    int width() const { return m_view.width; }
    int height() const { return m_view.height; }

  private:
    std::unique_ptr<RGBX[]> m_copy;
    ConstView m_view{nullptr, 0, 0};
};

// What an effect writes and then commits: a new screen-compatible bitmap when the platform's
// bitmaps have the view's layout (committing is then attaching it), else an array.
class Canvas {
  public:
    Canvas() = default;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas() {
        if (m_bitmap)
            ::DeleteObject(m_bitmap);
    }

    // A zero-filled canvas; false when the size is unusable or memory runs out.
    bool zeroed(int64_t width, int64_t height) {
        if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
            width * height > kMaxPixels)
            return false;
        const int w = static_cast<int>(width), h = static_cast<int>(height);
        if (adopt(::CreateCompatibleBitmap(nullptr, w, h), nullptr))
            return true;
        m_array = vyrel::sys::try_new_array<RGBX>(static_cast<size_t>(width * height));
        if (!m_array)
            return false;
        m_view = {m_array.get(), w, h};
        return true;
    }

    // A copy of an image's pixels; `read` (GetDIBits32) when they cannot be copied directly.
    template <typename Read> bool copy_of(const CBitmap& image, Read read) {
        if (Bitmap* from = view_bitmap(image.GetSafeHandle()))
            if (adopt(::CreateCompatibleBitmap(nullptr, from->width, from->height), from))
                return true;
        int w, h;
        if (!image_size(image, w, h))
            return false;
        m_array.reset(read());
        if (!m_array)
            return false;
        m_view = {m_array.get(), w, h};
        return true;
    }

    View view() const { return m_view; }

    // Makes the pixels the image's bitmap; the image keeps its own when that fails.
    bool commit(CBitmap& image) {
        if (!m_bitmap)
            return vyrel::imaging::commit_pixels(image, m_view.pixels, m_view.width, m_view.height);
        image.DeleteObject();
        if (!image.Attach(m_bitmap))
            return false;
        m_bitmap = nullptr;
        return true;
    }

  private:
    bool adopt(HBITMAP fresh, Bitmap* contents) {
        if (!fresh)
            return false;
        Bitmap* b = view_bitmap(fresh);
        if (!b) {
            ::DeleteObject(fresh);
            return false;
        }
        if (contents)
            std::memcpy(b->overwrite(), contents->data(), b->size());
        m_bitmap = fresh;
        m_view = {pixels_of(b), b->width, b->height};
        return true;
    }

    HBITMAP m_bitmap = nullptr;
    std::unique_ptr<RGBX[]> m_array;
    View m_view{nullptr, 0, 0};
};

// The timing line is for whoever measures effects (VYREL_TRACE=2); an ordinary trace only hears
// of an effect slow enough to cost frames.
class EffectTimer {
  public:
    EffectTimer() : m_start(std::chrono::steady_clock::now()) {}
    ~EffectTimer() {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
        const char* level = std::getenv("VYREL_TRACE");
        if (level && std::atoi(level) >= 2)
            VY_TRACE("CImageAlpha::ProcessPixels took %0.03f seconds\n", elapsed.count());
        else if (elapsed.count() > 0.05)
            VY_TRACE("vyrel: a pixel effect took %0.03f seconds, longer than a frame; animate a "
                     "smaller picture or fewer at once\n",
                     elapsed.count());
    }

  private:
    std::chrono::steady_clock::time_point m_start;
};

enum class CanvasFor { Ready, Failed, Empty };

// What an effect draws on: a copy of the picture's background, placed by the background's
// offset, or else a black area of the given size at (0, 0). read gives a bitmap's pixels (the
// caller has the access to them).
template <typename Read>
CanvasFor canvas_for(CVyBitmap& picture, Canvas& canvas, int& ox, int& oy, int64_t width,
                     int64_t height, Read read) {
    ox = oy = 0;
    if (CVyBitmap* background = picture.GetBackGround(ox, oy))
        return canvas.copy_of(*background, [&] { return read(background); }) ? CanvasFor::Ready
                                                                             : CanvasFor::Failed;
    ox = oy = 0;
    return canvas.zeroed(width, height) ? CanvasFor::Ready : CanvasFor::Empty;
}

} // namespace

int CVyBitmap::Stretch(double sx, double sy) {
    int width, height;
    if (!image_size(*this, width, height))
        return 0;
    const SourceView source(*this, [this] { return GetDIBits32(); });
    if (!source)
        return 0;
    int ox = 0, oy = 0;
    Canvas canvas;
    const CSize dest = vyrel::imaging::stretch_size(width, height, sx, sy);
    switch (canvas_for(*this, canvas, ox, oy, dest.cx, dest.cy,
                       [](CVyBitmap* b) { return b->GetDIBits32(); })) {
    case CanvasFor::Failed:
        return 0;
    case CanvasFor::Empty:
        return 1; // nothing to draw on: the image stays as it is
    case CanvasFor::Ready:
        break;
    }
    {
        EffectTimer timer;
        vyrel::imaging::stretch(source.view(), canvas.view(), ox, oy, sx, sy);
    }
    canvas.commit(*this);
    return 1;
}

int CVyBitmap::ZoomIn(float factor) {
    Stretch(factor, factor);
    return 1;
}

int CVyBitmap::ZoomOut(float factor) {
    Stretch(factor, factor);
    return 1;
}

int CVyBitmap::GetRotateYDestSize(int& x1, int& y1, int& x2, int& y2, double angle,
                                  double distance) {
    int width, height;
    if (!image_size(*this, width, height))
        return 0;
    const vyrel::imaging::RotateBox box =
        vyrel::imaging::rotate_y_box(width, height, angle, distance);
    x1 = box.x1;
    y1 = box.y1;
    x2 = box.x2;
    y2 = box.y2;
    return y2;
}

int CVyBitmap::Rotate_y(double angle, double distance, int alpha) {
    int width, height;
    if (!image_size(*this, width, height))
        return 0;
    const SourceView source(*this, [this] { return GetDIBits32(); });
    if (!source)
        return 0;
    int ox = 0, oy = 0;
    Canvas canvas;
    const vyrel::imaging::RotateBox box =
        vyrel::imaging::rotate_y_box(width, height, angle, distance);
    switch (canvas_for(*this, canvas, ox, oy, int64_t(box.x2) - box.x1, int64_t(box.y2) - box.y1,
                       [](CVyBitmap* b) { return b->GetDIBits32(); })) {
    case CanvasFor::Failed:
        return 0;
    case CanvasFor::Empty:
        return 1; // an empty box: the image stays as it is
    case CanvasFor::Ready:
        break;
    }
    {
        EffectTimer timer;
        vyrel::imaging::rotate_y(source.view(), canvas.view(), ox, oy, angle, distance, alpha);
    }
    canvas.commit(*this);
    return 1;
}

void CVyBitmap::TractrixX(float a, float b) {
    int width, height;
    if (!image_size(*this, width, height))
        return;
    const SourceView source(*this, [this] { return GetDIBits32(); });
    if (!source)
        return;
    int ox = 0, oy = 0;
    Canvas canvas;
    if (canvas_for(*this, canvas, ox, oy, source.width(), source.height(),
                   [](CVyBitmap* b) { return b->GetDIBits32(); }) != CanvasFor::Ready)
        return;
    {
        EffectTimer timer;
        vyrel::imaging::tractrix_x(source.view(), canvas.view(), ox, oy, a, b);
    }
    canvas.commit(*this);
}

int CVyBitmap::AlphaBlend(double alpha) {
    int width, height;
    if (!image_size(*this, width, height))
        return 0;
    int ox = 0, oy = 0;
    CVyBitmap* background = GetBackGround(ox, oy);
    if (!background)
        return 0;
    // The changed source is committed, so it is read into a canvas of its own.
    Canvas picture;
    const bool read = picture.copy_of(*this, [this] { return GetDIBits32(); });
    const SourceView under(*background, [background] { return background->GetDIBits32(); });
    VY_ASSERT("src/imaging/vybitmap", read && under);
    if (!read || !under)
        return 0;
    {
        EffectTimer timer;
        vyrel::imaging::alpha_blend(picture.view(), under.view(), ox, oy, alpha);
    }
    picture.commit(*this);
    return 1;
}

int CVyBitmap::DaoYin(CVyBitmap* target, bool /* flag: no effect */) {
    int width, height, targetWidth, targetHeight;
    if (!image_size(*this, width, height) || !target ||
        !image_size(*target, targetWidth, targetHeight))
        return 0;
    const SourceView source(*this, [this] { return GetDIBits32(); });
    Canvas canvas;
    const bool read = canvas.copy_of(*target, [target] { return target->GetDIBits32(); });
    VY_ASSERT("src/imaging/vybitmap", source && read);
    if (!source || !read)
        return 0;
    {
        EffectTimer timer;
        vyrel::imaging::dao_yin(source.view(), canvas.view());
    }
    canvas.commit(*this);
    return 1;
}

int CVyBitmap::Fill(RGBX* pixels, CSize size, DWORD colour) {
    if (!pixels)
        return 0;
    vyrel::imaging::fill(pixels, size.cx, size.cy, colour);
    return 1;
}
