// Fuzzes the markup tokenizer and colour parser alone: tokens must stay inside the text,
// always make progress and end.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "src/richtext/markup_style.h"
#include "src/richtext/markup_tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    for (size_t i = 0; i < size; ++i)
        text[i] = char(data[i]);
    const char* const begin = text.get();
    const char* const end = begin + size;
    const char* p = begin;
    int remaining = int(size);
    int length = 0, white = 0;
    int code;
    size_t steps = 0;
    while ((code = vyrel::markup::NextMarkupToken(&p, &remaining, &length, &white)) >= 0) {
        if (p < begin || length <= 0 || p + length > end || remaining < 0 ||
            p + length + remaining != end || (white != 0 && white != 1))
            std::abort();
        if ((code & ~0x100) > 8)
            std::abort();
        if ((code & ~0x100) == 3)
            vyrel::markup::ParseHexColour(p, int(end - p));
        if (code == 0)
            white = 0;
        p += length;
        if (++steps > size)
            std::abort(); // no progress
    }
    return 0;
}
