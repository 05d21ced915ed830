// Picks the kernel table once, from the processor's features and VYREL_DISABLE_SIMD.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/raster/raster.h"

namespace vyrel::raster {
namespace {

// Selects the kernel table that callers draw through and holds it in one atomic pointer. The first
// use of active() picks the highest level the processor supports, lowered by the environment
// variable; later calls to kernels() just load the pointer. select_level() can replace it at run
// time, and checks the processor but not the environment.
bool cpu_has(Level level) {
    switch (level) {
    case Level::Scalar:
        return true;
    case Level::SSE2:
        return __builtin_cpu_supports("sse2");
    case Level::AVX2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    }
    return false;
}

const Kernels* table_of(Level level) {
    switch (level) {
    case Level::Scalar:
        return &scalar_kernels;
    case Level::SSE2:
        return &sse2_kernels;
    case Level::AVX2:
        return &avx2_kernels;
    }
    return nullptr;
}

const Kernels* choose_at_start() {
    Level best = Level::Scalar;
    // The levels come in ascending order, so the last one is the best.
    for (Level level : available_levels())
        best = level;
    return table_of(level_allowed(best, std::getenv("VYREL_DISABLE_SIMD")));
}

std::atomic<const Kernels*>& active() {
    static std::atomic<const Kernels*> table{choose_at_start()};
    return table;
}

} // namespace

Level level_allowed(Level best, const char* disable) {
    if (!disable)
        return best;
    // Disabling a level disables everything above it too.
    if (std::strstr(disable, "sse2"))
        return Level::Scalar;
    // The name may stand anywhere in the text. With "avx2,sse2" the test above has already
    // returned Scalar; a best level of SSE2 passes through unchanged.
    if (std::strstr(disable, "avx2") && best == Level::AVX2)
        return Level::SSE2;
    return best;
}

const Kernels& kernels() {
    return *active().load(std::memory_order_acquire);
}

std::vector<Level> available_levels() {
    std::vector<Level> levels;
    for (Level level : {Level::Scalar, Level::SSE2, Level::AVX2})
        if (cpu_has(level))
            levels.push_back(level);
    return levels;
}

const Kernels* kernels_for(Level level) {
    return cpu_has(level) ? table_of(level) : nullptr;
}

bool select_level(Level level) {
    const Kernels* table = kernels_for(level);
    if (!table)
        return false;
    // Release pairs with the acquire in kernels(). References handed out earlier stay valid, as
    // the tables are static objects.
    active().store(table, std::memory_order_release);
    return true;
}

} // namespace vyrel::raster
