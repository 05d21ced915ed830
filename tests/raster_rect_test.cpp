// The rectangle kernels of every level against the scalar row kernels run row by row: widths
// on both sides of where the fast paths switch, unaligned starts, strides wider than the rows
// (the words between rows must stay untouched).
#include <gtest/gtest.h>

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
            // The two strides differ for every gap from 0 to 10, so a kernel that mixes them up
            // uses the wrong words from its second row on. Gap 2 at width 64 gives 66 and 68; gap
            // 5 leaves the source rows without padding.
            const ptrdiff_t dst_stride = c.width + c.gap, src_stride = c.width + (c.gap + 2) % 7;
            // One spare row and 16 more words keep a small overrun inside the vectors, where the
            // comparison sees it.
            const size_t words =
                static_cast<size_t>((c.height + 1) * (dst_stride + src_stride) + c.offset + 16);
            std::vector<uint32_t> src(words), dst0(words);
            for (auto& p : src)
                p = pixel();
            for (auto& p : dst0)
                p = pixel();
            const uint32_t zero = static_cast<uint32_t>(random()),
                           one = static_cast<uint32_t>(random());
            const uint32_t key = random() % 2 ? 0x00FFFFFFu : src[c.offset];
            const int alpha = static_cast<int>(random() % 256);
            // The source starts one word later in its buffer than the destination does in its own,
            // so the two are not aligned alike.
            const uint32_t* in = src.data() + c.offset + 1;

            // Both sides start from the same random dst0 and whole buffers are compared, so a
            // write before the rectangle, between its rows or after it fails too. A failed ASSERT
            // leaves only this lambda; the other kernels are still compared.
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

} // namespace
} // namespace vyrel::raster
