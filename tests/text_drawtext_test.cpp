// Fonts as GDI objects, GetTextExtentPoint32A and DrawTextA's formats on memory and window DCs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text_canvas.h"

namespace {

// Exercises the GDI text calls on a 400 by 120 canvas and checks both their results and the pixels
// they ink. The fixture selects a Tahoma with a 16-pixel em into the canvas DC for each test and
// puts the earlier font back afterwards. Expected positions are mostly computed from Extent and
// from reference drawings made by InkOf, so they follow the font in use instead of fixed pixel
// numbers. Ink accumulates on the canvas, so a test has to clear it, or go through InkOf, before
// it measures a new drawing. The last two tests set up their own surface and DC.
class DrawText : public ::testing::Test {
  protected:
    void SetUp() override {
        LOGFONTA lf = MakeLogFont("Tahoma", -16);
        font = CreateFontIndirectA(&lf);
        previous = SelectObject(canvas.dc, font);
    }
    void TearDown() override {
        // The font leaves the DC before it is deleted, so the DC never holds a handle to a freed
        // object.
        SelectObject(canvas.dc, previous);
        DeleteObject(font);
    }
    SIZE Extent(const std::string& s) {
        // A size of -1 cannot be a measurement, so a call that fails to write its result is not
        // mistaken for an empty text.
        SIZE size{-1, -1};
        EXPECT_TRUE(GetTextExtentPoint32A(canvas.dc, s.data(), int(s.size()), &size));
        return size;
    }
    // The rectangle is taken by value, so callers can reuse theirs whatever DrawTextA writes to
    // it.
    RECT InkOf(const std::string& s, RECT rect, UINT format) {
        canvas.Clear();
        DrawTextA(canvas.dc, s.data(), int(s.size()), &rect, format);
        return canvas.Ink();
    }

    // A member of the fixture, so it exists before SetUp selects the font and is destroyed only
    // after TearDown has removed it.
    TextCanvas canvas{400, 120};
    HFONT font = nullptr;
    HGDIOBJ previous = nullptr;
};

TEST_F(DrawText, FontObjectsKeepTheirLogFont) {
    LOGFONTA lf = MakeLogFont("Tahoma", -21, FW_BOLD, true, true);
    lf.lfCharSet = 77;
    HFONT f = CreateFontIndirectA(&lf);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetObjectType(f), DWORD(OBJ_FONT));
    LOGFONTA back{};
    EXPECT_EQ(GetObjectA(f, sizeof back, &back), int(sizeof back));
    // Compares the whole record, including the bytes of lfFaceName after its terminator, so the
    // object must keep it exactly as given.
    EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);
    EXPECT_TRUE(DeleteObject(f));
    EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);

    // An unterminated face name is cut, never read past.
    std::memset(lf.lfFaceName, 'x', LF_FACESIZE);
    f = CreateFontIndirectA(&lf);
    GetObjectA(f, sizeof back, &back);
    // All 32 bytes of the name were x; the last must come back as the terminator, which leaves at
    // most 31 characters.
    EXPECT_EQ(back.lfFaceName[LF_FACESIZE - 1], 0);
    DeleteObject(f);
}

TEST_F(DrawText, ExtentsAreCellHighAndAdditiveAtRunBoundaries) {
    SIZE cell = Extent("");
    // The height of -16 fixes the em only; the cell adds the face's full ascent and descent, so it
    // must be higher than 16.
    EXPECT_GT(cell.cy, 16);
    EXPECT_EQ(cell.cx, 0);
    EXPECT_EQ(Extent("Wg").cy, cell.cy);
    // The legacy two-byte sample measures as the UTF-8 text it stands for.
    EXPECT_EQ(Extent("\xC5\x79").cx, Extent("\xC3\x85y").cx);
    // Two widths of zero would also satisfy the equality above.
    EXPECT_GT(Extent("\xC5\x79").cx, 0);

    // Where one run ends the next begins: drawing "ab" then "cd" there matches drawing "ab" and
    // "cd" at the measured offset (what DrawHTML relies on between words).
    RECT r1{10, 10, 400, 40};
    DrawTextA(canvas.dc, "ab", 2, &r1, DT_SINGLELINE | DT_NOPREFIX);
    RECT r2{10 + Extent("ab").cx, 10, 400, 40};
    DrawTextA(canvas.dc, "cd", 2, &r2, DT_SINGLELINE | DT_NOPREFIX);
    RECT ink = canvas.Ink();
    EXPECT_LE(ink.right, 10 + Extent("ab").cx + Extent("cd").cx + 2);

    SIZE out{};
    // Each call breaks one precondition and keeps the others valid, so each check is reached by
    // itself.
    EXPECT_FALSE(GetTextExtentPoint32A(nullptr, "a", 1, &out));
    EXPECT_FALSE(GetTextExtentPoint32A(canvas.dc, "a", -1, &out));
    EXPECT_FALSE(GetTextExtentPoint32A(canvas.dc, nullptr, 3, &out));
    EXPECT_FALSE(GetTextExtentPoint32A(canvas.dc, "a", 1, nullptr));
}

TEST_F(DrawText, CalcRectMeasuresWithoutDrawing) {
    const int h = Extent("").cy;
    struct Case {
        const char* text;
        UINT format;
        int width; // rectangle width given
        int lines;
        const char* widest;
    };
    // A line feed and a CR LF pair each count as one break, while DT_SINGLELINE drops the break
    // and joins the parts. With word breaking and a width of 0 each word gets its own line. A word
    // wider than the rectangle is not split: the last case stays on one line and widens the result
    // from 10 to the word's extent.
    const Case cases[] = {
        {"Hello world", DT_SINGLELINE, 50, 1, "Hello world"},
        {"one\ntwo\r\nthree", 0, 300, 3, "three"},
        {"one\ntwo", DT_SINGLELINE, 300, 1, "onetwo"},
        {"aaa bbb ccc", DT_WORDBREAK, 0, 3, "bbb"},
        {"Extraordinarily", DT_WORDBREAK, 10, 1, "Extraordinarily"},
    };
    for (const auto& c : cases) {
        // Starting at (5, 7) separates the absolute edges from the returned height: three lines
        // give a bottom of 7 + 3 * h but a result of 3 * h.
        RECT r{5, 7, 5 + c.width, 100};
        int result = DrawTextA(canvas.dc, c.text, -1, &r, c.format | DT_CALCRECT);
        EXPECT_EQ(result, c.lines * h) << c.text;
        EXPECT_EQ(r.bottom, 7 + c.lines * h) << c.text;
        EXPECT_EQ(r.right - 5, Extent(c.widest).cx) << c.text;
    }
    EXPECT_EQ(canvas.Ink().right, 0); // nothing drawn

    // Two of the three words fit: the first line holds both.
    RECT r{0, 0, Extent("aaa bbb").cx, 100};
    EXPECT_EQ(DrawTextA(canvas.dc, "aaa bbb ccc", -1, &r, DT_WORDBREAK | DT_CALCRECT), 2 * h);
    EXPECT_EQ(r.right, Extent("aaa bbb").cx);
}

TEST_F(DrawText, AlignmentPlacesTheLine) {
    const int w = Extent("Hi").cx, h = Extent("").cy;
    RECT rect{20, 10, 220, 90};
    // Glyph ink need not start at the rectangle's edge, so the cases compare how far the ink moves
    // from this top-left drawing.
    RECT left = InkOf("Hi", rect, DT_SINGLELINE);
    struct Case {
        UINT format;
        int dx, dy;
        int result;
    };
    // The rectangle is 200 by 80. If w and h were both 20, right alignment would move the ink by
    // 180, centring by 90, bottom by 60 and vertical centring by 30. The result runs from the
    // rectangle's top to the text's bottom, so vertical centring would return 30 + 20 = 50.
    const Case cases[] = {
        {DT_SINGLELINE | DT_RIGHT, 200 - w, 0, h},
        {DT_SINGLELINE | DT_CENTER, (200 - w) / 2, 0, h},
        {DT_SINGLELINE | DT_BOTTOM, 0, 80 - h, 80},
        {DT_SINGLELINE | DT_VCENTER, 0, (80 - h) / 2, (80 - h) / 2 + h},
        {DT_BOTTOM, 0, 0, h}, // vertical placement needs a single line
    };
    for (const auto& c : cases) {
        RECT r = rect;
        canvas.Clear();
        int result = DrawTextA(canvas.dc, "Hi", 2, &r, c.format);
        RECT ink = canvas.Ink();
        EXPECT_EQ(ink.left - left.left, c.dx) << c.format;
        EXPECT_EQ(ink.top - left.top, c.dy) << c.format;
        EXPECT_EQ(result, c.result) << c.format;
    }
}

TEST_F(DrawText, TextIsClippedToItsRectangleUnlessNoClip) {
    RECT rect{10, 10, 40, 30};
    RECT clipped = InkOf("WWWWWWWW", rect, DT_SINGLELINE);
    EXPECT_GE(clipped.left, 10);
    EXPECT_LE(clipped.right, 40);
    EXPECT_LE(clipped.bottom, 30);
    RECT free = InkOf("WWWWWWWW", rect, DT_SINGLELINE | DT_NOCLIP);
    // Ink well past the edge at 40 shows that the text is wide enough for the clipped drawing
    // above to have been cut.
    EXPECT_GT(free.right, 60);
    // An inverted rectangle clips everything away.
    RECT inverted{40, 30, 10, 10};
    EXPECT_EQ(InkOf("W", inverted, DT_SINGLELINE).right, 0);
}

TEST_F(DrawText, PrefixesAndTabs) {
    RECT rect{0, 0, 400, 40};
    RECT plain = InkOf("File", rect, DT_SINGLELINE | DT_NOPREFIX);
    // The right edge tells which characters took up room: a lone & vanishes when prefixes are
    // processed, and && leaves one &.
    EXPECT_EQ(InkOf("&File", rect, DT_SINGLELINE).right, plain.right);
    EXPECT_GT(InkOf("&File", rect, DT_SINGLELINE | DT_NOPREFIX).right, plain.right);
    EXPECT_EQ(InkOf("a&&b", rect, DT_SINGLELINE).right,
              InkOf("a&b", rect, DT_SINGLELINE | DT_NOPREFIX).right);

    // Expanded tabs stop at multiples of eight average widths, or of DT_TABSTOP's count.
    const int x = Extent("x").cx;
    // The extent of x serves as the average width. An a is narrower than eight of them, so the tab
    // reaches the first stop.
    RECT b = InkOf("b", RECT{8 * x, 0, 400, 40}, DT_SINGLELINE);
    EXPECT_EQ(InkOf("a\tb", rect, DT_SINGLELINE | DT_EXPANDTABS).right, b.right);
    RECT b4 = InkOf("b", RECT{4 * x, 0, 400, 40}, DT_SINGLELINE);
    // DT_TABSTOP takes its count from bits 8 to 15 of the format, hence the shift.
    EXPECT_EQ(InkOf("a\tb", rect, DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | (4 << 8)).right,
              b4.right);
}

TEST_F(DrawText, WordBreakStartsEachLineAtTheLeftEdge) {
    const int h = Extent("").cy;
    RECT rect{10, 0, 10 + Extent("aaa bbb").cx, 100};
    canvas.Clear();
    EXPECT_EQ(DrawTextA(canvas.dc, "aaa bbb ccc", -1, &rect, DT_WORDBREAK), 2 * h);
    RECT first = canvas.Ink(RECT{0, 0, 400, h});
    RECT second = canvas.Ink(RECT{0, h, 400, 2 * h});
    // InkOf clears the canvas, so both bands have to be read before this call.
    RECT c = InkOf("ccc", RECT{10, 0, 400, 40}, DT_SINGLELINE);
    EXPECT_GT(first.right, second.right);
    // Equal left edges mean that the space at the break is not carried over to the second line.
    EXPECT_EQ(second.left, c.left);
}

TEST(DrawTextWindow, DrawingOnAWindowReportsDamage) {
    HWND window = VyCreateWindowSurface(200, 60);
    HDC dc = GetWindowDC(window);
    RECT area{};
    // Takes any damage left from creating the window, so that the next call reports the text
    // alone.
    VyTakeWindowDamage(window, &area);
    RECT rect{30, 10, 200, 60};
    // The scan below treats a pixel of 0 as unchanged, so the text must not be black.
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextA(dc, "Damage", -1, &rect, DT_SINGLELINE);
    ASSERT_TRUE(VyTakeWindowDamage(window, &area));
    int w = 0, h = 0;
    const uint32_t* pixels = VyWindowPixels(window, &w, &h);
    // The damage covers every changed pixel and lies in the text's rectangle.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels[y * w + x] != 0) {
                ASSERT_TRUE(x >= area.left && x < area.right && y >= area.top && y < area.bottom);
            }
    EXPECT_GE(area.left, 30);
    EXPECT_GE(area.top, 10);
    ReleaseDC(window, dc);
    VyDestroyWindowSurface(window);
}

TEST(DrawTextDefaults, ADcWithoutAChosenFontUsesTheSystemFont) {
    TextCanvas canvas(100, 40);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "Hi", 2, &size));
    LOGFONTA lf{};
    GetObjectA(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    // A font built from the stock font's own record must measure the same as the DC did before
    // anything was selected.
    HFONT same = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(canvas.dc, same);
    SIZE again{};
    GetTextExtentPoint32A(canvas.dc, "Hi", 2, &again);
    EXPECT_EQ(size.cx, again.cx);
    EXPECT_EQ(size.cy, again.cy);
    SelectObject(canvas.dc, old);
    DeleteObject(same);
    EXPECT_EQ(DrawTextA(nullptr, "a", 1, nullptr, 0), 0);
    RECT r{0, 0, 10, 10};
    EXPECT_EQ(DrawTextA(canvas.dc, nullptr, 1, &r, 0), 0);
}

} // namespace
