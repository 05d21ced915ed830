// Reference coverage kernels, and the choice of table; every SIMD level is tested against these.
#include "platform/raster/coverage.h"

namespace vyrel::raster {
namespace {

// Lays one colour over a row, weighting each colour channel by that pixel's coverage byte, and
// picks the table that does so for a CPU level. The SSE2 kernel passes its last zero to three
// pixels to this loop, so both must round alike. Lookup runs from the active main table's level
// through a per-level check to a table.
void blend_mask_bgrx(uint32_t* dst, const uint8_t* coverage, int count, uint32_t colour) {
    for (int i = 0; i < count; ++i) {
        const uint32_t c = coverage[i];
        if (c == 0)
            continue;
        const uint32_t d = dst[i];
        uint32_t out = d & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t sc = (colour >> shift) & 0xFF;
            const uint32_t dc = (d >> shift) & 0xFF;
            out |= div255_round(sc * c + dc * (255 - c)) << shift;
        }
        dst[i] = out;
    }
}

} // namespace

const CoverageKernels scalar_coverage_kernels = {Level::Scalar, "scalar", blend_mask_bgrx};

const CoverageKernels* coverage_kernels_for(Level level) {
    // The main tables decide what the CPU can run.
    if (!kernels_for(level))
        return nullptr;
    switch (level) {
    case Level::Scalar:
        return &scalar_coverage_kernels;
    case Level::SSE2:
        return &sse2_coverage_kernels;
    case Level::AVX2:
        return &avx2_coverage_kernels;
    }
    return nullptr;
}

const CoverageKernels& coverage_kernels() {
    const CoverageKernels* table = coverage_kernels_for(kernels().level);
    // Falls back to scalar, so callers get a valid reference.
    return table ? *table : scalar_coverage_kernels;
}

} // namespace vyrel::raster
