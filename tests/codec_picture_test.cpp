/*
 * Tests loading BMP, GIF and ICO bytes as OLE pictures, drawing them with IPicture::Render, and
 * reading BMP files with LoadImageA. The drawing tests encode a small file in memory, load it into
 * a PictureRef, render onto a Canvas and check the result. Natural sizes and source boxes are in
 * HIMETRIC, so those numbers come from rounding 2540 units per 96 pixels. Tests that need real
 * files use TempFiles, which deletes them after each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "platform/codec/decoders.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/window/window_internal.h"

using fixtures::Bytes;

namespace {

// A DC over its own 32-bit bitmap, built straight on the GDI model.
struct Canvas {
    vyrel::gdi::Bitmap* bitmap;
    vyrel::gdi::DC* dc;

    // Delegates to the borrowing constructor, where the default initializer leaves owns_bitmap
    // false; the flag can only become true here in the body, once that constructor has finished.
    Canvas(int w, int h, uint32_t fill) : Canvas(vyrel::gdi::new_bitmap(w, h, 32)) {
        for (int i = 0; i < w * h; ++i)
            bitmap->pixels32()[i] = fill;
        owns_bitmap = true;
    }
    explicit Canvas(vyrel::gdi::Bitmap* b) : bitmap(b), dc(new vyrel::gdi::DC) {
        dc->state.bitmap = bitmap;
        vyrel::gdi::register_object(dc);
    }
    // The DC is unregistered before it is deleted so that no handle to freed memory stays
    // registered. A borrowed bitmap is left alone, since whoever made it still has to free it.
    ~Canvas() {
        vyrel::gdi::unregister_object(dc);
        delete dc;
        if (owns_bitmap) {
            vyrel::gdi::unregister_object(bitmap);
            delete bitmap;
        }
    }
    // Converts to the Object base before the reinterpret_cast, because the handle must carry the
    // base's address, which can differ from the DC's own.
    HDC handle() const { return reinterpret_cast<HDC>(static_cast<vyrel::gdi::Object*>(dc)); }
    uint32_t at(int x, int y) const { return bitmap->pixels32()[y * bitmap->width + x]; }
    std::vector<uint32_t> pixels() const {
        return std::vector<uint32_t>(bitmap->pixels32(),
                                     bitmap->pixels32() + bitmap->width * bitmap->height);
    }
    bool owns_bitmap = false;
};

// Drops the one reference the loader returned when the scope ends, also when an ASSERT leaves the
// test early. A null picture is accepted here, but width, height and render call through p, so
// tests assert on p first.
struct PictureRef {
    IPicture* p;
    explicit PictureRef(IPicture* picture) : p(picture) {}
    ~PictureRef() {
        if (p)
            p->Release();
    }
    IPicture* operator->() const { return p; }
    long width() const {
        OLE_XSIZE_HIMETRIC w = 0;
        p->get_Width(&w);
        return w;
    }
    long height() const {
        OLE_YSIZE_HIMETRIC h = 0;
        p->get_Height(&h);
        return h;
    }
    // The whole picture right side up into (x, y, cx, cy), as the image object draws it.
    long render(const Canvas& c, long x, long y, long cx, long cy) const {
        // OLE measures the source from the bottom up, so an upright picture starts at its top edge
        // and has a negative height: a 2-pixel-high picture passes y 53 and height -53.
        return p->Render(c.handle(), x, y, cx, cy, 0, height(), width(), -height(), nullptr);
    }
};

// 2x2 GIF: red, transparent / green, blue.
Bytes keyed_gif() {
    fixtures::GifFrame f;
    f.screen_width = f.width = 2;
    f.screen_height = f.height = 2;
    f.colours = {0xFF0000, 0x000000, 0x00FF00, 0x0000FF};
    // Index 1 is black in the palette, so the top right pixel would show as black if the
    // transparent index were painted.
    f.transparent = 1;
    f.indices = {0, 1, 2, 3};
    return fixtures::encode_gif(f);
}

// One inch is 2540 HIMETRIC or 96 pixels, rounded to nearest: 3 pixels are 79.375 and become 79,
// 100 are 2645.83 and become 2646.
TEST(Picture, NaturalSizeIsHimetricAt96DpiAndRoundTripsToPixels) {
    struct Case {
        int pixels;
        long himetric;
    };
    const std::vector<Case> cases = {{1, 26},    {2, 53},     {3, 79},      {48, 1270},
                                     {96, 2540}, {100, 2646}, {1000, 26458}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        const Bytes file = fixtures::bmp24(c.pixels, std::vector<uint32_t>(size_t(c.pixels), 0));
        PictureRef pic(vyrel::codec::OleLoadPicture(file.data(), file.size()));
        ASSERT_TRUE(pic.p);
        EXPECT_EQ(pic.width(), c.himetric);
        EXPECT_EQ(pic.height(), 26);
    }
    // The image object turns HIMETRIC back into pixels with MulDiv(hm, 96, 2540).
    for (int px = 1; px <= 2000; ++px) {
        // Both divisions add half the divisor to round. 3 pixels give (7620 + 48) / 96 = 79, and
        // back (7584 + 1270) / 2540 = 3. Half a HIMETRIC unit is only about 0.02 pixel, so the way
        // back lands on px again.
        const long hm = (long(px) * 2540 + 48) / 96;
        ASSERT_EQ((hm * 96 + 1270) / 2540, px) << px;
    }
}

TEST(Picture, ReferenceCounting) {
    const Bytes file = keyed_gif();
    IPicture* pic = vyrel::codec::OleLoadPicture(file.data(), file.size());
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->AddRef(), 2u);
    EXPECT_EQ(pic->Release(), 1u);
    EXPECT_EQ(pic->Release(), 0u); // freed; a leak or double free shows under ASan
}

TEST(Picture, RenderLeavesTransparentPixelsAndScalesNearestNeighbour) {
    const Bytes file = keyed_gif();
    PictureRef pic(vyrel::codec::OleLoadPicture(file.data(), file.size()));
    ASSERT_TRUE(pic.p);
    // A colour the picture lacks, so an untouched pixel can't be mistaken for a painted one.
    const uint32_t bg = 0x00123456;
    const uint32_t r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
    struct Case {
        std::string name;
        int canvas_w, canvas_h;
        long x, y, cx, cy;
        std::vector<uint32_t> expected;
    };
    // Expected pixels run row by row from the top. Halving samples at the pixel centre: 0.5 * 2 =
    // 1 in both directions, which is blue. With x 2 and width -2 the picture's left edge sits at 2
    // and it runs leftwards, so red lands in column 1. At (-1, -1) only the bottom right source
    // pixel stays on the canvas.
    const std::vector<Case> cases = {
        {"same size", 2, 2, 0, 0, 2, 2, {r, bg, g, b}},
        {"doubled", 4, 4, 0, 0, 4, 4, {r, r, bg, bg, r, r, bg, bg, g, g, b, b, g, g, b, b}},
        {"stretched wide at an offset", 5, 2, 1, 0, 4, 2, {bg, r, r, bg, bg, bg, g, g, b, b}},
        {"halved", 1, 1, 0, 0, 1, 1, {b}},
        {"mirrored by a negative width", 2, 2, 2, 0, -2, 2, {bg, r, b, g}},
        {"partly off the bitmap", 2, 2, -1, -1, 2, 2, {b, bg, bg, bg}},
        {"wholly off the bitmap", 2, 2, 5, 5, 2, 2, {bg, bg, bg, bg}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(c.canvas_w, c.canvas_h, bg);
        EXPECT_EQ(pic.render(canvas, c.x, c.y, c.cx, c.cy), 0);
        EXPECT_EQ(canvas.pixels(), c.expected);
    }
}

TEST(Picture, RenderSourceBoxSelectsAndFlips) {
    // 4x2: columns 0..3 are distinct colours in row 0, row 1 all white.
    const Bytes file = fixtures::bmp24(
        4, {0x000001, 0x000002, 0x000003, 0x000004, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF});
    PictureRef pic(vyrel::codec::OleLoadPicture(file.data(), file.size()));
    ASSERT_TRUE(pic.p);
    const long hw = pic.width(), hh = pic.height();
    {
        SCOPED_TRACE("right half, top row only, stretched to 2x1");
        Canvas canvas(2, 1, 0);
        // The picture is 106 by 53 HIMETRIC, so the box starts at x 53 on the top edge and goes
        // down by 53 / 2 = 26 units, about one of the two rows.
        EXPECT_EQ(pic->Render(canvas.handle(), 0, 0, 2, 1, hw / 2, hh, hw / 2, -hh / 2, nullptr),
                  0);
        EXPECT_EQ(canvas.pixels(), (std::vector<uint32_t>{3, 4}));
    }
    {
        SCOPED_TRACE("positive source height draws upside down");
        Canvas canvas(4, 2, 0);
        // Starting at 0 with a positive height reads from the bottom edge upwards, so the white
        // row 1 comes out first.
        EXPECT_EQ(pic->Render(canvas.handle(), 0, 0, 4, 2, 0, 0, hw, hh, nullptr), 0);
        EXPECT_EQ(canvas.pixels(),
                  (std::vector<uint32_t>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1, 2, 3, 4}));
    }
}

TEST(Picture, RenderKeepsToTheClipAndWindowOrigin) {
    const Bytes file = fixtures::bmp24(4, std::vector<uint32_t>(16, 0xABCDEF));
    PictureRef pic(vyrel::codec::OleLoadPicture(file.data(), file.size()));
    ASSERT_TRUE(pic.p);
    Canvas canvas(6, 6, 0);
    canvas.dc->state.origin = POINT{-1, -1}; // logical (0,0) is device (1,1)
    canvas.dc->state.has_clip = true;
    canvas.dc->state.clip = RECT{2, 0, 6, 4};     // device columns 2..5, rows 0..3
    EXPECT_EQ(pic.render(canvas, 0, 0, 4, 4), 0); // device (1,1)..(4,4)
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // The picture covers device 1..4 both ways and the clip columns 2..5 and rows 0..3,
            // which leaves columns 2..4 and rows 1..3. The clip is in device coordinates and does
            // not move with the origin.
            const bool inside = x >= 2 && x <= 4 && y >= 1 && y <= 3;
            EXPECT_EQ(canvas.at(x, y), inside ? 0xABCDEFu : 0u) << x << "," << y;
        }
}

TEST(Picture, RenderBlendsPartialAlpha) {
    const Bytes ico =
        fixtures::ico_file({{2, 1, 32, fixtures::encode_png(2, 1, {0x80FF0000, 0xFF00FF00})}});
    PictureRef pic(vyrel::codec::OleLoadPicture(ico.data(), ico.size()));
    ASSERT_TRUE(pic.p);
    Canvas canvas(2, 1, 0x000000FF);
    EXPECT_EQ(pic.render(canvas, 0, 0, 2, 1), 0);
    // (255 * 128 + 0 * 127 + 127) / 255 = 128; blue (0xFF) * 127 / 255 rounds to 127.
    EXPECT_EQ(canvas.at(0, 0), 0x0080007Fu);
    EXPECT_EQ(canvas.at(1, 0), 0x0000FF00u);
}

TEST(Picture, RenderReportsDamageOnWindowBitmaps) {
    HWND window = VyCreateWindowSurface(8, 8);
    ASSERT_TRUE(window);
    vyrel::window::WindowSurface* surface = vyrel::window::from_handle(window);
    ASSERT_TRUE(surface);
    RECT ignored;
    // Takes whatever damage the new surface already holds, so the second call sees only what
    // Render reported.
    VyTakeWindowDamage(window, &ignored);
    {
        // Borrows the window's bitmap, and the scope ends the DC before the window is destroyed.
        Canvas canvas(surface->pixels);
        const Bytes file = keyed_gif();
        PictureRef pic(vyrel::codec::OleLoadPicture(file.data(), file.size()));
        ASSERT_TRUE(pic.p);
        EXPECT_EQ(pic.render(canvas, 3, 2, 4, 4), 0);
    }
    RECT damage{};
    ASSERT_TRUE(VyTakeWindowDamage(window, &damage));
    // Right and bottom are exclusive: 3 + 4 = 7 and 2 + 4 = 6.
    EXPECT_EQ(damage.left, 3);
    EXPECT_EQ(damage.top, 2);
    EXPECT_EQ(damage.right, 7);
    EXPECT_EQ(damage.bottom, 6);
    VyDestroyWindowSurface(window);
}

TEST(Picture, RenderRefusesBadArguments) {
    const Bytes file = keyed_gif();
    PictureRef pic(vyrel::codec::OleLoadPicture(file.data(), file.size()));
    ASSERT_TRUE(pic.p);
    Canvas canvas(2, 2, 0);
    // 53 HIMETRIC is the picture's 2 pixels. The three calls fail on a null DC, a zero destination
    // width and a zero source width.
    EXPECT_NE(pic->Render(nullptr, 0, 0, 2, 2, 0, 53, 53, -53, nullptr), 0);
    EXPECT_NE(pic->Render(canvas.handle(), 0, 0, 0, 2, 0, 53, 53, -53, nullptr), 0);
    EXPECT_NE(pic->Render(canvas.handle(), 0, 0, 2, 2, 0, 53, 0, -53, nullptr), 0);
    vyrel::gdi::Bitmap* mono = vyrel::gdi::new_bitmap(2, 2, 1);
    Canvas mono_canvas(mono);
    EXPECT_NE(pic.render(mono_canvas, 0, 0, 2, 2), 0);
    vyrel::gdi::unregister_object(mono);
    delete mono;
    EXPECT_NE(pic->get_Width(nullptr), 0);
    // None of the refused calls may have drawn before failing.
    EXPECT_EQ(canvas.pixels(), std::vector<uint32_t>(4, 0));
}

class TempFiles : public ::testing::Test {
  protected:
    // The process id keeps test processes that run at the same time off each other's files. The
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path =
            ::testing::TempDir() + "vyrel_codec_" + std::to_string(::getpid()) + "_" + name;
        EXPECT_TRUE(fixtures::write_file(path, bytes));
        paths_.push_back(path);
        return path;
    }
    void TearDown() override {
        for (const std::string& p : paths_)
            ::unlink(p.c_str());
    }
    std::vector<std::string> paths_;
};

TEST_F(TempFiles, LoadPicturePathReadsAndSniffsFiles) {
    const std::string gif = write("picture.bmp", keyed_gif()); // the name does not decide
    PictureRef pic(vyrel::codec::OleLoadPicturePath(gif.c_str()));
    ASSERT_TRUE(pic.p);
    EXPECT_EQ(pic.width(), 53);
    // Right signature, but the screen descriptor that follows needs seven bytes and gets two.
    const std::string junk = write("junk.gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    EXPECT_EQ(vyrel::codec::OleLoadPicturePath(junk.c_str()), nullptr);
    const std::string empty = write("empty.gif", {});
    EXPECT_EQ(vyrel::codec::OleLoadPicturePath(empty.c_str()), nullptr);
    EXPECT_EQ(vyrel::codec::OleLoadPicturePath("/nonexistent/vyrel.gif"), nullptr);
    EXPECT_EQ(vyrel::codec::OleLoadPicturePath(::testing::TempDir().c_str()), nullptr);
    EXPECT_EQ(vyrel::codec::OleLoadPicturePath(nullptr), nullptr);
}

TEST_F(TempFiles, LoadImageReadsBmpFilesIntoBitmaps) {
    // 32-bit pixels with a reserved byte set: colours kept, nothing of it reaches the bitmap.
    fixtures::DibHeader h;
    h.width = 2, h.height = 1, h.bits = 32;
    Bytes px;
    fixtures::put32(px, 0x7F112233);
    fixtures::put32(px, 0x00445566);
    const std::string bmp = write("a.bmp", fixtures::bmp_file(fixtures::dib_header(h), {}, px));
    HANDLE handle =
        LoadImageA(nullptr, bmp.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    ASSERT_TRUE(handle);
    vyrel::gdi::Bitmap* bitmap = vyrel::gdi::to_bitmap(handle);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 2);
    EXPECT_EQ(bitmap->height, 1);
    EXPECT_EQ(bitmap->bits_per_pixel, 32);
    EXPECT_EQ(bitmap->pixels32()[0], 0x112233u);
    EXPECT_EQ(bitmap->pixels32()[1], 0x445566u);
    HANDLE plain = LoadImageA(nullptr, bmp.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    EXPECT_TRUE(vyrel::gdi::to_bitmap(plain));
    for (HANDLE hnd : {handle, plain}) {
        vyrel::gdi::Bitmap* b = vyrel::gdi::to_bitmap(hnd);
        vyrel::gdi::unregister_object(b);
        delete b;
    }

    const std::string gif = write("b.bmp", keyed_gif());
    struct Refused {
        std::string name;
        HINSTANCE module;
        const char* path;
        UINT type;
        int w, h;
        UINT flags;
    };
    // Each row changes one aspect of the call accepted above. The integer name is the number 5 in
    // a pointer, so reading it as a string would crash.
    const std::vector<Refused> refused = {
        {"not a BMP inside", nullptr, gif.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE},
        {"missing file", nullptr, "/nonexistent/x.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE},
        {"not from a file", nullptr, bmp.c_str(), IMAGE_BITMAP, 0, 0, 0},
        {"scaling asked for", nullptr, bmp.c_str(), IMAGE_BITMAP, 4, 4, LR_LOADFROMFILE},
        {"other image type", nullptr, bmp.c_str(), 1, 0, 0, LR_LOADFROMFILE},
        {"a module", reinterpret_cast<HINSTANCE>(0x1000), bmp.c_str(), IMAGE_BITMAP, 0, 0,
         LR_LOADFROMFILE},
        {"integer name", nullptr, MAKEINTRESOURCEA(5), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE},
        {"null name", nullptr, nullptr, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE},
        {"unknown flags", nullptr, bmp.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | 0x1},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(LoadImageA(r.module, r.path, r.type, r.w, r.h, r.flags), nullptr);
    }
}

TEST_F(TempFiles, LoadImageShowsSkippedRlePixelsAsBlack) {
    fixtures::DibHeader h;
    h.width = 2, h.height = 1, h.bits = 8, h.compression = BI_RLE8, h.colours_used = 2;
    const Bytes file =
        fixtures::bmp_file(fixtures::dib_header(h), fixtures::palette({0x000000, 0xFFFFFF}),
                           {1, 1, 0, 1}); // one white pixel, then end of bitmap
    const std::string path = write("rle.bmp", file);
    HANDLE handle = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    vyrel::gdi::Bitmap* bitmap = vyrel::gdi::to_bitmap(handle);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixels32()[0], 0xFFFFFFu);
    // The file gives this pixel no colour, so the 0 must come from the loader and not from
    // leftover memory.
    EXPECT_EQ(bitmap->pixels32()[1], 0u);
    vyrel::gdi::unregister_object(bitmap);
    delete bitmap;
}

} // namespace
