// Fuzzes the markup tokenizer, the <font> attribute and colour parsers and the reference decoder
// alone: tokens must stay inside the text, always make progress and end; a decoded word is
// shorter than its source, since every reference is longer than the character it gives.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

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
        if ((code & ~0x100) > vyrel::markup::kTokenSmall)
            std::abort();
        if ((code & ~0x100) == vyrel::markup::kTokenFont) {
            vyrel::markup::ParseHexColour(p, int(end - p));
            const vyrel::markup::FontAttributes a =
                vyrel::markup::ParseFontTag(p, length, int(end - p));
            if (a.size < 0 || a.size > vyrel::markup::kMaxFontSize || a.face[LF_FACESIZE - 1])
                std::abort();
        }
        if (code == 0) {
            std::string decoded;
            if (vyrel::markup::decode_entities(p, length, decoded) &&
                decoded.size() >= size_t(length))
                std::abort();
            white = 0;
        }
        p += length;
        if (++steps > size)
            std::abort(); // no progress
    }
    return 0;
}
