// Lowers the decoders' size limits for fuzzing: inputs that claim huge pictures are refused
// before allocating, so a run tries thousands of inputs a second instead of hundreds.
// VYREL_IMAGE_LIMITS in the environment, when set, is kept instead.
#pragma once

#include <cstdlib>

#include "vyrel/platform.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::getenv("VYREL_IMAGE_LIMITS"))
        VySetImageLimits(1 << 22, 0);
    return 0;
}
