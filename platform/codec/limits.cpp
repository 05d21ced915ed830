// Process-wide bounds on decoded picture sizes: the decoders' guard against memory use.
#include "platform/codec/decoders.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "vyrel/platform.h"

namespace vyrel::codec {
namespace {

// Changed only through store, which keeps both values between 1 and the compiled maximum.
std::atomic<int64_t> g_max_pixels{kMaxPixels};
std::atomic<int64_t> g_max_side{kMaxSide};

void store(int64_t pixels, int64_t side) {
    // Zero, a negative value or one past the maximum gives the maximum, so a host can lower a
    // limit but never raise it.
    g_max_pixels.store(pixels > 0 && pixels < kMaxPixels ? pixels : kMaxPixels,
                       std::memory_order_relaxed);
    g_max_side.store(side > 0 && side < kMaxSide ? side : kMaxSide, std::memory_order_relaxed);
}

// VYREL_IMAGE_LIMITS="PIXELS" or "PIXELS,SIDE"; anything unreadable leaves the defaults.
bool read_environment() {
    const char* text = std::getenv("VYREL_IMAGE_LIMITS");
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const long long pixels = std::strtoll(text, &end, 10);
    // Stays 0 when no side is given, which store turns into the default side.
    long long side = 0;
    if (errno == 0 && *end == ',') {
        const char* rest = end + 1;
        side = std::strtoll(rest, &end, 10);
        if (end == rest)
            return false;
    }
    if (errno != 0 || end == text || *end != '\0')
        return false;
    store(pixels, side);
    return true;
}

void ensure_environment_read() {
    // A local static is initialised once even when threads race here, so later calls change
    // nothing.
    [[maybe_unused]] static const bool read = read_environment();
}

} // namespace

ImageLimits image_limits() {
    ensure_environment_read();
    return {g_max_pixels.load(std::memory_order_relaxed),
            g_max_side.load(std::memory_order_relaxed)};
}

bool dimensions_allowed(int64_t width, int64_t height) {
    const ImageLimits limits = image_limits();
    // The side checks run first: with both sides at most 2^28 the product is at most 2^56 and
    // cannot overflow.
    return width > 0 && height > 0 && width <= limits.side && height <= limits.side &&
           width * height <= limits.pixels;
}

} // namespace vyrel::codec

extern "C" void VySetImageLimits(long long maxPixels, int maxSide) {
    // Reading the environment first keeps a later image_limits call from overwriting the host's
    // values.
    vyrel::codec::ensure_environment_read();
    vyrel::codec::store(maxPixels, maxSide);
}
