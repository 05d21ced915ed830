// Every SIMD level against the scalar reference, and the blend's rounding against its formula.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/raster/raster.h"
#include "platform/raster/stretch.h"
#include "vyrel/platform.h"

namespace vyrel::raster {
namespace {

// Integer model of the constant-alpha blend, one channel at a time, with the X byte taken from the
// destination. The weights a and 255 - a sum to 255, so a channel's sum is at most 65025. Adding
// 127 gives 65152, which still divides to 255, so no channel carries into the next.
uint32_t blend_reference(uint32_t s, uint32_t d, uint32_t a) {
    uint32_t out = d & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

TEST(RasterKernels, DivisionIdentityHoldsOverTheBlendRange) {
    // 255 * 255 is the largest value s * a + d * (255 - a) can reach, so this loop covers every
    // input the blend can pass to div255_round.
    for (uint32_t x = 0; x <= 255 * 255; ++x)
        ASSERT_EQ(div255_round(x), (x + 127) / 255) << x;
}

// Every (src, dst, alpha) channel triple through every level; three channels per pixel, so a
// row of 256 pixels covers 256 sources for one (dst, alpha) pair three ways at once.
TEST(RasterKernels, BlendIsExactForEveryTripleOnEveryLevel) {
    std::vector<uint32_t> src(256), dst(256), expected(256);
    for (Level level : available_levels()) {
        const Kernels* k = kernels_for(level);
        for (uint32_t a = 0; a < 256; ++a) {
            for (uint32_t d = 0; d < 256; ++d) {
                // Each channel runs through all 256 source values as s does: directly, reversed,
                // and multiplied by 7, which is odd and so only permutes the values modulo 256.
                for (uint32_t s = 0; s < 256; ++s) {
                    // Channels get different sources so that lane mix-ups show; X varies too.
                    src[s] = s | ((255 - s) << 8) | (((s * 7) & 0xFF) << 16) | 0xAB000000u;
                    // The destination's X byte follows s while the source's stays 0xAB, so a
                    // kernel that takes X from the source, or blends it, is caught.
                    dst[s] = d | (d << 8) | (d << 16) | ((s & 0xFF) << 24);
                    // Computed before the kernel runs, because the blend overwrites dst in place.
                    // That is also why dst is refilled for every d.
                    expected[s] = blend_reference(src[s], dst[s], a);
                }
                k->blend_const_bgrx(dst.data(), src.data(), 256, static_cast<int>(a));
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ(dst[i], expected[i])
                        << k->name << " a=" << a << " d=" << d << " s=" << i;
            }
        }
    }
}

class EveryLevel : public ::testing::Test {
  protected:
    // The fixed seed makes a failing row reproducible. Adding, removing or reordering draws
    // changes all the data that follows, and each level sees different rows, so levels are
    // compared with the scalar kernel on shared input and not with each other.
    std::mt19937 random{1234};
    uint32_t word() { return static_cast<uint32_t>(random()); }
    // A few colours repeat often, so the colour-key reduction sees matches and near misses.
    uint32_t pixel() {
        // The first two entries differ only in the X byte, which a colour-key match ignores. The
        // third is one off in the lowest channel, so it must not match the first.
        static const uint32_t palette[] = {0x00FF00FFu, 0xFFFF00FFu, 0x00FF00FEu, 0x00000000u};
        return (random() % 3 == 0) ? palette[random() % 4] : word();
    }
    std::vector<uint32_t> row(size_t n) {
        std::vector<uint32_t> r(n);
        for (auto& p : r)
            p = pixel();
        return r;
    }
};

// Rows of widths 1..67 at every start offset modulo 8 words (unaligned edges), each kernel of
// each level compared with the scalar one on identical input, guard words checked around it.
TEST_F(EveryLevel, MatchesScalarOnRandomRows) {
    const Kernels& ref = scalar_kernels;
    // Words left untouched on each side of the tested row, so that a store running past either
    // edge shows up in the comparison.
    constexpr int kGuard = 9;
    for (Level level : available_levels()) {
        const Kernels* k = kernels_for(level);
        ASSERT_NE(k, nullptr);
        for (int width = 0; width <= 67; ++width) {
            for (int offset = 0; offset < 8; ++offset) {
                // With width 5 and offset 3, n is 26 and the row starts at word 12. It ends at
                // word 16, which leaves words 17 to 25 as the nine guards behind it.
                const size_t n = static_cast<size_t>(width + offset + 2 * kGuard);
                const std::vector<uint32_t> src = row(n), dst0 = row(n);
                const int at = kGuard + offset;
                const uint32_t value = word(), zero = word(), one = word();
                const int alpha = static_cast<int>(random() % 256);
                SCOPED_TRACE(::testing::Message()
                             << k->name << " width " << width << " offset " << offset);

                // Runs the scalar kernel and the tested one on separate copies of dst0, then
                // compares the whole buffers, guards included. The ASSERT returns only from this
                // lambda, so the checks after it still run.
                auto check = [&](auto&& run, const char* what) {
                    std::vector<uint32_t> a = dst0, b = dst0;
                    run(ref, a.data() + at);
                    run(*k, b.data() + at);
                    ASSERT_EQ(a, b) << what;
                };
                check(
                    [&](const Kernels& t, uint32_t* d) { t.copy_bgrx(d, src.data() + at, width); },
                    "copy");
                check([&](const Kernels& t,
                          uint32_t* d) { t.blend_const_bgrx(d, src.data() + at, width, alpha); },
                      "blend");
                check([&](const Kernels& t, uint32_t* d) { t.fill_bgrx(d, value, width); }, "fill");
                // Two rows of the rectangle form with a gap of `offset` words between them.
                check(
                    [&](const Kernels& t, uint32_t* d) {
                        // Starting at d - offset puts the first row right after the front guard.
                        // With width 7 and offset 2, rows of three words at stride 5 cover words 9
                        // to 11 and 14 to 16. Words 12 and 13 are the gap that must survive, and
                        // the rear guard begins at 18.
                        t.fill_rect_bgrx(d - offset, width / 2 + offset, width / 2, 2, value);
                    },
                    "fill rectangle");
                check([&](const Kernels& t,
                          uint32_t* d) { t.rop_and_bgrx(d, src.data() + at, width); },
                      "and");
                check([&](const Kernels& t,
                          uint32_t* d) { t.rop_or_bgrx(d, src.data() + at, width); },
                      "or");
                check([&](const Kernels& t,
                          uint32_t* d) { t.rop_xor_bgrx(d, src.data() + at, width); },
                      "xor");

                // The widest row needs 67 bits, which is 9 bytes. Starting at bits.data() + offset
                // varies the byte alignment and still leaves 16 readable bytes.
                std::vector<uint8_t> bits(16 + offset);
                for (auto& byte : bits)
                    byte = static_cast<uint8_t>(random());
                check(
                    [&](const Kernels& t, uint32_t* d) {
                        t.expand_mono_to_bgrx(d, bits.data() + offset, width, zero, one);
                    },
                    "expand");

                // Half the time the key is the row's own first pixel, so a non-empty row has at
                // least one match, and the key may then carry a non-zero X byte.
                const uint32_t key = (random() % 2) ? 0x00FF00FFu : src[at];
                // Output starts at byte 1 and takes at most 9 bytes, so byte 0 and the tail must
                // keep 0x5A. The result is bytes and not pixels, so this comparison is written out
                // instead of going through check.
                std::vector<uint8_t> mono_a(16, 0x5A), mono_b(16, 0x5A);
                ref.reduce_bgrx_to_mono(mono_a.data() + 1, src.data() + at, width, key);
                k->reduce_bgrx_to_mono(mono_b.data() + 1, src.data() + at, width, key);
                ASSERT_EQ(mono_a, mono_b) << "reduce";
                check([&](const Kernels& t,
                          uint32_t* d) { t.keyed_bgrx(d, src.data() + at, width, key, zero, one); },
                      "keyed");

                // Nearest stretch: start and step in 16.16, indices kept inside the source.
                const int64_t step = 1 + static_cast<int64_t>(random() % (3 << 16));
                const int64_t start = static_cast<int64_t>(random() % 65536);
                // Position of the last destination pixel, whose integer part is the highest source
                // index needed. With width 4, start 32768 and step 98304 (1.5 pixels), span is
                // 327680, the index is 5 and wide gets exactly 6 pixels. Width 0 must not subtract
                // a step, or the size below could go wrong.
                const int64_t span = start + step * (width > 0 ? width - 1 : 0);
                std::vector<uint32_t> wide = row(static_cast<size_t>((span >> 16) + 1));
                check(
                    [&](const Kernels& t, uint32_t* d) {
                        t.stretch_nearest_bgrx(d, width, wide.data(), start, step);
                    },
                    "stretch");
            }
        }
    }
}

// Big rectangles take a different road (string stores): same words, nothing outside.
TEST(RasterKernels, LargeFillsMatchTheReference) {
    // Strides wider than the row leave gaps that must stay untouched, while 1024 by 1024 makes the
    // rows contiguous. A stride of 1921 or 97 moves each row's start by one word modulo 8, so the
    // rows pass through all eight alignments.
    struct Case {
        int stride, width, height;
    } cases[] = {{1030, 1027, 300},
                 {1024, 1024, 256},
                 {300, 257, 1100},
                 {4096, 8, 40000},
                 // In-cache rows, their edges at every alignment.
                 {70, 64, 5},
                 {203, 131, 9},
                 {1921, 1920, 34},
                 {97, 95, 13}};
    for (const Case& c : cases) {
        // The fill begins at word 3, which leaves a margin before and after the rectangle. The
        // 4096 by 40000 case needs about 164 million words per buffer, and two buffers are alive
        // at once.
        const size_t n = size_t(c.stride) * c.height + 16;
        std::vector<uint32_t> reference(n, 0x5A5A5A5Au);
        scalar_kernels.fill_rect_bgrx(reference.data() + 3, c.stride, c.width, c.height, 0x123456u);
        for (Level level : available_levels()) {
            std::vector<uint32_t> out(n, 0x5A5A5A5Au);
            kernels_for(level)->fill_rect_bgrx(out.data() + 3, c.stride, c.width, c.height,
                                               0x123456u);
            ASSERT_EQ(out, reference)
                << kernels_for(level)->name << " " << c.width << "x" << c.height;
        }
    }
}

TEST(RasterKernels, ReferenceKernelsMeanWhatTheySay) {
    // Hand-computed cases pin the reference itself (the level test only compares with it).
    uint32_t dst[2] = {0x11000000u | 0x00000000u, 0x22FFFFFFu};
    const uint32_t src[2] = {0x33FFFFFFu, 0x44000000u};
    scalar_kernels.blend_const_bgrx(dst, src, 2, 128);
    EXPECT_EQ(dst[0], 0x11808080u); // (255 * 128 + 127) / 255 = 128, X kept
    EXPECT_EQ(dst[1], 0x227F7F7Fu); // (255 * 127 + 127) / 255 = 127

    // 0xA0 is 1010 0000 and the highest bit is the leftmost pixel, so the pixels read 1, 0, 1. A
    // set bit gives the last argument, 9, and a clear bit gives 7.
    const uint8_t bits[] = {0xA0};
    uint32_t out[3];
    scalar_kernels.expand_mono_to_bgrx(out, bits, 3, 7, 9);
    EXPECT_EQ(out[0], 9u);
    EXPECT_EQ(out[1], 7u);
    EXPECT_EQ(out[2], 9u);

    // Nine pixels spill into a second byte. Matches set their bit, so only pixel 2 is clear in the
    // first byte (1101 1111), and the ninth pixel lands in the top bit of the next. Both output
    // bytes start as 0xFF to show that bits are cleared as well as set.
    const uint32_t pixels[9] = {5, 0xFF000005u, 6, 5, 5, 5, 5, 5, 5};
    uint8_t mono[2] = {0xFF, 0xFF};
    scalar_kernels.reduce_bgrx_to_mono(mono, pixels, 9, 0xEE000005u);
    EXPECT_EQ(mono[0], 0xDF); // the X byte is ignored; pixel 2 differs
    EXPECT_EQ(mono[1], 0x80); // unused low bits cleared

    // Keyed pixels keep dst & one and bring only their X byte; others are dst & zero | src.
    uint32_t under[2] = {0x12345678u, 0x12345678u};
    const uint32_t over[2] = {0xAB000005u, 0x00000006u};
    // Pixel 0 matches the key in its low 24 bits: 0x12345678 & 0x00FF00FF is 0x00340078, and the
    // source's X byte makes it 0xAB340078. Pixel 1 does not match: 0x12345678 & 0x0000FF00 is
    // 0x00005600, and or-ing in 6 gives 0x00005606.
    scalar_kernels.keyed_bgrx(under, over, 2, 0xEE000005u, 0x0000FF00u, 0x00FF00FFu);
    EXPECT_EQ(under[0], 0xAB340078u);
    EXPECT_EQ(under[1], 0x00005606u);
}

TEST(RasterKernels, LevelsCanBeSelected) {
    const Kernels& before = kernels();
    for (Level level : available_levels()) {
        ASSERT_TRUE(select_level(level));
        EXPECT_EQ(kernels().level, level);
    }
    // Scalar must come first, so the list is never empty and the loops over it also run the
    // reference itself.
    EXPECT_EQ(available_levels().front(), Level::Scalar);
    select_level(before.level);
}

} // namespace
} // namespace vyrel::raster

namespace vyrel::raster {
namespace {

// Disabling a level also rules out those above it, so "sse2" takes an AVX2 machine down to Scalar.
// Disabling a level above the best one changes nothing, and neither does an unknown name such as
// "mmx". A null pointer stands for an unset variable.
TEST(RasterKernels, EnvironmentLowersTheLevel) {
    struct Case {
        Level best;
        const char* disable;
        Level expected;
    } cases[] = {
        {Level::AVX2, nullptr, Level::AVX2},       {Level::AVX2, "", Level::AVX2},
        {Level::AVX2, "avx2", Level::SSE2},        {Level::AVX2, "sse2", Level::Scalar},
        {Level::SSE2, "avx2", Level::SSE2},        {Level::SSE2, "sse2", Level::Scalar},
        {Level::AVX2, "avx2,sse2", Level::Scalar}, {Level::AVX2, "mmx", Level::AVX2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(level_allowed(c.best, c.disable), c.expected)
            << (c.disable ? c.disable : "(unset)");
}

// The same random sequence of blits, blends and fills at every level, through the GDI calls
// (clipping, mono expansion at odd bit offsets, reduction), must leave identical pixels.
TEST(RasterKernels, EveryLevelDrawsTheSameThroughGdi) {
    // Builds fresh bitmaps, replays the seeded sequence at the given level and returns every pixel
    // read back. What is drawn depends only on the generator and never on pixel contents, so each
    // run makes the same calls.
    auto run = [](Level level) {
        select_level(level);
        std::mt19937 random(99);
        HDC colour_dc = CreateCompatibleDC(nullptr), other_dc = CreateCompatibleDC(nullptr),
            mask_dc = CreateCompatibleDC(nullptr);
        HBITMAP colour = CreateCompatibleBitmap(colour_dc, 83, 61);
        HBITMAP other = CreateCompatibleBitmap(colour_dc, 71, 67);
        HBITMAP mask = CreateBitmap(77, 59, 1, 1, nullptr);
        HGDIOBJ o1 = SelectObject(colour_dc, colour), o2 = SelectObject(other_dc, other),
                o3 = SelectObject(mask_dc, mask);
        // 83 by 67 covers the largest width and height of the three bitmaps. Points beyond a
        // smaller bitmap are clipped.
        for (int y = 0; y < 67; ++y)
            for (int x = 0; x < 83; ++x) {
                SetPixel(colour_dc, x, y, random() & 0xFFFFFF);
                // About a third of these pixels are magenta, the colour that is later often set as
                // the source background, so reduction to the mask finds real matches.
                SetPixel(other_dc, x, y, (random() % 3) ? random() & 0xFFFFFF : 0xFF00FF);
                SetPixel(mask_dc, x, y, (random() % 2) ? 0xFFFFFF : 0);
            }
        const DWORD rops[] = {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT};
        HDC dcs[] = {colour_dc, other_dc, mask_dc};
        for (int step = 0; step < 400; ++step) {
            // Gives -15 to 84, so rectangles hang over every edge of the bitmaps and clipping is
            // exercised on both source and destination.
            auto coordinate = [&] { return static_cast<int>(random() % 100) - 15; };
            const int x = coordinate(), y = coordinate(), w = static_cast<int>(random() % 70),
                      h = static_cast<int>(random() % 70), sx = coordinate(), sy = coordinate();
            // Source and destination may be the same DC, so overlapping copies are part of the
            // sequence.
            HDC dst = dcs[random() % 3], src = dcs[random() % 3];
            // The source background decides which colours become 1 in a monochrome destination.
            // The destination's text and background colours below do the opposite job, colouring
            // the 0 and 1 bits of a monochrome source. When both DCs are the same, the later
            // SetBkColor wins.
            SetBkColor(src, (random() % 2) ? 0xFF00FF : 0xFFFFFF);
            SetTextColor(dst, random() & 0xFFFFFF);
            SetBkColor(dst, random() & 0xFFFFFF);
            switch (random() % 3) {
            case 0:
                BitBlt(dst, x, y, w, h, src, sx, sy, rops[random() % 4]);
                break;
            case 1:
                // Source and destination sizes are equal, so nothing is stretched, and the zero
                // alpha format means only the random constant alpha applies.
                AlphaBlend(dst, x, y, w, h, src, sx, sy, w, h,
                           BLENDFUNCTION{AC_SRC_OVER, 0, static_cast<BYTE>(random()), 0});
                break;
            default:
                VyFillSolidRect(dst, x, y, w, h, random() & 0xFFFFFF);
            }
        }
        std::vector<COLORREF> result;
        for (HDC dc : dcs)
            for (int y = 0; y < 67; ++y)
                for (int x = 0; x < 83; ++x)
                    result.push_back(GetPixel(dc, x, y));
        // The original objects go back in first, because a bitmap should not be deleted while it
        // is still selected into a DC.
        SelectObject(colour_dc, o1);
        SelectObject(other_dc, o2);
        SelectObject(mask_dc, o3);
        for (HDC dc : dcs)
            DeleteDC(dc);
        for (HBITMAP b : {colour, other, mask})
            DeleteObject(b);
        return result;
    };
    // Saved by value before run changes the selected level, and put back at the end so that later
    // tests do not inherit the last one.
    const Level before = kernels().level;
    const std::vector<COLORREF> reference = run(Level::Scalar);
    for (Level level : available_levels())
        EXPECT_EQ(run(level), reference) << kernels_for(level)->name;
    select_level(before);
}

} // namespace
} // namespace vyrel::raster

namespace vyrel::raster {
namespace {

TEST(RasterStretch, NearestPicksThePixelUnderEachCentre) {
    struct Case {
        int sw, sh, dw, dh;
        // Expected source column of destination column x (and the same rule for rows).
        int (*column)(int x);
    } cases[] = {
        {4, 3, 8, 6, [](int x) { return x / 2; }},     // 2x: every pixel becomes a 2x2 block
        {5, 5, 5, 5, [](int x) { return x; }},         // identity
        {8, 6, 4, 3, [](int x) { return 2 * x + 1; }}, // half: the second of each pair
        {3, 3, 9, 9, [](int x) { return x / 3; }},
    };
    for (const Case& c : cases) {
        // The extra word at the end of dst is a sentinel that must survive the stretch.
        std::vector<uint32_t> src(c.sw * c.sh), dst(c.dw * c.dh + 1, 0xDEADBEEFu);
        // Each source pixel holds its own index, so a destination value tells exactly which row
        // and column it came from.
        for (int i = 0; i < c.sw * c.sh; ++i)
            src[i] = static_cast<uint32_t>(i);
        stretch_nearest(dst.data(), c.dw, c.dh, c.dw, src.data(), c.sw, c.sh, c.sw);
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                ASSERT_EQ(dst[y * c.dw + x],
                          static_cast<uint32_t>(c.column(y) * c.sw + c.column(x)))
                    << c.sw << "->" << c.dw << " at " << x << "," << y;
        EXPECT_EQ(dst.back(), 0xDEADBEEFu);
    }
}

// Awkward ratios: every index stays inside the source (the sanitizers watch) and columns
// never go backwards.
TEST(RasterStretch, AwkwardRatiosStayInsideTheSource) {
    const Level before = kernels().level;
    for (Level level : available_levels()) {
        // stretch_nearest takes no kernel table, so the level under test has to be selected
        // globally.
        select_level(level);
        for (auto [sw, dw] : {std::pair{1, 67},
                              {67, 1},
                              {7, 1000},
                              {1000, 7},
                              {3, 64},
                              {64, 3},
                              {999, 1001},
                              {1, 1}}) {
            // Both buffers are exactly as large as the images, with no slack, so an index one past
            // the end leaves the allocation.
            std::vector<uint32_t> src(static_cast<size_t>(sw) * 2),
                dst(static_cast<size_t>(dw) * 3);
            // Both source rows hold plain column numbers, so the checks below read source columns
            // directly, whichever row was picked.
            for (int i = 0; i < sw * 2; ++i)
                src[i] = static_cast<uint32_t>(i % sw);
            stretch_nearest(dst.data(), dw, 3, dw, src.data(), sw, 2, sw);
            for (int x = 1; x < dw; ++x)
                ASSERT_LE(dst[x - 1], dst[x]) << sw << "->" << dw;
            // The columns were just shown not to decrease, so checking the last one bounds the
            // whole row.
            EXPECT_LT(dst[dw - 1], static_cast<uint32_t>(sw));
        }
        // Null images with non-zero sizes must be turned away without being touched; the check is
        // simply that the call returns.
        stretch_nearest(nullptr, 5, 5, 5, nullptr, 5, 5, 5);
    }
    select_level(before);
}

} // namespace
} // namespace vyrel::raster
