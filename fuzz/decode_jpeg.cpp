// Feeds arbitrary bytes to the JPEG reader: it must fail cleanly or give a consistent image.
#include <cstdlib>

#include "platform/codec/decoders.h"
#include "image_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vyrel::codec::Image image;
    const bool ok = vyrel::codec::decode_jpeg(data, size, image);
    if (ok != !image.pixels.empty() ||
        image.pixels.size() != size_t(image.width) * size_t(image.height))
        std::abort();
    return 0;
}
