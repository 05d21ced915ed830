// Dense displays: the scale and its conversion, a tree laid out at scale 1 and 2 giving the same
// layout twice as large, text rasterised sharp at the larger size rather than enlarged, pictures
// enlarged or taken from their @2x twins, and the focus ring's width.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/display_scale.h"
#include "src/richtext/markup_layout.h"
#include "vyrel/decorwidgets.h"
#include "vyrel/drawhtml.h"
#include "vyrel/focus.h"
#include "vyrel/keys.h"
#include "vyrel/scale.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

// Judges the scale by the pixels it produces: a comparison test renders the same content at scale
// 1 and again under a Scaled guard, reduces each picture to an ink box, word boxes or greys, and
// checks them with Doubled or exact fills. The scale is one setting shared by everything that
// draws, so the scale 1 reference has to be taken before the guard is built, and scenes meant for
// the new scale after it. A run whose environment forces the scale is noticed through the guard,
// and what depends on choosing a scale is then skipped.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Sets a scale for one test and puts 1 back, whatever the test does.
class Scaled {
  public:
    // A return of 1 means the scale was accepted. Anything else leaves Taken false, so the caller
    // must ask before trusting numbers computed for this scale.
    explicit Scaled(float scale) : m_bTaken(VySetScale(scale) == 1) {}
    // Goes back to 1 itself, not to the scale found on entry, so a guard nested inside another
    // would leave the outer one at scale 1.
    ~Scaled() { VySetScale(1); }
    // A copy would reset the scale when it died, while the original still counted on it.
    Scaled(const Scaled&) = delete;
    Scaled& operator=(const Scaled&) = delete;
    bool Taken() const { return m_bTaken; }

  private:
    bool m_bTaken;
};

// GTEST_SKIP returns from the enclosing function, so this fits only directly in a test body.
// Inside a loop it ends the whole test and not just the current case; the guard's destructor still
// runs on the way out.
#define REQUIRE_SCALE(guard)                                                                       \
    if (!(guard).Taken())                                                                          \
    GTEST_SKIP() << "VYREL_SCALE forces the scale in this run"

// The integer mean reaches 255 only for pure white: a single channel at 254 gives 764 / 3 = 254.
// ink_of relies on this to tell the page from the faintest edge.
int Grey(COLORREF c) {
    return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
}

// The rows pin rounding and limits. Halves go away from zero, so 3 at 1.5 is 4.5 and becomes 5,
// and -3 becomes -5. Products beyond int stop at INT_MAX or -INT_MAX, which keeps the two ends
// symmetric.
TEST(Scale, ConvertsLogicalLengthsToDevicePixels) {
    const struct Case {
        float scale;
        int logical, device;
    } cases[] = {
        {1, 13, 13},    {2, 13, 26},    {2, -7, -14},          {1.5f, 3, 5},
        {1.5f, -3, -5}, {1.25f, 8, 10}, {0.5f, 1, 1},          {0.5f, -1, -1},
        {0.5f, 0, 0},   {2, 0, 0},      {8, INT_MAX, INT_MAX}, {8, INT_MIN, -INT_MAX},
    };
    for (const Case& c : cases) {
        Scaled scaled(c.scale);
        REQUIRE_SCALE(scaled);
        EXPECT_EQ(VyScaled(c.logical), c.device) << c.logical << " at " << c.scale;
    }
}

TEST(Scale, RefusesUnusableScalesAndKeepsTheLastGoodOne) {
    // Starts from 2 and not 1, so a refusal that fell back to the default scale would show up as a
    // changed value.
    Scaled scaled(2);
    REQUIRE_SCALE(scaled);
    // 0.49 and 8.01 lie just outside the accepted ends, 0.5 and 8. NaN needs its own row because
    // it compares false with both ends, so a test for too small or too large would let it through.
    for (float bad : {0.0f, -1.0f, 0.49f, 8.01f, 100.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(VySetScale(bad), 0) << bad;
        EXPECT_EQ(VyGetScale(), 2.0f) << bad;
    }
    for (float good : {0.5f, 8.0f, 1.75f}) {
        EXPECT_EQ(VySetScale(good), 1) << good;
        EXPECT_EQ(VyGetScale(), good);
    }
}

// A result of 0 means no scale, which cannot be confused with a real one because 0 is itself
// refused. Blanks around the number are accepted, while a trailing letter, a value out of range
// such as 9, and a null pointer all give 0.
TEST(Scale, ReadsTheEnvironmentsScaleOnlyWhenItIsOneWholly) {
    const struct Case {
        const char* text;
        float scale;
    } cases[] = {
        {"2", 2}, {"1.5", 1.5f}, {" 1.25 ", 1.25f}, {"8", 8},     {"0.5", 0.5f},
        {"", 0},  {"two", 0},    {"2x", 0},         {"0", 0},     {"-2", 0},
        {"9", 0}, {"nan", 0},    {"inf", 0},        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vyrel::sys::parse_scale(c.text), c.scale) << (c.text ? c.text : "(null)");
}

// Ink of a window area: pixels darker than the white page.
struct Ink {
    _WRect box{0, 0, 0, 0};
    int partial = 0;                        // pixels neither page nor full ink: anti-aliased edges
    std::vector<std::pair<int, int>> words; // column spans of ink, split at blank columns
};

// Expects dark ink on a pure white page and scans only the given area, in device pixels. The box
// is half open: ink in columns 10 to 14 gives left 10, right 15 and width 5.
Ink ink_of(const Scene& scene, const _WRect& area) {
    Ink ink;
    // The extremes start inverted so that the first ink pixel sets all four. Without ink, left
    // stays above right, which the check before the box is built uses to leave it at zero and
    // avoid overflowing the subtraction.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x) {
            const int g = Grey(scene.Pixel(x, y));
            if (g == 255)
                continue;
            left = std::min(left, x), right = std::max(right, x + 1);
            top = std::min(top, y), bottom = std::max(bottom, y + 1);
            // Grey 0 is full ink: it widens the box but is not counted as an edge pixel.
            if (g > 0)
                ++ink.partial;
        }
    if (left < right)
        ink.box = Rect(left, top, right - left, bottom - top);
    return ink;
}

// A page of text and a coloured block, placed in logical pixels through VyScaled.
struct Page {
    static constexpr int kWidth = 260, kHeight = 90;
    // Sizes are converted while the constructor runs, so the scale must be set before a Page is
    // built. The root is given the addresses of two members, so a Page has to stay where it was
    // constructed.
    explicit Page(const char* markup)
        : scene(VyScaled(kWidth), VyScaled(kHeight), kWhite),
          block(RGB(0, 120, 200), Rect(VyScaled(200), VyScaled(60), VyScaled(40), VyScaled(20))) {
        message.SetMessage(markup);
        // The text ends at logical row 58 and the block begins at row 60. Text() reads rows 0 to
        // 59, so the block's colour never counts as ink.
        _WRect place = Rect(VyScaled(10), VyScaled(8), VyScaled(240), VyScaled(50));
        message.SetRect(&place, true);
        scene.root.InsertWidget(-1, &message);
        scene.root.InsertWidget(-1, &block);
        scene.Paint();
    }
    Ink Text() const { return ink_of(scene, Rect(0, 0, scene.Width(), VyScaled(60))); }
    Scene scene;
    CMessageWidget message;
    ColourWidget block;
};

// Within a pixel per logical pixel of rounding, plus 3% for advances rounded per glyph.
::testing::AssertionResult Doubled(int at1, int at2, int span) {
    // Integer arithmetic drops the fraction of the percentage: a span of 240 allows 2 + 7 = 9
    // pixels, and a span of 33 or less allows just the fixed 2.
    const int slack = 2 + span * 3 / 100;
    if (std::abs(at2 - 2 * at1) <= slack)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << at2 << " is not 2 x " << at1 << " (within " << slack << ")";
}

TEST(Scale, ATreeAtScaleTwoHasTheLayoutOfScaleOneTwiceAsLarge) {
    const char* texts[] = {
        "Scale one and two",
        "<b>Bold</b> and <i>italic</i> words",
        "<font size=20>Large</font> then <small>small</small> and <big>big</big>",
        "two lines,<br>the second <u>underlined</u>",
    };
    for (size_t t = 0; t < std::size(texts); ++t) {
        const char* text = texts[t];
        SCOPED_TRACE(text);
        const std::string picture = "hidpi_page_" + std::to_string(t) + "_";
        // Only the measurements outlive the inner blocks. The scale 1 page is gone before the
        // scale changes, so it cannot be drawn at the wrong one.
        Ink one, two;
        {
            Page page(text);
            one = page.Text();
            VySavePNG(page.scene.Window(), TempPath(picture + "1.png").c_str());
            // The block is compared exactly, without slack, because a whole-number scale
            // multiplies its edges without rounding: 200, 60, 40, 20 becomes 400, 120, 80, 40.
            ASSERT_TRUE(page.scene.Filled(Rect(200, 60, 40, 20), RGB(0, 120, 200)));
        }
        {
            Scaled scaled(2);
            REQUIRE_SCALE(scaled);
            Page page(text);
            two = page.Text();
            EXPECT_TRUE(page.scene.Filled(Rect(400, 120, 80, 40), RGB(0, 120, 200)));
            // The two columns just left of the block must still be page, which catches a block
            // that starts too early.
            EXPECT_TRUE(page.scene.Filled(Rect(398, 118, 2, 40), kWhite));
            VySavePNG(page.scene.Window(), TempPath(picture + "2.png").c_str());
        }
        // Without ink both boxes would be zero, and the four Doubled checks below would pass
        // without proving anything.
        ASSERT_GT(one.box.w, 0);
        // The width of the larger text sets the slack for all four edges, the vertical ones
        // included. Text 120 wide at scale 1 gives a span of 240 and a slack of 9.
        const int span = 2 * one.box.w;
        EXPECT_TRUE(Doubled(one.box.x, two.box.x, span));
        EXPECT_TRUE(Doubled(one.box.y, two.box.y, span));
        EXPECT_TRUE(Doubled(one.box.x + one.box.w, two.box.x + two.box.w, span));
        EXPECT_TRUE(Doubled(one.box.y + one.box.h, two.box.y + two.box.h, span));
    }
}

// Word boxes of markup as the line breaker places them in the default font of a display.
std::vector<std::array<int64_t, 4>> word_boxes(const char* text) {
    CFont font;
    LOGFONTA logfont{};
    // A negative height asks for the character height, not for the height of the whole cell.
    logfont.lfHeight = -13;
    std::snprintf(logfont.lfFaceName, sizeof logfont.lfFaceName, "%s", "Tahoma");
    font.CreateFontIndirect(&logfont);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(font.GetSafeHandle()));
    std::vector<std::array<int64_t, 4>> boxes;
    {
        // The inner block makes the styled fonts and the layout go away while the device context
        // they were made for still exists.
        vyrel::markup::StyledFonts fonts(dc);
        const vyrel::markup::MarkupLayout layout = vyrel::markup::lay_out_markup(
            dc, text, int(std::strlen(text)),
            vyrel::markup::LayoutRequest{DT_WORDBREAK | DT_NOPREFIX, 100000, true, true}, fonts);
        // The sides are kept in the order left, top, right, bottom, so index 2 is the right side
        // that the caller leaves out of its comparison.
        for (const vyrel::markup::PlacedWord& w : layout.words)
            boxes.push_back({w.box[0], w.box[1], w.box[2], w.box[3]});
    }
    // The font has to leave the context before the context is deleted and before the local CFont
    // is destroyed on return, since GDI objects should not be deleted while selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    return boxes;
}

TEST(Scale, WordsOfMarkupKeepTheirPlacesTwiceAsFarAtScaleTwo) {
    const char* texts[] = {
        "Scale one and two",
        "<b>Bold</b>, <i>italic</i> and <u>underlined</u> words",
        "<font size=24>Large</font> then <small>small</small>, <big>big</big> and x<sup>2</sup>",
        "<font face='DejaVu Serif'>serif</font> beside sans<br>and a <font size=9>second</font> "
        "line<p>a paragraph",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Measured before the guard exists. The guard dies at the end of each pass, so the next
        // text again starts at scale 1.
        const auto one = word_boxes(text);
        Scaled scaled(2);
        REQUIRE_SCALE(scaled);
        const auto two = word_boxes(text);
        ASSERT_EQ(one.size(), two.size());
        // Also protects the next line: calling back on an empty vector is undefined, and the loop
        // would compare nothing.
        ASSERT_GT(one.size(), 2u);
        const int64_t span = 2 * one.back()[2];
        for (size_t i = 0; i < one.size(); ++i)
            for (int side : {0, 1, 3}) // the right side is the box's: the text runs on
                EXPECT_TRUE(Doubled(int(one[i][side]), int(two[i][side]), int(span)))
                    << "word " << i << ", side " << side;
    }
}

// Black text drawn on white at the scale in force: its ink and its greys, row by row.
struct Drawn {
    Ink ink;
    int width = 0;
    std::vector<int> greys;
    // Rows lie one after another, so (3, 2) in a picture 240 wide is entry 483. The coordinates
    // are not checked; callers stay within the size they drew.
    int Grey(int x, int y) const { return greys[size_t(y) * size_t(width) + size_t(x)]; }
};

// Width and height are device pixels and are not converted here, unlike in Page. The caller passes
// twice the numbers at scale 2, and only the text itself follows the scale.
Drawn black_text(const char* text, int width, int height) {
    Scene scene(width, height, kWhite);
    CMessageWidget message;
    message.SetMessage(text);
    _WRect place = Rect(0, 0, width, height);
    message.SetRect(&place, true);
    scene.root.InsertWidget(-1, &message);
    scene.Paint();
    Drawn drawn{ink_of(scene, place), width, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            drawn.greys.push_back(::Grey(scene.Pixel(x, y)));
    return drawn;
}

TEST(Scale, TextIsRasterisedAtTheDeviceSizeNotEnlarged) {
    // Edges are where coverage is partial. Drawn at the larger size they stay about a pixel
    // thick, so their count grows with the outlines' length (2x); the small text enlarged would
    // have every partial pixel as a 2x2 block (4x), and smoothed still more.
    const char* text = "<font size=16>Illumination HHH mmm</font>";
    const Drawn one = black_text(text, 240, 40);
    Scaled scaled(2);
    REQUIRE_SCALE(scaled);
    const Drawn two = black_text(text, 480, 80);
    // Keeps the ratio meaningful and its divisor away from zero.
    ASSERT_GT(one.ink.partial, 20);
    const double ratio = double(two.ink.partial) / one.ink.partial;
    // An outline twice as long should land near 2. Text left at its small size would give about 1
    // and plain enlargement 4, so the two bounds shut out both.
    EXPECT_GT(ratio, 1.2);
    EXPECT_LT(ratio, 3.0) << one.ink.partial << " partial pixels at 1, " << two.ink.partial
                          << " at 2";
    EXPECT_TRUE(Doubled(one.ink.box.w, two.ink.box.w, 2 * one.ink.box.w));
    // And it is no enlargement: many pixels differ clearly from the small text's 2x2 blocks.
    int differing = 0;
    // Halving the coordinates finds the small pixel that an enlargement would have repeated: (5,
    // 3) comes from (2, 1). The last pixel, (479, 79), maps to (239, 39), still inside the small
    // picture. A pure enlargement would count 0 differences.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 480; ++x)
            differing += std::abs(two.Grey(x, y) - one.Grey(x / 2, y / 2)) > 64;
    EXPECT_GT(differing, one.ink.partial) << "pixels unlike the enlarged small text";
}

TEST(Scale, AFontMadeBeforeTheScaleChangedMeasuresAndDrawsAtTheNewScale) {
    CFont font;
    LOGFONTA logfont{};
    logfont.lfHeight = -14;
    std::snprintf(logfont.lfFaceName, sizeof logfont.lfFaceName, "%s", "Tahoma");
    ASSERT_TRUE(font.CreateFontIndirect(&logfont));
    constexpr int kSide = 400;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kSide;
    // A negative height makes the bitmap top-down, so the first row in memory is the top one.
    info.bmiHeader.biHeight = -kSide;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Filled in by CreateDIBSection. The memory belongs to the bitmap and is readable until the
    // bitmap is deleted.
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    // Selected once, at scale 1, and left selected through all three measurements. Selecting it
    // again after a change would hide a stale size.
    HGDIOBJ oldFont = SelectObject(dc, static_cast<HFONT>(font.GetSafeHandle()));
    const char text[] = "Twice as wide";
    const char markup[] = "<b>Twice</b> as wide";
    // Three views of one text: the extent of the plain string, the box computed for the markup,
    // and the column just past the last ink drawn.
    struct Measured {
        SIZE plain;
        RECT box;
        int inkRight;
    };
    // The same font and the same markup each time: nothing kept from another scale may answer.
    auto measure = [&] {
        Measured m{{0, 0}, {0, 0, kSide, kSide}, 0};
        GetTextExtentPoint32A(dc, text, int(sizeof text - 1), &m.plain);
        DrawHTML(dc, markup, -1, &m.box, DT_CALCRECT);
        // Clears the previous picture. Otherwise the wider ink of scale 2 would still be there
        // when the last measurement looks for the rightmost column.
        VyFillSolidRect(dc, 0, 0, kSide, kSide, kWhite);
        SetTextColor(dc, kBlack);
        RECT whole{0, 0, kSide, kSide};
        DrawHTML(dc, markup, -1, &whole, 0);
        const auto* pixels = static_cast<const uint32_t*>(bits);
        // The top byte is masked off because it carries no colour. Pixel 805 is column 5 of row 2,
        // which moves the ink's right edge to at least 6.
        for (int i = 0; i < kSide * kSide; ++i)
            if ((pixels[i] & 0xFFFFFF) != 0xFFFFFF)
                m.inkRight = std::max(m.inkRight, i % kSide + 1);
        return m;
    };
    const Measured one = measure();
    {
        Scaled scaled(2);
        // A plain condition and not REQUIRE_SCALE, whose return would jump over the GDI cleanup at
        // the end.
        if (scaled.Taken()) {
            const Measured two = measure();
            EXPECT_TRUE(Doubled(one.plain.cx, two.plain.cx, 2 * one.plain.cx));
            EXPECT_TRUE(Doubled(one.plain.cy, two.plain.cy, 2 * one.plain.cy));
            EXPECT_TRUE(Doubled(one.box.right, two.box.right, 2 * one.box.right));
            EXPECT_TRUE(Doubled(one.box.bottom, two.box.bottom, 2 * one.box.bottom));
            EXPECT_TRUE(Doubled(one.inkRight, two.inkRight, 2 * one.inkRight));
        }
    }
    // Scale 1 is in force again, so these numbers must match the first ones exactly; a size
    // remembered from scale 2 would break that.
    const Measured back = measure();
    EXPECT_EQ(back.plain.cx, one.plain.cx);
    EXPECT_EQ(back.box.right, one.box.right);
    EXPECT_EQ(back.inkRight, one.inkRight);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

// Pictures: a 1x file with a two-colour checker, and maybe its @2x twin in other colours.
class Pictures : public ::testing::Test {
  protected:
    // An even sum gives the second colour, so the top left pixel of Plain is green. Neighbours
    // always differ, which makes a shift by one pixel visible.
    static COLORREF Checker(int x, int y, COLORREF a, COLORREF b) { return (x + y) % 2 ? a : b; }
    static COLORREF Plain(int x, int y) { return Checker(x, y, RGB(200, 0, 0), RGB(0, 160, 0)); }
    static COLORREF Twin(int x, int y) { return Checker(x, y, RGB(0, 0, 200), RGB(230, 200, 0)); }

    // Only the plain file is written here. The twin is just named, so each case decides whether it
    // exists.
    void SetUp() override {
        plain = TempPath("pic.bmp");
        twin = TempPath("pic@2x.bmp");
        ASSERT_TRUE(WriteBmp(plain, 4, 3, Plain));
    }
    void TearDown() override {
        std::remove(plain.c_str());
        std::remove(twin.c_str());
    }
    std::string plain, twin;
};

TEST_F(Pictures, AreEnlargedCrisplyOrTakenFromTheirTwin) {
    const struct Case {
        const char* name;
        float scale;
        bool twin;
        int width, height;
        // Which file's pixel shows at device pixel (x, y), and that file's pixel size there.
        COLORREF (*colour)(int, int);
        double pixel;
    } cases[] = {
        {"scale 1 reads the plain file, twin or not", 1, true, 4, 3, Plain, 1},
        {"scale 2 takes the twin as it is", 2, true, 8, 6, Twin, 1},
        {"scale 2 without a twin enlarges the plain one", 2, false, 8, 6, Plain, 2},
        {"below 2 the twin is not read", 1.5f, true, 6, 5, Plain, 1.5},
        {"scale 3 enlarges the twin by half", 3, true, 12, 9, Twin, 1.5},
        {"scale 4 doubles the twin", 4, true, 16, 12, Twin, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case left, or a case without a twin would read the old one.
        std::remove(twin.c_str());
        if (c.twin) {
            ASSERT_TRUE(WriteBmp(twin, 8, 6, Twin));
        }
        Scaled scaled(c.scale);
        REQUIRE_SCALE(scaled);
        Scene scene(40, 40, kWhite);
        CImageWidget image;
        // The layout names the picture's pixels at scale 1: one piece of 4 x 3, once.
        image.setImage(const_cast<char*>(plain.c_str()), const_cast<char*>("H:1,0,0,4,3,1,"));
        _WRect place = Rect(2, 2, 30, 30);
        image.SetRect(&place, true);
        scene.root.InsertWidget(-1, &image);
        scene.Paint();
        auto* resource = static_cast<CWidgetResource*>(
            scene.Display()->LoadImageA(const_cast<char*>(plain.c_str()), nullptr));
        ASSERT_NE(resource, nullptr);
        // The size is that of the picture after scaling: 4 x 3 at 1.5 is 6 x 4.5, and the height
        // rounds to 5.
        EXPECT_EQ(resource->m_nWidth, c.width);
        EXPECT_EQ(resource->m_nHeight, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Dividing and truncating leads back to the file's pixel. At 1.5, columns 0 to 5
                // come from 0, 0, 1, 2, 2, 3. The match is exact, so a blended colour between two
                // squares fails.
                const COLORREF want = c.colour(int(x / c.pixel), int(y / c.pixel));
                ASSERT_EQ(scene.Pixel(2 + x, 2 + y), want) << "at " << x << "," << y;
            }
        // The piece ends where the enlarged picture does: nothing is drawn beside it.
        EXPECT_TRUE(scene.Filled(Rect(2 + c.width, 2, 4, c.height), kWhite));
        EXPECT_TRUE(scene.Filled(Rect(2, 2 + c.height, c.width, 4), kWhite));
    }
}

TEST_F(Pictures, MaskCutsFollowTheScale) {
    const struct Case {
        float scale;
        _WRect first, second;
    } cases[] = {
        {1, {1, 0, 2, 2}, {0, 1, 3, 2}},
        {2, {2, 0, 4, 4}, {0, 2, 6, 4}},
        {1.5f, {2, 0, 3, 3}, {0, 2, 5, 3}},
    };
    // No twin is written here, so the cuts belong to the plain file. At 1.5 an offset of 1 becomes
    // 2, a length of 2 becomes 3 and a length of 3 becomes 5.
    for (const Case& c : cases) {
        Scaled scaled(c.scale);
        REQUIRE_SCALE(scaled);
        Scene scene(20, 20, kWhite);
        char spec[] = "H:1,0,0,4,3,1,BMP_MASK:2,1,0,2,2,0,1,3,2,";
        auto* resource = static_cast<CWidgetResource*>(
            scene.Display()->LoadImageA(const_cast<char*>(plain.c_str()), spec));
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->m_rcMask1, c.first) << c.scale;
        EXPECT_EQ(resource->m_rcMask2, c.second) << c.scale;
        EXPECT_NE(resource->m_pMask1, nullptr);
        EXPECT_NE(resource->m_pMask2, nullptr);
    }
}

TEST(Scale, TheFocusRingIsTwoLogicalPixelsWide) {
    constexpr COLORREF kRing = RGB(255, 0, 0), kGreen = RGB(0, 160, 0);
    for (float scale : {1.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE(scale);
        Scaled scaled(scale);
        REQUIRE_SCALE(scaled);
        Scene scene(VyScaled(80), VyScaled(60), kWhite);
        const _WRect r = Rect(VyScaled(10), VyScaled(10), VyScaled(40), VyScaled(30));
        ColourWidget box(kGreen, r);
        box.SetFocusable(true);
        scene.root.InsertWidget(-1, &box);
        VySetKeyboardFocus(&scene.root, 1);
        VySetFocusRingColour(&scene.root, int(kRing));
        scene.Paint();
        // The record travels as an address inside an integer, so it has to stay alive for the
        // call.
        WKEY_EVENT_T tab{VK_TAB, 0, 1};
        scene.root.HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&tab), 0);
        // No second Paint follows the Tab: the ring must have reached the window through the key
        // event itself, and the fills below read it straight away.
        ASSERT_EQ(VyIsFocusRingShown(&scene.root), 1);
        const int across = VyScaled(2);
        EXPECT_TRUE(scene.Filled(Rect(r.x, r.y, r.w, across), kRing));
        EXPECT_TRUE(scene.Filled(Rect(r.x, r.y, across, r.h), kRing));
        EXPECT_TRUE(scene.Filled(Rect(r.x + r.w - across, r.y, across, r.h), kRing));
        // The ring lies inside the widget's rectangle. At scale 3 the box is 120 x 90 and the ring
        // 6 wide, which leaves 108 x 78 of green.
        EXPECT_TRUE(scene.Filled(
            Rect(r.x + across, r.y + across, r.w - 2 * across, r.h - 2 * across), kGreen));
        // Turned off while the root still exists, before this pass destroys the scene.
        VySetKeyboardFocus(&scene.root, 0);
    }
}

} // namespace
