// The rectangle kernels of every level against the scalar row kernels run row by row: widths
// on both sides of where the fast paths switch, unaligned starts, strides wider than the rows
// (the words between rows must stay untouched).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/raster/raster.h"

namespace vyrel::raster {
namespace {

struct RectCase {
    int width, height, offset, gap;
};

// Eighteen widths at three offsets, with height and gap derived from both: heights run from 1 to 5
// and gaps from 0 to 10. Width 64 at offset 5 gives height 1 + 69 % 5 = 5 and gap 453 % 11 = 2.
std::vector<RectCase> rect_cases() {
    std::vector<RectCase> cases;
    for (int width : {0, 1, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 66, 200, 255, 256, 257, 300})
        for (int offset : {0, 1, 5})
            cases.push_back({width, 1 + (width + offset) % 5, offset, (width * 7 + offset) % 11});
    // With zero height no row kernel runs, so the rectangle kernel must leave the whole buffer as
    // it was.
    cases.push_back({64, 0, 0, 3});
    return cases;
}

TEST(RasterRectKernels, MatchTheRowKernelsRowByRow) {
    std::mt19937 random(77);
    // Repeated colours, so the key matches often and near misses (other X byte) occur.
    auto pixel = [&] {
        static const uint32_t palette[] = {0x00FFFFFFu, 0xAAFFFFFFu, 0x00FFFFFEu, 0x00000000u};
        return random() % 3 == 0 ? palette[random() % 4] : static_cast<uint32_t>(random());
    };
    const Kernels& ref = scalar_kernels;
    for (Level level : available_levels()) {
        const Kernels* k = kernels_for(level);
        ASSERT_NE(k, nullptr);
        for (const RectCase& c : rect_cases()) {
            SCOPED_TRACE(::testing::Message() << k->name << " " << c.width << "x" << c.height
                                              << " offset " << c.offset << " gap " << c.gap);
            const ptrdiff_t dst_stride = c.width + c.gap, src_stride = c.width + (c.gap + 2) % 7;
            const size_t words =
                static_cast<size_t>((c.height + 1) * (dst_stride + src_stride) + c.offset + 16);
            std::vector<uint32_t> src(words), dst0(words);
            for (auto& p : src)
                p = pixel();
            for (auto& p : dst0)
                p = pixel();
            // Half the time a DC's own colours (black on white), which kernels may take apart.
            const bool own = random() % 2;
            const uint32_t zero = own ? 0u : static_cast<uint32_t>(random()),
                           one = own ? 0x00FFFFFFu : static_cast<uint32_t>(random());
            const uint32_t key = random() % 2 ? 0x00FFFFFFu : src[c.offset];
            const int alpha = static_cast<int>(random() % 256);
            const uint32_t* in = src.data() + c.offset + 1;

            auto compare = [&](auto&& by_rows, auto&& by_rect, const char* what) {
                std::vector<uint32_t> expected = dst0, got = dst0;
                for (int y = 0; y < c.height; ++y)
                    by_rows(expected.data() + c.offset + y * dst_stride, in + y * src_stride);
                by_rect(got.data() + c.offset);
                ASSERT_EQ(expected, got) << what;
            };
            compare([&](uint32_t* d, const uint32_t* s) { ref.copy_bgrx(d, s, c.width); },
                    [&](uint32_t* d) {
                        k->copy_rect_bgrx(d, dst_stride, in, src_stride, c.width, c.height);
                    },
                    "copy");
            compare(
                [&](uint32_t* d, const uint32_t* s) { ref.blend_const_bgrx(d, s, c.width, alpha); },
                [&](uint32_t* d) {
                    k->blend_const_rect_bgrx(d, dst_stride, in, src_stride, c.width, c.height,
                                             alpha);
                },
                "blend");
            compare([&](uint32_t* d,
                        const uint32_t* s) { ref.keyed_bgrx(d, s, c.width, key, zero, one); },
                    [&](uint32_t* d) {
                        k->keyed_rect_bgrx(d, dst_stride, in, src_stride, c.width, c.height, key,
                                           zero, one);
                    },
                    "keyed");
        }
    }
}

// Glyph coverage in one colour, written out channel by channel as the definition reads, so the
// scalar level is checked as well as the others against it.
uint32_t mask_blend_reference(uint32_t d, uint8_t a, uint32_t colour) {
    if (a == 0)
        return d;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (colour >> shift) & 0xFF, v = (d >> shift) & 0xFF;
        out |= ((c * a + v * (255u - a) + 127) / 255) << shift;
    }
    return out;
}

TEST(RasterRectKernels, MaskBlendMatchesTheDefinitionAndTouchesOnlyItsRows) {
    std::mt19937 random(91);
    // Glyph coverage is mostly empty or full, with edges between.
    auto coverage = [&] {
        const uint32_t r = random() % 8;
        return static_cast<uint8_t>(r < 3 ? 0 : r < 5 ? 255 : random() % 256);
    };
    for (Level level : available_levels()) {
        const Kernels* k = kernels_for(level);
        ASSERT_NE(k, nullptr);
        for (const RectCase& c : rect_cases()) {
            SCOPED_TRACE(::testing::Message() << k->name << " " << c.width << "x" << c.height
                                              << " offset " << c.offset << " gap " << c.gap);
            const ptrdiff_t dst_stride = c.width + c.gap, cov_stride = c.width + c.gap % 3;
            std::vector<uint32_t> dst(static_cast<size_t>((c.height + 1) * dst_stride + c.offset));
            for (auto& p : dst)
                p = static_cast<uint32_t>(random());
            // The 7 readable bytes past the last row hold coverage that must not be used.
            std::vector<uint8_t> cov(static_cast<size_t>(c.height * cov_stride + c.offset + 7));
            for (auto& a : cov)
                a = coverage();
            const uint32_t colour = static_cast<uint32_t>(random());
            std::vector<uint32_t> expected = dst;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    uint32_t& p = expected[size_t(c.offset + y * dst_stride + x)];
                    p = mask_blend_reference(p, cov[size_t(c.offset + y * cov_stride + x)], colour);
                }
            // With no slack and with all the gap between rows as slack: the words after each
            // row come back as they were either way.
            for (int slack : {0, std::min(c.gap, 7)}) {
                std::vector<uint32_t> got = dst;
                k->mask_blend_rect_bgrx(got.data() + c.offset, dst_stride, cov.data() + c.offset,
                                        cov_stride, c.width, c.height, colour, slack);
                ASSERT_EQ(expected, got) << "slack " << slack;
            }
        }
    }
}

} // namespace
} // namespace vyrel::raster
