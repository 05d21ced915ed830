// Small helpers for the GDI stand-in tests: scoped DCs and bitmaps, pixel access.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "vyrel/platform.h"

namespace gdi_test {

// A memory DC with a fresh bitmap selected; everything freed on destruction.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    Canvas(int width, int height, int bits = 32) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = bits == 32 ? CreateCompatibleBitmap(dc, width, height)
                            : CreateBitmap(width, height, 1, 1, nullptr);
        previous = SelectObject(dc, bitmap);
    }
    ~Canvas() {
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    vyrel::gdi::Bitmap* raw() const { return vyrel::gdi::to_bitmap(bitmap); }
    int width() const { return raw()->width; }
    int height() const { return raw()->height; }
    uint32_t& at(int x, int y) const { return reinterpret_cast<uint32_t*>(raw()->row(y))[x]; }
    bool bit(int x, int y) const { return (raw()->row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
    void set_bit(int x, int y, bool on) const {
        uint8_t& b = raw()->row(y)[x >> 3];
        const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
        b = on ? (b | m) : (b & ~m);
    }
    // Deterministic, distinct words, X byte included.
    // Masks get the low bit of the same words.
    void pattern(uint32_t seed) const {
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) {
                const uint32_t word = (seed * 2654435761u) ^
                                      (static_cast<uint32_t>(y) * 40503u << 8) ^
                                      (static_cast<uint32_t>(x) * 977u);
                if (raw()->bits_per_pixel == 32)
                    at(x, y) = word;
                else
                    set_bit(x, y, (word >> 3) & 1);
            }
    }
    std::vector<uint32_t> words() const {
        std::vector<uint32_t> out;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                out.push_back(at(x, y));
        return out;
    }
};

} // namespace gdi_test
