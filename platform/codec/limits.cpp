// Process-wide bounds on decoded picture sizes, the decoders' guard against memory use, and
// the allocation of an image within them.
#include "platform/codec/decoders.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/sys/memory.h"
#include "vyrel/platform.h"

namespace vyrel::codec {
namespace {

// Holds two process-wide ceilings, on total pixels and on side length, and applies them before
// pixel memory is taken. They start at the built-in maximums and can be lowered by an environment
// variable, read once on first use, or by the exported setter. check_dimensions judges a size
// against the current pair, and allocate_image goes through it before it fills a buffer.
std::atomic<int64_t> g_max_pixels{kMaxPixels};
std::atomic<int64_t> g_max_side{kMaxSide};

// Limits can only be tightened: zero, a negative or a value at or above the built-in maximum gives
// that maximum.
void store(int64_t pixels, int64_t side) {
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
    // strtoll signals overflow only through errno, so it must be cleared first; the later test
    // then covers both numbers.
    errno = 0;
    const long long pixels = std::strtoll(text, &end, 10);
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
    [[maybe_unused]] static const bool read = read_environment();
}

} // namespace

ImageLimits image_limits() {
    ensure_environment_read();
    return {g_max_pixels.load(std::memory_order_relaxed),
            g_max_side.load(std::memory_order_relaxed)};
}

Status check_dimensions(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0)
        return Failure{Fault::Malformed, "width or height zero or negative"};
    const ImageLimits limits = image_limits();
    // The sides are tested first, so the product is formed only from two values already within the
    // side limit.
    if (width > limits.side || height > limits.side || width * height > limits.pixels)
        return Failure{Fault::TooLarge, "image larger than the limit"};
    return {};
}

Result<Image> allocate_image(int width, int height, uint32_t fill) {
    if (Status allowed = check_dimensions(width, height); !allowed)
        return allowed.failure();
    Image image;
    if (!sys::try_allocate([&] { image.pixels.assign(size_t(width) * height, fill); }))
        return Failure{Fault::OutOfMemory, "no memory for the pixels"};
    image.width = width;
    image.height = height;
    return image;
}

} // namespace vyrel::codec

extern "C" void VySetImageLimits(long long maxPixels, int maxSide) {
    // The environment must be read first; otherwise the first later query would read it and
    // overwrite the limits set here.
    vyrel::codec::ensure_environment_read();
    vyrel::codec::store(maxPixels, maxSide);
}
