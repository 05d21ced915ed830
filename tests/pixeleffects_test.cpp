// Pixel effects: the kernels against the per-pixel reference on varied sizes, offsets and
// parameters, the documented sample values, and the CVyBitmap members around the kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pixeleffects_reference.h"
#include "platform/raster/raster.h"
#include "src/imaging/vybitmap_internal.h"

namespace {

using reference::Image;
using reference::random_image;
namespace im = vyrel::imaging;
namespace raster = vyrel::raster;

// The view borrows the image's pixel storage without copying it, so the image must outlive the
// view and its vector must not be resized meanwhile.
im::ConstView cview(const Image& img) {
    return {img.pixels.data(), img.width, img.height};
}
// The kernels write through this view straight into the image, which is how a test gets its result
// back.
im::View view(Image& img) {
    return {img.pixels.data(), img.width, img.height};
}

// Packs a pixel as 0xXXRRGGBB, with the reserved byte on top, so a mask of 0xFFFFFF leaves just
// the three colours. Pure red with reserved 0 gives 0x00FF0000. Each byte is widened before its
// shift, because a reserved byte of 128 or more shifted by 24 would not fit a signed int.
uint32_t word(const RGBX& p) {
    return uint32_t(p.blue) | uint32_t(p.green) << 8 | uint32_t(p.red) << 16 |
           uint32_t(p.reserved) << 24;
}

// Equal sizes and every byte equal; names the first pixel that differs.
::testing::AssertionResult SameImage(const Image& expected, const Image& actual) {
    // The sizes are compared first so that the loop below, which runs over the expected size,
    // stays inside both images.
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure()
               << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
               << "x" << expected.height;
    // The scan goes row by row and stops at the first difference, reserved byte included. Tests
    // that care for the colours alone mask the words themselves instead of calling this.
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            if (word(expected.at(x, y)) != word(actual.at(x, y)))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is 0x" << std::hex
                       << word(actual.at(x, y)) << ", expected 0x" << word(expected.at(x, y));
    return ::testing::AssertionSuccess();
}

// --- Kernels against the reference ----------------------------------------------------------

struct StretchCase {
    // A w x h picture goes onto a cw x ch canvas with its corner at (ox, oy), which may lie
    // outside the canvas.
    int w, h, cw, ch, ox, oy;
    double sx, sy;
};

TEST(StretchKernel, MatchesReference) {
    // Besides plain scaling, the cases cut the picture at the canvas edges, miss the canvas
    // altogether (at -100 a picture 80 wide ends at -20), use zero, negative and vanishing
    // factors, and put offsets within 700 of the limits of int, where careless coordinate
    // arithmetic would overflow.
    const StretchCase cases[] = {
        {10, 10, 100, 100, 5, 5, 2, 2},
        {40, 30, 40, 30, 0, 0, 1, 1},
        {40, 30, 200, 150, 3, 7, 1.5, 1.5},
        {40, 30, 60, 50, 0, 0, 0.37, 0.81},
        {40, 30, 20, 10, 0, 0, 1.5, 1.5},
        {40, 30, 20, 10, -8, -3, 1.5, 2.5},
        {40, 30, 50, 50, 45, 0, 1, 1},
        {40, 30, 50, 50, -100, 0, 2, 2},
        {40, 30, 50, 50, 10, 10, 0, 1},
        {40, 30, 50, 50, 10, 10, -1.5, 2},
        {40, 30, 50, 50, 0, 0, 1e-9, 1},
        {33, 17, 90, 80, 1, 2, 2.75, 3.1},
        {1, 1, 7, 7, 1, 1, 5, 5},
        {40, 30, 64, 64, 2, 2, 1.0 / 3, 0.5},
        {40, 30, 64, 64, 2147483000, 0, 2, 2},
        {40, 30, 64, 64, 0, -2147483000, 2, 2},
    };
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.w << "x" << c.h << " on " << c.cw << "x" << c.ch << " at " << c.ox << ","
                     << c.oy << " by " << c.sx << "," << c.sy);
        const Image src = random_image(c.w, c.h, 1);
        // Both canvases start with the same random pixels, not zeros, so a pixel the kernel writes
        // outside its area, or fails to write inside it, shows up as a difference.
        Image expected = random_image(c.cw, c.ch, 2), actual = expected;
        reference::stretch(src, expected, c.ox, c.oy, c.sx, c.sy);
        im::stretch(cview(src), view(actual), c.ox, c.oy, c.sx, c.sy);
        EXPECT_TRUE(SameImage(expected, actual));
    }
}

// Checks the kernel without the reference, so a mistake shared by both would still be caught here.
TEST(StretchKernel, DoublesIntoOffsetArea) {
    const Image src = random_image(10, 10, 3);
    const Image before = random_image(100, 100, 4);
    Image canvas = before;
    im::stretch(cview(src), view(canvas), 5, 5, 2, 2);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            // Ten pixels doubled cover 20, so from 5 the area runs to 24. Halving with integer
            // division finds the source pixel: canvas column 24 gives (24 - 5) / 2 = 9, the last
            // source column.
            const bool inside = x >= 5 && x < 25 && y >= 5 && y < 25;
            const RGBX& want = inside ? src.at((x - 5) / 2, (y - 5) / 2) : before.at(x, y);
            const RGBX& got = canvas.at(x, y);
            ASSERT_EQ(want.blue, got.blue) << x << "," << y;
            ASSERT_EQ(want.green, got.green);
            ASSERT_EQ(want.red, got.red);
            // Holds inside the area as well: the colours come from the picture, the fourth byte
            // from what lay there before.
            ASSERT_EQ(before.at(x, y).reserved, got.reserved)
                << "the canvas keeps its reserved byte";
        }
}

// Alpha is a plain int here, so the cases can also pass values outside 0 to 255, such as 300 and
// -20.
struct RotateCase {
    int w, h, cw, ch, ox, oy;
    double angle, distance;
    int alpha;
};

TEST(RotateKernel, MatchesReference) {
    // The picture is 40 wide, so at 45 degrees its edge comes 20 · sin 45° = 14.14 nearer. A
    // distance of 14.2 leaves just 0.06 between the edge and the eye, the steepest perspective
    // before the divisor changes sign. Angles at and near 90, past 90, and negative distances are
    // covered too.
    const RotateCase cases[] = {
        {40, 30, 60, 50, 0, 0, 30, 500, 255},
        {40, 30, 60, 50, 5, 3, -45, 500, 255},
        {40, 30, 60, 50, 0, 0, 45, 200, 128},
        {40, 30, 60, 50, 0, 0, 89.9, 400, 255},
        {40, 30, 60, 50, 0, 0, -89.99, 400, 77},
        {40, 30, 60, 50, 2, 2, 90, 400, 255},
        {40, 30, 60, 50, 0, 0, -90, 400, 0},
        {41, 31, 60, 50, 0, 0, 60, 100, 255},
        {40, 30, 20, 10, -5, -5, 30, 500, 255},
        {40, 30, 60, 50, 70, 0, 30, 500, 255},
        {40, 30, 60, 50, 0, 0, 0, 500, 255},
        {40, 30, 60, 50, 0, 0, 170, 500, 255},
        {40, 30, 60, 50, 0, 0, 45, 30, 255},
        {40, 30, 60, 50, 0, 0, 45, 14.2, 255},
        {40, 30, 60, 50, 0, 0, 30, -500, 255},
        {40, 30, 60, 50, 0, 0, 30, 500, 300},
        {40, 30, 60, 50, 0, 0, 30, 500, -20},
        {1, 1, 5, 5, 1, 1, 20, 10, 255},
        {40, 30, 60, 50, -2147483000, 0, 30, 500, 255},
        // Distances inside the picture's reach: rows run backwards in some columns.
        {40, 30, 60, 50, 0, 0, 60, 10, 255},
        {40, 30, 60, 50, 0, 0, -60, 10, 200},
        {40, 30, 60, 50, 0, 0, 60, -10, 255},
        {40, 30, 60, 50, 0, 0, 120, 12, 255},
        {40, 30, 60, 50, 30, 20, 45, 5, 255},
        {40, 30, 60, 50, -10, -10, 80, 3, 255},
    };
    for (const RotateCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.w << "x" << c.h << " on " << c.cw << "x" << c.ch << " at " << c.ox << ","
                     << c.oy << " angle " << c.angle << " d " << c.distance << " a " << c.alpha);
        const Image src = random_image(c.w, c.h, 5);
        Image expected = random_image(c.cw, c.ch, 6), actual = expected;
        // Kernel and reference get identical arguments, so out-of-range alphas and offsets must be
        // treated the same way by both, not merely survive.
        reference::rotate_y(src, expected, c.ox, c.oy, c.angle, c.distance, c.alpha);
        im::rotate_y(cview(src), view(actual), c.ox, c.oy, c.angle, c.distance, c.alpha);
        EXPECT_TRUE(SameImage(expected, actual));
    }
}

TEST(RotateKernel, BoxMatchesReferenceAndSamples) {
    // The smallest distance, 21, is just above the half width of 20. Even at -90 degrees, where an
    // edge comes the full 20 nearer, a divisor of 1 remains.
    for (double angle : {0.0, 10.0, -33.3, 45.0, 89.0, -90.0, 135.0})
        for (double d : {1000.0, 100.0, 21.0}) {
            const reference::Box want = reference::rotate_box(40, 30, angle, d);
            const im::RotateBox got = im::rotate_y_box(40, 30, angle, d);
            EXPECT_EQ(want.x1, got.x1) << angle << " " << d;
            EXPECT_EQ(want.y1, got.y1) << angle << " " << d;
            EXPECT_EQ(want.x2, got.x2) << angle << " " << d;
            EXPECT_EQ(want.y2, got.y2) << angle << " " << d;
        }
    // At angle 0 the box has no width, x1 and x2 both being 0, though it keeps the full height: 30
    // rows centred on 0 give -15 to 15.
    const im::RotateBox flat = im::rotate_y_box(40, 30, 0, 500);
    EXPECT_EQ(0, flat.x1);
    EXPECT_EQ(0, flat.x2);
    EXPECT_EQ(-15, flat.y1);
    EXPECT_EQ(15, flat.y2);
    // Turned away, the near edge grows and the far edge shrinks.
    const im::RotateBox turned = im::rotate_y_box(40, 30, 60, 100);
    EXPECT_LT(turned.x2 - turned.x1, 40);
    // The near edge is 20 · sin 60° = 17.3 closer, so its half height is 15 · 100 / (100 - 17.3),
    // about 18.1, which is more than the flat 15.
    EXPECT_GT(turned.y2, 15);
}

// Goes with the empty box at angle 0: the call is accepted but draws nothing, rather than drawing
// the picture unturned.
TEST(RotateKernel, ZeroAngleWritesNothing) {
    const Image src = random_image(40, 30, 7);
    const Image before = random_image(60, 50, 8);
    Image canvas = before;
    im::rotate_y(cview(src), view(canvas), 0, 0, 0, 500, 255);
    EXPECT_TRUE(SameImage(before, canvas));
}

// The two floats bound the curve, and the cases give them in rising, falling and equal order as
// well as reaching beyond the picture (-50 to 300 over 30 rows).
struct TractrixCase {
    int w, h, cw, ch, ox, oy;
    float a, b;
};

TEST(TractrixKernel, MatchesReference) {
    const TractrixCase cases[] = {
        {100, 100, 100, 100, 0, 0, 0, 100},      {40, 30, 60, 50, 3, 4, 10, 20},
        {40, 30, 60, 50, 0, 0, 20, 10},          {40, 30, 60, 50, 0, 0, 15, 15},
        {40, 30, 20, 10, -2, -3, 0, 30},         {40, 30, 60, 50, 58, 0, 0, 30},
        {40, 30, 60, 50, 0, 0, -50, 300},        {3, 30, 60, 50, 0, 0, 0, 30},
        {40, 30, 60, 50, -2147483000, 0, 0, 30},
    };
    for (const TractrixCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.w << "x" << c.h << " on " << c.cw << "x" << c.ch << " at " << c.ox << ","
                     << c.oy << " a " << c.a << " b " << c.b);
        const Image src = random_image(c.w, c.h, 9);
        Image expected = random_image(c.cw, c.ch, 10), actual = expected;
        reference::tractrix_x(src, expected, c.ox, c.oy, c.a, c.b);
        im::tractrix_x(cview(src), view(actual), c.ox, c.oy, c.a, c.b);
        EXPECT_TRUE(SameImage(expected, actual));
    }
}

// Pins down actual shifts instead of comparing with the reference: over rows 0 to 100 the middle
// row moves left by 5 pixels and the first and last rows by 3.
TEST(TractrixKernel, ShiftsTheMiddleRowMost) {
    const Image src = random_image(100, 100, 11);
    Image canvas(100, 100);
    im::tractrix_x(cview(src), view(canvas), 0, 0, 0, 100);
    const struct { int row, shift; } rows[] = {{50, 5}, {0, 3}, {99, 3}};
    for (const auto& r : rows) {
        // A left shift of 5 puts source column 5 into canvas column 0. The mask drops the reserved
        // byte, which need not follow the picture.
        EXPECT_EQ(word(src.at(r.shift, r.row)) & 0xFFFFFF, word(canvas.at(0, r.row)))
            << "row " << r.row;
        // The rightmost pixels of the row keep the canvas's content (zero here).
        EXPECT_EQ(0u, word(canvas.at(99 - r.shift + 1, r.row))) << "row " << r.row;
        // This is the last column the picture still reaches: with a shift of 5, column 94 shows
        // source column 99. The check needs that random pixel to be other than black, so a new
        // seed or size for the source could upset it.
        EXPECT_NE(0u, word(canvas.at(99 - r.shift, r.row)) & 0xFFFFFF) << "row " << r.row;
    }
}

// Unlike the other kernels, the blend writes into the picture and merely reads the background of
// bw x bh, so the picture's size is the size of the result.
struct BlendCase {
    int w, h, bw, bh, ox, oy;
    double alpha;
};

TEST(AlphaBlendKernel, MatchesReference) {
    const BlendCase cases[] = {
        {40, 30, 60, 50, 0, 0, 0.5},
        {40, 30, 60, 50, 7, 9, 128},
        {40, 30, 60, 50, 0, 0, 0},
        {40, 30, 60, 50, 0, 0, 255},
        {40, 30, 20, 10, 0, 0, 100},
        {40, 30, 20, 10, -5, -2, 200},
        {40, 30, 60, 50, 55, 45, 33},
        {40, 30, 60, 50, 0, 0, -12.5},
        {40, 30, 60, 50, 0, 0, 400},
        {40, 30, 60, 50, 2147483000, 0, 50},
        // Large enough for the mixing table.
        {200, 180, 220, 190, 10, -5, 90.5},
        {200, 180, 200, 180, 0, 0, -33},
        {200, 180, 200, 180, 0, 0, 1000},
        {200, 180, 200, 180, 0, 0, 255},
        {200, 180, 200, 180, 0, 0, std::nan("")},
        {40, 30, 60, 50, 0, 0, std::nan("")},
        // Rows that end in a partial step, with alphas whose equal byte pairs or whose
        // differences of 255 mix one below the estimate.
        {37, 30, 60, 50, 3, 4, 7},
        {45, 9, 60, 50, 0, 0, 1},
        {13, 7, 20, 10, 2, 1, 122},
        {203, 170, 220, 190, 1, 3, 5},
    };
    // The kernel level is shared by the whole process. It is remembered here and put back after
    // the loops, or later tests would run at whichever level came last.
    const raster::Level before = raster::kernels().level;
    for (raster::Level level : raster::available_levels())
        for (const BlendCase& c : cases) {
            // The level must be chosen before the trace message is built, since the message reads
            // the name of the kernels in force.
            ASSERT_TRUE(raster::select_level(level));
            SCOPED_TRACE(::testing::Message()
                         << raster::kernels().name << " " << c.w << "x" << c.h << " over " << c.bw
                         << "x" << c.bh << " at " << c.ox << "," << c.oy << " alpha " << c.alpha);
            const Image under = random_image(c.bw, c.bh, 12);
            // The picture is the destination, so the random start values are the picture itself
            // and both copies must begin equal.
            Image expected = random_image(c.w, c.h, 13), actual = expected;
            reference::alpha_blend(expected, under, c.ox, c.oy, c.alpha);
            im::alpha_blend(view(actual), cview(under), c.ox, c.oy, c.alpha);
            EXPECT_TRUE(SameImage(expected, actual));
        }
    raster::select_level(before);
}

TEST(AlphaBlendKernel, EndsKeepPictureOrBackground) {
    const Image under = random_image(40, 30, 14);
    const Image picture = random_image(40, 30, 15);
    Image kept = picture, replaced = picture;
    // At 255 the picture must come back unchanged to the last bit, and at 0 the background's
    // colours must come through exactly. Rounding in the weights may not leak into either end.
    im::alpha_blend(view(kept), cview(under), 0, 0, 255);
    im::alpha_blend(view(replaced), cview(under), 0, 0, 0);
    EXPECT_TRUE(SameImage(picture, kept));
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        ASSERT_EQ(word(under.pixels[i]) & 0xFFFFFF, word(replaced.pixels[i]) & 0xFFFFFF);
        // Even when the background replaces the colours completely, the reserved byte stays the
        // picture's own.
        ASSERT_EQ(picture.pixels[i].reserved, replaced.pixels[i].reserved);
    }
}

// Every (background, picture) byte pair in every channel: blue takes (y, x), green (x, y), red
// (x, x + y), the reserved bytes random. The mix of a channel depends only on its byte pair and
// alpha, so one blend of these 256x256 pictures checks all that one alpha can produce.
struct AllPairs {
    Image under{256, 256}, picture{256, 256};
    AllPairs() {
        // The fixed seed gives the same reserved bytes on each run, so a failure can be repeated.
        std::mt19937 rng(21);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                RGBX& u = under.at(x, y);
                RGBX& p = picture.at(x, y);
                u.blue = BYTE(y), p.blue = BYTE(x);
                u.green = BYTE(x), p.green = BYTE(y);
                // The sum wraps at 256, for example 200 + 100 becomes 44. For a fixed x, the 256
                // values of y still give each byte once, so red also meets all the pairs, in a
                // different arrangement from blue and green.
                u.red = BYTE(x), p.red = BYTE(x + y);
                u.reserved = BYTE(rng()), p.reserved = BYTE(rng());
            }
    }
};

// The alphas a blend may be asked for: every whole and every sixteenth step of 0..255 (where
// the weights' exact cases and the repeating fractions lie), the neighbours of the ends and of
// the fixed-point weight's steps, tiny and out-of-range values, and random ones.
std::vector<double> blend_alphas() {
    std::vector<double> alphas;
    // Sixteenths are exact in binary, so these 4081 values carry no rounding of their own. Both
    // ends, 0 and 255, are included.
    for (int i = 0; i <= 255 * 16; ++i)
        alphas.push_back(i / 16.0);
    for (double a : {0.0, 255.0, 127.5})
        for (int s = 1; s <= 3; ++s) {
            // Moves one to three representable doubles away on either side. The 1e9 bounds merely
            // give nextafter its direction. Around 0 this yields the tiniest positive and negative
            // numbers, around 255 values just in and just out of range.
            double up = a, down = a;
            for (int n = 0; n < s; ++n)
                up = std::nextafter(up, 1e9), down = std::nextafter(down, -1e9);
            alphas.push_back(up);
            alphas.push_back(down);
        }
    // Divided by 255, these alphas are 0.5, 1 and 1.5 times 2^-20. Each is joined by its nearest
    // double on both sides, so rounding that tips the wrong way at such a point is seen.
    for (double a : {255.0 / (1 << 21), 255.0 / (1 << 20), 3 * 255.0 / (1 << 21)}) {
        alphas.push_back(a);
        alphas.push_back(std::nextafter(a, 0.0));
        alphas.push_back(std::nextafter(a, 1e9));
    }
    // Includes the smallest positive double (5e-324), negative zero, both infinities and NaN, so
    // that the conversion of alpha to a weight is tried where a plain cast to an integer would be
    // undefined.
    for (double a : {1e-300, 5e-324, 1e-7, -0.0, -1e-300, -3.0, -255.0, 255.5, 300.0, 510.0, 1e6,
                     1e12, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), std::nan("")})
        alphas.push_back(a);
    std::mt19937_64 rng(22);
    // One generator feeds both ranges in turn, so changing the number of draws from the first also
    // changes the values drawn from the second.
    std::uniform_real_distribution<double> in(0, 255), out(-600, 900);
    for (int n = 0; n < 400; ++n)
        alphas.push_back(in(rng));
    for (int n = 0; n < 40; ++n)
        alphas.push_back(out(rng));
    // The list holds 4565 alphas, and each is blended five times per kernel level, so additions
    // here lengthen the test noticeably.
    return alphas;
}

// Copies whole pixels, reserved byte included. Nothing is clipped: the rectangle must lie inside
// the source image.
Image crop(const Image& from, int x, int y, int w, int h) {
    Image part(w, h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            part.at(c, r) = from.at(x + c, y + r);
    return part;
}

// The whole picture at once (large enough for the mixing table) and in 128x128 quarters
// (each too small for it), at every kernel level the processor offers.
TEST(AlphaBlendKernel, EveryBytePairMatchesReferenceAtEveryLevel) {
    const AllPairs pairs;
    const std::vector<double> alphas = blend_alphas();
    const raster::Level before = raster::kernels().level;
    int failures = 0;
    for (double alpha : alphas) {
        // The reference runs once per alpha and its result serves all levels, which must therefore
        // agree with each other too.
        Image expected = pairs.picture;
        reference::alpha_blend(expected, pairs.under, 0, 0, alpha);
        bool same = true;
        for (raster::Level level : raster::available_levels()) {
            ASSERT_TRUE(raster::select_level(level));
            // Hexadecimal output shows alpha exactly. In the usual decimal form, neighbouring
            // doubles from the list would print alike.
            SCOPED_TRACE(::testing::Message()
                         << raster::kernels().name << " alpha " << std::hexfloat << alpha);
            // The blend overwrites the picture, so each level starts from a fresh copy.
            Image whole = pairs.picture;
            im::alpha_blend(view(whole), cview(pairs.under), 0, 0, alpha);
            const ::testing::AssertionResult matches = SameImage(expected, whole);
            EXPECT_TRUE(matches);
            same = same && matches;
            for (int q = 0; q < 4; ++q) {
                // The low bit of q picks the column and the high bit the row: q = 2 is the quarter
                // at (0, 128), q = 3 the one at (128, 128).
                const int x = (q & 1) * 128, y = (q >> 1) * 128;
                // Background and picture are cut at the same place, so each byte pair stays
                // together and the matching quarter of the full expected result is still the right
                // answer.
                const Image under = crop(pairs.under, x, y, 128, 128);
                Image part = crop(pairs.picture, x, y, 128, 128);
                im::alpha_blend(view(part), cview(under), 0, 0, alpha);
                const ::testing::AssertionResult partMatches =
                    SameImage(crop(expected, x, y, 128, 128), part);
                EXPECT_TRUE(partMatches) << "quarter " << q;
                same = same && partMatches;
            }
        }
        // An alpha counts once however many levels or quarters fail. The sixth failing alpha ends
        // the loop to keep the log readable, and the break still reaches the line that restores
        // the level.
        if (!same && ++failures > 5)
            break;
    }
    raster::select_level(before);
}

// The targets are taller, shorter, wider and narrower than the source, down to a single row, and
// one has 3000 rows, so that the fade is tested with very small and very large steps per row.
TEST(DaoYinKernel, MatchesReference) {
    const struct {
        int w, h, tw, th;
    } cases[] = {{40, 30, 40, 100},  {40, 30, 40, 15},   {40, 30, 60, 7}, {40, 30, 25, 1},
                 {40, 300, 40, 400}, {40, 30, 40, 3000}, {1, 1, 5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " onto " << c.tw << "x" << c.th);
        const Image src = random_image(c.w, c.h, 16);
        Image expected = random_image(c.tw, c.th, 17), actual = expected;
        reference::dao_yin(src, expected);
        im::dao_yin(cview(src), view(actual));
        EXPECT_TRUE(SameImage(expected, actual));
    }
}

TEST(DaoYinKernel, OpacityFadesAndVanishes) {
    // A white reflection over black shows the opacity of each row directly.
    Image src(10, 100), canvas(10, 100);
    for (RGBX& p : src.pixels)
        p = RGBX(255, 255, 255);
    im::dao_yin(cview(src), view(canvas));
    // The first row has lost one step already: 230 - 5.06 = 224.94, and white over black at that
    // opacity truncates to 224.
    const float step = float(230.0 / 100 * 2.2);
    EXPECT_FLOAT_EQ(5.06f, step);
    EXPECT_EQ(int(255 * ((230 - step) / 255)), canvas.at(0, 0).red);
    // Below 50 after 36 rows, then one step per row down to 0: nothing shows after that.
    int lastLit = -1;
    // Column 3 can stand for the entire row because the source is uniformly white.
    for (int r = 0; r < 100; ++r)
        if (canvas.at(3, r).red)
            lastLit = r;
    // After 35 steps the opacity is 230 - 177.1 = 52.9, after 36 it is 47.84, the first value
    // below 50. The reflection must outlast that point yet be gone before the last row.
    EXPECT_GT(lastLit, 36);
    EXPECT_LT(lastLit, 99);
    // The full word is compared, so rows past the fade must also keep the canvas's zero reserved
    // byte.
    for (int r = lastLit + 1; r < 100; ++r)
        EXPECT_EQ(0u, word(canvas.at(3, r))) << "row " << r;
}

TEST(FillKernel, MatchesDoublingFill) {
    // The sizes include a single pixel, a single row and a single column, and pixel counts such as
    // 15 and 63 that are not powers of two. Two colours have their top byte set, to compare what
    // becomes of it.
    const struct {
        int w, h;
        DWORD colour;
    } cases[] = {{5, 3, 0x0000FF},   {1, 1, 0x123456},    {7, 9, 0xABCDEF},
                 {16, 16, 0xFFFFFF}, {3, 4, 0xFFFFFFFFu}, {6, 2, 0},
                 {33, 1, 0x808080},  {1, 33, 0x010203},   {8, 8, 0xFF00FF00u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " 0x" << std::hex << c.colour);
        Image expected = random_image(c.w, c.h, 18), actual = expected;
        reference::fill(expected.pixels.data(), c.w, c.h, c.colour);
        im::fill(actual.pixels.data(), c.w, c.h, c.colour);
        EXPECT_TRUE(SameImage(expected, actual));
    }
    // The colour value has red in its low byte while the pixel stores blue first, so the fill must
    // swap the two: 0x0000FF has to become the word 0x00FF0000.
    Image red(5, 3);
    im::fill(red.pixels.data(), 5, 3, 0x0000FF);
    for (const RGBX& p : red.pixels)
        EXPECT_EQ(0x00FF0000u, word(p)) << "red 255, green 0, blue 0, reserved 0";
}

TEST(TruncateToInt, TowardZeroAndDefinedOutOfRange) {
    EXPECT_EQ(2, im::truncate_to_int(2.99));
    EXPECT_EQ(-2, im::truncate_to_int(-2.99));
    // Dropping the fraction brings this back to the largest int, so it is still in range. The next
    // case, half a unit higher, is the first that is not.
    EXPECT_EQ(2147483647, im::truncate_to_int(2147483647.5));
    EXPECT_EQ(INT_MIN, im::truncate_to_int(2147483648.0));
    // Out-of-range values of either sign and NaN share one result, INT_MIN. A plain C++ cast would
    // be undefined for them.
    EXPECT_EQ(INT_MIN, im::truncate_to_int(-1e300));
    EXPECT_EQ(INT_MIN, im::truncate_to_int(std::nan("")));
}

// --- The members around the kernels -------------------------------------------------------

// Every effect writes its trace line; switch tracing on before anything asks for it.
const bool kTraceOn = (setenv("VYREL_TRACE", "1", 1), true);

// Moves whole images in and out of a bitmap, so that the members can be judged with the same
// comparison as the kernels.
class TestImage : public CVyBitmap {
  public:
    bool set(const Image& img) {
        return im::commit_pixels(*this, img.pixels.data(), img.width, img.height);
    }
    // Any failure on the way yields an empty image, which then fails a comparison by its size
    // instead of passing unnoticed.
    Image get() {
        Image img;
        BITMAP bm{};
        if (!GetSafeHandle() || !GetBitmap(&bm))
            return img;
        RGBX* p = GetDIBits32();
        if (!p)
            return img;
        img = Image(bm.bmWidth, bm.bmHeight);
        std::copy(p, p + img.pixels.size(), img.pixels.begin());
        // The array from GetDIBits32 belongs to the caller and has to be freed here once its
        // pixels are copied.
        delete[] p;
        return img;
    }
};

TEST(EffectMembers, WithoutBitmapChangeNothing) {
    TestImage empty, background;
    ASSERT_TRUE(background.set(random_image(20, 20, 30)));
    // The background is valid, so the missing picture is the sole reason for the zeros below.
    empty.SetBackGround(&background, 0, 0);
    EXPECT_EQ(0, empty.Stretch(2, 2));
    EXPECT_EQ(0, empty.Rotate_y(30, 500, 255));
    EXPECT_EQ(0, empty.AlphaBlend(128));
    EXPECT_EQ(0, empty.DaoYin(&background, true));
    // Returns nothing to check; the null handle tested below shows that it created no bitmap
    // either.
    empty.TractrixX(0, 10);
    int x1 = 7, y1 = 7, x2 = 7, y2 = 7;
    EXPECT_EQ(0, empty.GetRotateYDestSize(x1, y1, x2, y2, 30, 500));
    // Four untouched sevens make 28, less 21 is 7: the size query must leave its outputs alone
    // when it fails.
    EXPECT_EQ(7, x1 + y1 + x2 + y2 - 21);
    EXPECT_EQ(nullptr, empty.GetSafeHandle());

    // A picture without background cannot be blended; a target without bitmap takes nothing.
    TestImage picture;
    const Image px = random_image(10, 8, 31);
    ASSERT_TRUE(picture.set(px));
    EXPECT_EQ(0, picture.AlphaBlend(128));
    TestImage nothing;
    EXPECT_EQ(0, picture.DaoYin(&nothing, true));
    EXPECT_EQ(0, picture.DaoYin(nullptr, true));
    // Checked after all three refused calls, so none of them may have altered the pixels before
    // giving up.
    EXPECT_TRUE(SameImage(px, picture.get()));
}

TEST(EffectMembers, DrawOnTheBackgroundAsTheKernelsSay) {
    const Image src = random_image(40, 30, 32);
    const Image under = random_image(70, 50, 33);
    // The negative row offset pushes the picture's top four rows off the background, so the
    // members have to pass on offsets that clip.
    const int ox = 6, oy = -4;
    // Each entry pairs a member call with the reference call that should give the same canvas.
    // ZoomIn and ZoomOut with 0.5 both expect a stretch by 0.5, and the flat rotation reports
    // success while leaving a bare copy of the background.
    const struct {
        const char* name;
        std::function<void(TestImage&)> run;
        std::function<void(Image&)> expect; // on the canvas, a copy of the background
    } cases[] = {
        {"Stretch", [](TestImage& t) { EXPECT_EQ(1, t.Stretch(1.5, 1.25)); },
         [&](Image& c) { reference::stretch(src, c, ox, oy, 1.5, 1.25); }},
        {"ZoomIn", [](TestImage& t) { EXPECT_EQ(1, t.ZoomIn(0.5f)); },
         [&](Image& c) { reference::stretch(src, c, ox, oy, 0.5, 0.5); }},
        {"ZoomOut", [](TestImage& t) { EXPECT_EQ(1, t.ZoomOut(0.5f)); },
         [&](Image& c) { reference::stretch(src, c, ox, oy, 0.5, 0.5); }},
        {"Rotate_y", [](TestImage& t) { EXPECT_EQ(1, t.Rotate_y(40, 300, 255)); },
         [&](Image& c) { reference::rotate_y(src, c, ox, oy, 40, 300, 255); }},
        {"Rotate_y half", [](TestImage& t) { EXPECT_EQ(1, t.Rotate_y(-70, 300, 128)); },
         [&](Image& c) { reference::rotate_y(src, c, ox, oy, -70, 300, 128); }},
        {"Rotate_y flat", [](TestImage& t) { EXPECT_EQ(1, t.Rotate_y(0, 300, 255)); },
         [&](Image&) {}},
        {"TractrixX", [](TestImage& t) { t.TractrixX(5, 25); },
         [&](Image& c) { reference::tractrix_x(src, c, ox, oy, 5, 25); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image, background;
        ASSERT_TRUE(image.set(src));
        ASSERT_TRUE(background.set(under));
        // Picture and background are created afresh for each case because the effect replaces the
        // picture's bitmap.
        image.SetBackGround(&background, ox, oy);
        c.run(image);
        // The result has the background's size, 70 x 50, not the picture's 40 x 30.
        Image expected = under;
        c.expect(expected);
        EXPECT_TRUE(SameImage(expected, image.get()));
        EXPECT_TRUE(SameImage(under, background.get())) << "the background never changes";
    }
}

// A stretch by one looks like a copy but is not one: the result is the background's canvas with
// the picture's colours drawn over it.
TEST(EffectMembers, StretchByOneTakesTheBackgroundsReservedBytes) {
    const Image src = random_image(20, 10, 34), under = random_image(20, 10, 35);
    TestImage image, background;
    ASSERT_TRUE(image.set(src));
    ASSERT_TRUE(background.set(under));
    image.SetBackGround(&background, 0, 0);
    EXPECT_EQ(1, image.Stretch(1, 1));
    const Image got = image.get();
    for (size_t i = 0; i < src.pixels.size(); ++i) {
        ASSERT_EQ(word(src.pixels[i]) & 0xFFFFFF, word(got.pixels[i]) & 0xFFFFFF);
        ASSERT_EQ(under.pixels[i].reserved, got.pixels[i].reserved);
    }
}

TEST(EffectMembers, WithoutBackgroundDrawOnAZeroCanvasOfTheirOwnSize) {
    const Image src = random_image(40, 30, 36);
    {
        TestImage image;
        ASSERT_TRUE(image.set(src));
        EXPECT_EQ(1, image.Stretch(1.5, 0.5));
        // With no background the canvas is sized to the result: 40 · 1.5 = 60 columns and 30 · 0.5
        // = 15 rows, starting from zeros.
        Image expected(60, 15);
        reference::stretch(src, expected, 0, 0, 1.5, 0.5);
        EXPECT_TRUE(SameImage(expected, image.get()));
    }
    {
        TestImage image;
        ASSERT_TRUE(image.set(src));
        int x1, y1, x2, y2;
        // 20 · sin 50° is 15.32, so the half height is 3000 / 184.68 = 16.24, cut to 16. The call
        // must come first, as it also fills in the four corners used below.
        EXPECT_EQ(16,
                  image.GetRotateYDestSize(x1, y1, x2, y2, 50, 200)); // 15·200 / (200 − 20·sin 50°)
        EXPECT_EQ(16, y2);
        EXPECT_EQ(1, image.Rotate_y(50, 200, 255));
        // The canvas is exactly the box, so its size has to come from the same angle and distance
        // as the rotation.
        Image expected(x2 - x1, y2 - y1);
        reference::rotate_y(src, expected, 0, 0, 50, 200, 255);
        EXPECT_TRUE(SameImage(expected, image.get()));
    }
    {
        TestImage image;
        ASSERT_TRUE(image.set(src));
        image.TractrixX(0, 30);
        Image expected(40, 30);
        reference::tractrix_x(src, expected, 0, 0, 0, 30);
        EXPECT_TRUE(SameImage(expected, image.get()));
    }
    {
        // Nothing to draw on: the image stays as it was.
        TestImage image;
        ASSERT_TRUE(image.set(src));
        // These calls return 1 although nothing is drawn: 1 means the request was accepted, not
        // that pixels changed.
        EXPECT_EQ(1, image.Stretch(0, 2));
        EXPECT_EQ(1, image.Stretch(-1, -1));
        EXPECT_EQ(1, image.Rotate_y(0, 200, 255));
        EXPECT_TRUE(SameImage(src, image.get()));
    }
}

TEST(EffectMembers, AlphaBlendKeepsTheImagesSize) {
    const Image src = random_image(30, 20, 37), under = random_image(25, 40, 38);
    TestImage image, background;
    ASSERT_TRUE(image.set(src));
    ASSERT_TRUE(background.set(under));
    // At column -3 a picture 30 wide sticks out of the 25-wide background on both sides: columns 0
    // to 2 on the left, 28 and 29 on the right. Those parts have nothing to mix with and must
    // match the reference too.
    image.SetBackGround(&background, -3, 12);
    EXPECT_EQ(1, image.AlphaBlend(90.5));
    Image expected = src;
    reference::alpha_blend(expected, under, -3, 12, 90.5);
    EXPECT_TRUE(SameImage(expected, image.get()));
    EXPECT_TRUE(SameImage(under, background.get()));
}

TEST(EffectMembers, DaoYinTakesTheTargetsPictureAndLeavesTheTarget) {
    const Image src = random_image(30, 20, 39), targetPixels = random_image(40, 12, 40);
    TestImage image, target;
    ASSERT_TRUE(image.set(src));
    ASSERT_TRUE(target.set(targetPixels));
    EXPECT_EQ(1, image.DaoYin(&target, false));
    // The expected picture begins as the target's pixels, so the image ends up 40 x 12, the
    // target's size, while the target itself stays as it was.
    Image expected = targetPixels;
    reference::dao_yin(src, expected);
    EXPECT_TRUE(SameImage(expected, image.get()));
    EXPECT_TRUE(SameImage(targetPixels, target.get()));
}

TEST(EffectMembers, MonochromeImagesGoThroughThePixelView) {
    // One-bit bitmaps are not laid out as the view: their pixels are read through it.
    const BYTE bits[] = {0xA5, 0, 0x3C, 0, 0xFF, 0, 0x81, 0, 0x0F, 0, 0xF0, 0, 0x66, 0};
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        TestImage image, background;
        ASSERT_TRUE(image.CreateBitmap(8, 6, 1, 1, bits));
        ASSERT_TRUE(background.CreateBitmap(8, 6, 1, 1, bits + 2));
        // Both are read before the effect runs, since the effect replaces the image's bitmap.
        const Image src = image.get(), under = background.get();
        ASSERT_EQ(8, src.width);
        image.SetBackGround(&background, 1, 2);
        // The blend writes into the picture, so it starts from the source; the stretch and the
        // reflection draw on a copy of the background.
        Image expected = kind == 1 ? src : under;
        if (kind == 0) {
            EXPECT_EQ(1, image.Stretch(0.5, 1.5));
            reference::stretch(src, expected, 1, 2, 0.5, 1.5);
        } else if (kind == 1) {
            EXPECT_EQ(1, image.AlphaBlend(100));
            reference::alpha_blend(expected, under, 1, 2, 100);
        } else {
            EXPECT_EQ(1, image.DaoYin(&background, true));
            reference::dao_yin(src, expected);
        }
        EXPECT_TRUE(SameImage(expected, image.get()));
    }
}

// The timing line is for measuring (VYREL_TRACE=2); an ordinary trace of a fast effect is silent.
TEST(EffectMembers, EachEffectWritesItsTimingLineOnlyWhenTimingsAreAskedFor) {
    // Reading the flag confirms that the environment was set during static initialisation, before
    // this test changes the level itself.
    ASSERT_TRUE(kTraceOn);
    TestImage image;
    ASSERT_TRUE(image.set(random_image(8, 8, 41)));
    ::setenv("VYREL_TRACE", "2", 1);
    ::testing::internal::CaptureStderr();
    image.Stretch(2, 2);
    std::string out = ::testing::internal::GetCapturedStderr();
    // Position 0 means the timing line comes first, with no other trace output ahead of it.
    EXPECT_EQ(0u, out.find("CImageAlpha::ProcessPixels took ")) << out;
    EXPECT_NE(std::string::npos, out.find(" seconds\n")) << out;
    ::setenv("VYREL_TRACE", "1", 1);
    ::testing::internal::CaptureStderr();
    // The same call again at level 1. It shows that the level is looked up anew after the
    // environment changes, not kept from the first effect.
    image.Stretch(2, 2);
    out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string::npos, out.find("ProcessPixels")) << out;
}

} // namespace
