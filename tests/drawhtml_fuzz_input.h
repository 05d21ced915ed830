// How the DrawHTML fuzz harness turns bytes into a call; shared with the test that replays
// every input kept under tests/data/markup/malformed. The caller owns the DC.
// One thread per DC.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vyrel/drawhtml.h"
#include "vyrel/platform.h"

inline int32_t TakeFuzzInt32(const uint8_t*& data, size_t& size) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size)
        v |= uint32_t(*data) << (8 * i);
    return int32_t(v);
}

// Byte 0 picks the rectangle kind and font size (and the ellipsis), byte 1 the format; the rest is
// the text, in a buffer of exactly its size so that over-reads are caught.
inline void RunDrawHtmlInput(HDC dc, const uint8_t* data, size_t size) {
    if (size < 2)
        return;
    const uint8_t mode = *data++;
    const uint8_t flags = *data++;
    size -= 2;
    UINT format = 0;
    if (flags & 1)
        format |= DT_WORDBREAK;
    if (flags & 2)
        format |= DT_SINGLELINE;
    if (flags & 4)
        format |= DT_CALCRECT;
    if (flags & 8)
        format |= DT_CENTER | DT_RIGHT;
    if (flags & 16)
        format |= DT_BOTTOM | DT_VCENTER;
    if (flags & 32)
        format |= DT_NOCLIP;
    if (flags & 128)
        format |= (mode & 4) ? DT_END_ELLIPSIS : DT_WORD_ELLIPSIS;

    RECT rect{0, 0, 64, 48};
    RECT* prect = &rect;
    switch (mode & 3) {
    case 0:
        break;
    case 1:
        prect = nullptr;
        MoveToEx(dc, int8_t(mode), int8_t(mode >> 2), nullptr);
        break;
    case 2: // small rectangles around the bitmap, often degenerate or inverted
        rect = RECT{int8_t(mode) / 4, int8_t(flags) / 4, int8_t(mode ^ flags), int8_t(flags * 3)};
        break;
    default: // anything at all, extremes included
        rect.left = TakeFuzzInt32(data, size);
        rect.top = TakeFuzzInt32(data, size);
        rect.right = TakeFuzzInt32(data, size);
        rect.bottom = TakeFuzzInt32(data, size);
        break;
    }
    LOGFONTA lf{};
    lf.lfHeight = (mode >> 2) == 63 ? -200 : -int(mode >> 4) - 6;
    std::strcpy(lf.lfFaceName, "Tahoma");
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(dc, font);

    std::vector<char> text(data, data + size);
    if (flags & 64) {
        text.push_back('\0');
        DrawHTML(dc, text.data(), -1, prect, format);
    } else {
        DrawHTML(dc, text.empty() ? "" : text.data(), int(text.size()), prect, format);
    }
    SelectObject(dc, old);
    DeleteObject(font);
}
