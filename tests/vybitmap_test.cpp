// The image object: file kinds, resources, loading through the decoders, the 32-bit view and
// its commit, copies, save and restore, masks, the background link and the pixel processor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "platform/codec/picture.h"
#include "src/imaging/vybitmap_internal.h"

namespace {

// Opens the protected members to the tests.
class TestImage : public CVyBitmap {
  public:
    using CVyBitmap::CVyBitmap;
    using CVyBitmap::ExtractBitmap;
    using CVyBitmap::Fill;
    using CVyBitmap::GetDIBits32;
    using CVyBitmap::GetFileType;
    using CVyBitmap::PrepareBitmapInfo32;

    // Pixels as 0x00RRGGBB words (reserved byte included above them), top-down.
    std::vector<uint32_t> words() {
        // GetDIBits32 hands over an array that the caller must free with delete[], or null when
        // there is no bitmap, which becomes an empty vector. The array carries no size, so the
        // pixel count is taken from GetBitmap.
        std::vector<uint32_t> out;
        RGBX* p = GetDIBits32();
        if (!p)
            return out;
        BITMAP bm{};
        GetBitmap(&bm);
        for (int i = 0; i < bm.bmWidth * bm.bmHeight; ++i)
            out.push_back(uint32_t(p[i].blue) | uint32_t(p[i].green) << 8 |
                          uint32_t(p[i].red) << 16 | uint32_t(p[i].reserved) << 24);
        delete[] p;
        return out;
    }
    // An object without a bitmap gives (-1, -1), which no real image can have.
    CSize size() const {
        BITMAP bm{};
        if (!GetSafeHandle() || !GetBitmap(&bm))
            return CSize(-1, -1);
        return CSize(bm.bmWidth, bm.bmHeight);
    }
    // Gives the image these 0xXXRRGGBB words as its pixels.
    bool set(int w, int h, const std::vector<uint32_t>& px) {
        // The inverse of words(): 0x123456 becomes red 0x12, green 0x34, blue 0x56. Only a pointer
        // reaches commit_pixels, so px must hold at least w * h entries.
        std::vector<RGBX> v(px.size());
        for (size_t i = 0; i < px.size(); ++i) {
            v[i].blue = BYTE(px[i]), v[i].green = BYTE(px[i] >> 8), v[i].red = BYTE(px[i] >> 16);
            v[i].reserved = BYTE(px[i] >> 24);
        }
        return vyrel::imaging::commit_pixels(*this, v.data(), w, h);
    }
};

// The same arguments give the same pixels, so a test can call this again for its expected values.
// The multiplier is odd, so the low 24 bits differ for every pixel of these small images and a
// misplaced pixel shows up. The top byte is 0; pixel 0 equals the seed's low 24 bits.
std::vector<uint32_t> pattern(int w, int h, uint32_t seed) {
    std::vector<uint32_t> v(size_t(w) * h);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = ((uint32_t(i) * 2654435761u) ^ seed) & 0x00FFFFFFu;
    return v;
}

// Owns a fresh directory and the files written through it, and removes both when the test ends,
// also when an ASSERT returns early.
class TempDir {
  public:
    TempDir() {
        std::string t = ::testing::TempDir() + "vybitmapXXXXXX";
        // mkdtemp replaces the X characters inside the string's own buffer, so t holds the final
        // name afterwards. On failure m_path stays empty and the destructor skips rmdir.
        m_path = mkdtemp(t.data()) ? t : std::string();
    }
    ~TempDir() {
        // The files go first because rmdir removes only an empty directory.
        for (const std::string& f : m_files)
            std::remove(f.c_str());
        if (!m_path.empty())
            rmdir(m_path.c_str());
    }
    // ADD_FAILURE is used since ASSERT cannot appear in a function that returns a value. The test
    // is marked as failed but runs on, and the path is remembered even then, so a partly written
    // file is removed too.
    std::string write(const std::string& name, const fixtures::Bytes& bytes) {
        const std::string p = m_path + "/" + name;
        if (!fixtures::write_file(p, bytes))
            ADD_FAILURE() << "cannot write " << p;
        m_files.push_back(p);
        return p;
    }

  private:
    std::string m_path;
    std::vector<std::string> m_files;
};

// A 4x4 GIF: index 0 black, 1 white, 2 transparent in the middle 2x2.
fixtures::Bytes transparent_gif() {
    // In row order the transparent pixels are words 5, 6, 9 and 10, which is why the tests look at
    // 5 and 10. Index 2 has a colour of its own, 0xFF00FF, that would show if transparency were
    // ignored.
    fixtures::GifFrame f;
    f.colours = {0x000000, 0xFFFFFF, 0xFF00FF, 0x0000FF};
    f.transparent = 2;
    f.indices = {0, 1, 0, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 0, 1, 0};
    return fixtures::encode_gif(f);
}

// The value is only a key under which resources are registered and found; no module is loaded. The
// tests share it, so their resource names and ids must not clash.
HINSTANCE test_module() {
    return reinterpret_cast<HINSTANCE>(uintptr_t(0x7e57));
}

TEST(GetFileType, SearchesUpperCasedTextsInOrder) {
    // The table pins three rules. The texts are tried in a fixed order, bmp, ico and jpg before
    // gif, and gif before png, so "a.gif.bmp" and "a.bmp.gif" both give 0. A match may lie
    // anywhere, even in a directory name, as "dir.ico/file.gif" shows. A match at position 0 does
    // not count: ".gif" gives 4, while ".gif.gif" gives 3 through its second one.
    const struct {
        const char* path;
        int code;
    } cases[] = {
        {"picture.bmp", 0},
        {"PICTURE.BMP", 0},
        {"icon.ico", 1},
        {"photo.jpg", 2},
        {"photo.jpeg", 2},
        {"photo.JpEg", 2},
        {"anim.GiF", 3},
        {"noextension", 4},
        {".gif", 4},
        {".bmp", 4},
        {"a.bmp.gif", 0},
        {"a.gif.bmp", 0},
        {"a.jpgx", 2},
        {"dir.ico/file.gif", 1},
        {"x.gif.jpeg", 2},
        {".gif.gif", 3},
        {"", 4},
        {"bmp", 4},
        {"/tmp/a.png", 5},
        {"photo.PnG", 5},
        {".png", 4},
        {"a.png.gif", 3},
        {"a.tif", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.code, TestImage::GetFileType(c.path)) << c.path;
    EXPECT_EQ(4, TestImage::GetFileType(nullptr));
}

TEST(GetResource, ReportsSizeCopiesOnlyIntoBigEnoughBuffers) {
    const char data[] = "resource bytes";
    // The terminating null counts as data: 14 characters make 15 bytes.
    const int size = int(sizeof data);
    ASSERT_TRUE(VyRegisterResource(test_module(), "NAMED", "BLOB", data, sizeof data));

    // A null buffer asks for the size alone. Starting from -7 proves that the call set the length.
    int length = -7;
    EXPECT_EQ(1, CVyBitmap::GetResource("NAMED", "BLOB", test_module(), nullptr, length));
    EXPECT_EQ(size, length);

    // At 14 bytes the buffer is one short. The call must refuse it without a partial copy, so
    // every 'x' survives.
    std::vector<char> shortBuffer(size - 1, 'x');
    length = size - 1;
    EXPECT_EQ(0,
              CVyBitmap::GetResource("NAMED", "BLOB", test_module(), shortBuffer.data(), length));
    EXPECT_EQ(std::string(size - 1, 'x'), std::string(shortBuffer.begin(), shortBuffer.end()));

    // With 19 bytes of room, 15 are copied and the byte at index 15 keeps its 'x'.
    std::vector<char> buffer(size + 4, 'x');
    length = size + 4;
    EXPECT_EQ(1, CVyBitmap::GetResource("NAMED", "BLOB", test_module(), buffer.data(), length));
    EXPECT_EQ(0, std::memcmp(buffer.data(), data, sizeof data));
    EXPECT_EQ('x', buffer[size]);

    // A failed lookup leaves the caller's length alone, so 99 survives both calls.
    length = 99;
    EXPECT_EQ(0, CVyBitmap::GetResource("MISSING", "BLOB", test_module(), nullptr, length));
    EXPECT_EQ(0, CVyBitmap::GetResource("NAMED", "OTHER", test_module(), nullptr, length));
    EXPECT_EQ(99, length);
}

TEST(LoadImageResource, DecodesResourcesAndRefusesEmptyOrMissingOnes) {
    const fixtures::Bytes gif = transparent_gif();
    const fixtures::Bytes bmp = fixtures::bmp24(3, {0xFF0000, 0x00FF00, 0x0000FF, 1, 2, 3});
    ASSERT_TRUE(
        VyRegisterResource(test_module(), MAKEINTRESOURCEA(101), "GIF", gif.data(), gif.size()));
    ASSERT_TRUE(
        VyRegisterResource(test_module(), MAKEINTRESOURCEA(102), "BMP", bmp.data(), bmp.size()));
    ASSERT_TRUE(VyRegisterResource(test_module(), MAKEINTRESOURCEA(103), "GIF", "", 0));

    // Id 103 exists but is empty and id 104 was never registered; both end in a null picture.
    EXPECT_EQ(nullptr, CVyBitmap::LoadImageResource(103, "GIF", test_module(), 0));
    EXPECT_EQ(nullptr, CVyBitmap::LoadImageResource(104, "GIF", test_module(), 0));

    // Only the low 16 bits of the id name the resource.
    TestImage fromGif;
    // 101 + 0x10000 is 0x10065, whose low half is 101 again. Green is a handy fill colour because
    // it reads the same in COLORREF order, 0x00BBGGRR, and in the order of words().
    ASSERT_EQ(1, fromGif.LoadImageA(101 + 0x10000, "GIF", test_module(), 0x00FF00));
    EXPECT_EQ(CSize(4, 4), fromGif.size());
    const std::vector<uint32_t> px = fromGif.words();
    EXPECT_EQ(0x000000u, px[0] & 0xFFFFFF);
    EXPECT_EQ(0xFFFFFFu, px[1] & 0xFFFFFF);
    EXPECT_EQ(0x00FF00u, px[5] & 0xFFFFFF) << "transparent pixels show the fill colour";

    TestImage fromBmp;
    ASSERT_EQ(1, fromBmp.LoadImageA(102, "BMP", test_module(), 0));
    EXPECT_EQ(CSize(3, 2), fromBmp.size());
    EXPECT_EQ(0xFF0000u, fromBmp.words()[0] & 0xFFFFFF);

    TestImage missing;
    EXPECT_EQ(0, missing.LoadImageA(104, "GIF", test_module(), 0));
    EXPECT_EQ(nullptr, missing.GetSafeHandle());
}

TEST(LoadFromBuffer, DecodesOnlyValidImages) {
    EXPECT_EQ(nullptr, CVyBitmap::LoadFromBuffer(nullptr, 10));
    fixtures::Bytes gif = transparent_gif();
    EXPECT_EQ(nullptr, CVyBitmap::LoadFromBuffer(gif.data(), 0));
    // The signature is that of a real GIF, so the refusal has to come from decoding what follows
    // it.
    unsigned char junk[16] = {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3};
    EXPECT_EQ(nullptr, CVyBitmap::LoadFromBuffer(junk, sizeof junk));

    // The caller owns the returned picture and must Release it, as happens once the rendering is
    // done.
    IPicture* picture = CVyBitmap::LoadFromBuffer(gif.data(), int(gif.size()));
    ASSERT_NE(nullptr, picture);
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    picture->get_Width(&w);
    picture->get_Height(&h);
    // HIMETRIC counts 2540 units to the inch, so 4 pixels at 96 to the inch are about 105.8. The
    // tolerance of 1 allows for rounding to whole units.
    EXPECT_NEAR(4 * 2540.0 / 96, double(w), 1.0);
    EXPECT_NEAR(4 * 2540.0 / 96, double(h), 1.0);

    // Rendered at its natural size, right side up; -1 leaves the transparent pixels alone.
    HBITMAP rendered = TestImage::ExtractBitmap(picture, 0xFFFFFFFFu);
    TestImage image;
    ASSERT_TRUE(image.Attach(rendered));
    EXPECT_EQ(CSize(4, 4), image.size());
    // Upside down, the first row would be 1, 0, 1, 0 and word 1 would be black, so these two white
    // pixels fix the orientation.
    EXPECT_EQ(0xFFFFFFu, image.words()[1] & 0xFFFFFF);
    EXPECT_EQ(0xFFFFFFu, image.words()[4] & 0xFFFFFF);
    picture->Release();
    EXPECT_EQ(nullptr, TestImage::ExtractBitmap(nullptr, 0));
}

TEST(LoadImageFile, LoadsEachKindByName) {
    TempDir dir;
    const std::vector<uint32_t> bmpPixels = {0x102030, 0x405060, 0x708090, 0xA0B0C0,
                                             0xD0E0F0, 0x010203, 0x111213, 0x212223};
    const std::string bmp = dir.write("pixels.BMP", fixtures::bmp24(4, bmpPixels));
    const std::string gif = dir.write("keyed.gif", transparent_gif());
    std::vector<uint8_t> samples(6 * 5 * 3, 200);
    const std::string jpg = dir.write("photo.jpeg", fixtures::encode_jpeg(6, 5, samples));
    // The icon is opaque blue apart from its centre, index 4, which is transparent both by its
    // alpha of 0 and by the mask.
    std::vector<uint32_t> argb(3 * 3, 0xFF0000FFu);
    std::vector<bool> holes(9, false);
    holes[4] = true;
    argb[4] = 0x000000FFu;
    const std::string ico = dir.write(
        "icon.ico", fixtures::ico_file({{3, 3, 32, fixtures::icon_dib32(3, 3, argb, holes)}}));
    // The bytes are those of a good GIF; only the name can get this file refused.
    const std::string gifNamedTif = dir.write("keyed.tif", transparent_gif());

    // A BMP keeps its own size and pixels and ignores the colour.
    TestImage b;
    ASSERT_EQ(1, b.LoadImageA(bmp.c_str(), 0x00FF00));
    EXPECT_EQ(CSize(4, 2), b.size());
    const std::vector<uint32_t> got = b.words();
    for (size_t i = 0; i < bmpPixels.size(); ++i)
        EXPECT_EQ(bmpPixels[i], got[i] & 0xFFFFFF) << i;

    // A second load keeps the first image.
    EXPECT_EQ(0, b.LoadImageA(gif.c_str(), 0));
    EXPECT_EQ(CSize(4, 2), b.size());

    TestImage g;
    ASSERT_EQ(1, g.LoadImageA(gif.c_str(), 0x00FF00));
    EXPECT_EQ(0x00FF00u, g.words()[5] & 0xFFFFFF);
    EXPECT_EQ(0x00FF00u, g.words()[10] & 0xFFFFFF);
    EXPECT_EQ(0xFFFFFFu, g.words()[1] & 0xFFFFFF);

    // -1 takes the default colour given to the constructor (0x0000FF is red).
    TestImage red(0x0000FF);
    // COLORREF keeps red in the low byte while words() puts it in the third, so 0x0000FF comes
    // back as 0xFF0000.
    ASSERT_EQ(1, red.LoadImageA(gif.c_str(), 0xFFFFFFFFu));
    EXPECT_EQ(0xFF0000u, red.words()[5] & 0xFFFFFF);

    TestImage j;
    ASSERT_EQ(1, j.LoadImageA(jpg.c_str(), 0));
    EXPECT_EQ(CSize(6, 5), j.size());
    // JPEG is lossy, hence the tolerance of 2 around the grey level 200.
    EXPECT_NEAR(200, int(j.words()[7] & 0xFF), 2);

    TestImage i;
    ASSERT_EQ(1, i.LoadImageA(ico.c_str(), 0x00FF00));
    EXPECT_EQ(CSize(3, 3), i.size());
    EXPECT_EQ(0x0000FFu, i.words()[0] & 0xFFFFFF);
    EXPECT_EQ(0x00FF00u, i.words()[4] & 0xFFFFFF);

    // Names decide whether a file is loadable at all.
    TestImage refused, missing;
    EXPECT_EQ(0, refused.LoadImageA(gifNamedTif.c_str(), 0));
    // This name does end in .gif, so it passes the check on names and fails because the file does
    // not exist.
    EXPECT_EQ(0, missing.LoadImageA((gif + ".missing.gif").c_str(), 0));
    EXPECT_EQ(nullptr, refused.GetSafeHandle());
    EXPECT_EQ(nullptr, missing.GetSafeHandle());
}

TEST(LoadImageFile, LoadsTheSampleImages) {
    const std::string dir = std::string(VYREL_TEST_DATA) + "/images/";
    const struct {
        const char* name;
        CSize size;
        int keyX, keyY; // a transparent pixel, or -1
    } cases[] = {{"pattern.bmp", CSize(12, 8), -1, -1},
                 {"keyed.gif", CSize(14, 12), 5, 1},
                 {"photo.jpg", CSize(16, 16), -1, -1},
                 {"round.ico", CSize(16, 16), 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image;
        ASSERT_EQ(1, image.LoadImageA((dir + c.name).c_str(), 0x00FF00));
        EXPECT_EQ(c.size, image.size());
        if (c.keyX >= 0) {
            // Pixels lie row by row: for keyed.gif the key pixel (5, 1) is word 1 * 14 + 5 = 19.
            EXPECT_EQ(0x00FF00u, image.words()[size_t(c.keyY * c.size.cx + c.keyX)] & 0xFFFFFF);
        }
    }
    TestImage empty;
    EXPECT_EQ(0, empty.LoadImageA((dir + "empty.bin").c_str(), 0));
}

TEST(PixelView, InfoReadAndCommitRoundTrip) {
    TestImage image;
    BITMAPINFO info;
    // Without a bitmap there is nothing to describe or read, so the results are 0 and null.
    EXPECT_EQ(0, image.PrepareBitmapInfo32(info, nullptr));
    EXPECT_EQ(nullptr, image.GetDIBits32());

    const std::vector<uint32_t> px = pattern(7, 5, 0x55);
    ASSERT_TRUE(image.set(7, 5, px));
    // The return value is the number of rows. The negative height in the header marks the rows as
    // top-down, so element y * width + x counts from the top left. At 32 bits a row needs no
    // padding: 7 * 4 * 5 = 140 bytes.
    EXPECT_EQ(5, image.PrepareBitmapInfo32(info, nullptr));
    const BITMAPINFOHEADER& h = info.bmiHeader;
    EXPECT_EQ(40u, h.biSize);
    EXPECT_EQ(7, h.biWidth);
    EXPECT_EQ(-5, h.biHeight);
    EXPECT_EQ(1, h.biPlanes);
    EXPECT_EQ(32, h.biBitCount);
    EXPECT_EQ(DWORD(BI_RGB), h.biCompression);
    EXPECT_EQ(7u * 4 * 5, h.biSizeImage);
    EXPECT_EQ(0u, h.biClrUsed);
    EXPECT_EQ(0u, h.biClrImportant);
    EXPECT_EQ(px, image.words());

    // Another bitmap's description, and a commit that fails leaves the image as it was.
    TestImage other;
    ASSERT_TRUE(other.set(3, 9, pattern(3, 9, 1)));
    // The description is of the bitmap passed in, 3 x 9, and not of the object the method is
    // called on.
    EXPECT_EQ(9, image.PrepareBitmapInfo32(info, other));
    EXPECT_EQ(3, info.bmiHeader.biWidth);
    RGBX one;
    // Only one record stands behind the pointer, so a width of 0 has to be refused before pixels
    // are read.
    EXPECT_FALSE(vyrel::imaging::commit_pixels(image, &one, 0, 5));
    EXPECT_FALSE(vyrel::imaging::commit_pixels(image, nullptr, 7, 5));
    EXPECT_EQ(px, image.words());
}

TEST(CopyImage, CopiesIntoANewBitmapOnly) {
    TestImage source, copy;
    const std::vector<uint32_t> px = pattern(6, 4, 0x1234);
    ASSERT_TRUE(source.set(6, 4, px));

    // The casts choose between the two overloads; a bare nullptr would be ambiguous.
    EXPECT_EQ(0, copy.CopyImage(static_cast<HBITMAP>(nullptr)));
    EXPECT_EQ(0, copy.CopyImage(static_cast<CBitmap*>(nullptr)));
    EXPECT_EQ(nullptr, copy.GetSafeHandle());

    ASSERT_NE(0, copy.CopyImage(static_cast<CBitmap*>(&source)));
    EXPECT_NE(source.GetSafeHandle(), copy.GetSafeHandle());
    EXPECT_EQ(px, copy.words());

    // Replacing a held bitmap, from a raw handle; the source stays as it was.
    TestImage other;
    ASSERT_TRUE(other.set(2, 3, pattern(2, 3, 9)));
    // Unlike LoadImageA, which refuses when an image is held, CopyImage replaces the 6 x 4 bitmap
    // with the 2 x 3 one.
    ASSERT_NE(0, copy.CopyImage(static_cast<HBITMAP>(other.GetSafeHandle())));
    EXPECT_EQ(CSize(2, 3), copy.size());
    EXPECT_EQ(pattern(2, 3, 9), copy.words());
    EXPECT_EQ(px, source.words());

    // The address is that of a vector and no GDI object. The copy must fail and keep the 2 x 3
    // image it holds.
    EXPECT_EQ(0, copy.CopyImage(reinterpret_cast<HBITMAP>(const_cast<std::vector<uint32_t>*>(&px))))
        << "not a bitmap";
    EXPECT_EQ(CSize(2, 3), copy.size());
}

TEST(SaveRestore, RestoresSavedPixelsRepeatedly) {
    TestImage image;
    image.Restore();
    image.Save(); // empty: nothing to keep
    EXPECT_EQ(nullptr, image.GetSafeHandle());

    const std::vector<uint32_t> px = pattern(8, 6, 77);
    ASSERT_TRUE(image.set(8, 6, px));
    image.Restore(); // nothing saved yet
    EXPECT_EQ(px, image.words());

    image.Save();
    // The factors apply to width and height separately: 8 x 6 becomes 4 x 3 here, and Stretch(2,
    // 1) below doubles the width alone.
    EXPECT_EQ(1, image.Stretch(0.5, 0.5));
    EXPECT_EQ(CSize(4, 3), image.size());
    image.Restore();
    EXPECT_EQ(px, image.words());
    EXPECT_EQ(1, image.Stretch(2, 1));
    // Restoring twice in a row shows that the saved copy is not used up by the first Restore.
    image.Restore();
    image.Restore();
    EXPECT_EQ(CSize(8, 6), image.size());
    EXPECT_EQ(px, image.words());
}

TEST(SaveRestore, CopiesOwnTheirPixelsAndSavedCopy) {
    // Created with new so that it can be destroyed while the copy lives on.
    auto* original = new TestImage;
    const std::vector<uint32_t> px = pattern(5, 4, 9);
    ASSERT_TRUE(original->set(5, 4, px));
    original->Save();
    TestImage copy(*original);
    EXPECT_NE(copy.GetSafeHandle(), original->GetSafeHandle());
    EXPECT_EQ(px, copy.words());
    delete original; // the copy shares nothing that this frees
    // The stretch changes the copy's current pixels, so Restore can only succeed from a saved copy
    // of its own, taken over from the original.
    EXPECT_EQ(1, copy.Stretch(2, 2));
    copy.Restore();
    EXPECT_EQ(px, copy.words());

    TestImage assigned;
    ASSERT_TRUE(assigned.set(2, 2, pattern(2, 2, 1)));
    assigned = copy;
    EXPECT_EQ(px, assigned.words());
    // Self-assignment must not free the bitmap before copying from it.
    assigned = assigned;
    EXPECT_EQ(px, assigned.words());
}

TEST(CreateBitmapMask, MarksKeyPixelsAndBlackensThem) {
    constexpr uint32_t kMagenta = 0xFF00FF;
    std::vector<uint32_t> px = pattern(6, 5, 3);
    // Index 0 has to be among the keyed pixels, since the first case takes its key colour from
    // pixel (0, 0).
    const std::vector<int> keyed = {0, 4, 9, 17, 29};
    // A pattern pixel that happened to equal the key is changed first, so that exactly the five
    // listed pixels match.
    for (uint32_t& p : px)
        if (p == kMagenta)
            p = 0x123456;
    for (int k : keyed)
        px[k] = kMagenta;

    const struct {
        DWORD colour;
    } cases[] = {{0xFFFFFFFFu}, {0xFF00FF}}; // key from pixel (0, 0), and given
    for (const auto& c : cases) {
        TestImage image;
        // The image is set anew for each case because CreateBitmapMask blackens the key pixels in
        // it.
        ASSERT_TRUE(image.set(6, 5, px));
        HBITMAP mask = image.CreateBitmapMask(c.colour, 0, 0, 6, 5);
        ASSERT_NE(nullptr, mask);
        TestImage maskView;
        // The mask has one bit per pixel. Copying it into a TestImage lets words() read it as
        // 32-bit pixels, white where the key was.
        ASSERT_NE(0, maskView.CopyImage(mask));
        const std::vector<uint32_t> bits = maskView.words(), after = image.words();
        ASSERT_EQ(px.size(), bits.size());
        for (size_t i = 0; i < px.size(); ++i) {
            const bool key = px[i] == kMagenta;
            EXPECT_EQ(key ? 0xFFFFFFu : 0u, bits[i] & 0xFFFFFF) << i;
            EXPECT_EQ(key ? 0u : px[i], after[i] & 0xFFFFFF) << i;
        }
        BITMAP bm{};
        ASSERT_TRUE(GetObjectA(mask, sizeof bm, &bm));
        EXPECT_EQ(1, bm.bmBitsPixel);
        // The mask belongs to the caller, and maskView holds a separate copy.
        DeleteObject(mask);
    }

    // A width of 0 masks the whole image; an empty image gives no mask.
    TestImage image;
    EXPECT_EQ(nullptr, image.CreateBitmapMask(0xFFFFFFFFu, 0, 0, 4, 4));
    ASSERT_TRUE(image.set(6, 5, px));
    // The height of 1 is ignored along with the width of 0: the mask comes out 6 x 5.
    HBITMAP whole = image.CreateBitmapMask(0xFFFFFFFFu, 0, 0, 0, 1);
    BITMAP bm{};
    ASSERT_TRUE(GetObjectA(whole, sizeof bm, &bm));
    EXPECT_EQ(6, bm.bmWidth);
    EXPECT_EQ(5, bm.bmHeight);
    DeleteObject(whole);
}

TEST(BackGround, StoresLinkAndOffset) {
    CVyBitmap image, background;
    int x = -1, y = -2;
    // With no link set, the offsets are left as the caller had them; they are written only when a
    // background exists.
    EXPECT_EQ(nullptr, image.GetBackGround(x, y));
    EXPECT_EQ(-1, x);
    EXPECT_EQ(-2, y);
    image.SetBackGround(&background, 12, -3);
    EXPECT_EQ(&background, image.GetBackGround(x, y));
    EXPECT_EQ(12, x);
    EXPECT_EQ(-3, y);
    image.SetBackGround(nullptr, 5, 5);
    x = y = 0;
    EXPECT_EQ(nullptr, image.GetBackGround(x, y));
    EXPECT_EQ(0, x);
}

TEST(InterfaceMembers, ReturnOneAndChangeNothing) {
    TestImage image;
    const std::vector<uint32_t> px = pattern(5, 4, 8);
    ASSERT_TRUE(image.set(5, 4, px));
    // Comparing the handle as well as the pixels shows that the bitmap was not even swapped for an
    // equal one.
    const HGDIOBJ held = image.GetSafeHandle();
    EXPECT_EQ(1, image.ShearImage(3, 0, 0));
    EXPECT_EQ(1, image.GrayImage());
    EXPECT_EQ(1, image.BlurImage(2));
    EXPECT_EQ(1, image.SharpenImage(2));
    EXPECT_EQ(1, image.ResizeImage(2.0));
    EXPECT_EQ(1, image.FlipImage(1, 0));
    EXPECT_EQ(1, image.NegateImage());
    EXPECT_EQ(1, image.ReplaceColor(0, 0xFFFFFF));
    EXPECT_EQ(1, image.RotateImage(90, 0));
    EXPECT_EQ(held, image.GetSafeHandle());
    EXPECT_EQ(px, image.words());
}

TEST(Fill, NullArrayAndColours) {
    EXPECT_EQ(0, TestImage::Fill(nullptr, CSize(2, 2), 0));
    RGBX px[15];
    EXPECT_EQ(1, TestImage::Fill(px, CSize(5, 3), 0x0000FF));
    // The colour is a COLORREF, so 0x0000FF is red, and the reserved byte stays 0.
    for (const RGBX& p : px) {
        EXPECT_EQ(255, p.red);
        EXPECT_EQ(0, p.green + p.blue + p.reserved);
    }
    EXPECT_EQ(1, TestImage::Fill(px, CSize(5, 3), 0xFFFFFF));
    // White sets the reserved byte to 255 as well, unlike red above. Looking at the last of the 5
    // * 3 pixels shows that the fill reaches the end.
    EXPECT_EQ(255, px[14].reserved);
    EXPECT_EQ(1, TestImage::Fill(px, CSize(0, 3), 0x123456)) << "writes nothing";
    // The 255 left by the white fill is still there, although the call with no width returned 1.
    EXPECT_EQ(255, px[0].reserved);
}

TEST(RGBXRecord, ConstructorsPlaceBytes) {
    const RGBX zero, fromBytes(10, 20, 30), fromColour(RGB(10, 20, 30));
    EXPECT_EQ(0, zero.blue + zero.green + zero.red + zero.reserved);
    for (const RGBX& p : {fromBytes, fromColour}) {
        EXPECT_EQ(10, p.red);
        EXPECT_EQ(20, p.green);
        EXPECT_EQ(30, p.blue);
        EXPECT_EQ(0, p.reserved);
        // The byte order matches a 32-bit BI_RGB bitmap, so RGBX arrays can serve directly as its
        // pixels.
        EXPECT_EQ(30, reinterpret_cast<const BYTE*>(&p)[0]) << "blue first in memory";
    }
}

// --- The pixel processor -----------------------------------------------------------------

TEST(ImageProcessor, IdentityCopyAndSize) {
    C32BitImageProcessor identity;
    EXPECT_EQ(CSize(7, 3), identity.CalcDestSize(CSize(7, 3)));
    std::vector<RGBX> source(21), dest(21);
    // The reserved bytes get values of their own, so the memcmp below also proves that the fourth
    // byte is copied.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = RGBX(BYTE(i), BYTE(2 * i), BYTE(3 * i)), source[i].reserved = BYTE(i + 100);
    EXPECT_EQ(1, identity.ProcessPixels(source.data(), CSize(7, 3), dest.data(), CSize(7, 3)));
    EXPECT_EQ(0, std::memcmp(source.data(), dest.data(), 21 * sizeof(RGBX)));

    // A destination larger than the source gets no more than the source holds.
    std::vector<RGBX> big(40, RGBX(9, 9, 9));
    // The copy runs straight through memory and not row by row: the first 21 pixels match although
    // the widths are 7 and 8, and pixel 21 keeps its 9.
    EXPECT_EQ(1, identity.ProcessPixels(source.data(), CSize(7, 3), big.data(), CSize(8, 5)));
    EXPECT_EQ(0, std::memcmp(source.data(), big.data(), 21 * sizeof(RGBX)));
    EXPECT_EQ(9, big[21].red);

    C32BitImageProcessor copied(identity);
    copied = C32BitImageProcessor(1);
    EXPECT_EQ(CSize(1, 1), copied.CalcDestSize(CSize(1, 1)));
}

TEST(ImageProcessor, WeightedColourAtIntegerFractionalAndOutsidePositions) {
    // 4 x 5 pixels; red holds the sample values, green and blue follow them.
    std::vector<RGBX> px(20);
    for (int i = 0; i < 20; ++i) {
        px[i] = RGBX(BYTE(10 * i), BYTE(i), BYTE(200 - i));
        px[i].reserved = 0xEE;
    }
    // Positions are y * 4 + x. These four pixels get round values by hand so that the weighted
    // sums below can be checked on paper.
    px[1 * 4 + 2] = RGBX(100, 0, 0);
    px[1 * 4 + 3] = RGBX(200, 0, 0);
    px[2 * 4 + 2] = RGBX(50, 0, 0);
    px[4 * 4 + 3] = RGBX(77, 1, 2);
    C32BitImageProcessor weighted(1);
    const CSize size(4, 5);

    // A whole-number position gives the colour of the pixel itself, 3 * 4 + 1 = 13, but the
    // reserved byte comes out as 0 and not as the 0xEE of the source.
    const RGBX exact = weighted.CalcWeightedColor(px.data(), size, 1, 3);
    EXPECT_EQ(px[13].red, exact.red);
    EXPECT_EQ(px[13].green, exact.green);
    EXPECT_EQ(px[13].blue, exact.blue);
    EXPECT_EQ(0, exact.reserved);

    // The result is the mean of a blend along x and one along y: 100·0.5 + 200·0.5 = 150 and, with
    // no fraction in y, 100, so (150 + 100) / 2 = 125.
    EXPECT_EQ(125, weighted.CalcWeightedColor(px.data(), size, 2.5, 1).red);
    // (100·0.5 + 200·0.5 + 100·0.75 + 50·0.25) / 2 = 118.75
    EXPECT_EQ(118, weighted.CalcWeightedColor(px.data(), size, 2.5, 1.25).red);
    // Last column and row: the neighbours are the pixel itself.
    const RGBX corner = weighted.CalcWeightedColor(px.data(), size, 3.5, 4.5);
    EXPECT_EQ(77, corner.red);
    EXPECT_EQ(1, corner.green);

    // Negative positions give the whole pixel, reserved byte included.
    const RGBX whole = weighted.CalcWeightedColor(px.data(), size, -0.5, 3.7);
    EXPECT_EQ(px[12].red, whole.red);
    EXPECT_EQ(0xEE, whole.reserved);
    // Here y is the negative one: row 0 and column 2 give pixel 2, whose red is 20.
    EXPECT_EQ(px[2].red, weighted.CalcWeightedColor(px.data(), size, 2.2, -4).red);
    // Beyond the array: the nearest pixel, never a read outside it.
    EXPECT_EQ(77, weighted.CalcWeightedColor(px.data(), size, 1e12, 99).red);
}

} // namespace
