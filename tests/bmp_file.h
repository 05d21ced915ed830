// Small picture files for tests and benchmarks, written from a function of (x, y).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vyrel/platform.h"

namespace display_test {

// A 24-bit bottom-up .bmp whose pixels come from a function of (x, y).
template <typename Colour>
inline std::string write_bmp(const std::string& path, int w, int h, Colour colour) {
    const int stride = (w * 3 + 3) & ~3;
    const uint32_t size = 54 + stride * h;
    std::vector<uint8_t> file(size, 0);
    auto put16 = [&](size_t at, uint16_t v) { file[at] = v & 0xFF, file[at + 1] = v >> 8; };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = (v >> (8 * i)) & 0xFF;
    };
    file[0] = 'B', file[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    put16(26, 1);
    put16(28, 24);
    put32(34, stride * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = colour(x, y);
            uint8_t* p = &file[54 + (h - 1 - y) * stride + x * 3];
            p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
        }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    return path;
}

} // namespace display_test
