// Coverage kernels: one colour laid over BGRX pixels through a row of 8-bit coverage, as
// anti-aliased shapes and shadows draw. A table per CPU level, next to the main kernel table.
// Kernels own nothing; callers pass rows they own and have already clipped.
// The tables are immutable; any thread may call any kernel.
#pragma once

#include <cstdint>

#include "platform/raster/raster.h"

namespace vyrel::raster {

struct CoverageKernels {
    Level level;
    const char* name;
    // With c = coverage[i]: every colour channel becomes (colour * c + dst * (255 - c) + 127)
    // / 255, exactly; dst keeps its X byte. Coverage 0 leaves the pixel as it was.
    void (*blend_mask_bgrx)(uint32_t* dst, const uint8_t* coverage, int count, uint32_t colour);
};

// The table of the level the main table runs at (kernels().level), so that select_level and
// VYREL_DISABLE_SIMD move both together.
const CoverageKernels& coverage_kernels();
// The table of one level, or null when the CPU cannot run it.
const CoverageKernels* coverage_kernels_for(Level level);

extern const CoverageKernels scalar_coverage_kernels;
extern const CoverageKernels sse2_coverage_kernels;
extern const CoverageKernels avx2_coverage_kernels;

} // namespace vyrel::raster
