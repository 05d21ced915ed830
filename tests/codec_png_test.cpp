// PNG files: every colour type and depth against libpng's own reading, the refusals and their
// reasons, and PNG pictures wherever a BMP is taken (files, resources, image widgets).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "codec_reasons.h"
#include "platform/codec/decoders.h"
#include "platform/gdi/gdi_internal.h"
#include "vyrel/decorwidgets.h"
#include "vyrel/platform.h"
#include "vyrel/vybitmap.h"
#include "widget_scene.h"

using fixtures::Bytes;
using fixtures::Reason;
using vyrel::codec::Fault;
using vyrel::codec::Image;

using fixtures::hash;
using fixtures::PngKind;
using fixtures::sample;

namespace {

// What the pixel at (x, y) of a fixture stands for, as 0xAARRGGBB with 8-bit channels.
uint32_t generated_pixel(const PngKind& k, int x, int y) {
    const uint32_t top = (1u << k.depth) - 1;
    // Samples narrower than a byte spread over 0..255; 16-bit ones round to the nearest byte.
    auto byte = [&](uint32_t v) { return k.depth == 16 ? (v * 255 + 32895) >> 16 : v * 255 / top; };
    const uint32_t s0 = sample(k, x, y, 0), s1 = sample(k, x, y, 1), s2 = sample(k, x, y, 2),
                   s3 = sample(k, x, y, 3);
    switch (k.colour_type) {
    case PNG_COLOR_TYPE_PALETTE: {
        const uint32_t rgb =
            (hash(s0, 1, 0) & 0xFF) << 16 | (hash(s0, 2, 0) & 0xFF) << 8 | (hash(s0, 3, 0) & 0xFF);
        const size_t alphas = top > 0 ? top : 1;
        const uint32_t a = k.trns && s0 < alphas ? (s0 * 97) & 0xFF : 0xFF;
        return a << 24 | rgb;
    }
    case PNG_COLOR_TYPE_GRAY: {
        const uint32_t g = byte(s0);
        const bool clear = k.trns && s0 == sample(k, 0, 0, 0);
        return (clear ? 0u : 0xFF000000u) | g << 16 | g << 8 | g;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const uint32_t g = byte(s0);
        return byte(s1) << 24 | g << 16 | g << 8 | g;
    }
    case PNG_COLOR_TYPE_RGB: {
        const bool clear = k.trns && s0 == sample(k, 0, 0, 0) && s1 == sample(k, 0, 0, 1) &&
                           s2 == sample(k, 0, 0, 2);
        return (clear ? 0u : 0xFF000000u) | byte(s0) << 16 | byte(s1) << 8 | byte(s2);
    }
    default:
        return byte(s3) << 24 | byte(s0) << 16 | byte(s1) << 8 | byte(s2);
    }
}

// libpng's own reading of the file as 8-bit BGRA with straight alpha, 16-bit samples taken as
// already encoded (no gamma change), which is how the reader takes them.
std::vector<uint32_t> libpng_pixels(const Bytes& file, int* width, int* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return {};
    image.format = PNG_FORMAT_BGRA;
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    std::vector<uint32_t> pixels(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    *width = int(image.width);
    *height = int(image.height);
    return pixels;
}

TEST(PngDecode, MatchesLibpngOnEveryColourTypeAndDepth) {
    const PngKind kinds[] = {
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1},
        {"palette 2", PNG_COLOR_TYPE_PALETTE, 2},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8},
        {"palette 8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, true},
        {"palette 2 tRNS interlaced", PNG_COLOR_TYPE_PALETTE, 2, true, true},
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
        {"grey 2", PNG_COLOR_TYPE_GRAY, 2},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
        {"grey 4 tRNS", PNG_COLOR_TYPE_GRAY, 4, false, true},
        {"grey 16 tRNS", PNG_COLOR_TYPE_GRAY, 16, false, true},
        {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"grey+alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16},
        {"RGB 8 tRNS", PNG_COLOR_TYPE_RGB, 8, false, true},
        {"RGB 16 tRNS interlaced", PNG_COLOR_TYPE_RGB, 16, true, true, true},
        {"RGB 16 tRNS", PNG_COLOR_TYPE_RGB, 16, false, true},
        {"RGB 16 interlaced", PNG_COLOR_TYPE_RGB, 16, true, false, true},
        {"RGBA 8", PNG_COLOR_TYPE_RGBA, 8},
        {"RGBA 16", PNG_COLOR_TYPE_RGBA, 16},
        {"RGBA 8 interlaced", PNG_COLOR_TYPE_RGBA, 8, true},
        {"grey 1 interlaced", PNG_COLOR_TYPE_GRAY, 1, true},
    };
    // Odd sizes: partial bytes at the row ends and interlace passes that are empty or narrow.
    const int sizes[][2] = {{13, 7}, {1, 1}, {3, 10}};
    for (const PngKind& k : kinds)
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(size[0]) + "x" +
                         std::to_string(size[1]));
            const Bytes file = fixtures::encode_png_of_kind(k, size[0], size[1]);
            ASSERT_FALSE(file.empty());
            int width = 0, height = 0;
            const std::vector<uint32_t> expected = libpng_pixels(file, &width, &height);
            ASSERT_EQ(expected.size(), size_t(size[0]) * size[1]);
            auto result = vyrel::codec::decode(file.data(), file.size());
            ASSERT_TRUE(result) << result.failure().message;
            const Image& image = result.value();
            EXPECT_EQ(image.width, width);
            EXPECT_EQ(image.height, height);
            ASSERT_EQ(image.pixels.size(), expected.size());
            bool transparent = false;
            for (size_t i = 0; i < expected.size(); ++i) {
                const int x = int(i) % width, y = int(i) / width;
                ASSERT_EQ(image.pixels[i], generated_pixel(k, x, y)) << x << "," << y;
                // libpng's own simple reader gets this one variant wrong: there the samples
                // written are the reference.
                if (!k.libpng_differs) {
                    ASSERT_EQ(image.pixels[i], expected[i]) << x << "," << y;
                }
                transparent |= (image.pixels[i] >> 24) != 0xFF;
            }
            EXPECT_EQ(image.has_transparency, transparent);
        }
}

// A chunk with its length, type, data and CRC.
Bytes chunk(const char type[4], const Bytes& data) {
    Bytes out = {uint8_t(data.size() >> 24), uint8_t(data.size() >> 16), uint8_t(data.size() >> 8),
                 uint8_t(data.size())};
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = 0xFFFFFFFFu;
    auto add = [&](uint8_t byte) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    };
    for (int i = 0; i < 4; ++i)
        add(uint8_t(type[i]));
    for (uint8_t byte : data)
        add(byte);
    crc ^= 0xFFFFFFFFu;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(crc >> shift));
    return out;
}

// A file of only a signature and an IHDR chunk (and what follows).
Bytes header_only(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type,
                  const Bytes& rest = {}) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const Bytes ihdr = {uint8_t(width >> 24),
                        uint8_t(width >> 16),
                        uint8_t(width >> 8),
                        uint8_t(width),
                        uint8_t(height >> 24),
                        uint8_t(height >> 16),
                        uint8_t(height >> 8),
                        uint8_t(height),
                        depth,
                        colour_type,
                        0,
                        0,
                        0};
    const Bytes c = chunk("IHDR", ihdr);
    out.insert(out.end(), c.begin(), c.end());
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

struct LimitsReset {
    ~LimitsReset() { VySetImageLimits(0, 0); }
};

TEST(PngDecode, RefusesBrokenAndOversizedFiles) {
    const Bytes good = fixtures::encode_png_of_kind({"RGBA", PNG_COLOR_TYPE_RGBA, 8}, 40, 30);
    Bytes bad_crc = good;
    bad_crc[29] ^= 0xFF; // the IHDR chunk's CRC
    Bytes bad_data = good;
    for (size_t i = 8; i + 8 < bad_data.size(); ++i)
        if (std::memcmp(&bad_data[i], "IDAT", 4) == 0) {
            bad_data[i + 6] ^= 0x55; // inside the compressed stream, past the zlib header
            break;
        }
    const Reason kCorrupt{Fault::Malformed, "corrupt PNG data"};
    const struct {
        const char* name;
        Bytes file;
        Reason why;
    } cases[] = {
        {"signature only",
         Bytes(good.begin(), good.begin() + 8),
         {Fault::Truncated, "PNG data cut short"}},
        {"cut in the image data",
         Bytes(good.begin(), good.end() - 40),
         {Fault::Truncated, "PNG data cut short"}},
        {"header CRC broken", bad_crc, kCorrupt},
        {"image data broken", bad_data, kCorrupt},
        // libpng would size a buffer for the stated length before finding the data missing.
        {"a chunk stating 1.5 GB in a tiny file",
         header_only(9, 6, 4, PNG_COLOR_TYPE_PALETTE, {0x5C, 0, 0, 0x30, 's', 'P', 'L', 'T', 1}),
         {Fault::Truncated, "PNG data cut short"}},
        {"zero width", header_only(0, 10, 8, PNG_COLOR_TYPE_RGB), kCorrupt},
        {"depth 3", header_only(10, 10, 3, PNG_COLOR_TYPE_GRAY), kCorrupt},
        {"palette without PLTE", header_only(4, 4, 8, PNG_COLOR_TYPE_PALETTE, chunk("IEND", {})),
         kCorrupt},
        // 16000 x 16000 is within the pixel limit but no tens of bytes of data could fill it.
        {"huge picture in a tiny file",
         header_only(16000, 16000, 8, PNG_COLOR_TYPE_RGBA, chunk("IDAT", {0x78, 0x9C, 3, 0})),
         {Fault::Truncated, "picture larger than its data could hold"}},
        {"over the pixel limit",
         header_only(20000, 20000, 1, PNG_COLOR_TYPE_GRAY, chunk("IDAT", {0x78, 0x9C, 3, 0})),
         {Fault::TooLarge, "image larger than the limit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::expect_reason(vyrel::codec::decode(c.file.data(), c.file.size()), c.why);
    }
    fixtures::expect_reason(vyrel::codec::decode_png(good.data(), 7),
                            {Fault::NotAPicture, "not a PNG"});

    LimitsReset reset;
    VySetImageLimits(40 * 30 - 1, 0);
    fixtures::expect_reason(vyrel::codec::decode(good.data(), good.size()),
                            {Fault::TooLarge, "image larger than the limit"});
    VySetImageLimits(0, 39);
    fixtures::expect_reason(vyrel::codec::decode(good.data(), good.size()),
                            {Fault::TooLarge, "image larger than the limit"});
    VySetImageLimits(40 * 30, 40);
    EXPECT_TRUE(vyrel::codec::decode(good.data(), good.size()));
}

// --- Loading where a BMP is taken -----------------------------------------------------------

// 4 x 2: opaque red, half-transparent green (alpha 128), fully transparent blue, opaque white;
// then a row of alpha 64 grey.
const std::vector<uint32_t> kPicture = {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFFFFFFFF,
                                        0x40808080, 0x40808080, 0x40808080, 0x40808080};

// The colour channel s blended over d with alpha a, as every drawing of a picture rounds.
int over(int s, int d, int a) {
    return (s * a + d * (255 - a) + 127) / 255;
}

COLORREF over_colour(uint32_t argb, COLORREF beneath) {
    const int a = int(argb >> 24);
    return RGB(over(int(argb >> 16) & 0xFF, GetRValue(beneath), a),
               over(int(argb >> 8) & 0xFF, GetGValue(beneath), a),
               over(int(argb) & 0xFF, GetBValue(beneath), a));
}

COLORREF pixel_of_bitmap(HBITMAP bitmap, int x, int y) {
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    const COLORREF c = ::GetPixel(dc, x, y);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return c;
}

// Every alpha against every channel value, over a destination that varies too: each channel
// is rounded as (s·a + d·(255 − a) + 127) / 255, and the destination's fourth byte is kept.
TEST(BlendedDraw, RoundsEveryAlphaAndChannelValueExactly) {
    Image picture;
    picture.width = picture.height = 256;
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t v = 0; v < 256; ++v)
            picture.pixels.push_back(a << 24 | v << 16 | (255 - v) << 8 | ((v * 7) & 0xFF));
    std::vector<uint32_t> beneath;
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            beneath.push_back((x & 1) << 24 | ((x * 3 + y) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 |
                              (255 - x));
    HBITMAP bitmap = ::CreateBitmap(256, 256, 1, 32, beneath.data());
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    vyrel::codec::draw_image_blended(dc, picture, 0, 0, 256, 256, 0, 0);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    vyrel::gdi::Bitmap* pixels = vyrel::gdi::to_bitmap(bitmap);
    ASSERT_NE(pixels, nullptr);
    const std::vector<uint32_t> drawn(pixels->pixels32(), pixels->pixels32() + beneath.size());
    ::DeleteObject(bitmap);
    for (size_t i = 0; i < drawn.size(); ++i) {
        const uint32_t s = picture.pixels[i], d = beneath[i];
        const int a = int(s >> 24);
        uint32_t want = d & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
            want |= uint32_t(over(int(s >> shift) & 0xFF, int(d >> shift) & 0xFF, a)) << shift;
        ASSERT_EQ(drawn[i], want) << "alpha " << (i / 256) << ", value " << (i % 256);
    }
}

class PngFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path = widget_test::TempPath("picture.png");
        ASSERT_TRUE(fixtures::write_file(path, fixtures::encode_png(4, 2, kPicture)));
    }
    void TearDown() override { std::remove(path.c_str()); }
    std::string path;
};

// A bitmap keeps no alpha: loaded as a bitmap, a PNG is its picture drawn over black.
TEST_F(PngFile, LoadsAsABitmapDrawnOverBlack) {
    HANDLE loaded = ::LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    ASSERT_NE(loaded, nullptr);
    HBITMAP bitmap = static_cast<HBITMAP>(loaded);
    BITMAP info{};
    ASSERT_TRUE(::GetObjectA(bitmap, sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmHeight, 2);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pixel_of_bitmap(bitmap, i % 4, i / 4), over_colour(kPicture[size_t(i)], 0)) << i;
    ::DeleteObject(bitmap);
}

// The image object draws a picture over its colour, as it draws GIFs and icons; from a file
// and from a resource alike.
TEST_F(PngFile, ImageObjectDrawsItOverItsColourFromFilesAndResources) {
    const COLORREF kFill = RGB(10, 200, 90);
    CVyBitmap fromFile;
    ASSERT_EQ(fromFile.LoadImageA(path.c_str(), kFill), 1);
    const Bytes bytes = fixtures::encode_png(4, 2, kPicture);
    const HINSTANCE module = reinterpret_cast<HINSTANCE>(uintptr_t(0x9a9));
    ASSERT_TRUE(
        VyRegisterResource(module, MAKEINTRESOURCEA(12), "PNG", bytes.data(), bytes.size()));
    CVyBitmap fromResource;
    ASSERT_EQ(fromResource.LoadImageA(12, "PNG", module, kFill), 1);
    for (CVyBitmap* image : {&fromFile, &fromResource})
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(pixel_of_bitmap(static_cast<HBITMAP>(image->GetSafeHandle()), i % 4, i / 4),
                      over_colour(kPicture[size_t(i)], kFill))
                << i;
}

// An image widget blends a PNG's pixels over what is drawn beneath it; pieces that lie partly
// outside the picture leave the rest as it was.
TEST_F(PngFile, ImageWidgetBlendsItOverWhatLiesBeneath) {
    const COLORREF kBack = RGB(40, 60, 200);
    widget_test::Scene scene(30, 20, kBack);
    CImageWidget plain, tiled;
    std::string layout = "H,1,0,0,4,2,1,";
    plain.setImage(path.data(), layout.data());
    _WRect at{5, 5, 4, 2};
    plain.SetRect(&at, true);
    scene.root.InsertWidget(&plain, 1u);
    // Its piece reaches two columns past the picture's right edge: those show the background.
    std::string wide = "H,1,2,0,4,2,2,";
    tiled.setImage(path.data(), wide.data());
    _WRect tiles{10, 10, 8, 2};
    tiled.SetRect(&tiles, true);
    scene.root.InsertWidget(&tiled, 1u);
    scene.Paint();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(scene.Pixel(5 + i % 4, 5 + i / 4), over_colour(kPicture[size_t(i)], kBack)) << i;
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 2; ++y) {
            const int column = x % 4 + 2;
            const COLORREF want =
                column < 4 ? over_colour(kPicture[size_t(y * 4 + column)], kBack) : kBack;
            EXPECT_EQ(scene.Pixel(10 + x, 10 + y), want) << x << "," << y;
        }
    EXPECT_EQ(scene.Pixel(4, 5), kBack);
    EXPECT_EQ(scene.Pixel(9, 6), kBack);

    // Once the shared picture's bitmap is replaced, the kept pixels no longer show it: the new
    // bitmap is drawn as it is.
    auto* resource =
        static_cast<CWidgetResource*>(scene.Display()->LoadImageA(path.data(), layout.data()));
    ASSERT_NE(resource, nullptr);
    CBitmap grey;
    ASSERT_TRUE(grey.CreateBitmap(4, 2, 1, 32, std::vector<uint32_t>(8, 0x808080).data()));
    ASSERT_EQ(static_cast<CVyBitmap*>(resource->m_pImage)->CopyImage(&grey), 1);
    scene.Paint();
    EXPECT_TRUE(scene.Filled(at, RGB(128, 128, 128)));
    scene.root.RemoveWidget(&plain);
    scene.root.RemoveWidget(&tiled);
}

} // namespace
