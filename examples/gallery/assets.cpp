// Procedural pictures: gradients, discs and simple shapes written as 24-bit .bmp files, and one
// translucent .png.
#include "assets.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace gallery {
namespace {

struct Colour {
    int r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {int(a.r + (b.r - a.r) * t + 0.5), int(a.g + (b.g - a.g) * t + 0.5),
            int(a.b + (b.b - a.b) * t + 0.5)};
}

bool WriteBmp(const std::string& path, int width, int height,
              const std::function<Colour(int, int)>& pixel) {
    const int stride = (width * 3 + 3) & ~3;
    const uint32_t imageSize = uint32_t(stride) * uint32_t(height);
    std::vector<uint8_t> file(54 + imageSize, 0);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + i] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B', file[1] = 'M';
    put(2, uint32_t(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, imageSize, 4);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &file[54 + size_t(height - 1 - y) * stride];
        for (int x = 0; x < width; ++x) {
            const Colour c = pixel(x, y);
            row[3 * x] = uint8_t(std::clamp(c.b, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(c.g, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(c.r, 0, 255));
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok;
}

struct Rgba {
    int r, g, b, a;
};

// PNG's checksum over one chunk's type and data.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// An 8-bit RGBA .png. The pixels are stored, not compressed: the picture is small, and no
// compressor is needed to write it.
bool WritePng(const std::string& path, int width, int height,
              const std::function<Rgba(int, int)>& pixel) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < width; ++x) {
            const Rgba c = pixel(x, y);
            for (int v : {c.r, c.g, c.b, c.a})
                raw.push_back(uint8_t(std::clamp(v, 0, 255)));
        }
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    for (size_t at = 0; at < raw.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        zlib.push_back(at + n == raw.size() ? 1 : 0); // the last block says so
        zlib.insert(zlib.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        zlib.insert(zlib.end(), raw.begin() + std::ptrdiff_t(at),
                    raw.begin() + std::ptrdiff_t(at + n));
    }
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw)
        a = (a + v) % 65521, b = (b + a) % 65521;
    const uint32_t adler = b << 16 | a;
    zlib.insert(zlib.end(),
                {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)});
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [&](uint32_t v) {
        file.insert(file.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        be32(uint32_t(data.size()));
        const size_t start = file.size();
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), data.begin(), data.end());
        be32(Crc32(file.data() + start, file.size() - start));
    };
    chunk("IHDR", {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                   uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8),
                   uint8_t(height), 8, 6, 0, 0, 0});
    chunk("IDAT", zlib);
    chunk("IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok;
}

double Distance(double x, double y, double cx, double cy) {
    return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
}

// Inside a five-pointed star centred at (cx, cy) with outer radius r.
bool InStar(double x, double y, double cx, double cy, double r) {
    const double pi = 3.14159265358979;
    const double angle = std::atan2(y - cy, x - cx) + pi / 2;
    const double d = Distance(x, y, cx, cy);
    const double sector = std::fmod(angle + 4 * pi, 2 * pi / 5) / (2 * pi / 5); // 0..1
    const double edge = r * (0.45 + 0.55 * std::fabs(sector - 0.5) * 2);
    return d <= edge;
}

// A rounded rectangle test, radius rad.
bool InRounded(int x, int y, int w, int h, int rad) {
    const int cx = std::clamp(x, rad, w - 1 - rad), cy = std::clamp(y, rad, h - 1 - rad);
    return Distance(x, y, cx, cy) <= rad;
}

// Icon shapes of the six menu entries.
bool InIcon(int kind, double x, double y) {
    const double cx = 42, cy = 34;
    switch (kind) {
    case 0: // disc
        return Distance(x, y, cx, cy) < 20;
    case 1: // square
        return std::fabs(x - cx) < 17 && std::fabs(y - cy) < 17;
    case 2: // triangle
        return y > cy - 20 && y < cy + 16 && std::fabs(x - cx) < (y - (cy - 20)) * 0.6;
    case 3: // ring
        return Distance(x, y, cx, cy) < 20 && Distance(x, y, cx, cy) > 11;
    case 4: // diamond
        return std::fabs(x - cx) + std::fabs(y - cy) < 22;
    default: // star
        return InStar(x, y, cx, cy + 2, 22);
    }
}

} // namespace

bool WriteAssets(const std::string& dir) {
    bool ok = true;
    auto file = [&](const char* name) { return dir + "/" + name; };

    // Header logo 64 x 64: a violet disc with a light V.
    ok &= WriteBmp(file("logo.bmp"), 64, 64, [](int x, int y) {
        const double d = Distance(x, y, 31.5, 31.5);
        const Colour bg{222, 232, 246}, disc = Mix({120, 60, 200}, {60, 30, 140}, y / 63.0);
        if (d > 30)
            return bg;
        const double t = (y - 14) / 36.0;
        const double half = 4.5, mid = 31.5, spread = 16 * (1 - t);
        const bool onV =
            t >= 0 && t <= 1 &&
            (std::fabs(x - (mid - spread)) < half || std::fabs(x - (mid + spread)) < half);
        return onV ? Colour{250, 245, 255} : disc;
    });

    // Frame bar pieces 20 x 24: left cap (8), middle (4), right cap (8).
    ok &= WriteBmp(file("frame.bmp"), 20, 24, [](int x, int y) {
        const Colour top{70, 110, 170}, bottom{30, 55, 100};
        Colour c = Mix(top, bottom, y / 23.0);
        const bool cap = x < 8 || x >= 12;
        if (cap) {
            const int lx = x < 8 ? x : 19 - x;
            if (!InRounded(lx, y, 16, 24, 7))
                return Colour{236, 240, 244};
            c = Mix(c, {250, 200, 80}, 0.55);
        }
        if (y == 0 || y == 23)
            c = Mix(c, {0, 0, 0}, 0.3);
        return c;
    });

    // Checker strip 32 x 150, tiled horizontally behind the sprites.
    ok &= WriteBmp(file("checker.bmp"), 32, 150, [](int x, int y) {
        return ((x / 16) + (y / 16)) % 2 ? Colour{205, 212, 222} : Colour{246, 248, 250};
    });

    // Star sprite 144 x 48: picture (yellow star on a throwaway magenta), the first mask (white
    // around, black inside) and the second mask (black around, white inside).
    ok &= WriteBmp(file("star.bmp"), 144, 48, [](int x, int y) {
        const int piece = x / 48, lx = x % 48;
        const bool in = InStar(lx, y, 23.5, 25, 22);
        if (piece == 0)
            return in ? Mix({255, 236, 90}, {230, 120, 20}, Distance(lx, y, 20, 18) / 26)
                      : Colour{255, 0, 255};
        if (piece == 1)
            return in ? Colour{0, 0, 0} : Colour{255, 255, 255};
        return in ? Colour{255, 255, 255} : Colour{0, 0, 0};
    });

    // Disc 40 x 40 on black: black is its own transparent colour (taken from the corner).
    ok &= WriteBmp(file("disc.bmp"), 40, 40, [](int x, int y) {
        const double d = Distance(x, y, 19.5, 19.5);
        if (d > 18)
            return Colour{0, 0, 0};
        return Mix({120, 230, 200}, {10, 110, 120}, Distance(x, y, 14, 13) / 24);
    });

    // Six menu entries 168 x 72: normal picture at x 0, highlighted at x 84.
    const Colour hues[6] = {{220, 70, 70},  {240, 150, 40}, {80, 170, 80},
                            {60, 130, 220}, {150, 90, 210}, {40, 170, 170}};
    for (int i = 0; i < 6; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "entry%d.bmp", i);
        const Colour hue = hues[i];
        ok &= WriteBmp(file(name), 168, 72, [hue, i](int x, int y) {
            const bool lit = x >= 84;
            const int lx = x % 84;
            const Colour card = lit ? Colour{255, 255, 255} : Colour{236, 238, 242};
            if (!InRounded(lx, y, 84, 72, 10))
                return Colour{60, 66, 80}; // the menu background's tone
            if (lit && !InRounded(lx - 3, y - 3, 78, 66, 8))
                return Mix(hue, {255, 255, 255}, 0.2); // a coloured rim
            if (InIcon(i, lx, y))
                return lit ? Mix(hue, {255, 255, 255}, 0.25) : Mix(hue, {120, 120, 120}, 0.45);
            return card;
        });
    }

    // Grid menu background 294 x 190: a dark vertical gradient.
    ok &= WriteBmp(file("menubg.bmp"), 294, 190, [](int x, int y) {
        Colour c = Mix({72, 80, 98}, {40, 44, 56}, y / 189.0);
        if ((x + y) % 24 == 0)
            c = Mix(c, {255, 255, 255}, 0.06);
        return c;
    });

    // Panel pieces 25 x 80: left edge (12), middle (1), right edge (12); an accent bar on top.
    ok &= WriteBmp(file("panel.bmp"), 25, 80, [](int x, int y) {
        if (x == 0 || x == 24 || y == 79)
            return Colour{90, 110, 160};
        if (y < 4)
            return Colour{60, 90, 200};
        return Mix({255, 255, 255}, {200, 220, 255}, y / 79.0);
    });

    // Two cards 140 x 90.
    ok &= WriteBmp(file("cardA.bmp"), 140, 90, [](int x, int y) {
        Colour c = Mix({255, 190, 120}, {230, 90, 90}, (x + y) / 230.0);
        if (x < 3 || y < 3 || x > 136 || y > 86)
            c = {120, 40, 40};
        if (Distance(x, y, 100, 45) < 24)
            c = Mix(c, {255, 255, 255}, 0.5);
        return c;
    });
    ok &= WriteBmp(file("cardB.bmp"), 140, 90, [](int x, int y) {
        Colour c = Mix({120, 200, 255}, {60, 90, 200}, (x + y) / 230.0);
        if (x < 3 || y < 3 || x > 136 || y > 86)
            c = {20, 40, 110};
        if ((x / 14 + y / 14) % 2 == 0 && x > 20 && x < 120 && y > 20 && y < 70)
            c = Mix(c, {255, 255, 255}, 0.35);
        return c;
    });

    // Photo 160 x 70: a sunset with a sun and hills.
    ok &= WriteBmp(file("photo.bmp"), 160, 70, [](int x, int y) {
        Colour c = Mix({250, 120, 70}, {255, 220, 140}, y / 50.0);
        if (Distance(x, y, 110, 40) < 14)
            c = {255, 245, 200};
        const double hill = 48 + 8 * std::sin(x / 17.0) + 4 * std::sin(x / 5.0 + 1);
        if (y > hill)
            c = Mix({70, 40, 90}, {30, 20, 50}, (y - hill) / 20.0);
        return c;
    });

    // Glass marble 40 x 40 with alpha: a soft violet rim, a clear middle that lets the ground
    // through, a white glint; fully transparent outside its edge, which is smoothed.
    ok &= WritePng(file("marble.png"), 40, 40, [](int x, int y) {
        const double d = Distance(x + 0.5, y + 0.5, 20, 20);
        const double edge = std::clamp(19.5 - d, 0.0, 1.0);
        const double rim = std::clamp((d - 8) / 11, 0.0, 1.0);
        int alpha = int((70 + 170 * rim * rim) * edge + 0.5);
        Colour c = Mix({150, 110, 230}, {70, 30, 150}, rim);
        const double glint = Distance(x + 0.5, y + 0.5, 14, 13);
        if (glint < 5) {
            c = Mix({255, 255, 255}, c, glint / 5);
            alpha = std::max(alpha, int(235 - glint * 20));
        }
        return Rgba{c.r, c.g, c.b, alpha};
    });
    return ok;
}

} // namespace gallery
