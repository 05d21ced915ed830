// The display scale, a process-wide value with the environment's word first.
#include "platform/sys/display_scale.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/sys/trace.h"

namespace vyrel::sys {

namespace {

std::atomic<float> g_scale{1.0f};
std::atomic<unsigned> g_generation{0};

bool usable(float scale) {
    return std::isfinite(scale) && scale >= kSmallestScale && scale <= kLargestScale;
}

// Read once: a scale the user forced holds for the whole run.
float forced_scale() {
    // A function-local static is initialised once even when threads race here, so the text is
    // parsed, and a bad one traced, a single time.
    static const float forced = [] {
        const char* text = std::getenv("VYREL_SCALE");
        const float scale = parse_scale(text);
        // An unset or empty variable also parses to 0, but is no mistake and stays silent.
        if (text && *text && scale == 0)
            VY_TRACE("vyrel: VYREL_SCALE=\"%s\" is not a scale from %g to %g; ignored\n", text,
                     double(kSmallestScale), double(kLargestScale));
        return scale;
    }();
    return forced;
}

} // namespace

float parse_scale(const char* text) {
    if (!text)
        return 0;
    char* end = nullptr;
    const float scale = std::strtof(text, &end);
    if (end == text)
        return 0;
    // strtof skips leading blanks itself, so just the trailing ones need passing over: " 2 " gives
    // 2, while "2x" stops at the x and gives 0.
    while (*end && std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    return *end == 0 && usable(scale) ? scale : 0;
}

float display_scale() {
    const float forced = forced_scale();
    return forced > 0 ? forced : g_scale.load(std::memory_order_acquire);
}

bool set_display_scale(float scale) {
    if (!usable(scale) || forced_scale() > 0)
        return false;
    // The scale is stored before the count moves, so a thread that sees the new generation also
    // sees that scale or a later one. Setting 2 twice from 1 counts once.
    if (g_scale.exchange(scale, std::memory_order_acq_rel) != scale)
        g_generation.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

unsigned display_scale_generation() {
    return g_generation.load(std::memory_order_acquire);
}

} // namespace vyrel::sys
