// Device-independent pixel access (GetDIBits, SetDIBits, DIB sections) and PNG saving.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "gdi_fixture.h"

using gdi_test::Canvas;

namespace {

// Moves pixels between bitmaps and outside memory, through GetDIBits and SetDIBits, through DIB
// sections whose memory the caller writes directly, and through PNG files. The BITMAPINFO steers
// each transfer: the sign of its height gives the row order, depth and compression choose the
// conversion, and the header size tells where the colour table starts. Tests start from the plain
// 32-bit record built here, or a zeroed one, and alter single fields. Results are mostly compared
// with the canvas's own memory, so that an error made alike in reading and writing cannot hide.
// Saved PNG files are read back with libpng.
BITMAPINFO info32(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

TEST(GdiDib, NullBitsDescribeTheBitmap) {
    Canvas canvas(7, 3);
    BITMAPINFO info{};
    // Only the header size is set. The zero bit count asks GetDIBits to describe the bitmap in its
    // own format.
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    HDC screen = GetDC(nullptr);
    EXPECT_NE(GetDIBits(screen, canvas.bitmap, 0, 3, nullptr, &info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(info.bmiHeader.biWidth, 7);
    EXPECT_EQ(info.bmiHeader.biHeight, 3);
    EXPECT_EQ(info.bmiHeader.biBitCount, 32);
    EXPECT_EQ(info.bmiHeader.biPlanes, 1);
    EXPECT_EQ(info.bmiHeader.biSizeImage, 7u * 3 * 4);

    // Seventeen one-bit pixels need 3 bytes, padded to 4, so two rows give the 8 bytes expected
    // for the image size.
    Canvas mask(17, 2, 1);
    BITMAPINFO mono{};
    mono.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    GetDIBits(screen, mask.bitmap, 0, 2, nullptr, &mono, DIB_RGB_COLORS);
    EXPECT_EQ(mono.bmiHeader.biBitCount, 1);
    EXPECT_EQ(mono.bmiHeader.biSizeImage, 8u) << "DIB rows are DWORD-aligned";
    // Width 0 and height -1 are not the bitmap's size; the call replaces them. What it keeps is
    // the depth of 32 and the minus sign, so the height becomes -2 and the size 17 * 2 * 4 = 136
    // bytes.
    BITMAPINFO asked = info32(0, -1);
    GetDIBits(screen, mask.bitmap, 0, 2, nullptr, &asked, DIB_RGB_COLORS);
    EXPECT_EQ(asked.bmiHeader.biBitCount, 32) << "a 32-bit request keeps its format";
    EXPECT_EQ(asked.bmiHeader.biHeight, -2) << "and its row order";
    EXPECT_EQ(asked.bmiHeader.biSizeImage, 17u * 2 * 4);
    ReleaseDC(nullptr, screen);
}

TEST(GdiDib, RoundTripsTopDownAndBottomUp) {
    const int w = 5, h = 4;
    std::vector<uint32_t> top_down(w * h);
    // Each pixel gets its own value, with the top byte in use as well: index 1 gives 0x01020406. A
    // misplaced row or a lost fourth byte therefore shows up.
    for (int i = 0; i < w * h; ++i)
        top_down[i] = 0x01000000u * i + 0x00010203u * (i + 1);
    Canvas canvas(w, h);
    // A negative height means that the first row in memory is the top one; a positive height puts
    // the bottom row first.
    BITMAPINFO down = info32(w, -h), up = info32(w, h);
    ASSERT_EQ(SetDIBits(nullptr, canvas.bitmap, 0, h, top_down.data(), &down, DIB_RGB_COLORS), h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(canvas.at(x, y), top_down[y * w + x]);

    // The filler makes a pixel that was never written fail the comparison. Bitmap row 0 is
    // expected in buffer row 4 - 1 - 0 = 3.
    std::vector<uint32_t> bottom_up(w * h, 0xDEADBEEFu);
    ASSERT_EQ(GetDIBits(nullptr, canvas.bitmap, 0, h, bottom_up.data(), &up, DIB_RGB_COLORS), h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(bottom_up[(h - 1 - y) * w + x], top_down[y * w + x]);

    Canvas again(w, h);
    // Writing the bottom-up copy back with the same record must cancel the flip and give the same
    // words as the first canvas.
    ASSERT_EQ(SetDIBits(nullptr, again.bitmap, 0, h, bottom_up.data(), &up, DIB_RGB_COLORS), h);
    EXPECT_EQ(again.words(), canvas.words());
}

TEST(GdiDib, StartAndLinesSelectScanLines) {
    const int w = 3, h = 6;
    Canvas canvas(w, h);
    canvas.pattern(11);
    struct Case {
        int height_sign;
        UINT start, lines;
        int copied;
        int first_row; // bitmap row of the first buffer row
        int step;
    } cases[] = {
        {-1, 2, 3, 3, 2, 1}, {1, 2, 3, 3, 3, -1}, {-1, 4, 9, 2, 4, 1},
        {1, 0, 1, 1, 5, -1}, {-1, 6, 1, 0, 0, 1}, {1, 99, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        BITMAPINFO info = info32(w, c.height_sign * h);
        std::vector<uint32_t> buffer(w * h + 1, 0x5A5A5A5Au);
        EXPECT_EQ(GetDIBits(nullptr, canvas.bitmap, c.start, c.lines, buffer.data(), &info,
                            DIB_RGB_COLORS),
                  c.copied);
        for (int i = 0; i < c.copied; ++i)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(buffer[i * w + x], canvas.at(x, c.first_row + c.step * i));
        // This is the word right after the last copied row. When nothing is copied it is the very
        // first word, so the buffer must be untouched from its start.
        EXPECT_EQ(buffer[c.copied * w], 0x5A5A5A5Au) << "nothing past the lines asked for";

        Canvas target(w, h);
        // The same cases run in the other direction. The buffer is white throughout, so counting
        // white pixels in the new canvas tells how many rows were written.
        std::vector<uint32_t> ones(w * h, 0x00FFFFFFu);
        EXPECT_EQ(
            SetDIBits(nullptr, target.bitmap, c.start, c.lines, ones.data(), &info, DIB_RGB_COLORS),
            c.copied);
        int set = 0;
        for (uint32_t p : target.words())
            set += p == 0x00FFFFFFu;
        EXPECT_EQ(set, c.copied * w);
    }
}

TEST(GdiDib, SetDIBitsConvertsPalettedAndTwentyFourBitRows) {
    struct Source {
        int bits;
        std::vector<uint8_t> row; // one DWORD-aligned row of 5 pixels
    } sources[] = {
        {24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}},
        {8, {0, 1, 2, 1, 0, 0, 0, 0}},
        {4, {0x01, 0x21, 0x00, 0x00}},
        {1, {0x48, 0, 0, 0}},
    };
    for (const Source& s : sources) {
        // BITMAPINFO itself has room for one colour entry only, so the record is built in a larger
        // byte buffer that can take the palette copied below.
        std::vector<uint8_t> storage(sizeof(BITMAPINFOHEADER) + 4 * sizeof(RGBQUAD));
        auto* info = reinterpret_cast<BITMAPINFO*>(storage.data());
        info->bmiHeader = info32(5, -1).bmiHeader;
        info->bmiHeader.biBitCount = static_cast<WORD>(s.bits);
        // One bit can index two colours, so the third entry copied below is not part of that
        // table.
        info->bmiHeader.biClrUsed = s.bits == 1 ? 2 : 3;
        const RGBQUAD palette[] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
        std::memcpy(info->bmiColors, palette, sizeof palette);
        Canvas canvas(5, 1);
        ASSERT_EQ(SetDIBits(nullptr, canvas.bitmap, 0, 1, s.row.data(), info, DIB_RGB_COLORS), 1)
            << s.bits;
        std::vector<uint32_t> expected;
        if (s.bits == 24) {
            // Bytes come in the order blue, green, red, so the first three, 1 2 3, become the word
            // 0x00030201.
            for (int x = 0; x < 5; ++x)
                expected.push_back(uint32_t(s.row[3 * x]) | uint32_t(s.row[3 * x + 1]) << 8 |
                                   uint32_t(s.row[3 * x + 2]) << 16);
        } else {
            const int indices[3][5] = {{0, 1, 2, 1, 0}, {0, 1, 2, 1, 0}, {0, 1, 0, 0, 1}};
            const int* index = indices[s.bits == 8 ? 0 : s.bits == 4 ? 1 : 2];
            for (int x = 0; x < 5; ++x) {
                // A palette entry stores blue first too: 10, 20, 30 becomes 0x001E140A.
                const RGBQUAD& q = palette[index[x]];
                expected.push_back(uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 |
                                   uint32_t(q.rgbRed) << 16);
            }
        }
        EXPECT_EQ(canvas.words(), expected) << s.bits;
    }
}

// Larger headers (v4: 108 bytes, v5: 124) carry their own masks; the colour table follows the
// header, wherever it ends, and bit-field masks sit right after the first 40 bytes either way.
TEST(GdiDib, ColourTableAndMasksFollowTheHeaderWhateverItsSize) {
    const RGBQUAD palette[] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
    const uint8_t row[] = {0x40, 0, 0, 0}; // 1 bit per pixel: 0 1 0
    for (DWORD header_size : {40u, 108u, 124u}) {
        std::vector<uint8_t> storage(header_size + sizeof palette, 0xEE);
        BITMAPINFOHEADER header = info32(3, -1).bmiHeader;
        header.biSize = header_size;
        header.biBitCount = 1;
        header.biClrUsed = 2;
        std::memcpy(storage.data(), &header, sizeof header);
        // The part of a larger header beyond 40 bytes is zero. A reader that looked for the colour
        // table at byte 40 whatever the size would find black entries there and fail the
        // comparison below.
        std::memset(storage.data() + sizeof header, 0, header_size - sizeof header);
        std::memcpy(storage.data() + header_size, palette, sizeof palette);
        Canvas canvas(3, 1);
        ASSERT_EQ(SetDIBits(nullptr, canvas.bitmap, 0, 1, row,
                            reinterpret_cast<BITMAPINFO*>(storage.data()), DIB_RGB_COLORS),
                  1)
            << header_size;
        // Indices 0 1 0 select the first, second and first entries: 10, 20, 30 is 0x1E140A and 40,
        // 50, 60 is 0x3C3228.
        EXPECT_EQ(canvas.words(), (std::vector<uint32_t>{0x1E140Au, 0x3C3228u, 0x1E140Au}))
            << header_size;
    }
    for (DWORD header_size : {40u, 124u}) {
        // The three masks go to byte 40 in both cases. After a 40-byte header they need the extra
        // 12 bytes; in a 124-byte one they lie inside the header, and the pixels would not change
        // if they were looked for at its end, where zeros stand.
        std::vector<uint8_t> storage(header_size + 3 * sizeof(DWORD), 0);
        BITMAPINFOHEADER header = info32(2, -1).bmiHeader;
        header.biSize = header_size;
        header.biCompression = BI_BITFIELDS;
        std::memcpy(storage.data(), &header, sizeof header);
        const DWORD masks[] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
        std::memcpy(storage.data() + sizeof header, masks, sizeof masks);
        const uint32_t pixels[] = {0x00123456u, 0x00ABCDEFu};
        Canvas canvas(2, 1);
        EXPECT_EQ(SetDIBits(nullptr, canvas.bitmap, 0, 1, pixels,
                            reinterpret_cast<BITMAPINFO*>(storage.data()), DIB_RGB_COLORS),
                  1)
            << header_size;
        EXPECT_EQ(canvas.words(), (std::vector<uint32_t>{0x00123456u, 0x00ABCDEFu}));
    }
}

// Without bits only a real info header is filled in: no header size (or a 12-byte core one)
// gets nothing written, so a small record is never overrun.
TEST(GdiDib, NullBitsNeedAnInfoHeader) {
    Canvas canvas(7, 3);
    for (DWORD size : {0u, 12u}) {
        BITMAPINFO info{};
        // Filling the record with a pattern and comparing all of it afterwards catches a write to
        // any field, even if the call returns 0.
        std::memset(&info, 0x5A, sizeof info);
        info.bmiHeader.biSize = size;
        const BITMAPINFO before = info;
        EXPECT_EQ(GetDIBits(nullptr, canvas.bitmap, 0, 3, nullptr, &info, DIB_RGB_COLORS), 0)
            << size;
        EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << size;
    }
    std::vector<uint8_t> v5(124, 0);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(v5.data());
    // The larger header is accepted and filled in, and its size must stay 124: a caller goes by
    // that field to find what follows the header.
    header->biSize = 124;
    ASSERT_NE(GetDIBits(nullptr, canvas.bitmap, 0, 3, nullptr,
                        reinterpret_cast<BITMAPINFO*>(v5.data()), DIB_RGB_COLORS),
              0);
    EXPECT_EQ(header->biSize, 124u);
    EXPECT_EQ(header->biWidth, 7);
    EXPECT_EQ(header->biHeight, 3);
}

TEST(GdiDib, MonoBitmapsReadAsBlackAndWhite) {
    Canvas mask(9, 2, 1);
    mask.set_bit(0, 0, true);
    mask.set_bit(8, 1, true);
    BITMAPINFO info = info32(9, -2);
    // The value 7 is neither black nor white, so a pixel that is skipped cannot pass for either.
    std::vector<uint32_t> pixels(18, 7);
    ASSERT_EQ(GetDIBits(nullptr, mask.bitmap, 0, 2, pixels.data(), &info, DIB_RGB_COLORS), 2);
    // The two set bits are (0, 0) at index 0 and (8, 1) at index 1 * 9 + 8 = 17.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(pixels[i], (i == 0 || i == 17) ? 0x00FFFFFFu : 0u) << i;
    // All rows are written back, black pixels included, so bit (0, 0), set at the start, has to be
    // cleared while bit (3, 0) becomes set.
    std::vector<uint32_t> back(18, 0);
    back[3] = 0x00FFFFFFu;
    ASSERT_EQ(SetDIBits(nullptr, mask.bitmap, 0, 2, back.data(), &info, DIB_RGB_COLORS), 2);
    EXPECT_TRUE(mask.bit(3, 0));
    EXPECT_FALSE(mask.bit(0, 0));
}

TEST(GdiDib, MalformedInfoIsRefused) {
    Canvas canvas(4, 4);
    std::vector<uint32_t> pixels(64 * 64);
    // Each row departs from a valid 4x4 record. A width of 2^30 at 32 bits needs 2^32 bytes per
    // row, more than 32 bits can count, and INT32_MIN has no positive counterpart to use as a row
    // count. The bit-field row fails because of its masks, which stay zero in the storage below.
    struct Case {
        const char* what;
        LONG width, height;
        WORD bits;
        DWORD compression;
        DWORD size;
    } cases[] = {
        {"zero width", 0, 4, 32, BI_RGB, 40},
        {"negative width", -4, 4, 32, BI_RGB, 40},
        {"zero height", 4, 0, 32, BI_RGB, 40},
        {"16 bits", 4, 4, 16, BI_RGB, 40},
        {"RLE", 4, 4, 8, BI_RLE8, 40},
        {"huge", 1 << 30, 4, 32, BI_RGB, 40},
        {"short header", 4, 4, 32, BI_RGB, 12},
        {"bit fields", 4, 4, 32, BI_BITFIELDS, 40},
        {"huge height", 4, INT32_MIN, 32, BI_RGB, 40},
    };
    for (const Case& c : cases) {
        // The record is followed by 12 zero bytes, so code that looks for bit-field masks after
        // the header still reads inside the buffer.
        std::vector<uint8_t> storage(sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD), 0);
        auto* info = reinterpret_cast<BITMAPINFO*>(storage.data());
        info->bmiHeader = info32(c.width, c.height).bmiHeader;
        info->bmiHeader.biBitCount = c.bits;
        info->bmiHeader.biCompression = c.compression;
        info->bmiHeader.biSize = c.size;
        EXPECT_EQ(GetDIBits(nullptr, canvas.bitmap, 0, 4, pixels.data(), info, 0), 0) << c.what;
        EXPECT_EQ(SetDIBits(nullptr, canvas.bitmap, 0, 4, pixels.data(), info, 0), 0) << c.what;
    }
    // Bit fields in the BGRX layout are the 32-bit view itself.
    std::vector<uint8_t> storage(sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD), 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(storage.data());
    info->bmiHeader = info32(4, 4).bmiHeader;
    info->bmiHeader.biCompression = BI_BITFIELDS;
    // These masks put red, green and blue where the bitmap's own words have them, so this record
    // is accepted where the zero masks above were refused.
    const DWORD masks[] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    std::memcpy(info->bmiColors, masks, sizeof masks);
    EXPECT_EQ(GetDIBits(nullptr, canvas.bitmap, 0, 4, pixels.data(), info, 0), 4);
    BITMAPINFO fine = info32(4, 4);
    EXPECT_EQ(GetDIBits(nullptr, nullptr, 0, 4, pixels.data(), &fine, 0), 0);
    // Null bits mean different things in the two directions: GetDIBits takes them as a request for
    // a description, while SetDIBits has nothing to copy and returns 0.
    EXPECT_EQ(SetDIBits(nullptr, canvas.bitmap, 0, 4, nullptr, &fine, 0), 0);
    EXPECT_EQ(GetDIBits(nullptr, canvas.bitmap, 0, 4, pixels.data(), nullptr, 0), 0);
}

TEST(GdiDib, DibSectionsShareTopDownPixels) {
    BITMAPINFO down = info32(3, -2);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &down, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);
    // The returned pointer leads to the bitmap's own pixels, so the value written here is seen by
    // GetPixel with no SetDIBits in between. A row is 3 words, which makes row 1, column 2 index 3
    // + 2.
    static_cast<uint32_t*>(bits)[3 + 2] = 0x00ABCDEFu; // row 1, column 2
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, section);
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0xAB, 0xCD, 0xEF));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(section);

    BITMAPINFO up = info32(3, 2);
    // The pointer starts as a non-null value to show that a refused call clears it and does not
    // leave the caller with a stale address.
    bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &up, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
        << "bottom-up memory is not what the bitmap keeps";
    EXPECT_EQ(bits, nullptr);
    // The same bottom-up record is accepted when no pointer is asked for, since the caller then
    // never sees the order of the rows in memory.
    HBITMAP no_pointer = CreateDIBSection(nullptr, &up, DIB_RGB_COLORS, nullptr, nullptr, 0);
    EXPECT_NE(no_pointer, nullptr);
    DeleteObject(no_pointer);
}

// --- PNG ----------------------------------------------------------------------------------

struct Png {
    int width = 0, height = 0, depth = 0, colour_type = -1;
    std::vector<std::vector<uint8_t>> rows;
};

// Reads a whole PNG without asking for any conversion, so depth and colour type are those in the
// file. When it returns false after a decoding error, the result may be partly filled.
bool read_png(const std::string& path, Png* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler installed, libpng reports an error by jumping back to this point,
    // where setjmp then returns non-zero. It has to stand before the first reading call, and the
    // branch frees both the structures and the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    out->depth = png_get_bit_depth(png, info);
    out->colour_type = png_get_color_type(png, info);
    // The row size comes from the file: 3 RGB pixels take 9 bytes, and 10 one-bit pixels take 2.
    out->rows.assign(out->height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
    for (auto& row : out->rows)
        png_read_row(png, row.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// The process id keeps test processes that run at the same time from overwriting each other's
// files.
std::string temp_path(const char* name) {
    return std::string(::testing::TempDir()) + "/vyrel_" + std::to_string(getpid()) + "_" + name;
}

TEST(GdiPng, SavesColourAsRgbAndMasksAsGray) {
    Canvas canvas(3, 2);
    canvas.at(0, 0) = 0xFF102030u; // X byte dropped
    canvas.at(2, 1) = 0x00FFFFFFu;
    const std::string path = temp_path("colour.png");
    ASSERT_EQ(VySaveBitmapPNG(canvas.bitmap, path.c_str()), 1);
    Png png;
    ASSERT_TRUE(read_png(path, &png));
    EXPECT_EQ(png.width, 3);
    EXPECT_EQ(png.height, 2);
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.depth, 8);
    // The word 0xFF102030 holds red 0x10, green 0x20 and blue 0x30, written in that order at three
    // bytes a pixel. In row 1, pixel 2 therefore starts at byte 6, and byte 3 belongs to pixel 1,
    // which stayed black.
    EXPECT_EQ(png.rows[0][0], 0x10);
    EXPECT_EQ(png.rows[0][1], 0x20);
    EXPECT_EQ(png.rows[0][2], 0x30);
    EXPECT_EQ(png.rows[1][6], 0xFF);
    EXPECT_EQ(png.rows[1][3], 0x00);
    std::remove(path.c_str());

    // Ten pixels spill into a second byte: pixel 0 is the top bit of the first, 0x80, and pixel 9
    // the second bit of the next, 0x40.
    Canvas mask(10, 2, 1);
    mask.set_bit(0, 0, true);
    mask.set_bit(9, 1, true);
    const std::string mono_path = temp_path("mask.png");
    ASSERT_EQ(VySaveBitmapPNG(mask.bitmap, mono_path.c_str()), 1);
    // The same result object is used again; read_png sets every field and replaces the rows, so
    // nothing of the colour image remains.
    ASSERT_TRUE(read_png(mono_path, &png));
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.depth, 1);
    EXPECT_EQ(png.rows[0][0], 0x80);
    EXPECT_EQ(png.rows[1][1], 0x40);
    std::remove(mono_path.c_str());

    HWND window = VyCreateWindowSurface(4, 4);
    HDC dc = GetWindowDC(window);
    // A single pixel at (1, 1) is filled, so its red, green and blue are bytes 3, 4 and 5 of row
    // 1. A surface drawn on through its DC must show the change when saved by window handle.
    VyFillSolidRect(dc, 1, 1, 1, 1, RGB(1, 2, 3));
    const std::string window_path = temp_path("window.png");
    ASSERT_EQ(VySavePNG(window, window_path.c_str()), 1);
    ASSERT_TRUE(read_png(window_path, &png));
    EXPECT_EQ(png.rows[1][3], 1);
    EXPECT_EQ(png.rows[1][5], 3);
    std::remove(window_path.c_str());
    ReleaseDC(window, dc);
    VyDestroyWindowSurface(window);
}

// Covers a file that cannot be created, a missing path, and a null bitmap or window; each must end
// in 0.
TEST(GdiPng, FailuresReturnZero) {
    Canvas canvas(2, 2);
    EXPECT_EQ(VySaveBitmapPNG(canvas.bitmap, "/nonexistent-dir/x.png"), 0);
    EXPECT_EQ(VySaveBitmapPNG(canvas.bitmap, nullptr), 0);
    EXPECT_EQ(VySaveBitmapPNG(nullptr, temp_path("none.png").c_str()), 0);
    EXPECT_EQ(VySavePNG(nullptr, temp_path("none.png").c_str()), 0);
    // This Linux device can be opened but refuses the data, so the error comes after the file was
    // opened successfully. The check is skipped where the device does not exist.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(VySaveBitmapPNG(canvas.bitmap, "/dev/full"), 0) << "a failed write is a failure";
    }
}

} // namespace
