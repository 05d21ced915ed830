/*
 * Builds small ICO, JPEG, GIF, PNG and BMP files in memory, mostly with the fixtures encoders, and
 * checks what vyrel::codec::decode makes of them. Tests that expect a picture go through decoded()
 * and compare ARGB pixels, while tests that expect a refusal go through expect_refused() with a
 * fault and its message. Many damaged files start as a good one with a few bytes patched at fixed
 * offsets, so those tests depend on the layout of each format. For JPEG, libjpeg_reference()
 * decodes the same bytes a second time for an exact comparison. The picture limits are shared by
 * the whole process: a test that lowers them must put them back, and the limits from the
 * environment are tested in child processes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "codec_reasons.h"
#include "platform/codec/decoders.h"
#include "vyrel/platform.h"
#include "vyrel/vybitmap.h"

using fixtures::Bytes;
using fixtures::Reason;
using vyrel::codec::Fault;
using vyrel::codec::Image;

namespace {

// Sets the alpha byte to 255, whatever the top byte held: op(0x111111) is 0xFF111111. Expected
// pixels are ARGB, so 0 means fully transparent and op(0) means opaque black.
uint32_t op(uint32_t rgb) {
    return 0xFF000000u | rgb;
}

// Decodes a file that should succeed. The check is not fatal, because gtest's ASSERT macros need a
// function that returns void; a failure is recorded with the decoder's own message.
Image decoded(const Bytes& file) {
    auto result = vyrel::codec::decode(file.data(), file.size());
    EXPECT_TRUE(result) << result.failure().message;
    return std::move(result).value();
}

// The counterpart of decoded(): passes the result on together with the expected fault and message,
// so a case names the check that should stop the file and not just that it fails.
void expect_refused(const Bytes& file, const Reason& why) {
    fixtures::expect_reason(vyrel::codec::decode(file.data(), file.size()), why);
}

// Used wherever the declared size breaks a limit, whether the default one or one lowered by
// VySetImageLimits.
const Reason kTooLarge{Fault::TooLarge, "image larger than the limit"};

// Puts the default picture limits back when a test that lowered them ends.
struct LimitsReset {
    // Zero selects the default for either limit. A destructor does this so that the limits also
    // come back when an ASSERT leaves the test early; otherwise later tests in the process would
    // run with the lowered ones.
    ~LimitsReset() { VySetImageLimits(0, 0); }
};

// One row in the tables of bad files. The rows are brace-initialised by position, so the order of
// the fields matters.
struct RefusedCase {
    std::string name;
    Reason why;
    Bytes file;
};

// The reason for data whose first bytes match no known format. An ICO whose type field is changed
// ends here too, since that field is part of what identifies an icon.
const Reason kNotSniffed{Fault::NotAPicture, "not a BMP, PNG, GIF, JPEG or icon"};

// --- ICO ----------------------------------------------------------------------------------

Bytes solid_dib32(int w, int h, uint32_t argb) {
    // The AND mask is false throughout, so it makes no pixel transparent and the result is one
    // flat colour. The casts do the multiplication in size_t.
    return fixtures::icon_dib32(w, h, std::vector<uint32_t>(size_t(w) * h, argb),
                                std::vector<bool>(size_t(w) * h, false));
}

// Gives each entry its own flat colour, so the decoded colour tells which entry was chosen. The
// directory's width and height are deliberately wrong in some cases: a 1x1 DIB listed as 255x255
// must lose to a 5x5 one listed as 1x1.
TEST(IcoDecode, ChoosesLargestAreaThenDeepestEntry) {
    struct Case {
        std::string name;
        std::vector<fixtures::IcoEntry> entries;
        // Also the expected height, as the winning entries are square.
        int width;
        uint32_t pixel;
    };
    std::vector<Case> cases = {
        {"largest first",
         {{4, 4, 32, solid_dib32(4, 4, op(0x111111))}, {2, 2, 32, solid_dib32(2, 2, op(0x222222))}},
         4,
         op(0x111111)},
        {"largest last",
         {{2, 2, 32, solid_dib32(2, 2, op(0x222222))}, {3, 3, 32, solid_dib32(3, 3, op(0x333333))}},
         3,
         op(0x333333)},
        {"directory sizes ignored: the entry's own header decides",
         {{255, 255, 32, solid_dib32(1, 1, op(0x555555))},
          {1, 1, 32, solid_dib32(5, 5, op(0x666666))}},
         5,
         op(0x666666)},
        {"PNG entry larger than the DIB",
         {{1, 1, 32, solid_dib32(1, 1, op(0x777777))},
          {3, 3, 32, fixtures::encode_png(3, 3, std::vector<uint32_t>(9, op(0x888888)))}},
         3,
         op(0x888888)},
    };
    // Built outside the table because its header has to be patched after encoding.
    Bytes absurd = fixtures::encode_png(3, 3, std::vector<uint32_t>(9, op(0x999999)));
    // The width starts at byte 16, after 8 signature bytes, 4 of chunk length and 4 of chunk type;
    // the height follows at byte 20.
    std::fill(absurd.begin() + 16, absurd.begin() + 24, 0xFF); // IHDR: 4294967295 square
    // The small entry must still be found, so one unusable entry does not make the whole icon
    // fail.
    cases.push_back({"entry of absurd size is passed over",
                     {{1, 1, 32, solid_dib32(1, 1, op(0xAAAAAA))}, {0, 0, 32, absurd}},
                     1,
                     op(0xAAAAAA)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = decoded(fixtures::ico_file(c.entries));
        // Fatal, so a wrong size stops the case before the pixel comparison.
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.width);
        EXPECT_EQ(image.pixels, std::vector<uint32_t>(size_t(c.width) * c.width, c.pixel));
    }
}

// Puts the same two entries in both orders, so a rule such as "first wins" or "last wins" would
// fail one of the two checks.
TEST(IcoDecode, DeeperEntryWinsAtEqualArea) {
    // A 2x2 4-bit entry (palette colour 1 = red) and a 2x2 32-bit entry (blue).
    fixtures::DibHeader h;
    // An icon's DIB header counts the colour rows and the mask rows together, so a picture 2
    // pixels high states 4.
    h.width = 2, h.height = 4, h.bits = 4;
    Bytes four = fixtures::dib_header(h);
    // All sixteen colours are red, so any pixel taken from this entry shows up as red.
    fixtures::append(four, fixtures::palette(std::vector<uint32_t>(16, 0xFF0000)));
    // Each byte holds two 4-bit pixels, so 0x11 is index 1 twice. A row needs 1 byte and takes 4.
    fixtures::append(four, Bytes(8, 0x11)); // two rows of pixels, padded to 4 bytes
    fixtures::append(four, Bytes(8, 0));    // AND mask
    const Bytes file =
        fixtures::ico_file({{2, 2, 4, four}, {2, 2, 32, solid_dib32(2, 2, op(0x0000FF))}});
    const Image image = decoded(file);
    EXPECT_EQ(image.pixels, std::vector<uint32_t>(4, op(0x0000FF)));
    const Bytes reversed =
        fixtures::ico_file({{2, 2, 32, solid_dib32(2, 2, op(0x0000FF))}, {2, 2, 4, four}});
    EXPECT_EQ(decoded(reversed).pixels, std::vector<uint32_t>(4, op(0x0000FF)));
}

// Each case has at least one pixel that is not opaque, so has_transparency must be true
// throughout. A pixel cleared by the mask keeps its colour and loses only its alpha: 0x010101
// becomes 0x00010101.
TEST(IcoDecode, TransparencyFromMaskOrAlpha) {
    // Row by row for a 3x2 picture: x = 0 is transparent in both rows, the same pixels as in the
    // hand-built 24-bit mask below.
    const std::vector<bool> mask = {true, false, false, true, false, false};
    // 24-bit entry: the AND mask decides.
    fixtures::DibHeader h;
    // Two colour rows plus two mask rows.
    h.width = 3, h.height = 4, h.bits = 24;
    Bytes dib24 = fixtures::dib_header(h);
    fixtures::append(
        dib24, fixtures::rows24(3, {0x010101, 0x020202, 0x030303, 0x040404, 0x050505, 0x060606}));
    // Three mask bits fit in one byte, but rows are padded to 4 bytes.
    const size_t stride = 4;
    Bytes and_rows(stride * 2, 0); // bottom-up, like the colour rows
    // The highest bit of a byte is its leftmost pixel, so 0x80 marks x = 0.
    and_rows[0] = 0x80;            // row 1, x = 0
    and_rows[stride] = 0x80;       // row 0, x = 0
    fixtures::append(dib24, and_rows);
    struct Case {
        std::string name;
        Bytes entry;
        std::vector<uint32_t> expected;
    };
    // The two 32-bit cases share a mask that clears pixels 0 and 3. With alpha present the mask is
    // ignored: pixel 3 stays opaque as 0xFFA0B0C0, and pixel 2 stays clear although the mask
    // leaves it alone. When each alpha byte is zero the mask takes over: pixel 3 becomes
    // 0x00A0B0C0, and the others become opaque, including the black pixel 4.
    const std::vector<Case> cases = {
        {"24 bits with AND mask",
         dib24,
         {0x00010101, op(0x020202), op(0x030303), 0x00040404, op(0x050505), op(0x060606)}},
        {"32 bits with alpha: alpha wins over the mask",
         fixtures::icon_dib32(
             3, 2, {0x80102030, 0xFF405060, 0x00708090, 0xFFA0B0C0, 0x01000000, 0xFFFFFFFF}, mask),
         {0x80102030, 0xFF405060, 0x00708090, 0xFFA0B0C0, 0x01000000, 0xFFFFFFFF}},
        {"32 bits with no alpha at all: the mask decides",
         fixtures::icon_dib32(3, 2, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0x000000, 0xFFFFFF},
                              mask),
         {0x00102030, op(0x405060), op(0x708090), 0x00A0B0C0, op(0x000000), op(0xFFFFFF)}},
        {"PNG entry keeps partial alpha",
         fixtures::encode_png(
             3, 2, {0x80102030, 0xFF405060, 0x00000000, 0xFFA0B0C0, 0x01020304, 0xFFFFFFFF}),
         {0x80102030, 0xFF405060, 0x00000000, 0xFFA0B0C0, 0x01020304, 0xFFFFFFFF}},
        {"interlaced PNG entry",
         fixtures::encode_png(
             3, 2, {0x80102030, 0xFF405060, 0x00000000, 0xFFA0B0C0, 0x01020304, 0xFFFFFFFF}, true),
         {0x80102030, 0xFF405060, 0x00000000, 0xFFA0B0C0, 0x01020304, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The directory states 32 bits for each case, even the 24-bit one; the entry is read by
        // its own header.
        const Image image = decoded(fixtures::ico_file({{3, 2, 32, c.entry}}));
        ASSERT_EQ(image.width, 3);
        ASSERT_EQ(image.height, 2);
        EXPECT_EQ(image.pixels, c.expected);
        EXPECT_TRUE(image.has_transparency);
    }
}

// Guards the row stride. If the colour row were taken as 5 bytes, the mask would start at its
// leftover 0xFF bytes and pixels 0 to 23 would come out transparent.
TEST(IcoDecode, OneBitIconMaskRowsArePaddedToFourBytes) {
    // 33 pixels wide: colour rows and mask rows are 8 bytes each.
    fixtures::DibHeader h;
    // One colour row and one mask row. 33 bits need 5 bytes, which round up to 8.
    h.width = 33, h.height = 2, h.bits = 1;
    Bytes dib = fixtures::dib_header(h);
    fixtures::append(dib, fixtures::palette({0x000000, 0xFFFFFF}));
    // All bits set: each pixel takes palette entry 1, white.
    Bytes colour(8, 0xFF);
    Bytes mask(8, 0);
    // Pixel 32 is the first bit of byte 32 / 8 = 4, just past the first four mask bytes.
    mask[4] = 0x80; // pixel 32 transparent
    fixtures::append(dib, colour);
    fixtures::append(dib, mask);
    const Image image = decoded(fixtures::ico_file({{33, 1, 1, dib}}));
    ASSERT_EQ(image.width, 33);
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(image.pixels[size_t(x)], op(0xFFFFFF)) << x;
    // Checks the alpha alone; the colour under a transparent pixel is left open.
    EXPECT_EQ(image.pixels[32] >> 24, 0u);
}

// Writers that store the PNG's size too small exist; the entry then runs to the end of the file.
TEST(IcoDecode, PngEntryLongerThanItsDirectorySizeIsReadToTheEnd) {
    // Six different pixels, so a picture decoded partly or in the wrong order is noticed. The
    // largest, 5 * 0x203040 = 0xA0F140, stays clear of the alpha byte.
    std::vector<uint32_t> pixels;
    for (uint32_t i = 0; i < 6; ++i)
        pixels.push_back(0xFF000000u | (i * 0x203040u));
    // One clear pixel, so that has_transparency can be checked as well.
    pixels[4] = 0x00000000u;
    const Bytes png = fixtures::encode_png(3, 2, pixels);
    // The sizes end the entry at different places: just before the closing 12-byte IEND chunk,
    // shortly after the IHDR chunk, inside IHDR, and inside the signature.
    for (const uint32_t stated :
         {uint32_t(png.size() - 12), uint32_t(40), uint32_t(20), uint32_t(1)}) {
        SCOPED_TRACE(stated);
        Bytes file = fixtures::ico_file({{3, 2, 32, png}});
        // The directory header is 6 bytes and the entry's size field sits 8 bytes into its record,
        // low byte first. Two bytes are enough to state these sizes.
        file[6 + 8] = uint8_t(stated), file[6 + 9] = uint8_t(stated >> 8);
        const Image image = decoded(file);
        ASSERT_EQ(image.width, 3);
        ASSERT_EQ(image.height, 2);
        EXPECT_EQ(image.pixels, pixels);
        EXPECT_TRUE(image.has_transparency);
    }
    // The rest of the file bounds the entry: a PNG that is itself cut short still fails.
    Bytes cut = fixtures::ico_file({{3, 2, 32, Bytes(png.begin(), png.end() - 16)}});
    // The PNG has lost its IEND chunk and the last 4 bytes before it. The understated size sends
    // the reader to the end of the file, where the missing data must still be reported.
    cut[6 + 8] = 30, cut[6 + 9] = 0;
    expect_refused(cut, {Fault::Truncated, "PNG data cut short"});
}

// Patches one field at a time in a good icon. With one entry, the directory takes 6 + 16 = 22
// bytes and the entry's data starts at byte 22.
TEST(IcoDecode, RefusesBrokenDirectories) {
    const Bytes good = fixtures::ico_file({{2, 2, 32, solid_dib32(2, 2, op(1))}});
    // Returns a changed copy and leaves the good file as it was for the next case. The patch must
    // lie inside the file, as the indexing is unchecked.
    auto patched = [good](size_t at, std::vector<uint8_t> bytes) {
        Bytes b = good;
        for (size_t i = 0; i < bytes.size(); ++i)
            b[at + i] = bytes[i];
        return b;
    };
    const Bytes png = fixtures::encode_png(2, 2, std::vector<uint32_t>(4, op(2)));
    const Reason kEntryCut{Fault::Truncated, "icon entry past the end of the file"};
    // Offsets into the file: 2 is the resource type (1 for icons, 2 for cursors, so 3 is unknown),
    // 4 the entry count, 6 + 8 the first entry's size and 6 + 12 its data offset. Fifty entries
    // would need 6 + 50 * 16 = 806 bytes, far more than this file has. The shortened PNG gets a
    // different reason from the shortened DIB, since its fault is found in the PNG data and not in
    // the directory.
    const std::vector<RefusedCase> cases = {
        {"no entries", {Fault::Malformed, "icon directory lists no image"}, patched(4, {0, 0})},
        {"more entries than the file holds",
         {Fault::Truncated, "icon directory cut short"},
         patched(4, {50, 0})},
        {"entry offset past the end", kEntryCut, patched(6 + 12, {0xFF, 0xFF, 0, 0})},
        {"entry size past the end", kEntryCut, patched(6 + 8, {0xFF, 0xFF, 0, 0})},
        {"unknown resource type", kNotSniffed, patched(2, {3, 0})},
        {"entry pixels truncated", kEntryCut, Bytes(good.begin(), good.end() - 20)},
        {"PNG entry truncated",
         {Fault::Truncated, "PNG data cut short"},
         fixtures::ico_file({{2, 2, 32, Bytes(png.begin(), png.end() - 16)}})},
        {"PNG entry with a broken checksum",
         {Fault::Malformed, "corrupt PNG data"},
         [&] {
             Bytes p = png;
             // The CRC starts at byte 29: 8 signature bytes, 4 of length, 4 of type and 13 of IHDR
             // data.
             p[29] ^= 0xFF; // inside IHDR's CRC
             return fixtures::ico_file({{2, 2, 32, p}});
         }()},
        {"entry with a top-down height",
         {Fault::Malformed, "width or height zero or negative"},
         [&] {
             Bytes b = good;
             // The height is 8 bytes into the DIB header. 0xFFFFFFFC, low byte first, is -4: the
             // doubled height of this 2x2 entry with its sign turned round.
             b[22 + 8] = 0xFC, b[22 + 9] = 0xFF, b[22 + 10] = 0xFF, b[22 + 11] = 0xFF;
             return b;
         }()},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(c.file, c.why);
    }
}

// --- JPEG ---------------------------------------------------------------------------------

// What libjpeg itself produces for the file as RGB.
std::vector<uint32_t> libjpeg_reference(const Bytes& file, int& width, int& height) {
    // Meant for files libjpeg can finish, since its standard error handler ends the process on a
    // fatal error. Data that merely stops early gives a warning and a picture, which the tests of
    // shortened progressive files need.
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    // The error handler has to be in place before the create call, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Set between the header and the start: reading the header fills in default output settings,
    // and starting the decoder fixes them.
    cinfo.out_color_space = JCS_RGB;
    // The callers compare pixels exactly, so the inverse DCT has to be the same one on both sides.
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    // The output size is settled once decompression has started.
    width = int(cinfo.output_width), height = int(cinfo.output_height);
    std::vector<uint32_t> out;
    std::vector<uint8_t> row(size_t(width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // One row per call; jpeg_read_scanlines advances output_scanline, which ends the loop.
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        for (int x = 0; x < width; ++x)
            out.push_back(op((uint32_t(row[x * 3]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) |
                             row[x * 3 + 2]));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// 16x16 in four flat 8x8 quadrants: every block is uniform, so JPEG keeps it nearly exact.
constexpr uint32_t kQuadrants[4] = {0xE01010, 0x10E010, 0x1010E0, 0xF0F0F0};
// Takes coordinates from 0 to 15 only. For example (9, 3) gives (3 / 8) * 2 + 9 / 8 = 1, the green
// quadrant; larger pictures scale their coordinates down first.
uint32_t quadrant(int x, int y) {
    return kQuadrants[(y / 8) * 2 + x / 8];
}

// Produces the encoder's input for the four quadrants, row by row, with 3, 1 or 4 bytes per pixel
// according to the colour space. Anything other than RGB and grayscale is treated as CMYK.
std::vector<uint8_t> quadrant_samples(J_COLOR_SPACE space, bool adobe_inverted) {
    std::vector<uint8_t> s;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t c = quadrant(x, y);
            const uint8_t r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
            if (space == JCS_RGB) {
                s.insert(s.end(), {r, g, b});
            } else if (space == JCS_GRAYSCALE) {
                // The green channel stands for the grey level, and the test derives its expected
                // colour the same way. The quadrants give 0x10, 0xE0, 0x10 and 0xF0.
                s.push_back(g);
            } else { // CMYK with no black: ink = 255 - colour
                // Adobe files store ink the other way round. Red 0xE0 is ink 0x1F, stored as 0xE0
                // when inverted, and the absent black is then stored as 255.
                const uint8_t ink[4] = {uint8_t(255 - r), uint8_t(255 - g), uint8_t(255 - b), 0};
                for (uint8_t v : ink)
                    s.push_back(adobe_inverted ? uint8_t(255 - v) : v);
            }
        }
    return s;
}

// Compares the four bytes one by one, alpha included. 0xFFE01010 and 0xFFDE1210 differ by at most
// 2 in a channel and pass with a tolerance of 4, though as whole numbers they are far apart.
bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Checks each file against the quadrant colours it was made from and, where libjpeg can produce
// RGB itself, against libjpeg's exact pixels. libjpeg has no conversion from CMYK or YCCK to RGB,
// so those cases rest on the colours alone.
TEST(JpegDecode, ColourSpacesMatchTheirColours) {
    struct Case {
        std::string name;
        fixtures::JpegOptions options;
        bool gray;
        bool check_against_libjpeg;
    };
    fixtures::JpegOptions progressive;
    progressive.progressive = true;
    fixtures::JpegOptions gray;
    gray.input = JCS_GRAYSCALE;
    fixtures::JpegOptions cmyk_adobe;
    cmyk_adobe.input = JCS_CMYK;
    // Copied from the Adobe case, so the marker is the one thing that differs.
    fixtures::JpegOptions cmyk_plain = cmyk_adobe;
    cmyk_plain.adobe_marker = false;
    fixtures::JpegOptions ycck = cmyk_adobe;
    // The input samples are still CMYK; the stored form in the file is what changes.
    ycck.stored = JCS_YCCK;
    const std::vector<Case> cases = {
        {"baseline", {}, false, true},
        {"progressive", progressive, false, true},
        {"grayscale", gray, true, true},
        {"CMYK with Adobe marker (inverted)", cmyk_adobe, false, false},
        {"CMYK without Adobe marker", cmyk_plain, false, false},
        {"YCCK with Adobe marker", ycck, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The samples must agree with the marker: inverted when it is written, plain when it is
        // not. Otherwise the file itself would describe the negative of the quadrants.
        const bool inverted = c.options.input == JCS_CMYK && c.options.adobe_marker;
        const Bytes file =
            fixtures::encode_jpeg(16, 16, quadrant_samples(c.options.input, inverted), c.options);
        const Image image = decoded(file);
        ASSERT_EQ(image.width, 16);
        ASSERT_EQ(image.height, 16);
        EXPECT_FALSE(image.has_transparency);
        if (c.check_against_libjpeg) {
            // The reference function needs somewhere to put its size; the size was already checked
            // above.
            int w = 0, h = 0;
            EXPECT_EQ(image.pixels, libjpeg_reference(file, w, h));
        }
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                uint32_t want = quadrant(x, y);
                if (c.gray) {
                    // Repeats the green byte in all three channels: 0xE0 becomes 0xE0E0E0.
                    const uint32_t g = (want >> 8) & 0xFF;
                    want = g * 0x010101;
                }
                const uint32_t got = image.pixels[size_t(y) * 16 + x];
                // Allows 4 levels per channel for JPEG loss. Being fatal, it stops at the first
                // bad pixel.
                ASSERT_TRUE(near(got, op(want), 4))
                    << std::hex << "at " << x << "," << y << " got " << got << " want " << want;
            }
    }
}

// Expected when the file ends before each colour component has its first coefficients.
const Reason kProgressiveCut{Fault::Truncated, "progressive data cut short before a whole scan"};

// A baseline file that breaks off is refused even when part of its scan is there. Progressive
// files are refused only while their first data is incomplete; the later ones that still decode
// have their own test below.
TEST(JpegDecode, RefusesDamagedFiles) {
    const Bytes good = fixtures::encode_jpeg(16, 16, quadrant_samples(JCS_RGB, false));
    fixtures::JpegOptions p;
    p.progressive = true;
    const Bytes prog = fixtures::encode_jpeg(16, 16, quadrant_samples(JCS_RGB, false), p);
    const Reason kCut{Fault::Truncated, "JPEG data cut short"};
    const std::vector<RefusedCase> cases = {
        {"only the start marker", kCut, {0xFF, 0xD8, 0xFF, 0xE0}},
        {"cut in the headers", kCut, Bytes(good.begin(), good.begin() + 100)},
        {"cut in the scan", kCut, Bytes(good.begin(), good.end() - 40)},
        {"progressive cut before its first scan is whole", kProgressiveCut,
         [&] {
             // Finds the first start-of-scan marker. With three components the marker and its
             // header take 14 bytes, so keeping 16 leaves 2 bytes of scan data.
             for (size_t i = 0; i + 1 < prog.size(); ++i)
                 if (prog[i] == 0xFF && prog[i + 1] == 0xDA)
                     return Bytes(prog.begin(), prog.begin() + ptrdiff_t(i + 16));
             return Bytes{};
         }()},
        {"scan broken off by an end marker",
         {Fault::Truncated, "scan broken off by a marker"},
         [&] {
             Bytes b = good;
             for (size_t i = 0; i + 4 < b.size(); ++i)
                 if (b[i] == 0xFF && b[i + 1] == 0xDA) { // start of scan: header, then data
                     // The segment length is stored high byte first and counts its own two bytes,
                     // so the data begins at i + 2 + length.
                     const size_t data = i + 2 + (size_t(b[i + 2]) << 8 | b[i + 3]);
                     // Plants an end-of-image marker a few bytes into the scan. The file keeps its
                     // full length, which is why the reason differs from that of a shortened file.
                     b[data + 4] = 0xFF, b[data + 5] = 0xD9;
                     break;
                 }
             return b;
         }()},
        {"start marker then garbage", kCut,
         [] {
             Bytes b = {0xFF, 0xD8, 0xFF};
             b.resize(200, 0x5A);
             return b;
         }()},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(c.file, c.why);
    }
}

TEST(JpegDecode, RefusesDimensionsOverTheLimit) {
    // Only the header is changed and the data still covers 16x16. The expected reason shows that
    // the limit is applied to the declared size before the amount of data counts.
    Bytes file = fixtures::encode_jpeg(16, 16, quadrant_samples(JCS_RGB, false));
    // The SOF0 marker's height and width follow its length and precision.
    for (size_t i = 0; i + 8 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            file[i + 5] = 0x4E, file[i + 6] = 0x20; // 20000 x 20000: over 2^28 pixels
            file[i + 7] = 0x4E, file[i + 8] = 0x20;
            break;
        }
    expect_refused(file, kTooLarge);
}

// --- GIF ----------------------------------------------------------------------------------

TEST(GifDecode, FirstFrameOnTheLogicalScreen) {
    struct Case {
        std::string name;
        fixtures::GifFrame frame;
        std::vector<uint32_t> expected;
    };
    // The palette colours as they should come out, k0 to k3 for indices 0 to 3.
    const uint32_t k0 = op(0x102030), k1 = op(0xA0B0C0), k2 = op(0x00FF00), k3 = op(0xFF00FF);
    fixtures::GifFrame plain;
    plain.screen_width = 3, plain.screen_height = 2, plain.width = 3, plain.height = 2;
    plain.colours = {0x102030, 0xA0B0C0, 0x00FF00, 0xFF00FF};
    plain.indices = {0, 1, 2, 3, 2, 1};
    // The variants start from the plain frame and change just what they test. Here a 2x1 frame at
    // (1, 1) on a 4x3 screen fills pixels 1 * 4 + 1 = 5 and 6, leaving the rest transparent.
    fixtures::GifFrame offset = plain;
    offset.screen_width = 4, offset.screen_height = 3, offset.left = 1, offset.top = 1;
    offset.width = 2, offset.height = 1, offset.indices = {3, 2};
    fixtures::GifFrame keyed = plain;
    keyed.transparent = 2;
    fixtures::GifFrame local = plain;
    local.local_map = true;
    fixtures::GifFrame clipped = plain;
    clipped.screen_width = 2, clipped.screen_height = 1;
    fixtures::GifFrame two = plain;
    two.second_frame = true;
    two.delay = 10;
    fixtures::GifFrame unsized = plain;
    // With no screen size the picture reaches from 0 to the frame's far edge: 1 + 3 = 4 pixels
    // wide, with column 0 transparent.
    unsized.screen_width = 0, unsized.screen_height = 0, unsized.left = 1;
    const std::vector<Case> cases = {
        {"whole screen, global map", plain, {k0, k1, k2, k3, k2, k1}},
        {"frame offset inside a larger screen", offset, {0, 0, 0, 0, 0, k3, k2, 0, 0, 0, 0, 0}},
        {"transparent index from the control extension", keyed, {k0, k1, 0, k3, 0, k1}},
        {"local colour map", local, {k0, k1, k2, k3, k2, k1}},
        {"frame larger than the screen is cut", clipped, {k0, k1}},
        {"a first block with a delay is the whole first frame", two, {k0, k1, k2, k3, k2, k1}},
        {"screen of no size takes the frame's extent", unsized, {0, k0, k1, k2, 0, k3, k2, k1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = decoded(fixtures::encode_gif(c.frame));
        const int w = c.frame.screen_width ? c.frame.screen_width : c.frame.left + c.frame.width;
        // The height has no check of its own; the width and the number of pixels settle it
        // together.
        ASSERT_EQ(image.width, w);
        EXPECT_EQ(image.pixels, c.expected);
        // Transparency must be reported exactly when an expected pixel is 0. The palette colours
        // carry alpha 255, so none of them can be mistaken for it.
        bool clear = false;
        for (uint32_t p : c.expected)
            clear |= p == 0;
        EXPECT_EQ(image.has_transparency, clear);
    }
}

// Each row is filled with its own number as colour index, so a misplaced row shows which one it
// is. For 11 rows the passes run 0 8, then 4, then 2 6 10, then 1 3 5 7 9, so each of the four
// passes has at least one row.
TEST(GifDecode, InterlacedRowsLandInDisplayOrder) {
    fixtures::GifFrame f;
    f.screen_width = f.width = 2;
    f.screen_height = f.height = 11;
    f.colours.clear();
    // Sixteen greys, one step of 0x101010 apart: row 10 must come out as 0xA0A0A0.
    for (int i = 0; i < 16; ++i)
        f.colours.push_back(uint32_t(i) * 0x101010);
    f.interlaced = true;
    for (int y = 0; y < 11; ++y)
        f.indices.insert(f.indices.end(), {uint8_t(y), uint8_t(y)});
    const Image image = decoded(fixtures::encode_gif(f));
    ASSERT_EQ(image.height, 11);
    for (int y = 0; y < 11; ++y)
        EXPECT_EQ(image.pixels[size_t(y) * 2], op(uint32_t(y) * 0x101010)) << "row " << y;
}

// Makes a GIF block with the given place and row-by-row indices. Its other fields keep their
// defaults, and tests set transparency, disposal, delay or a colour table afterwards.
fixtures::GifBlock block(int left, int top, int width, int height, std::vector<uint8_t> indices) {
    fixtures::GifBlock b;
    b.left = left, b.top = top, b.width = width, b.height = height;
    b.indices = std::move(indices);
    return b;
}

TEST(GifDecode, RefusesBrokenFiles) {
    fixtures::GifFrame f;
    f.indices.assign(16, 1);
    const Bytes good = fixtures::encode_gif(f);
    fixtures::GifFrame unmapped = f;
    unmapped.no_map = true;
    Bytes no_screen = fixtures::encode_gif_blocks(0, 0, {0, 0xFFFFFF}, {});
    const Reason kNoScreen{Fault::Malformed, "no image and no screen size"};
    const Reason kScreenCut{Fault::Truncated, "screen descriptor cut short"};
    const std::vector<RefusedCase> cases = {
        {"no colour map",
         {Fault::Malformed, "no colour map"},
         [&] {
             Bytes b = good;
             // The low three flag bits give the table size: 0 means 2 colours, or 6 bytes. It has
             // to be worked out before the flags are cleared on the next line.
             const size_t table = 3 * (size_t(2) << (b[10] & 7));
             b[10] = 0; // the screen's flags: no global colour table
             // The table follows the 6-byte signature and the 7-byte screen descriptor. Removing
             // it moves the next block to byte 13, where a file without a table has it.
             b.erase(b.begin() + 13, b.begin() + 13 + ptrdiff_t(table));
             return b;
         }()},
        {"a frame its writer refused for want of a colour map",
         {Fault::Truncated, "GIF data cut short"},
         fixtures::encode_gif(unmapped)},
        {"no screen and no image", kNoScreen, no_screen},
        {"no screen and only an empty block", kNoScreen,
         fixtures::encode_gif_blocks(0, 0, {0, 0xFFFFFF}, {block(0, 0, 0, 3, {})})},
        {"cut inside the frame",
         {Fault::Truncated, "truncated LZW data"},
         Bytes(good.begin(), good.end() - 6)},
        {"cut in the screen descriptor", kScreenCut, Bytes(good.begin(), good.begin() + 9)},
        {"signature only", kScreenCut, Bytes(good.begin(), good.begin() + 6)},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(c.file, c.why);
    }
}

// Draws blocks one after another on a transparent screen until one carries a delay above zero. The
// cases cover drawing order, transparent indices, disposal between blocks, empty blocks and
// clipping.
TEST(GifDecode, FirstFrameComposesEveryBlockUpToTheFirstDelay) {
    using fixtures::GifBlock;
    const uint32_t r = 0xFF0000, g = 0x00FF00, b = 0x0000FF, w = 0xFFFFFF;
    const std::vector<uint32_t> global = {0x000000, r, g, b, w, 0x808080, 0x404040, 0x202020};
    // Hides the function of the same name inside this test. Index 1 means a different colour in
    // each quadrant, so using the wrong table would show.
    auto quadrant = [](int left, int top, uint32_t colour) {
        GifBlock q = block(left, top, 2, 2, {1, 1, 1, 1});
        q.colours = {0x000000, colour}; // each quadrant with its own table
        return q;
    };
    // Works on its own copy, so base can be used in several cases. Cases that key no colour pass
    // -1 as the transparent index; a delay of 0 or -1 lets the frame go on.
    auto with = [](GifBlock q, int transparent, int disposal, int delay) {
        q.transparent = transparent, q.disposal = disposal, q.delay = delay;
        return q;
    };
    const GifBlock base = block(0, 0, 2, 2, {1, 2, 3, 4}); // r g / b w
    struct Case {
        std::string name;
        int screen_w, screen_h;
        std::vector<GifBlock> blocks;
        std::vector<uint32_t> expected; // 0xRRGGBB, or 0 for transparent
    };
    // For the restored picture, the top row is painted 0x404040 and then returned to r g before
    // the last block puts 0x202020 at pixel 2. In the case with the first delay, the second block
    // ends the frame, so its g stays despite the background disposal and the third block's b is
    // not drawn. For the blocks past the screen, only index 1 of the 2x2 block lands on it, at
    // pixel 1.
    const std::vector<Case> cases = {
        {"four quadrants, four local tables",
         4,
         4,
         {quadrant(0, 0, r), quadrant(2, 0, g), quadrant(0, 2, b), quadrant(2, 2, w)},
         {r, r, g, g, r, r, g, g, b, b, w, w, b, b, w, w}},
        {"four 1x1 images without delay",
         2,
         2,
         {block(0, 0, 1, 1, {1}), block(1, 0, 1, 1, {2}), block(0, 1, 1, 1, {3}),
          block(1, 1, 1, 1, {4})},
         {r, g, b, w}},
        {"one image overwriting part of another",
         2,
         2,
         {base, block(1, 1, 1, 1, {5})},
         {r, g, b, 0x808080}},
        {"a transparent index leaves what is below",
         2,
         2,
         {base, with(block(0, 0, 2, 2, {6, 7, 7, 6}), 7, 0, -1)},
         {0x404040, g, b, 0x404040}},
        {"a block disposed to the background clears its area",
         3,
         1,
         {with(block(0, 0, 2, 1, {1, 2}), -1, DISPOSE_BACKGROUND, 0), block(2, 0, 1, 1, {3})},
         {0, 0, b}},
        {"a block disposed to the previous picture restores it",
         2,
         2,
         {base, with(block(0, 0, 2, 1, {6, 6}), -1, DISPOSE_PREVIOUS, -1), block(0, 1, 1, 1, {7})},
         {r, g, 0x202020, w}},
        {"the block with the first delay ends the frame, its disposal unapplied",
         2,
         1,
         {block(0, 0, 1, 1, {1}), with(block(1, 0, 1, 1, {2}), -1, DISPOSE_BACKGROUND, 5),
          block(0, 0, 2, 1, {3, 3})},
         {r, g}},
        {"a zero-width block is skipped", 2, 2, {block(0, 0, 0, 2, {}), base}, {r, g, b, w}},
        {"a zero-height block between two",
         2,
         2,
         {block(0, 0, 1, 1, {3}), block(1, 1, 5, 0, {}), block(1, 1, 1, 1, {1})},
         {b, 0, 0, r}},
        {"blocks past the screen are cut",
         2,
         1,
         {block(1, 0, 2, 2, {1, 2, 3, 4}), block(5, 5, 1, 1, {4})},
         {0, r}},
        {"a screen with only an empty block is all transparent",
         2,
         1,
         {block(0, 0, 0, 0, {})},
         {0, 0}},
        {"a screen with no image is all transparent", 3, 2, {}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image =
            decoded(fixtures::encode_gif_blocks(c.screen_w, c.screen_h, global, c.blocks));
        ASSERT_EQ(image.width, c.screen_w);
        ASSERT_EQ(image.height, c.screen_h);
        std::vector<uint32_t> expected;
        bool clear = false;
        for (uint32_t p : c.expected) {
            // As 0 stands for transparent in the tables, an expected pixel there cannot be opaque
            // black.
            expected.push_back(p ? op(p) : 0u);
            clear |= p == 0;
        }
        EXPECT_EQ(image.pixels, expected);
        EXPECT_EQ(image.has_transparency, clear);
    }
}

// Inserts an extension before the block numbered `before` (0: right after the screen and its
// colour map); blocks are found by walking the file's records.
Bytes with_extension(Bytes file, const Bytes& extension, int before) {
    // The first record follows the 6-byte signature and the 7-byte screen descriptor, plus the
    // global colour table if the flags announce one. Expects a well-formed file with at least
    // `before` images.
    size_t at = 13;
    if (file[10] & 0x80)
        at += 3 * (size_t(2) << (file[10] & 7));
    // Each round steps over one image and any extensions before it, so the new extension lands
    // right behind that image's data.
    for (int seen = 0; seen < before && at < file.size(); ++seen) {
        // Step over extensions and one image block: its descriptor, map and sub-blocks.
        while (file[at] == 0x21) {
            // Skips the introducer and the label. Sub-blocks follow, each with a length byte in
            // front, until a length of 0.
            at += 2;
            while (file[at])
                at += file[at] + 1;
            ++at;
        }
        // The flags are the last byte of the 10-byte image descriptor; a local colour table, if
        // there is one, comes directly after it.
        const uint8_t flags = file[at + 9];
        at += 10;
        if (flags & 0x80)
            at += 3 * (size_t(2) << (flags & 7));
        ++at; // the LZW code size
        while (at < file.size() && file[at])
            at += file[at] + 1;
        ++at;
    }
    file.insert(file.begin() + ptrdiff_t(at), extension.begin(), extension.end());
    return file;
}

// Builds an application extension with a single data sub-block. The array length of 12 is 11
// identifier characters and the literal's closing zero, which is not copied. The data must fit a
// one-byte length.
Bytes application(const char identifier[12], std::initializer_list<uint8_t> data) {
    Bytes b = {0x21, 0xFF, 11};
    b.insert(b.end(), identifier, identifier + 11);
    b.push_back(uint8_t(data.size()));
    b.insert(b.end(), data);
    b.push_back(0);
    return b;
}

// Without a loop extension the blocks are parts of one picture; with one, each block is a frame
// and only the first is shown. The same two blocks therefore give {r, g} or {r, 0}.
TEST(GifDecode, AnAnimationsFirstFrameIsItsFirstImage) {
    const uint32_t r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
    const std::vector<uint32_t> global = {0x000000, r, g, b};
    // Sub-block 1 holds the loop count, low byte first; 0 means repeat without end.
    const Bytes loop = application("NETSCAPE2.0", {1, 0, 0});
    // Two blocks without a delay: a still picture shows both.
    const Bytes still =
        fixtures::encode_gif_blocks(2, 1, global, {block(0, 0, 1, 1, {1}), block(1, 0, 1, 1, {2})});
    // Index 0 is transparent, so the second pixel stays clear. The red block that follows at that
    // place would fill it if the blocks were composed.
    fixtures::GifBlock keyed = block(0, 0, 2, 1, {3, 0});
    keyed.transparent = 0;
    // Used both ways: as a still picture the empty block is passed over, as an animation it is the
    // first frame and leaves the screen transparent.
    const Bytes empty_first = fixtures::encode_gif_blocks(
        2, 1, global, {block(0, 0, 0, 0, {}), block(0, 0, 2, 1, {1, 2})});
    // The last two cases each change one part of the loop extension: first the sub-block's number,
    // then the application's name with the loop's data unchanged. Both must leave the picture
    // still.
    const struct {
        const char* name;
        Bytes file;
        std::vector<uint32_t> expected; // 0xRRGGBB, 0 transparent
    } cases[] = {
        {"a still picture composes its blocks", still, {r, g}},
        {"a loop makes it an animation", with_extension(still, loop, 0), {r, 0}},
        {"the other loop block's name",
         with_extension(still, application("ANIMEXTS1.0", {1, 5, 0}), 0),
         {r, 0}},
        {"a loop stated after the first image", with_extension(still, loop, 1), {r, 0}},
        {"the first image over the transparent screen",
         with_extension(fixtures::encode_gif_blocks(2, 1, global, {keyed, block(1, 0, 1, 1, {1})}),
                        loop, 0),
         {b, 0}},
        {"an animation whose first image is empty", with_extension(empty_first, loop, 0), {0, 0}},
        {"a still picture skips an empty first block", empty_first, {r, g}},
        // Only the loop sub-block makes an animation; other application blocks change nothing.
        {"a buffering sub-block",
         with_extension(still, application("NETSCAPE2.0", {2, 0, 0, 0, 0}), 0),
         {r, g}},
        {"another application",
         with_extension(still, application("XMP DataXMP", {1, 0, 0}), 0),
         {r, g}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = decoded(c.file);
        std::vector<uint32_t> expected;
        for (uint32_t p : c.expected)
            expected.push_back(p ? op(p) : 0u);
        EXPECT_EQ(image.pixels, expected);
    }
}

// Bytes of a GIF with a 2-colour global map and nothing after it yet.
Bytes gif_screen(int width, int height) {
    // The flags 0x80 announce a global table of two colours, black and white. Sizes are stored low
    // byte first, and the caller has to add the blocks and the trailer.
    return {'G',
            'I',
            'F',
            '8',
            '9',
            'a',
            uint8_t(width),
            uint8_t(width >> 8),
            uint8_t(height),
            uint8_t(height >> 8),
            0x80,
            0,
            0,
            0,
            0,
            0,
            0xFF,
            0xFF,
            0xFF};
}

TEST(GifDecode, AnEmptyImageWithoutDataShowsTheScreen) {
    // The descriptor of an image of no size, its LZW code size, and no data: the trailer.
    const Bytes empty = {',', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, ';'};
    // A width without a height also counts as an image of no size.
    const Bytes no_height = {',', 0, 0, 0, 0, 3, 0, 0, 0, 0, 2, ';'};
    for (const Bytes& tail : {empty, no_height}) {
        Bytes file = gif_screen(3, 2);
        file.insert(file.end(), tail.begin(), tail.end());
        const Image image = decoded(file);
        ASSERT_EQ(image.width, 3);
        ASSERT_EQ(image.height, 2);
        EXPECT_EQ(image.pixels, std::vector<uint32_t>(6, 0u));
        EXPECT_TRUE(image.has_transparency);
    }
    // After a drawn image it ends the file with that image.
    Bytes drawn = fixtures::encode_gif_blocks(2, 1, {0, 0xFF0000}, {block(0, 0, 1, 1, {1})});
    drawn.pop_back(); // the trailer
    drawn.insert(drawn.end(), empty.begin(), empty.end());
    EXPECT_EQ(decoded(drawn).pixels, (std::vector<uint32_t>{op(0xFF0000), 0}));
}

// A screen that no image draws on costs no data, so its size alone must not buy memory.
TEST(GifDecode, AScreenWithoutImagesIsBelievedUpTo4096Square) {
    const Reason kLarge{Fault::TooLarge, "no image on a screen larger than 4096x4096"};
    // The bound holds for each side and not for the area: 4097x1 is refused with 4097 pixels,
    // while 4096x4096 is accepted with 16777216.
    const struct {
        int width, height;
        bool given;
    } cases[] = {{16384, 16384, false}, {4097, 1, false}, {1, 4097, false},
                 {4096, 4096, true},    {4096, 1, true},  {1, 4096, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The smallest complete GIF: signature, screen descriptor without a colour table, and
        // trailer.
        Bytes file = {'G',
                      'I',
                      'F',
                      '8',
                      '9',
                      'a',
                      uint8_t(c.width),
                      uint8_t(c.width >> 8),
                      uint8_t(c.height),
                      uint8_t(c.height >> 8),
                      0,
                      0,
                      0,
                      ';'};
        ASSERT_EQ(file.size(), 14u);
        if (!c.given) {
            expect_refused(file, kLarge);
            // The same with an empty image: still nothing drawn.
            Bytes with_empty = gif_screen(c.width, c.height);
            with_empty.insert(with_empty.end(), {',', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, ';'});
            expect_refused(with_empty, kLarge);
            continue;
        }
        const Image image = decoded(file);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.pixels.size(), size_t(c.width) * c.height);
    }
    // A drawn image earns its screen, however large.
    const Image large =
        decoded(fixtures::encode_gif_blocks(5000, 1, {0, 0xFF}, {block(0, 0, 1, 1, {1})}));
    EXPECT_EQ(large.width, 5000);
}

// A damaged later block costs only its own pixels, and what was drawn before it is kept. Damage in
// the first block leaves nothing to show, so the file is refused.
TEST(GifDecode, LaterBlocksThatBreakOffEndTheFrame) {
    const std::vector<uint32_t> global = {0x000000, 0xFF0000, 0x00FF00};
    Bytes file =
        fixtures::encode_gif_blocks(2, 1, global, {block(0, 0, 1, 1, {1}), block(1, 0, 1, 1, {2})});
    file.resize(file.size() - 6); // into the second block's data
    EXPECT_EQ(decoded(file).pixels, (std::vector<uint32_t>{op(0xFF0000), 0}));
    // The first block must be whole.
    Bytes first = fixtures::encode_gif_blocks(2, 1, global, {block(0, 0, 2, 1, {1, 2})});
    first.resize(first.size() - 4);
    expect_refused(first, {Fault::Truncated, "truncated LZW data"});
}

TEST(GifDecode, CompositionStopsAfterSixteenScreensOfBlocks) {
    // 256 x 256 screen: 16 screens' worth is 1M pixels, so the 17th full-screen block is not drawn.
    std::vector<fixtures::GifBlock> blocks;
    // The colour alternates: the 16th block (i = 15) has index 2, green, and the 17th has index 1,
    // red. Red in the result would mean that one block too many was drawn.
    for (int i = 0; i < 17; ++i)
        blocks.push_back(
            block(0, 0, 256, 256, std::vector<uint8_t>(256 * 256, uint8_t(1 + i % 2))));
    // A single blue pixel at the corner, which shows whether small blocks are still drawn once the
    // allowance is used up.
    blocks.push_back(block(0, 0, 1, 1, {3}));
    const Image image =
        decoded(fixtures::encode_gif_blocks(256, 256, {0, 0xFF0000, 0x00FF00, 0xFF}, blocks));
    ASSERT_EQ(image.width, 256);
    EXPECT_EQ(image.pixels[0], op(0x00FF00)); // the 16th block
    EXPECT_EQ(image.pixels.back(), op(0x00FF00));
}

// 65535 is the largest side a GIF's 16-bit fields can state. The test tries it both ways round,
// then under lowered limits, and finally through a bitmap loaded from a resource.
TEST(GifDecode, LongStripsUpToTheFormatsSide) {
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "65535 x 1" : "1 x 65535");
        fixtures::GifFrame f;
        f.width = f.screen_width = wide ? 65535 : 1;
        f.height = f.screen_height = wide ? 1 : 65535;
        f.colours = {0x102030, 0xA0B0C0};
        f.indices.assign(65535, 0);
        // Marks the second and the last pixel, so a strip that shifts or ends early is noticed.
        f.indices[1] = f.indices[65534] = 1;
        const Image image = decoded(fixtures::encode_gif(f));
        ASSERT_EQ(image.width, f.width);
        ASSERT_EQ(image.height, f.height);
        std::vector<uint32_t> expected(65535, op(0x102030));
        expected[1] = expected[65534] = op(0xA0B0C0);
        EXPECT_EQ(image.pixels, expected);
    }
    // The pixel limit still guards memory, and a host may bound a side.
    LimitsReset reset;
    fixtures::GifFrame f;
    f.width = f.screen_width = 65535;
    f.height = f.screen_height = 1;
    f.indices.assign(65535, 1);
    const Bytes strip = fixtures::encode_gif(f);
    // One pixel fewer than the strip has, with the side limit left at its default.
    VySetImageLimits(65534, 0);
    expect_refused(strip, kTooLarge);
    // Now the pixel limit is back at its default, and the side alone is too long.
    VySetImageLimits(0, 32768);
    expect_refused(strip, kTooLarge);
    // Needed before the checks below; the reset object acts only when the test ends.
    VySetImageLimits(0, 0);
    EXPECT_EQ(decoded(strip).width, 65535);
    // And it reaches a bitmap, not only the decoder.
    const auto module = reinterpret_cast<HINSTANCE>(uintptr_t(0x5717));
    ASSERT_TRUE(VyRegisterResource(module, MAKEINTRESOURCEA(1), "GIF", strip.data(), strip.size()));
    CVyBitmap bitmap(0);
    ASSERT_EQ(bitmap.LoadImageA(1, "GIF", module, 0), 1);
    BITMAP info{};
    ASSERT_NE(bitmap.GetBitmap(&info), 0);
    EXPECT_EQ(info.bmWidth, 65535);
    EXPECT_EQ(info.bmHeight, 1);
}

// --- Progressive JPEG cut short ---------------------------------------------------------------

constexpr int kProgressiveSide = 64;

// The 16x16 pattern enlarged four times, so each quadrant is 32x32. Dividing by 4 keeps the
// coordinates within what quadrant() accepts.
std::vector<uint8_t> big_quadrant_samples() {
    std::vector<uint8_t> s;
    for (int y = 0; y < kProgressiveSide; ++y)
        for (int x = 0; x < kProgressiveSide; ++x) {
            const uint32_t c = quadrant(x / 4, y / 4);
            s.insert(s.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    return s;
}

// Where each scan's marker stands; entropy data never holds 0xFF 0xDA.
std::vector<size_t> scan_starts(const Bytes& file) {
    // Positions come out in file order, so index 0 is the first scan.
    std::vector<size_t> at;
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA)
            at.push_back(i);
    return at;
}

// Somewhere inside the entropy data of the scan whose marker is at `sos`.
size_t inside_scan(const Bytes& file, size_t sos) {
    // Skips the marker and its header, whose length counts its own two bytes.
    const size_t data = sos + 2 + (size_t(file[sos + 2]) << 8 | file[sos + 3]);
    size_t end = data;
    // Runs to the next real marker. 0xFF 0x00 is a stuffed data byte, and 0xD0 to 0xD7 are restart
    // markers, which belong to the scan: 0xD4 & 0xF8 is 0xD0, while 0xDA & 0xF8 is 0xD8 and ends
    // it.
    while (end + 1 < file.size() &&
           !(file[end] == 0xFF && file[end + 1] != 0 && (file[end + 1] & 0xF8) != 0xD0))
        ++end;
    // Halfway between start and end, so a file shortened here has some of the scan but not all of
    // it.
    return (data + end) / 2;
}

void expect_whole_at_lower_quality(const Bytes& file) {
    const Image image = decoded(file);
    ASSERT_EQ(image.width, kProgressiveSide);
    ASSERT_EQ(image.height, kProgressiveSide);
    // What the library makes of the scans that arrived, block smoothing included.
    int w = 0, h = 0;
    EXPECT_EQ(image.pixels, libjpeg_reference(file, w, h));
    // Samples the middle of each 32x32 quadrant, for example (48, 48) for the last. The wide
    // tolerance of 24 leaves room for detail that had not arrived.
    for (int q = 0; q < 4; ++q) {
        const int x = (q % 2) * 32 + 16, y = (q / 2) * 32 + 16;
        const uint32_t got = image.pixels[size_t(y) * kProgressiveSide + x];
        EXPECT_TRUE(near(got, op(quadrant(x / 4, y / 4)), 24)) << std::hex << got;
    }
}

// Shortens one progressive file at different places. Once the first scan is whole, the result must
// be a full-size picture that equals libjpeg's own decoding of the same bytes.
TEST(JpegDecode, ProgressiveFileCutAfterItsFirstScansShowsWhatArrived) {
    fixtures::JpegOptions p;
    p.progressive = true;
    const Bytes file =
        fixtures::encode_jpeg(kProgressiveSide, kProgressiveSide, big_quadrant_samples(), p);
    const std::vector<size_t> scans = scan_starts(file);
    ASSERT_GE(scans.size(), 4u);
    SCOPED_TRACE("scans: " + std::to_string(scans.size()));
    {
        SCOPED_TRACE("cut inside the third scan");
        expect_whole_at_lower_quality(
            Bytes(file.begin(), file.begin() + ptrdiff_t(inside_scan(file, scans[2]))));
    }
    {
        SCOPED_TRACE("cut where the second scan would start");
        expect_whole_at_lower_quality(Bytes(file.begin(), file.begin() + ptrdiff_t(scans[1])));
    }
    {
        SCOPED_TRACE("cut inside the last scan");
        expect_whole_at_lower_quality(
            Bytes(file.begin(), file.begin() + ptrdiff_t(inside_scan(file, scans.back()))));
    }
    {
        SCOPED_TRACE("cut inside the tables between two scans");
        size_t table = 0;
        // Keeps the last Huffman table marker (0xFF 0xC4) before the next scan. Stuffing keeps
        // that pair out of the scan data that the loop also passes.
        for (size_t i = scans[3]; i < scans[4]; ++i)
            if (file[i] == 0xFF && file[i + 1] == 0xC4)
                table = i;
        ASSERT_NE(table, 0u) << "the encoder wrote no table between the scans";
        const Bytes before(file.begin(), file.begin() + ptrdiff_t(table));
        expect_whole_at_lower_quality(before);
        // Nine bytes take in the marker, the length and a few bytes of the table. A table broken
        // off like this must change nothing compared with ending the file before it.
        EXPECT_EQ(decoded(Bytes(file.begin(), file.begin() + ptrdiff_t(table + 9))).pixels,
                  decoded(before).pixels);
    }
    // The first scan (every component's DC) must arrive whole.
    expect_refused(Bytes(file.begin(), file.begin() + ptrdiff_t(inside_scan(file, scans[0]))),
                   kProgressiveCut);
    // Here the headers are whole but there is no scan at all, which has a message of its own.
    expect_refused(Bytes(file.begin(), file.begin() + ptrdiff_t(scans[0])),
                   {Fault::Truncated, "JPEG data ends before its first scan"});
}

// The script sends the DC coefficients of the three components in separate scans, then their AC
// coefficients 1 to 63. A picture can therefore be shown only after the third scan, not after the
// first.
TEST(JpegDecode, ProgressiveFileWithAComponentsDcMissingIsRefused) {
    // One DC scan per component: cut in the second, the picture lacks a colour channel.
    static const jpeg_scan_info kScans[] = {
        {1, {0, 0, 0, 0}, 0, 0, 0, 0},  {1, {1, 0, 0, 0}, 0, 0, 0, 0},
        {1, {2, 0, 0, 0}, 0, 0, 0, 0},  {1, {0, 0, 0, 0}, 1, 63, 0, 0},
        {1, {1, 0, 0, 0}, 1, 63, 0, 0}, {1, {2, 0, 0, 0}, 1, 63, 0, 0},
    };
    fixtures::JpegOptions p;
    p.scans = kScans;
    p.scan_count = 6;
    const Bytes file =
        fixtures::encode_jpeg(kProgressiveSide, kProgressiveSide, big_quadrant_samples(), p);
    const std::vector<size_t> scans = scan_starts(file);
    ASSERT_EQ(scans.size(), 6u);
    expect_refused(Bytes(file.begin(), file.begin() + ptrdiff_t(inside_scan(file, scans[1]))),
                   kProgressiveCut);
    // The second scan is whole here and the third is missing, so the last component still has no
    // data.
    expect_refused(Bytes(file.begin(), file.begin() + ptrdiff_t(scans[2])), kProgressiveCut);
    // All three DC scans and the first AC scan have arrived, which is enough for a coarse picture.
    expect_whole_at_lower_quality(
        Bytes(file.begin(), file.begin() + ptrdiff_t(inside_scan(file, scans[4]))));
    expect_whole_at_lower_quality(file);
}

// Separates data with nothing to examine from data that matches no signature: five letters of text
// are long enough to be looked at and rejected.
TEST(Decode, SniffsContentNotNames) {
    const Reason kTooShort{Fault::NotAPicture, "too short to be a picture"};
    const std::vector<RefusedCase> refused = {
        {"empty", kTooShort, {}},
        {"text", kNotSniffed, {'h', 'e', 'l', 'l', 'o'}},
        {"a PNG's signature, one byte off", kNotSniffed, {0x89, 'P', 'N', 'H', '\r', '\n', 0x1A}},
    };
    for (const RefusedCase& c : refused) {
        SCOPED_TRACE(c.name);
        expect_refused(c.file, c.why);
    }
    // A null pointer is refused like an empty file, even with a length of 10.
    fixtures::expect_reason(vyrel::codec::decode(nullptr, 10), kTooShort);
    const Bytes png = fixtures::encode_png(1, 1, {op(1)});
    EXPECT_EQ(decoded(png).pixels, std::vector<uint32_t>{op(1)});
}

// --- Size limits ----------------------------------------------------------------------------

Bytes flat_gif(int width, int height) {
    fixtures::GifFrame f;
    f.screen_width = f.width = width;
    f.screen_height = f.height = height;
    // Index 1 throughout; with the frame's default colours that is white.
    f.indices.assign(size_t(width) * height, 1);
    return fixtures::encode_gif(f);
}

// Gets its height from the number of pixels. The colour does not matter to the tests that use it,
// which look at sizes and refusals.
Bytes flat_bmp(int width, int height) {
    return fixtures::bmp24(width, std::vector<uint32_t>(size_t(width) * height, 0x336699));
}

TEST(DecodeLimits, LoweredLimitsRefuseLargerPicturesAndKeepSmallerOnes) {
    LimitsReset reset;
    // A limit is inclusive: 10x10 is exactly 100 pixels and passes, 11x10 is 110 and does not. The
    // 0 leaves the side limit at its default.
    VySetImageLimits(100, 0);
    EXPECT_EQ(vyrel::codec::image_limits().pixels, 100);
    EXPECT_EQ(decoded(flat_bmp(10, 10)).width, 10);
    EXPECT_EQ(decoded(flat_gif(10, 10)).width, 10);
    expect_refused(flat_bmp(11, 10), kTooLarge);
    expect_refused(flat_gif(10, 11), kTooLarge);
    expect_refused(fixtures::encode_jpeg(16, 16, std::vector<uint8_t>(16 * 16 * 3, 90)), kTooLarge);
    // A sole entry that is too large makes the icon fail with this reason; passing over an entry
    // needs another one to fall back on.
    expect_refused(fixtures::ico_file({{10, 11, 32, solid_dib32(10, 11, 0xFF123456)}}), kTooLarge);

    // Each call sets both limits, so the 0 brings back the default pixel limit in place of the
    // 100. An 11x1 picture is then refused for its side, although it has just 11 pixels.
    VySetImageLimits(0, 10);
    EXPECT_EQ(vyrel::codec::image_limits().pixels, vyrel::codec::kMaxPixels);
    EXPECT_EQ(decoded(flat_bmp(10, 10)).height, 10);
    expect_refused(flat_bmp(11, 1), kTooLarge);
    expect_refused(flat_gif(1, 11), kTooLarge);

    // The defaults are the ceiling: a host may lower the limits, not lift them.
    VySetImageLimits(int64_t(1) << 40, 1 << 30);
    EXPECT_EQ(vyrel::codec::image_limits().pixels, vyrel::codec::kMaxPixels);
    EXPECT_EQ(vyrel::codec::image_limits().side, vyrel::codec::kMaxSide);
    // The same size was refused above under the limit of 100 pixels.
    EXPECT_EQ(decoded(flat_bmp(11, 10)).width, 11);
}

// Run in a fresh process, before anything has read the limits.
int environment_limits_hold() {
    // Pixels first, then side. The three pictures are one that meets both limits exactly, one that
    // breaks only the side, and one that breaks both.
    setenv("VYREL_IMAGE_LIMITS", "100,10", 1);
    const Bytes small = flat_bmp(10, 10);
    const Bytes wide = flat_bmp(11, 1);
    const Bytes big = flat_bmp(10, 11);
    const bool ok = vyrel::codec::decode(small.data(), small.size()) &&
                    !vyrel::codec::decode(wide.data(), wide.size()) &&
                    !vyrel::codec::decode(big.data(), big.size());
    // The result becomes the child's exit code, where 0 means success.
    return ok ? 0 : 1;
}

int unreadable_environment_keeps_defaults() {
    // The side is missing after the comma. The setting is then dropped as a whole, so the readable
    // 100 is not applied either.
    setenv("VYREL_IMAGE_LIMITS", "100,", 1);
    return vyrel::codec::image_limits().pixels == vyrel::codec::kMaxPixels ? 0 : 1;
}

// The limits are taken from the environment once, and earlier tests in this process may already
// have used them. Each check therefore runs in its own child, which reports through its exit code.
TEST(DecodeLimits, EnvironmentSetsTheLimitsBeforeTheFirstPicture) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // re-runs the test alone in a new process
    EXPECT_EXIT(std::exit(environment_limits_hold()), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(unreadable_environment_keeps_defaults()), testing::ExitedWithCode(0), "");
}

// The early checks bound what the data can hold; well-compressed large pictures stay within them.
TEST(DecodeLimits, EarlySizeChecksKeepHighlyCompressedPictures) {
    // Three million pixels of one colour, which LZW packs into few bytes. The last pixel is
    // checked to show that decoding reached the end.
    const Bytes gif = flat_gif(2000, 1500);
    const Image g = decoded(gif);
    ASSERT_EQ(g.width, 2000);
    EXPECT_EQ(g.pixels.back(), op(0xFFFFFF));
    const Bytes jpeg =
        fixtures::encode_jpeg(2048, 2048, std::vector<uint8_t>(2048 * 2048 * 3, 200));
    const Image j = decoded(jpeg);
    ASSERT_EQ(j.width, 2048);
    // The grey level 200 is 0xC8; a flat picture loses little, so 2 levels are enough.
    EXPECT_TRUE(near(j.pixels.back(), op(0xC8C8C8), 2));
    fixtures::JpegOptions p;
    p.progressive = true;
    const Image jp =
        decoded(fixtures::encode_jpeg(1024, 1024, std::vector<uint8_t>(1024 * 1024 * 3, 60), p));
    ASSERT_EQ(jp.width, 1024);
    EXPECT_TRUE(near(jp.pixels.back(), op(0x3C3C3C), 2));
}

// The counterpart of the test above: both files declare sizes that their few bytes of data could
// not fill. The sizes stay below 2^28 pixels, so the reason is the lack of data and not the limit.
TEST(DecodeLimits, SmallFilesClaimingHugePicturesAreRefused) {
    // A frame far larger than its few bytes of data could fill.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0};
    // The screen is 0x0, so the picture would reach to the frame's edge: 14392 wide and 17000 +
    // 609 = 17609 high, about 253 million pixels. The final 0x80 announces a local table of two
    // colours.
    const uint8_t desc[] = {',', 0, 0, 0x68, 0x42, 0x38, 0x38, 0x61, 0x02, 0x80};
    gif.insert(gif.end(), std::begin(desc), std::end(desc)); // 14392 x 609 at y 17000
    // Two colours, LZW code size 2, one sub-block of 4 data bytes, its end and the trailer. Those
    // 4 bytes would have to describe 14392 * 609, or about 8.8 million, pixels.
    gif.insert(gif.end(), {0, 0, 0, 255, 255, 255, 2, 4, 0x84, 0x84, 0x84, 0x84, 0, ';'});
    expect_refused(gif, {Fault::Truncated, "frame larger than its data could hold"});
    // A JPEG whose data ends long before its first scan could cover the frame it declares.
    Bytes jpeg = fixtures::encode_jpeg(16, 16, std::vector<uint8_t>(16 * 16 * 3, 90));
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // Height comes first, then width, both high byte first: 12546 * 18945 is about 238
            // million pixels.
            jpeg[i + 5] = 0x31, jpeg[i + 6] = 0x02; // 12546 x 18945
            jpeg[i + 7] = 0x4A, jpeg[i + 8] = 0x01;
            break;
        }
    expect_refused(jpeg, {Fault::Truncated, "first scan larger than its data could hold"});
}

} // namespace
