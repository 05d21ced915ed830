// ICO reader: picks the best entry and decodes it as a DIB with its AND mask, or as PNG.
#include "platform/codec/decoders.h"

#include <algorithm>
#include <cstring>

namespace vyrel::codec {
namespace {

uint32_t rd32be(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Candidate {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t to_end = 0; // bytes from the entry to the end of the file
    bool png = false;
    int64_t area = 0;
    int bits = 0;
};

// Rates an entry from its own header rather than the directory, which writers often get wrong.
// A PNG entry may be longer than its directory says, so its header is read from the bytes up to
// the end of the file.
bool inspect(const uint8_t* p, size_t size, size_t to_end, Candidate& c) {
    c.data = p;
    c.size = size;
    c.to_end = to_end;
    int64_t width = 0, height = 0;
    if (to_end >= 8 && std::memcmp(p, kPngSignature, 8) == 0) {
        // IHDR: length, type, width, height, depth, colour type.
        if (to_end < 33 || std::memcmp(p + 12, "IHDR", 4) != 0)
            return false;
        c.png = true;
        width = rd32be(p + 16);
        height = rd32be(p + 20);
        static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
        const int type = p[25];
        c.bits = p[24] * (type <= 6 ? kChannels[type] : 0);
    } else if (size >= 16 && rd32(p) == 12) {
        width = rd16(p + 4);
        height = rd16(p + 6) / 2;
        c.bits = rd16(p + 10);
    } else if (size >= 16 && rd32(p) >= 16) {
        width = int32_t(rd32(p + 4));
        height = int32_t(rd32(p + 8)) / 2;
        c.bits = rd16(p + 14);
    } else {
        return false;
    }
    // Entries no reader would accept take no part in the choice.
    if (!dimensions_allowed(width, height))
        return false;
    c.area = width * height;
    return true;
}

bool better(const Candidate& a, const Candidate& b) {
    if (a.area != b.area)
        return a.area > b.area;
    return a.bits > b.bits;
}

} // namespace

// The largest entry wins, then the deepest; a broken winner fails the file rather than
// silently showing a smaller picture.
bool decode_ico(const uint8_t* data, size_t size, Image& out) {
    out = Image{};
    if (!data || size < 6 || rd16(data) != 0)
        return false;
    const uint16_t type = rd16(data + 2), count = rd16(data + 4);
    if ((type != 1 && type != 2) || count == 0 || size - 6 < size_t(count) * 16)
        return false;
    Candidate best;
    bool found = false;
    for (int i = 0; i < count; ++i) {
        const uint8_t* entry = data + 6 + 16 * i;
        const size_t bytes = rd32(entry + 8), offset = rd32(entry + 12);
        if (offset >= size)
            continue;
        Candidate c;
        if (!inspect(data + offset, std::min(bytes, size - offset), size - offset, c))
            continue;
        if (!c.png && (bytes == 0 || bytes > size - offset))
            continue;
        if (!found || better(c, best))
            best = c, found = true;
    }
    if (!found)
        return false;
    if (!best.png)
        return decode_dib(best.data, best.size, true, out);
    // A directory size too small for the PNG: other readers take the entry to the end of the
    // file, where the PNG's own end chunk stops the reading.
    return decode_png(best.data, best.size, out) ||
           (best.to_end > best.size && decode_png(best.data, best.to_end, out));
}

} // namespace vyrel::codec
