// UTF-8 decoding with the Windows-1252 reading of bytes that are not valid UTF-8.
#include "platform/text/text_engine.h"

namespace vyrel::text {

// Defined for each of the 256 byte values, so decode_text needs no error path: 0x80 becomes
// U+20AC, while 0xE9 is returned unchanged because Latin-1 and Unicode agree there.
uint32_t windows1252_to_unicode(uint8_t byte) {
    // 0x80..0x9F differ from Latin-1; the five unassigned bytes map to their C1 controls.
    static const uint16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (byte >= 0x80 && byte < 0xA0)
        return kHigh[byte - 0x80];
    return byte;
}

// byte_offsets, when given, runs parallel to codepoints and holds the index of the first byte of
// each one. Null or empty text leaves both cleared.
void decode_text(const char* text, int length, std::vector<uint32_t>& codepoints,
                 std::vector<int>* byte_offsets) {
    codepoints.clear();
    if (byte_offsets)
        byte_offsets->clear();
    if (!text || length <= 0)
        return;
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    int i = 0;
    while (i < length) {
        uint8_t b = s[i];
        uint32_t cp = b;
        int n = 1;
        if (b >= 0x80) {
            int extra = 0;
            uint32_t min = 0;
            // 0xC0 and 0xC1 could only start overlong forms, so they keep extra at 0 and count as
            // invalid. For C3 A9, cp starts as 3 and ends as (3 << 6) | 0x29 = 0xE9.
            if (b >= 0xC2 && b <= 0xDF) {
                extra = 1, cp = b & 0x1F, min = 0x80;
            } else if (b >= 0xE0 && b <= 0xEF) {
                extra = 2, cp = b & 0x0F, min = 0x800;
            } else if (b >= 0xF0 && b <= 0xF4) {
                extra = 3, cp = b & 0x07, min = 0x10000;
            }
            bool valid = extra > 0 && i + extra < length;
            for (int k = 1; valid && k <= extra; ++k) {
                uint8_t c = s[i + k];
                if ((c & 0xC0) != 0x80)
                    valid = false;
                else
                    cp = (cp << 6) | (c & 0x3F);
            }
            // Overlong forms, surrogates and values past U+10FFFF have well-formed bytes, so only
            // the finished value shows them.
            if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
                valid = false;
            // An invalid lead consumes one byte only; the bytes after it are tried again as
            // possible leads.
            if (valid)
                n = 1 + extra;
            else
                cp = windows1252_to_unicode(b);
        }
        codepoints.push_back(cp);
        if (byte_offsets)
            byte_offsets->push_back(i);
        i += n;
    }
}

} // namespace vyrel::text
