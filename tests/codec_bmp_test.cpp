/*
 * Checks the BMP decoder against images built in memory: whole files compared pixel by pixel,
 * damaged files that must fail for a stated reason, and valid files cut short at each length.
 * good_cases() pairs a function that builds a file with the pixels it must decode to, and two
 * tests share that list. The helpers here lay out headers and pixel rows, and the fixtures
 * functions join them into a file. Expected pixels are top-down 0xAARRGGBB while BMP rows normally
 * run bottom-up, so the row writers turn the order round.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "codec_reasons.h"
#include "platform/codec/decoders.h"

using fixtures::Bytes;
using fixtures::DibHeader;
using vyrel::codec::Fault;
using vyrel::codec::Image;

namespace {

constexpr uint32_t kClear = 0x00000000; // left as the fill by RLE skips
// Colours in the cases are 0xRRGGBB and an opaque decoded pixel has alpha FF, so op(0x112233) is
// 0xFF112233.
uint32_t op(uint32_t rgb) {
    return 0xFF000000u | rgb;
}

// Indexed rows (bits 1..8), top-down indices, stored bottom-up (or top-down) and padded.
Bytes indexed_rows(int width, int bits, const std::vector<int>& indices, bool top_down = false) {
    // The height comes from the index count, so the indices must fill whole rows; the division
    // drops a remainder.
    const int height = int(indices.size()) / width;
    Bytes b;
    for (int i = 0; i < height; ++i) {
        const int y = top_down ? i : height - 1 - i;
        // Rows are rounded up to a multiple of 4 bytes: 10 pixels of 1 bit give (10 + 31) / 32 * 4
        // = 4. The zero fill matters as well, because the indices are ORed in.
        Bytes row((size_t(width) * bits + 31) / 32 * 4, 0);
        for (int x = 0; x < width; ++x) {
            const int bit = x * bits;
            // The leftmost pixel takes the highest bits of a byte. With 2 bits and x = 1, bit is 2
            // and the shift is 8 - 2 - 2 = 4. An index must fit in its bits, or it would spill
            // into the pixel to its left.
            row[bit / 8] |= uint8_t(indices[size_t(y) * width + x] << (8 - bits - bit % 8));
        }
        fixtures::append(b, row);
    }
    return b;
}

Bytes words(const std::vector<uint32_t>& values, int bytes_each, int width) {
    Bytes b;
    const int height = int(values.size()) / width;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t v = values[size_t(y) * width + x];
            if (bytes_each == 2)
                fixtures::put16(b, v);
            else
                fixtures::put32(b, v);
        }
        // Testing the size of the whole buffer works because each earlier row already ended on a
        // multiple of 4. Three 16-bit pixels take 6 bytes and get 2 more; 32-bit rows need none.
        while (b.size() % 4)
            b.push_back(0);
    }
    return b;
}

Bytes header(uint32_t size, int width, int height, int bits, uint32_t compression = 0,
             uint32_t used = 0, std::vector<uint32_t> masks = {}) {
    DibHeader h;
    h.size = size;
    h.width = width;
    h.height = height;
    h.bits = uint16_t(bits);
    h.compression = compression;
    h.colours_used = used;
    // Masks not given stay 0. dib_header() writes them only into headers with room, so for a
    // 40-byte header they have to go to bmp_file() as extra bytes instead.
    for (size_t i = 0; i < masks.size() && i < 4; ++i)
        h.masks[i] = masks[i];
    return fixtures::dib_header(h);
}

// The file is built only when a test calls make, while the expected pixels are ready with the
// list. A pixel of kClear among them also makes the test expect has_transparency.
struct GoodCase {
    std::string name;
    std::function<Bytes()> make;
    int width, height;
    std::vector<uint32_t> expected; // top-down 0xAARRGGBB
};

// Indices 0 to 3 have four different colours, so a shifted or misread index shows up as a wrong
// pixel. Index 0 is black, which as an opaque pixel still differs from kClear.
const std::vector<uint32_t> kFour = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

std::vector<GoodCase> good_cases() {
    const std::vector<uint32_t> rgb6 = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0xFFFFFF};
    std::vector<uint32_t> rgb6_opaque;
    for (uint32_t c : rgb6)
        rgb6_opaque.push_back(op(c));
    std::vector<GoodCase> cases;
    // The lambdas outlive this function, so they capture rgb6 by value; a reference would dangle
    // once the list is returned.
    cases.push_back({"24 bits bottom-up with row padding", [=] { return fixtures::bmp24(3, rgb6); },
                     3, 2, rgb6_opaque});
    cases.push_back({"24 bits top-down",
                     [=] {
                         // A row of 3 pixels is 9 bytes padded to 12, which is why the buffer is
                         // split at 12.
                         Bytes rows = fixtures::rows24(3, rgb6);
                         // rows24 stores bottom-up; swap the two rows for a top-down file
                         Bytes swapped(rows.begin() + 12, rows.end());
                         swapped.insert(swapped.end(), rows.begin(), rows.begin() + 12);
                         // The negative height is what marks the rows as top-down.
                         return fixtures::bmp_file(header(40, 3, -2, 24), {}, swapped);
                     },
                     3, 2, rgb6_opaque});
    for (uint32_t size : {52u, 56u, 108u, 124u, 64u, 16u})
        cases.push_back({"24 bits, header of " + std::to_string(size) + " bytes",
                         [=] {
                             // The 16-byte header ends right after the bit depth, so it states no
                             // compression at all, and the pixels must still be read as plain
                             // rows.
                             return fixtures::bmp_file(header(size, 3, 2, 24), {},
                                                       fixtures::rows24(3, rgb6));
                         },
                         3, 2, rgb6_opaque});
    cases.push_back({"1 bit across a byte boundary",
                     [] {
                         // The first eight indices fill one byte (0xB2) and the last two the top
                         // of the next (0xC0).
                         std::vector<int> idx = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1};
                         return fixtures::bmp_file(header(40, 10, 1, 1),
                                                   fixtures::palette({0x112233, 0x445566}),
                                                   indexed_rows(10, 1, idx));
                     },
                     10,
                     1,
                     {op(0x445566), op(0x112233), op(0x445566), op(0x445566), op(0x112233),
                      op(0x112233), op(0x445566), op(0x112233), op(0x445566), op(0x445566)}});
    for (int bits : {2, 4, 8})
        cases.push_back(
            {std::to_string(bits) + " bits, two rows",
             [=] {
                 // The used count of 4 is needed at 4 and 8 bits: a count of 0 would stand for a
                 // full palette of 16 or 256 entries, but the file holds four.
                 return fixtures::bmp_file(header(40, 3, 2, bits, 0, 4), fixtures::palette(kFour),
                                           indexed_rows(3, bits, {0, 1, 2, 3, 2, 1}));
             },
             3,
             2,
             {op(kFour[0]), op(kFour[1]), op(kFour[2]), op(kFour[3]), op(kFour[2]), op(kFour[1])}});
    cases.push_back({"8 bits, palette shorter than the indices",
                     [] {
                         // Two colours are stated and stored. Indices 2 and 200 lie past them and
                         // must come out as opaque black, not as a failure.
                         return fixtures::bmp_file(header(40, 3, 1, 8, 0, 2),
                                                   fixtures::palette({0xABCDEF, 0x123456}),
                                                   indexed_rows(3, 8, {1, 2, 200}));
                     },
                     3,
                     1,
                     {op(0x123456), op(0), op(0)}});
    cases.push_back({"8 bits, core header with 3-byte palette entries",
                     [] {
                         // A core header has no colour count, so all 256 entries are written.
                         // Entry 7 starts at byte 21 of the palette; stepping by 4 bytes would
                         // look for it at byte 28.
                         std::vector<uint32_t> pal(256, 0);
                         pal[7] = 0x0A0B0C;
                         pal[255] = 0xC0FFEE;
                         return fixtures::bmp_file(header(12, 2, 1, 8), fixtures::palette(pal, 3),
                                                   indexed_rows(2, 8, {255, 7}));
                     },
                     2,
                     1,
                     {op(0xC0FFEE), op(0x0A0B0C)}});
    cases.push_back({"16 bits default 5-5-5",
                     [] {
                         // Five bits are stretched to eight: 31 becomes 255, and 1 becomes 255 /
                         // 31, about 8. 0x0421 has 1 in each channel, hence 0x080808. The top bit
                         // of 0x801F belongs to no channel.
                         return fixtures::bmp_file(header(40, 3, 1, 16), {},
                                                   words({0x7C00, 0x0421, 0x801F}, 2, 3));
                     },
                     3,
                     1,
                     {op(0xFF0000), op(0x080808), op(0x0000FF)}});
    cases.push_back({"16 bits bit fields 5-6-5 after a 40-byte header",
                     [] {
                         // 0x0821 has 1 in each channel. Red and blue have five bits and give 8,
                         // but green has six and gives 255 / 63, about 4, hence 0x080408.
                         Bytes masks;
                         fixtures::put32(masks, 0xF800);
                         fixtures::put32(masks, 0x07E0);
                         fixtures::put32(masks, 0x001F);
                         return fixtures::bmp_file(header(40, 3, 1, 16, BI_BITFIELDS), masks,
                                                   words({0xF800, 0x07E0, 0x0821}, 2, 3));
                     },
                     3,
                     1,
                     {op(0xFF0000), op(0x00FF00), op(0x080408)}});
    cases.push_back({"32 bits, the reserved byte does not make pixels transparent",
                     [] {
                         return fixtures::bmp_file(header(40, 2, 1, 32), {},
                                                   words({0x00112233, 0x80445566}, 4, 2));
                     },
                     2,
                     1,
                     {op(0x112233), op(0x445566)}});
    cases.push_back({"32 bits, v5 header masks in swapped order",
                     [] {
                         // Red is the lowest byte here, so 0x00332211 reads as red 11, green 22,
                         // blue 33. There is an alpha mask and the first pixel's alpha is 0, yet
                         // both pixels are expected opaque.
                         return fixtures::bmp_file(
                             header(124, 2, 1, 32, BI_BITFIELDS, 0,
                                    {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}),
                             {}, words({0x00332211, 0xFF665544}, 4, 2));
                     },
                     2,
                     1,
                     {op(0x112233), op(0x445566)}});
    cases.push_back(
        {"32 bits, 10-bit channels take their top bits",
         [] {
             // Dropping the two low bits turns 0x3FF into 0xFF, 0x200 into 0x80 and 0x004 into
             // 0x01.
             return fixtures::bmp_file(
                 header(56, 1, 1, 32, BI_BITFIELDS, 0, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}), {},
                 words({(0x3FFu << 20) | (0x200u << 10) | 0x004u}, 4, 1));
         },
         1,
         1,
         {op(0xFF8001)}});
    // RLE8: run of 2, absolute 3, delta (1,1), end of line, end of bitmap.
    cases.push_back(
        {"RLE8 runs, absolute, delta and line ends",
         [] {
             // The absolute run of 3 bytes is followed by a zero, as such runs fill an even number
             // of bytes; without it the codes after it would be read one byte off. The run ends at
             // x = 5, y = 0, and the delta moves to (6, 1).
             Bytes rle = {2, 1, 0, 3, 2, 3, 1, 0, // row 0 (bottom): 1 1 2 3 1
                          0, 2, 1, 1,             // to (6, 1)
                          1, 2, 0, 0,             // row 1: x=6 → 2, EOL
                          3, 3, 0, 1};            // row 2: 3 3 3, EOB
             return fixtures::bmp_file(header(40, 7, 3, 8, BI_RLE8, 4), fixtures::palette(kFour),
                                       rle);
         },
         7, 3,
         [] {
             // Pixels the stream passes over keep the fill: the last two of the bottom row, the
             // first six of the middle row and the last four of the top row. The bottom row starts
             // at 2 * 7 = 14.
             std::vector<uint32_t> e(21, kClear);
             e[0] = e[1] = e[2] = op(kFour[3]); // top row
             e[7 + 6] = op(kFour[2]);           // middle row
             const uint32_t bottom[5] = {kFour[1], kFour[1], kFour[2], kFour[3], kFour[1]};
             for (int x = 0; x < 5; ++x)
                 e[14 + x] = op(bottom[x]);
             return e;
         }()});
    cases.push_back({"RLE4 alternating runs and odd absolute run",
                     [] {
                         // A run alternates the two nibbles, so 5, 0x12 gives 1 2 1 2 1. The
                         // absolute run takes nibbles 3, 1, 2 and leaves the fourth unused; its
                         // two bytes are already an even number, so no padding follows.
                         Bytes rle = {5, 0x12, 0, 3, 0x31, 0x20, 0, 0, // row 0: 1 2 1 2 1 3 1 2
                                      0, 1};
                         return fixtures::bmp_file(header(40, 8, 1, 4, BI_RLE4, 4),
                                                   fixtures::palette(kFour), rle);
                     },
                     8,
                     1,
                     {op(kFour[1]), op(kFour[2]), op(kFour[1]), op(kFour[2]), op(kFour[1]),
                      op(kFour[3]), op(kFour[1]), op(kFour[2])}});
    cases.push_back({"RLE8 run longer than the row is cut at the edge",
                     [] {
                         // Nine pixels go into a row of two; the other seven must be dropped, not
                         // carried into the next row. That row then gets one pixel and its second
                         // stays clear.
                         Bytes rle = {9, 1, 0, 0, 1, 2, 0, 1};
                         return fixtures::bmp_file(header(40, 2, 2, 8, BI_RLE8, 4),
                                                   fixtures::palette(kFour), rle);
                     },
                     2,
                     2,
                     {op(kFour[2]), kClear, op(kFour[1]), op(kFour[1])}});
    return cases;
}

TEST(BmpDecode, DecodesEveryLayoutExactly) {
    for (const GoodCase& c : good_cases()) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.make();
        const auto decoded = vyrel::codec::decode(file.data(), file.size());
        // A failed ASSERT leaves the whole test, so value() is not reached without an image, and
        // the cases after it are not run.
        ASSERT_TRUE(decoded) << decoded.failure().message;
        const Image& image = decoded.value();
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        EXPECT_EQ(image.pixels, c.expected);
        bool any_clear = false;
        for (uint32_t p : c.expected)
            any_clear |= (p >> 24) == 0;
        EXPECT_EQ(image.has_transparency, any_clear);
    }
}

struct BadCase {
    std::string name;
    fixtures::Reason reason;
    std::function<Bytes()> make;
};

TEST(BmpDecode, RefusesMalformedFilesCleanly) {
    const Bytes good = fixtures::bmp24(2, {1, 2, 3, 4});
    // good is 54 bytes of headers and two rows of 6 bytes padded to 8, 70 bytes in all, and a
    // patch must stay within them. The offsets used below are 10 for the pixel offset, 14 header
    // size, 18 width, 22 height, 28 bit depth and 30 compression, all little-endian.
    auto patched = [good](size_t at, std::vector<uint8_t> bytes) {
        Bytes b = good;
        for (size_t i = 0; i < bytes.size(); ++i)
            b[at + i] = bytes[i];
        return b;
    };
    // Cutting 6 bytes leaves 10 of the 16 pixel bytes, so the second row lacks real pixels and not
    // just padding. Keeping 30 bytes leaves 16 of the 40-byte info header.
    const std::vector<BadCase> cases = {
        {"truncated pixel rows",
         {Fault::Truncated, "pixel data cut short"},
         [good] { return Bytes(good.begin(), good.end() - 6); }},
        {"truncated header",
         {Fault::Truncated, "info header cut short"},
         [good] { return Bytes(good.begin(), good.begin() + 30); }},
        {"pixel offset past the end",
         {Fault::Truncated, "pixel data cut short"},
         [=] {
             return patched(10, {0xFF, 0xFF, 0, 0});
         }},
        {"pixel offset inside the header",
         {Fault::Malformed, "pixel offset inside the headers"},
         [=] {
             // 20 falls between the 14-byte file header and byte 54, where the info header ends.
             return patched(10, {20, 0, 0, 0});
         }},
        {"zero width",
         {Fault::Malformed, "width or height zero or negative"},
         [=] {
             return patched(18, {0, 0, 0, 0});
         }},
        {"zero height",
         {Fault::Malformed, "width or height zero or negative"},
         [=] {
             return patched(22, {0, 0, 0, 0});
         }},
        {"height of INT_MIN",
         {Fault::TooLarge, "image larger than the limit"},
         [=] {
             // 0x80000000 has no positive counterpart in 32 bits, so turning it into a top-down
             // height by plain negation would overflow. The refusal must name the size.
             return patched(22, {0, 0, 0, 0x80});
         }},
        {"a side of 32769 with no data for it",
         {Fault::Truncated, "pixel data cut short"},
         [=] {
             // 0x8001 is 32769 columns, by 2 rows. The expected reason shows that this passes the
             // size limit and fails only for want of data.
             return patched(18, {0x01, 0x80, 0, 0});
         }},
        {"area over the limit",
         {Fault::TooLarge, "image larger than the limit"},
         [=] {
             // Width and height both become 32768, an area of 2^30 pixels.
             return patched(18, {0, 0x80, 0, 0, 0, 0x80, 0, 0});
         }},
        {"unknown bit depth",
         {Fault::Unsupported, "unsupported bit depth"},
         [=] {
             return patched(28, {7, 0});
         }},
        {"header smaller than any kind",
         {Fault::Unsupported, "unknown info header size"},
         [=] {
             return patched(14, {8, 0, 0, 0});
         }},
        {"header size past the file",
         {Fault::Truncated, "info header cut short"},
         [=] {
             // The size becomes 256, while 56 bytes follow the file header.
             return patched(14, {0, 1, 0, 0});
         }},
        {"RLE8 on 24 bits",
         {Fault::Malformed, "compression does not fit the bit depth"},
         [=] {
             return patched(30, {1, 0, 0, 0});
         }},
        {"bit fields on 24 bits",
         {Fault::Malformed, "compression does not fit the bit depth"},
         [=] {
             return patched(30, {3, 0, 0, 0});
         }},
        {"embedded PNG compression",
         {Fault::Unsupported, "unsupported compression"},
         [=] {
             return patched(30, {5, 0, 0, 0});
         }},
        {"wrong signature",
         {Fault::NotAPicture, "not a BMP, PNG, GIF, JPEG or icon"},
         [=] {
             return patched(0, {'B', 'A'});
         }},
        {"RLE8 absolute run past the data",
         {Fault::Truncated, "run-length data cut short"},
         [] {
             // The run announces 8 indices and 2 follow.
             return fixtures::bmp_file(header(40, 4, 1, 8, BI_RLE8), fixtures::palette(kFour),
                                       {0, 8, 1, 2});
         }},
        {"RLE8 ending before every row ended",
         {Fault::Truncated, "run-length data cut short"},
         [] {
             // The end of line closes the first of two rows, and the stream stops there with no
             // end of bitmap.
             return fixtures::bmp_file(header(40, 4, 2, 8, BI_RLE8), fixtures::palette(kFour),
                                       {4, 1, 0, 0});
         }},
        {"RLE4 delta cut short",
         {Fault::Truncated, "run-length data cut short"},
         [] {
             // A delta takes two bytes, across and up, and the second is absent.
             return fixtures::bmp_file(header(40, 4, 2, 4, BI_RLE4), fixtures::palette(kFour),
                                       {0, 2, 1});
         }},
        {"bit field masks missing",
         {Fault::Truncated, "bit-field masks cut short"},
         [] {
             // With a 40-byte header the masks would come next, but the file ends at byte 54.
             Bytes b = fixtures::bmp_file(header(40, 1, 1, 16, BI_BITFIELDS), {}, {});
             return b;
         }},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.make();
        fixtures::expect_reason(vyrel::codec::decode(file.data(), file.size()), c.reason);
    }
}

TEST(BmpDecode, EveryTruncationFailsOrSucceedsWithoutReadingPastTheData) {
    // Each prefix is copied to its own allocation so that sanitizers see any overread.
    const std::vector<GoodCase> cases = good_cases();
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.make();
        // The lengths run from empty input to one byte short of the whole file.
        for (size_t n = 0; n < file.size(); ++n) {
            std::vector<uint8_t> prefix(file.begin(), file.begin() + n);
            const auto decoded = vyrel::codec::decode(prefix.data(), prefix.size());
            // A prefix is allowed to decode, but then the pixel buffer must still have its full
            // size; a refusal must carry a message.
            if (decoded)
                EXPECT_EQ(decoded.value().pixels.size(),
                          size_t(decoded.value().width) * decoded.value().height);
            else
                EXPECT_NE(decoded.failure().message, std::string());
        }
    }
}

TEST(BmpDecode, HeaderlessDibDecodesLikeTheFile) {
    const Bytes file =
        fixtures::bmp24(3, {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112});
    const auto from_file = vyrel::codec::decode_bmp(file.data(), file.size());
    // Skipping the 14-byte file header also loses the pixel offset stored in it, so the position
    // of the pixels has to be worked out from the info header.
    const auto from_dib = vyrel::codec::decode_dib(file.data() + 14, file.size() - 14, false);
    ASSERT_TRUE(from_file);
    ASSERT_TRUE(from_dib);
    EXPECT_EQ(from_file.value().pixels, from_dib.value().pixels);
}

} // namespace
