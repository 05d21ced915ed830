// Fuzzes DrawHTML with random text, formats and rectangles (null and degenerate ones included)
// on a small memory DC.
#include <cstdint>

#include "tests/drawhtml_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HDC dc = [] {
        HDC d = CreateCompatibleDC(nullptr);
        SelectObject(d, CreateCompatibleBitmap(d, 64, 48));
        return d;
    }();
    RunDrawHtmlInput(dc, data, size);
    return 0;
}
