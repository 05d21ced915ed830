// Feeds arbitrary bytes to the PNG reader: it must give a consistent image or say why
// it gives none.
#include <cstdlib>

#include "platform/codec/decoders.h"
#include "image_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto result = vyrel::codec::decode_png(data, size);
    const vyrel::codec::Image& image = result.value();
    if (result ? image.pixels.empty() ||
                     image.pixels.size() != size_t(image.width) * size_t(image.height)
               : !result.failure().message || !*result.failure().message)
        std::abort();
    return 0;
}
