// Module resources, for tests: what the registered blocks take.
#pragma once

#include <cstddef>

namespace vyrel::sys {

// Bytes of every registered block still allocated: the current ones, and replaced ones a thread
// that found them still holds.
size_t resource_bytes_held();

} // namespace vyrel::sys
