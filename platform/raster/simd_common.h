// Helpers shared by the SIMD kernel files; plain C++ so every level can include them.
// Owns nothing.
// Any thread.
#pragma once

#include <cstdint>

namespace vyrel::raster {

// Masks keep the leftmost pixel in the most significant bit; movemask yields it in the least.
inline uint8_t reverse_bits(uint8_t v) {
    v = static_cast<uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = static_cast<uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
    v = static_cast<uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
    return v;
}

} // namespace vyrel::raster
