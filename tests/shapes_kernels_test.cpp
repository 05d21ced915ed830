// The coverage blend: exact rounding for every (colour, coverage, destination) on every level,
// the X byte kept, and the fast paths for runs of 0 and 255 at every offset.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/raster/coverage.h"

namespace vyrel::raster {
namespace {

uint32_t expected_pixel(uint32_t colour, uint32_t d, uint32_t c) {
    uint32_t out = d & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sc = (colour >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        out |= ((sc * c + dc * (255 - c) + 127) / 255) << shift;
    }
    return out;
}

// Each row holds every coverage once; its three channels see three different colours.
TEST(CoverageKernels, BlendIsExactForEveryTripleOnEveryLevel) {
    std::vector<uint8_t> coverage(256);
    std::vector<uint32_t> dst(256), expected(256);
    for (int c = 0; c < 256; ++c)
        coverage[size_t(c)] = uint8_t(c);
    for (Level level : available_levels()) {
        const CoverageKernels* k = coverage_kernels_for(level);
        ASSERT_NE(k, nullptr);
        for (uint32_t s = 0; s < 256; ++s) {
            const uint32_t colour = s | ((255 - s) << 8) | (((s * 7) & 0xFF) << 16) | 0x5A000000u;
            for (uint32_t d = 0; d < 256; ++d) {
                for (uint32_t c = 0; c < 256; ++c) {
                    dst[c] = d | (((d * 3) & 0xFF) << 8) | ((255 - d) << 16) | (c << 24);
                    expected[c] = expected_pixel(colour, dst[c], c);
                }
                k->blend_mask_bgrx(dst.data(), coverage.data(), 256, colour);
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ(dst[size_t(i)], expected[size_t(i)])
                        << k->name << " colour=" << s << " d=" << d << " c=" << i;
            }
        }
    }
}

// Rows of every length up to 70 at every start offset, coverage in runs of 0, 255 and mixed
// values, so each level's whole-block shortcuts meet block edges everywhere.
TEST(CoverageKernels, EveryLevelMatchesTheReferenceOnRuns) {
    std::mt19937 random(77);
    const CoverageKernels& reference = scalar_coverage_kernels;
    for (Level level : available_levels()) {
        const CoverageKernels* k = coverage_kernels_for(level);
        for (int length = 0; length <= 70; ++length)
            for (int offset = 0; offset < 9; ++offset) {
                std::vector<uint8_t> coverage(size_t(length + offset));
                for (size_t i = 0; i < coverage.size();) {
                    const int run = 1 + int(random() % 12);
                    const int kind = int(random() % 3);
                    for (int j = 0; j < run && i < coverage.size(); ++j, ++i)
                        coverage[i] = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(random());
                }
                std::vector<uint32_t> ours(coverage.size()), theirs;
                for (uint32_t& p : ours)
                    p = uint32_t(random());
                theirs = ours;
                const uint32_t colour = uint32_t(random());
                k->blend_mask_bgrx(ours.data() + offset, coverage.data() + offset, length, colour);
                reference.blend_mask_bgrx(theirs.data() + offset, coverage.data() + offset, length,
                                          colour);
                ASSERT_EQ(ours, theirs) << k->name << " length=" << length << " offset=" << offset;
            }
    }
}

TEST(CoverageKernels, FollowsTheMainTablesLevel) {
    const Level before = kernels().level;
    for (Level level : available_levels()) {
        ASSERT_TRUE(select_level(level));
        EXPECT_EQ(coverage_kernels().level, level);
    }
    select_level(before);
}

} // namespace
} // namespace vyrel::raster
