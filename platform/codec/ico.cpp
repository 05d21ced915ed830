// ICO reader: picks the best entry and decodes it as a DIB with its AND mask, or as PNG.
#include "platform/codec/decoders.h"

#include <algorithm>
#include <cstring>
#include <optional>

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
Status inspect(const uint8_t* p, size_t size, size_t to_end, Candidate& c) {
    c.data = p;
    c.size = size;
    c.to_end = to_end;
    int64_t width = 0, height = 0;
    if (to_end >= 8 && std::memcmp(p, kPngSignature, 8) == 0) {
        // IHDR: length, type, width, height, depth, colour type.
        if (to_end < 33)
            return Failure{Fault::Truncated, "PNG entry header cut short"};
        if (std::memcmp(p + 12, "IHDR", 4) != 0)
            return Failure{Fault::Malformed, "PNG entry without its header chunk"};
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
        return Failure{Fault::Malformed, "icon entry neither a DIB nor a PNG"};
    }
    // Entries no reader would accept take no part in the choice.
    if (Status allowed = check_dimensions(width, height); !allowed)
        return allowed;
    c.area = width * height;
    return {};
}

bool better(const Candidate& a, const Candidate& b) {
    if (a.area != b.area)
        return a.area > b.area;
    return a.bits > b.bits;
}

} // namespace

// The largest entry wins, then the deepest; a broken winner fails the file rather than
// silently showing a smaller picture. With no entry fit to compete, the first one's fault is
// the file's.
Result<Image> decode_ico(const uint8_t* data, size_t size) {
    if (!data || size < 4 || rd16(data) != 0)
        return Failure{Fault::NotAPicture, "not an icon file"};
    const uint16_t type = rd16(data + 2);
    if (type != 1 && type != 2)
        return Failure{Fault::NotAPicture, "not an icon file"};
    if (size < 6)
        return Failure{Fault::Truncated, "icon directory cut short"};
    const uint16_t count = rd16(data + 4);
    if (count == 0)
        return Failure{Fault::Malformed, "icon directory lists no image"};
    if (size - 6 < size_t(count) * 16)
        return Failure{Fault::Truncated, "icon directory cut short"};
    Candidate best;
    bool found = false;
    std::optional<Failure> first_refusal;
    auto refuse = [&](Failure failure) {
        if (!first_refusal)
            first_refusal = failure;
    };
    constexpr Failure kPastTheEnd{Fault::Truncated, "icon entry past the end of the file"};
    for (int i = 0; i < count; ++i) {
        const uint8_t* entry = data + 6 + 16 * i;
        const size_t bytes = rd32(entry + 8), offset = rd32(entry + 12);
        if (offset >= size) {
            refuse(kPastTheEnd);
            continue;
        }
        Candidate c;
        if (Status fit = inspect(data + offset, std::min(bytes, size - offset), size - offset, c);
            !fit) {
            refuse(fit.failure());
            continue;
        }
        if (!c.png && (bytes == 0 || bytes > size - offset)) {
            refuse(kPastTheEnd);
            continue;
        }
        if (!found || better(c, best))
            best = c, found = true;
    }
    if (!found)
        return *first_refusal; // there is at least one entry, and each was refused
    if (!best.png)
        return decode_dib(best.data, best.size, true);
    // A directory size too small for the PNG: other readers take the entry to the end of the
    // file, where the PNG's own end chunk stops the reading.
    Result<Image> png = decode_png(best.data, best.size);
    if (!png && best.to_end > best.size)
        return decode_png(best.data, best.to_end);
    return png;
}

} // namespace vyrel::codec
