// GIF writer over giflib's encoder.
#include "gif.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>

namespace gallery {
namespace {

constexpr uint32_t kUnchanged = 0xFF000000u; // never a window colour: those have no top byte
// CutPalette stops at this many boxes, so real colours take indices 0 to 254 and the lookup table
// can't return the transparent index.
constexpr int kColours = 255;                // and index 255 is transparent
constexpr uint8_t kTransparent = 255;

// Colours at five bits a channel: what the palette is cut from, and what it maps.
size_t Bucket(uint32_t p) {
    // Keeps the top five bits of each channel and packs them red, green, blue. 0xFF8040 gives 31,
    // 16 and 8, so bucket 31 * 1024 + 16 * 32 + 8 = 32264.
    return size_t((p >> 19) & 31) << 10 | ((p >> 11) & 31) << 5 | ((p >> 3) & 31);
}

// colours is indexed by the pixel value stored in the GIF, lookup by Bucket. The nearest-colour
// search therefore runs once per bucket, not once per pixel.
struct Palette {
    std::array<GifColorType, 256> colours{};
    std::vector<uint8_t> lookup = std::vector<uint8_t>(32 * 32 * 32, 0);
};

struct Bin {
    uint64_t count = 0, r = 0, g = 0, b = 0; // sums of the exact colours that fell in
};

// Undoes Bucket for one channel: c is 0 for red, 1 for green, 2 for blue. Bucket 32264 gives back
// 31, 16 and 8.
int Channel(size_t bucket, int c) {
    return int(bucket >> (10 - 5 * c)) & 31;
}

// Median cut: the box with the most weight times extent is halved at its weighted median along
// its longest side, until there are enough boxes.
Palette CutPalette(const std::vector<Bin>& bins) {
    std::vector<size_t> used;
    for (size_t i = 0; i < bins.size(); ++i)
        if (bins[i].count)
            used.push_back(i);
    // A half-open range of used. Splitting a box only reorders bucket numbers inside its own
    // range, so the other boxes stay valid and bins is never moved.
    struct Box {
        size_t begin, end;
    };
    std::vector<Box> boxes{{0, used.size()}};
    auto extent = [&](const Box& box, int c) {
        int low = 31, high = 0;
        for (size_t i = box.begin; i < box.end; ++i)
            low = std::min(low, Channel(used[i], c)), high = std::max(high, Channel(used[i], c));
        return high - low;
    };
    while (int(boxes.size()) < kColours) {
        int best = -1;
        uint64_t bestScore = 0;
        int bestAxis = 0;
        for (size_t k = 0; k < boxes.size(); ++k) {
            // A single bucket can't be divided into two non-empty halves.
            if (boxes[k].end - boxes[k].begin < 2)
                continue;
            uint64_t weight = 0;
            for (size_t i = boxes[k].begin; i < boxes[k].end; ++i)
                weight += bins[used[i]].count;
            int axis = 0, longest = -1;
            for (int c = 0; c < 3; ++c)
                if (const int e = extent(boxes[k], c); e > longest)
                    longest = e, axis = c;
            // Square root of the weight keeps large flat areas from taking every colour.
            uint64_t root = 1;
            // Finds the smallest whole number whose square reaches the weight: 10 gives 4. A box
            // with 10000 pixels thus counts ten times as much as one with 100, not a hundred
            // times.
            while (root * root < weight)
                ++root;
            const uint64_t score = root * uint64_t(longest + 1);
            if (longest > 0 && score > bestScore)
                bestScore = score, best = int(k), bestAxis = axis;
        }
        if (best < 0)
            break;
        // A copy, because boxes[best] is overwritten with the first half before the old end is
        // used for the second.
        Box box = boxes[best];
        std::sort(used.begin() + long(box.begin), used.begin() + long(box.end),
                  [&](size_t a, size_t b) { return Channel(a, bestAxis) < Channel(b, bestAxis); });
        uint64_t total = 0, half = 0;
        for (size_t i = box.begin; i < box.end; ++i)
            total += bins[used[i]].count;
        size_t split = box.begin + 1;
        // Stopping one short of the end leaves at least one bucket for the second half. Counts 5,
        // 1, 1, 1 split after the first, since 2 * 5 >= 8; counts 1, 1, 1, 5 never reach half
        // before the loop ends, and the last stands alone.
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            half += bins[used[i]].count;
            split = i + 1;
            if (2 * half >= total)
                break;
        }
        boxes[best] = {box.begin, split};
        boxes.push_back({split, box.end});
    }
    Palette palette;
    for (size_t k = 0; k < boxes.size(); ++k) {
        // Averaging the exact sums, weighted by pixel count, gives a truer colour than the middle
        // of the five-bit buckets would.
        Bin sum;
        for (size_t i = boxes[k].begin; i < boxes[k].end; ++i) {
            const Bin& bin = bins[used[i]];
            sum.count += bin.count, sum.r += bin.r, sum.g += bin.g, sum.b += bin.b;
        }
        if (sum.count)
            palette.colours[k] = {uint8_t(sum.r / sum.count), uint8_t(sum.g / sum.count),
                                  uint8_t(sum.b / sum.count)};
    }
    const int count = std::max<int>(1, int(boxes.size()));
    for (size_t bucket = 0; bucket < palette.lookup.size(); ++bucket) {
        // Stretches 0..31 to 0..255, so 31 becomes 255 and 16 becomes 131.
        const int r = Channel(bucket, 0) * 255 / 31, g = Channel(bucket, 1) * 255 / 31,
                  b = Channel(bucket, 2) * 255 / 31;
        int best = 0, bestDistance = INT_MAX;
        // Only filled entries compete; the rest of the 256 stay black and must not attract dark
        // colours. On a tie the lower index wins.
        for (int i = 0; i < count; ++i) {
            const int dr = r - palette.colours[i].Red, dg = g - palette.colours[i].Green,
                      db = b - palette.colours[i].Blue;
            const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db; // the eye: green most
            if (d < bestDistance)
                bestDistance = d, best = i;
        }
        palette.lookup[bucket] = uint8_t(best);
    }
    return palette;
}

} // namespace

// Compares against m_shown, which is kept equal to what a viewer has on screen after the last
// frame. pixels must hold width * height words.
void GifRecorder::Add(const uint32_t* pixels, int delay) {
    const size_t count = size_t(m_width) * m_height;
    if (m_frames.empty()) {
        Frame first;
        first.w = m_width, first.h = m_height, first.delay = delay;
        first.pixels.resize(count);
        // Clearing the top byte here and below keeps real pixels distinct from kUnchanged and lets
        // pictures compare by colour alone.
        for (size_t i = 0; i < count; ++i)
            first.pixels[i] = pixels[i] & 0xFFFFFF;
        m_shown = first.pixels;
        m_frames.push_back(std::move(first));
        return;
    }
    // Starts as an inside-out rectangle, so x1 still being -1 afterwards means nothing changed.
    // Changes at (10, 5) and (12, 9) give x 10, y 5, width 3, height 5.
    int x0 = m_width, y0 = m_height, x1 = -1, y1 = -1;
    for (int y = 0; y < m_height; ++y) {
        const uint32_t* a = pixels + size_t(y) * m_width;
        const uint32_t* b = &m_shown[size_t(y) * m_width];
        for (int x = 0; x < m_width; ++x)
            if ((a[x] & 0xFFFFFF) != b[x]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    }
    if (x1 < 0) {
        Hold(delay);
        return;
    }
    Frame f;
    f.x = x0, f.y = y0, f.w = x1 - x0 + 1, f.h = y1 - y0 + 1, f.delay = delay;
    f.pixels.resize(size_t(f.w) * f.h);
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) {
            const size_t at = size_t(y0 + y) * m_width + x0 + x;
            const uint32_t p = pixels[at] & 0xFFFFFF;
            // The comparison must come before m_shown takes the new pixel, or every pixel would
            // look unchanged.
            f.pixels[size_t(y) * f.w + x] = p == m_shown[at] ? kUnchanged : p;
            m_shown[at] = p;
        }
    m_frames.push_back(std::move(f));
}

// Does nothing before the first picture. Delays add up without a limit here; Write caps them.
void GifRecorder::Hold(int delay) {
    if (!m_frames.empty())
        m_frames.back().delay += delay;
}

// Goes over the frames twice: once to gather colours for the shared palette, then to encode. A
// pixel weighs in each time it changes, not for how long it is shown.
bool GifRecorder::Write(const std::string& path) const {
    if (m_frames.empty())
        return false;
    std::vector<Bin> bins(32 * 32 * 32);
    for (const Frame& f : m_frames)
        for (uint32_t p : f.pixels)
            if (p != kUnchanged) {
                Bin& bin = bins[Bucket(p)];
                ++bin.count, bin.r += (p >> 16) & 0xFF, bin.g += (p >> 8) & 0xFF, bin.b += p & 0xFF;
            }
    const Palette palette = CutPalette(bins);

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    int error = 0;
    // From here the descriptor belongs to the encoder and EGifCloseFile closes it; only when the
    // open fails is it closed by hand.
    GifFileType* gif = EGifOpenFileHandle(fd, &error);
    if (!gif) {
        ::close(fd);
        return false;
    }
    EGifSetGifVersion(gif, true); // the loop and the delays need 89a
    ColorMapObject* map = GifMakeMapObject(256, palette.colours.data());
    bool ok = map && EGifPutScreenDesc(gif, m_width, m_height, 8, 0, map) == GIF_OK;
    // The screen descriptor keeps its own copy of the map, so this one can go at once.
    GifFreeMapObject(map);
    static const char kLoopName[] = "NETSCAPE2.0";
    // Sub-block 1 followed by a 16-bit repeat count, where zero means loop for ever.
    static const unsigned char kLoop[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, kLoopName) == GIF_OK &&
         EGifPutExtensionBlock(gif, 3, kLoop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    std::vector<GifPixelType> row;
    for (size_t i = 0; ok && i < m_frames.size(); ++i) {
        const Frame& f = m_frames[i];
        GraphicsControlBlock control{};
        // Each frame stays on screen under the next one, which is what lets transparent pixels
        // show the earlier picture.
        control.DisposalMode = DISPOSE_DO_NOT;
        // The format stores the delay in 16 bits.
        control.DelayTime = std::min(f.delay, 65535);
        // The first frame covers the whole window and has no unchanged pixels.
        control.TransparentColor = i == 0 ? NO_TRANSPARENT_COLOR : kTransparent;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK &&
             EGifPutImageDesc(gif, f.x, f.y, f.w, f.h, false, nullptr) == GIF_OK;
        row.resize(size_t(f.w));
        for (int y = 0; ok && y < f.h; ++y) {
            for (int x = 0; x < f.w; ++x) {
                const uint32_t p = f.pixels[size_t(y) * f.w + x];
                row[size_t(x)] = p == kUnchanged ? kTransparent : palette.lookup[Bucket(p)];
            }
            ok = EGifPutLine(gif, row.data(), f.w) == GIF_OK;
        }
    }
    // The close comes first in the expression so that it also runs after an earlier failure,
    // releasing the encoder and the file.
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

} // namespace gallery
