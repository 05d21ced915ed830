// Markup renderer: tokenizer, colours, styled fonts and the layout of words, lines and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <string>
#include <thread>
#include <vector>

#include "platform/text/text_engine.h"
#include "drawhtml_fuzz_input.h"
#include "markup_recording.h"
#include "text_canvas.h"
#include "vyrel/drawhtml.h"
#include "src/richtext/markup_layout.h"
#include "src/richtext/markup_style.h"
#include "src/richtext/markup_tokenizer.h"

using namespace vyrel;
using namespace vyrel::markup;

namespace {

// Expected and actual tokens meet in this form. The three fields are what one call of the
// tokenizer yields: its code, its bytes, and the white-space flag as it stood after the call.
struct Token {
    int code;
    std::string text;
    int white_space;
    bool operator==(const Token& o) const {
        return code == o.code && text == o.text && white_space == o.white_space;
    }
};

// Lets a failed comparison print whole tokens, so a mismatch shows which of the code, the text or
// the flag differs.
std::ostream& operator<<(std::ostream& os, const Token& t) {
    return os << "{" << t.code << ", \"" << t.text << "\", " << t.white_space << "}";
}

// Drives the tokenizer the way a caller must. Each call may move p past white space to the token's
// first byte and has already taken the token out of `remaining`; the caller then steps p over the
// token itself. The flag is carried from call to call, because white space before a tag still has
// to reach the word after that tag.
std::vector<Token> Tokenize(const std::string& s) {
    std::vector<Token> out;
    const char* p = s.data();
    int remaining = int(s.size());
    // `white` lives outside the loop on purpose. In "a <b>bold" the blank sets it, "<b>" leaves it
    // at 1, and "bold" still reports 1; a fresh variable on each turn would lose that gap.
    int length = 0, white = 0;
    int code;
    while ((code = NextMarkupToken(&p, &remaining, &length, &white)) >= 0) {
        // Checked before the string is built below, because it reads `length` bytes from p: the
        // token must lie wholly inside the input.
        EXPECT_GE(p, s.data());
        EXPECT_LE(p + length, s.data() + s.size());
        out.push_back({code, std::string(p, size_t(length)), white});
        if (code == 0)
            white = 0; // as the renderer does after each word
        p += length;
        // A token takes at least one byte, so n bytes can give at most n tokens. Passing n + 1
        // means the tokenizer stands still, and the overlong list then fails the caller's
        // comparison.
        if (out.size() > s.size() + 1)
            break; // no progress: fail rather than hang
    }
    return out;
}

TEST(MarkupTokenizer, TagsWordsAndWhiteSpace) {
    struct Case {
        std::string input;
        std::vector<Token> expected;
    };
    // Codes, as these cases fix them: 0 is a word, a known tag has its own number, and a closing
    // tag adds 0x100. So 9 opens <big> and 0x109 closes it. An unknown name is a plain word when
    // it opens (<tt> gives 0) but a bare 0x100 when it closes, which lets a renderer drop it
    // instead of drawing it.
    const Case cases[] = {
        {"a <b>bold</b> word",
         {{0, "a", 0}, {1, "<b>", 1}, {0, "bold", 1}, {0x101, "</b>", 0}, {0, "word", 1}}},
        // Prefix lookup from the last entry down: <br> is not <b>, <body> is, <small> is no tag.
        {"<BR><Br><body></body>",
         {{2, "<BR>", 0}, {2, "<Br>", 0}, {1, "<body>", 0}, {0x101, "</body>", 0}}},
        {"<tt>x</tt>", {{0, "<tt>", 0}, {0, "x", 0}, {0x100, "</tt>", 0}}},
        // <big> is tried before <b>; <small> before <p>... and after <strong>.
        {"<big>x</big><small>y</SMALL><bigger>",
         {{9, "<big>", 0},
          {0, "x", 0},
          {0x109, "</big>", 0},
          {10, "<small>", 0},
          {0, "y", 0},
          {0x10A, "</SMALL>", 0},
          {9, "<bigger>", 0}}},
        {"<strong><sub><sup><u><em><i>",
         {{1, "<strong>", 0},
          {6, "<sub>", 0},
          {7, "<sup>", 0},
          {8, "<u>", 0},
          {4, "<em>", 0},
          {4, "<i>", 0}}},
        // A tag name followed by anything but '>' is a word.
        {"<b class=x>", {{0, "<b", 0}, {0, "class=x>", 1}}},
        {"</b class>", {{0x100, "</b", 0}, {0, "class>", 1}}},
        // Only <font> takes parameters; it runs to the next < or >.
        {"<font color=#FF0000>red</font>",
         {{3, "<font color=#FF0000>", 0}, {0, "red", 0}, {0x103, "</font>", 0}}},
        {"<font color=x", {{3, "<font color=x", 0}}},
        // Block tags take the white space after them and clear the flag.
        {"a <br>  b <p> c",
         {{0, "a", 0}, {2, "<br>  ", 0}, {0, "b", 0}, {5, "<p> ", 0}, {0, "c", 0}}},
        // Other tags take the following white space only when the flag was already set on
        // entry, that is white space came before an earlier tag that no word has used up.
        {"a <i> b", {{0, "a", 0}, {4, "<i>", 1}, {0, "b", 1}}},
        {"a <i> <u>  b", {{0, "a", 0}, {4, "<i>", 1}, {8, "<u>  ", 1}, {0, "b", 1}}},
        {" <i>\t<u>b", {{4, "<i>", 1}, {8, "<u>", 1}, {0, "b", 1}}},
        {"a<i> b", {{0, "a", 0}, {4, "<i>", 0}, {0, "b", 1}}},
        {"<", {{0, "<", 0}}},
        {"</", {{0x100, "</", 0}}},
        {"<>", {{0, "<>", 0}}},
        {"x<y", {{0, "x", 0}, {0, "<y", 0}}},
        {" \t\r\n\v\f", {}},
        {"", {}},
        {"\xC3\xA9t\xC3\xA9 <b>\xE2\x82\xAC",
         {{0, "\xC3\xA9t\xC3\xA9", 0}, {1, "<b>", 1}, {0, "\xE2\x82\xAC", 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokenize(c.input), c.expected) << c.input;
}

TEST(MarkupTokenizer, StaysInsideTheCountedBytes) {
    // The count ends the text in the middle of a tag name; the bytes after it are not looked at.
    const std::string s = "<br>";
    // Tries each count from 0 to 4 on the same bytes. Only the full "<br>" is the break tag, code
    // 2; "<", "<b" and "<br" lack the '>' inside the count and come back as words.
    for (int n = 0; n <= int(s.size()); ++n) {
        const char* p = s.data();
        // `length` starts at -1 so that a call which leaves it and `remaining` untouched fails the
        // sum below: n would be compared with n + 1.
        int remaining = n, length = -1, white = 0;
        int code = NextMarkupToken(&p, &remaining, &length, &white);
        if (n == 0) {
            EXPECT_EQ(code, -1);
            continue;
        }
        EXPECT_LE(length, n);
        EXPECT_EQ(remaining, n - length);
        EXPECT_EQ(code, n == 4 ? 2 : 0) << n;
    }
    const char* p = "abc";
    int remaining = 3, length = 0;
    EXPECT_EQ(NextMarkupToken(&p, &remaining, &length, nullptr), 0); // flag is optional
    EXPECT_EQ(length, 3);
}

// The expected values are COLORREFs, which hold red in the low byte: "#123456" becomes 0x563412. A
// surrounding quote and one '#' are skipped, then six digits are read in pairs. Whatever is not a
// hex digit counts as 0, as do missing digits.
TEST(MarkupColour, HexValues) {
    struct Case {
        std::string value;
        COLORREF expected;
    };
    // Two cases worth tracing: "#GG1234" has red 00, green 12 and blue 34, hence 0x341200. In
    // "##FF0000" the second '#' is taken as a digit of value 0, so the pairs are 0F, F0 and 00,
    // hence 0x00F00F.
    const Case cases[] = {
        {"#FF0000", 0x0000FF},
        {"#00ff00", 0x00FF00},
        {"0000FF", 0xFF0000},
        {"'#123456'", 0x563412},
        {"\"#abcdef\"", 0xEFCDAB},
        {"#12", 0x000012},
        {"#GG1234", 0x341200},
        {"##FF0000", 0x00F00F},
        {"#FF0000FF", 0x0000FF},
        {"", 0},
        {"'", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseHexColour(c.value.data(), int(c.value.size())), c.expected) << c.value;
    // The length bounds the reading: the rest counts as 0.
    EXPECT_EQ(ParseHexColour("#FFFFFF", 3), 0x0000FFu);
}

// A push saves the DC's current colour and then sets the new one. With eight entries in use a
// further push still sets its colour but saves nothing, so the colour it replaced cannot come
// back. A pop on an empty stack gives entry 0 again and leaves the count at 0.
TEST(MarkupColour, StackSavesEightAndReusesEntryZero) {
    TextCanvas canvas(4, 4);
    // The count does not belong to the canvas, so pushes left over from elsewhere on this thread
    // would shift every expectation below.
    ResetTextColourCount();
    SetTextColor(canvas.dc, 0x000111);
    for (COLORREF c = 1; c <= 9; ++c)
        PushTextColour(canvas.dc, c);
    EXPECT_EQ(GetTextColor(canvas.dc), 9u);
    EXPECT_EQ(TextColourCount(), 8);
    // Push 1 saves 0x000111 and push 8 saves 7; push 9 finds the stack full, so 8 is lost. The
    // first pop therefore goes from 9 straight to 7, and the ninth repeats entry 0.
    const COLORREF after_pops[9] = {7, 6, 5, 4, 3, 2, 1, 0x000111, 0x000111};
    for (COLORREF expected : after_pops) {
        PopTextColour(canvas.dc);
        EXPECT_EQ(GetTextColor(canvas.dc), expected);
    }
    EXPECT_EQ(TextColourCount(), 0);
}

TEST(MarkupFonts, StyledFontsChangeOnlyTheirFields) {
    TextCanvas canvas(4, 4);
    // The base is bold, italic and underlined so that the cases can show the mask alone decides
    // these styles: mask 0 must give weight 400 with neither of the others. Face, character set
    // and, without a raised or lowered style, height come from the base.
    LOGFONTA base = MakeLogFont("Tahoma", -20, FW_BOLD, true, true);
    base.lfCharSet = 3;
    HFONT hbase = CreateFontIndirectA(&base);
    struct Case {
        int mask;
        LONG weight;
        BYTE italic, underline;
        LONG height;
    };
    // Superscript and subscript both scale the height by 7/10: -20 becomes -14. Where the word
    // sits on its line is not part of the font.
    const Case cases[] = {
        {0, 400, 0, 0, -20},
        {kStyleBold, 700, 0, 0, -20},
        {kStyleItalic, 400, 1, 0, -20},
        {kStyleUnderline, 400, 0, 1, -20},
        {kStyleSuperscript, 400, 0, 0, -14},
        {kStyleSubscript | kStyleBold, 700, 0, 0, -14},
    };
    for (const auto& c : cases) {
        // Each call makes a new font that the caller owns, hence the DeleteObject at the end of
        // the turn.
        HFONT f = MakeStyledFont(canvas.dc, hbase, c.mask);
        ASSERT_NE(f, nullptr);
        LOGFONTA lf{};
        GetObjectA(f, sizeof lf, &lf);
        EXPECT_EQ(lf.lfWeight, c.weight) << c.mask;
        EXPECT_EQ(lf.lfItalic, c.italic) << c.mask;
        EXPECT_EQ(lf.lfUnderline, c.underline) << c.mask;
        EXPECT_EQ(lf.lfHeight, c.height) << c.mask;
        EXPECT_EQ(lf.lfCharSet, 3);
        EXPECT_STREQ(lf.lfFaceName, "Tahoma");
        DeleteObject(f);
    }
    // The stock font is left selected; a bad base gives no font.
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(MakeStyledFont(canvas.dc, nullptr, kStyleBold), nullptr);
    DeleteObject(hbase);
}

// Records every DrawTextA the renderer makes.
class DrawHtml : public MarkupRecording {
  protected:
    // Width of text in a style of the base font, as the renderer measures it.
    int Width(const std::string& s, int weight = FW_NORMAL, bool italic = false,
              LONG height = -13) {
        return Measure(MakeLogFont("Tahoma", height, weight, italic), s);
    }
    // Width of words laid out one space apart, each measured on its own.
    int Words(const std::string& words) {
        int total = 0;
        size_t start = 0;
        // The test is <= so that the step past the last word, to size + 1, is what ends the loop.
        // For "one two" the sum is Width("one") + Width(" ") + Width("two"), which need not equal
        // the width of the whole string measured at once.
        while (start <= words.size()) {
            size_t end = words.find(' ', start);
            if (end == std::string::npos)
                end = words.size();
            total += (start > 0 ? Width(" ") : 0) + Width(words.substr(start, end - start));
            start = end + 1;
        }
        return total;
    }
};

TEST_F(DrawHtml, WordsAdvanceByTheirWidthsAndTheSpaceOfTheirFont) {
    const RECT rect{10, 20, 400, 100};
    EXPECT_EQ(Draw("a <b>bold</b> word", rect), 0);
    ASSERT_EQ(Texts(), (std::vector<std::string>{"a", "bold", "word"}));
    // The gap before a word is as wide as a space in that word's font, not in the font of the word
    // before it. In "a <b>bold" the blank stands outside the tag but is laid out after it, so it
    // has the bold width; the gap before "word" has the normal one.
    const int a = Width("a"), bold = Width("bold", FW_BOLD);
    const int bold_space = Width(" ", FW_BOLD), space = Width(" ");
    EXPECT_EQ(records[0].rect.left, 10);
    EXPECT_EQ(records[1].rect.left, 10 + a + bold_space);
    EXPECT_EQ(records[2].rect.left, 10 + a + bold_space + bold + space);
    for (const auto& r : records) {
        EXPECT_EQ(r.rect.top, 20);
        EXPECT_EQ(r.rect.bottom, 20 + line);
        // The right edge is the rectangle's, not the end of the word, so a record's width says
        // nothing about how wide its word is.
        EXPECT_EQ(r.rect.right, 400);
        EXPECT_EQ(r.format, UINT(DT_WORDBREAK | DT_NOPREFIX));
    }
    EXPECT_EQ(records[0].font.lfWeight, FW_NORMAL);
    EXPECT_EQ(records[1].font.lfWeight, FW_BOLD);
    EXPECT_EQ(records[2].font.lfWeight, FW_NORMAL);
    EXPECT_STREQ(records[1].font.lfFaceName, "Tahoma");
}

TEST_F(DrawHtml, TagSpellingsAndMalformedTags) {
    const RECT rect{0, 0, 400, 100};
    for (const char* br : {"a<br>b", "a<BR>b", "a<Br>b"}) {
        // The result is the distance from the rectangle's top to the top of the last line. One
        // break therefore gives one line height, not two.
        EXPECT_EQ(Draw(br, rect), line) << br;
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].rect.left, 0);
        EXPECT_EQ(records[1].rect.top, line);
    }
    Draw("<body>x</body>y", rect);
    ASSERT_EQ(Texts(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(records[0].font.lfWeight, FW_BOLD);
    EXPECT_EQ(records[1].font.lfWeight, FW_NORMAL);
    EXPECT_EQ(records[1].rect.left, Width("x", FW_BOLD)); // no white space: no gap

    Draw("<b class=x>", rect);
    // "<b" followed by a blank is not a tag, so both pieces are drawn as words and nothing turns
    // bold.
    ASSERT_EQ(Texts(), (std::vector<std::string>{"<b", "class=x>"}));
    EXPECT_EQ(records[1].rect.left, Width("<b") + Width(" "));
    EXPECT_EQ(records[1].font.lfWeight, FW_NORMAL);

    Draw("<tt>x</tt> y </zz>", rect);
    // An unknown opening tag shows up as text, while the unknown closing tags </tt> and </zz>
    // leave no trace.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"<tt>", "x", "y"}));
}

// Any spacing around the attribute and its '=' sets the colour; a <font> that sets nothing is
// undone by its own </font> and leaves the colour alone.
TEST_F(DrawHtml, FontColoursTakeAnySpacing) {
    const RECT rect{0, 0, 400, 100};
    // A colour that no case sets, so a word drawn in it can only have the colour the DC came in
    // with.
    const COLORREF entry = RGB(0, 0x40, 0);
    struct Case {
        const char* markup;
        COLORREF first, second;
    };
    // In the case with two nested <font> tags the inner one sets no colour. Its </font> must undo
    // that tag alone, so the second word is still red; popping the outer colour there would give
    // `entry`.
    const Case cases[] = {
        {"<font color=#FF0000>red</font> after", 0x0000FF, entry},
        {"<font  color=#FF0000>red</font> after", 0x0000FF, entry},
        {"<font\tcolor = '#FF0000' >red</font> after", 0x0000FF, entry},
        {"<FONT COLOR='#00ff00'>g</FONT> after", 0x00FF00, entry},
        {"<font size=20 color=red>red</font> after", 0x0000FF, entry},
        {"<font color=red><font size=20>red</font> red</font>", 0x0000FF, 0x0000FF},
        {"<font face=x>plain</font> after", entry, entry},
    };
    for (const Case& c : cases) {
        SetTextColor(canvas.dc, entry);
        Draw(c.markup, rect);
        ASSERT_EQ(records.size(), 2u) << c.markup;
        EXPECT_EQ(records[0].colour, c.first) << c.markup;
        EXPECT_EQ(records[1].colour, c.second) << c.markup;
        EXPECT_EQ(GetTextColor(canvas.dc), entry); // restored with the DC
    }
    // A </font> with no <font> still restores entry 0, which holds the colour of the last call's
    // first push.
    SetTextColor(canvas.dc, RGB(0x11, 0x22, 0x33));
    Draw("before</font> after", rect);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].colour, RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(records[1].colour, entry);
}

TEST_F(DrawHtml, ColouredWordsArePaintedInTheirColour) {
    // Large and bold, because the search below wants a pixel of exactly the full colour, and thin
    // strokes may have only blended edge pixels.
    LOGFONTA lf = MakeLogFont("Tahoma", -30, FW_BOLD);
    HFONT big = CreateFontIndirectA(&lf);
    SelectObject(canvas.dc, big);
    // DrawHTML is called directly here, so the records and the canvas have to be emptied by hand
    // first.
    records.clear();
    canvas.Clear();
    RECT rect{0, 0, 600, 100};
    const std::string markup = "<font color=#FF0000>III</font> <font color=#0000FF>III</font>";
    DrawHTML(canvas.dc, markup.data(), -1, &rect, 0);
    ASSERT_EQ(records.size(), 2u);
    // Looks for one exact pixel and stops at column 600, since a record's right edge can lie
    // beyond the canvas.
    auto has = [&](const RECT& area, uint32_t pixel) {
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < std::min<LONG>(area.right, 600); ++x)
                if (canvas.Pixel(x, y) == pixel)
                    return true;
        return false;
    };
    RECT first = records[0].rect, second = records[1].rect;
    // The first record reaches to the rectangle's edge and would take in the blue word as well;
    // cutting it at the second word's left keeps the two areas apart.
    first.right = second.left;
    EXPECT_TRUE(has(first, 0x00FF0000)); // red in a BGRX word
    EXPECT_FALSE(has(first, 0x000000FF));
    EXPECT_TRUE(has(second, 0x000000FF)); // blue
    EXPECT_FALSE(has(second, 0x00FF0000));
    // The font must be out of the DC before it is deleted.
    SelectObject(canvas.dc, base);
    DeleteObject(big);
}

// The same overflow as on the bare stack, seen through drawn words: c1 to c9 are drawn after the
// pushes and p1 to p9 after the pops.
TEST_F(DrawHtml, NineNestedColoursOverflowTheStack) {
    std::string markup;
    for (int i = 1; i <= 9; ++i)
        markup += "<font color=#0000" + std::string(1, char('0' + i)) + "0>c" + char('0' + i);
    for (int i = 1; i <= 9; ++i)
        markup += "</font>p" + std::to_string(i) + " ";
    SetTextColor(canvas.dc, RGB(0x77, 0, 0));
    // Format 0 keeps the 18 words from wrapping, so the records follow the markup order on one
    // line.
    Draw(markup, RECT{0, 0, 600, 100}, 0);
    ASSERT_EQ(records.size(), 18u);
    auto pushed = [](int i) { return COLORREF(i << 20); }; // #0000i0: blue = 0xi0
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(records[size_t(i - 1)].colour, pushed(i));
    // The ninth <font> could not save colour 8, so the first </font> returns to 7. The eighth
    // reaches the colour the DC came in with, and the ninth, on an empty stack, gives it again.
    const COLORREF expected[9] = {pushed(7), pushed(6), pushed(5),       pushed(4),      pushed(3),
                                  pushed(2), pushed(1), RGB(0x77, 0, 0), RGB(0x77, 0, 0)};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(records[size_t(9 + i)].colour, expected[i]) << "pop " << i + 1;
}

TEST_F(DrawHtml, ParagraphsAndBreaks) {
    const RECT rect{0, 0, 400, 200};
    // A paragraph at the very start adds no space, but a blank before it is enough to make it
    // count: the next case moves down by one and a half lines.
    EXPECT_EQ(Draw("<p>x", rect), 0);
    EXPECT_EQ(records.at(0).rect.top, 0);
    EXPECT_EQ(Draw(" <p>x", rect), line * 3 / 2);
    EXPECT_EQ(records.at(0).rect.top, line * 3 / 2);
    // The steps add up: one and a half lines for <p>, one more for <br>. The word after the
    // closing tags stays on the line of "c" and touches it, as no white space came between.
    EXPECT_EQ(Draw("a<p>b<br>c</p></br>d", rect), line * 3 / 2 + line);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].rect.top, line * 3 / 2);
    EXPECT_EQ(records[1].rect.left, 0);
    EXPECT_EQ(records[2].rect.top, line * 3 / 2 + line);
    EXPECT_EQ(records[2].rect.left, 0);
    EXPECT_EQ(records[3].rect.left, Width("c")); // closing tags change nothing

    // Single line: breaks and paragraphs do nothing, words follow each other.
    EXPECT_EQ(Draw("a<br>b<p>c", rect, DT_SINGLELINE), 0);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].rect.left, Width("a"));
    EXPECT_EQ(records[2].rect.top, 0);
}

TEST_F(DrawHtml, WrappingOnlyAfterWhiteSpace) {
    const std::string sentence = "one two three four five six seven";
    // Room for the first two words; the 2 is slack, because the words are measured one by one and
    // not as this whole string.
    const int narrow = Width("one two") + 2;
    const RECT rect{5, 0, 5 + narrow, 200};

    // Without DT_WORDBREAK the layout width grows and everything stays on the first line.
    EXPECT_EQ(Draw(sentence, rect, 0), 0);
    ASSERT_EQ(records.size(), 7u);
    for (const auto& r : records)
        EXPECT_EQ(r.rect.top, 0);
    const int total = Words("one two three four five six seven");
    // Without wrapping the right edge moves out with the pen, so the last record ends exactly
    // where the text does.
    EXPECT_EQ(records.back().rect.right, 5 + total);
    EXPECT_EQ(records.back().rect.left, 5 + total - Width("seven"));

    // With it, a word that would pass the edge after a space starts a new line at the left.
    int height = Draw(sentence, rect, DT_WORDBREAK);
    // A small model of the wrapping, run beside the records. The gap is added before the test, and
    // a wrap throws it away by setting x to 0. A word wider than the column still goes to a line
    // of its own, since x then holds at least the gap and x + w exceeds w.
    int x = 0, y = 0;
    const char* words[] = {"one", "two", "three", "four", "five", "six", "seven"};
    ASSERT_EQ(records.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        int w = Width(words[i]);
        int max_width = std::max(narrow, w);
        if (i > 0)
            x += Width(" ");
        if (i > 0 && x + w > max_width)
            x = 0, y += line;
        EXPECT_EQ(records[size_t(i)].rect.left, 5 + x) << words[i];
        EXPECT_EQ(records[size_t(i)].rect.top, y) << words[i];
        x += w;
    }
    EXPECT_EQ(height, y);
    // Guards against a vacuous pass: the model would also agree with a layout that hardly wrapped.
    EXPECT_GT(height, 2 * line);

    // Words joined by a tag never break, even past the edge.
    Draw("aaaaaaaaaa<b>bbbbbbbbbb</b>cccccccccc", RECT{0, 0, 30, 100}, DT_WORDBREAK);
    ASSERT_EQ(records.size(), 3u);
    for (const auto& r : records)
        EXPECT_EQ(r.rect.top, 0);
}

// The lines a layout records are what its words show: each a run of the words in order on a
// row of its own, starting at the left after a wrap, a break or a paragraph, and as wide as the
// pen stands after its last word.
TEST_F(DrawHtml, LayoutLinesFollowWrapsBreaksAndParagraphs) {
    const std::string markup = "one two three four <b>five</b><br>six<p>seven<br><br>eight";
    struct Case {
        UINT format;
        int64_t max_width;
        size_t lines; // 0: more than the tags make (the words wrap)
    };
    // With ample width the tags make four lines: "one two three four five", "six", "seven" and
    // "eight". The narrow case also wraps the first sentence, so it must have more than four. On a
    // single line the tags break nothing.
    const Case cases[] = {
        {DT_WORDBREAK, Width("one two") + 2, 0},
        {DT_WORDBREAK, 10000, 4}, // the empty line between two breaks holds no word
        {DT_SINGLELINE, 10000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format);
        StyledFonts fonts(canvas.dc);
        const MarkupLayout layout =
            lay_out_markup(canvas.dc, markup.data(), int(markup.size()),
                           LayoutRequest{c.format | DT_NOPREFIX, c.max_width, true, true}, fonts);
        ASSERT_EQ(layout.words.size(), 8u);
        if (c.lines)
            ASSERT_EQ(layout.lines.size(), c.lines);
        else
            ASSERT_GT(layout.lines.size(), 4u);
        size_t next = 0;
        // Below 0, so that the first line, whose top is 0, passes the check for a greater top.
        int64_t previous_top = -1;
        for (const MarkupLine& l : layout.lines) {
            // The lines must split the word list without gaps or overlap: each starts where the
            // last one ended. end_word is one past the line's last word, and a line holds at least
            // one.
            ASSERT_EQ(l.first_word, next);
            ASSERT_GT(l.end_word, l.first_word);
            const PlacedWord& first = layout.words[l.first_word];
            // box[0] is the left edge and box[1] the top, both counted from the layout's own
            // origin, so a line starts at 0 whatever rectangle is drawn to later.
            EXPECT_EQ(first.box[0], 0);
            EXPECT_GT(first.box[1], previous_top);
            previous_top = first.box[1];
            for (size_t i = l.first_word; i < l.end_word; ++i)
                EXPECT_EQ(layout.words[i].box[1], first.box[1]);
            const PlacedWord& last = layout.words[l.end_word - 1];
            const std::string word = markup.substr(size_t(last.offset), size_t(last.length));
            // The last word is measured again in its own style; bold is the only style in this
            // markup, so telling the two weights apart is enough.
            EXPECT_EQ(l.width,
                      last.box[0] + Width(word, last.style & kStyleBold ? FW_BOLD : FW_NORMAL));
            next = l.end_word;
        }
        EXPECT_EQ(next, layout.words.size());
    }
}

TEST_F(DrawHtml, CalcRectMeasuresAndDrawsNothing) {
    const std::string markup = "first line<br>the second, longer line";
    // The bottom of 40 is too low for two lines, which neither cuts the measuring nor changes the
    // drawn height; the measuring call overwrites it.
    RECT rect{10, 30, 500, 40};
    int drawn = Draw(markup, rect);
    records.clear();
    canvas.Clear();
    int measured = DrawHTML(canvas.dc, markup.data(), -1, &rect, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(canvas.Ink().right, 0);
    EXPECT_EQ(measured, drawn);
    // The result and the rectangle count differently: the result is the top of the last line, one
    // line down, while the bottom edge includes that line and so lies two lines down. The right
    // edge follows the wider of the two lines.
    EXPECT_EQ(measured, line);
    EXPECT_EQ(rect.right, 10 + Words("the second, longer line"));
    EXPECT_EQ(rect.bottom, 30 + line + line);

    RECT above{0, -50, 100, 0};
    DrawHTML(canvas.dc, "a<br>b", -1, &above, DT_CALCRECT);
    // With this negative top the height is subtracted instead of added, so the bottom ends up
    // above the top.
    EXPECT_EQ(above.bottom, -50 - 2 * line);

    RECT empty{3, 4, 100, 100};
    EXPECT_EQ(DrawHTML(canvas.dc, " \t\r\n ", -1, &empty, DT_CALCRECT), 0);
    // Blank text measures no width, yet still one line of height.
    EXPECT_EQ(empty.right, 3);
    EXPECT_EQ(empty.bottom, 4 + line);
}

TEST_F(DrawHtml, EmptyAndBlankTextsDrawNothing) {
    for (const char* s : {"", " ", "\t\r\n\v\f ", "<b></b>", "<p><br>"}) {
        int h = Draw(s, RECT{0, 0, 100, 100});
        EXPECT_TRUE(records.empty()) << s;
        EXPECT_EQ(canvas.Ink().right, 0) << s;
        // Tags such as <p> and <br> move the pen even when no word follows, so only texts without
        // tags are held to a height of 0.
        if (std::string(s).find('<') == std::string::npos) {
            EXPECT_EQ(h, 0) << s;
        }
    }
    RECT r{0, 0, 10, 10};
    EXPECT_EQ(DrawHTML(nullptr, "x", -1, &r, 0), 0);
    EXPECT_EQ(DrawHTML(canvas.dc, nullptr, -1, &r, 0), 0);
    // A count shorter than the text ends it there.
    Draw("abc def", RECT{0, 0, 100, 100});
    records.clear();
    RECT rr{0, 0, 100, 100};
    DrawHTML(canvas.dc, "abc def", 5, &rr, 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"abc", "d"}));
}

TEST_F(DrawHtml, SuperscriptSubscriptAndUnderlineGaps) {
    const RECT rect{0, 0, 400, 100};
    Draw("x<sup>2</sup> y<sub>i</sub>", rect);
    ASSERT_EQ(records.size(), 4u);
    // -13 * 7 / 10 is -9, as integer division drops the fraction. The raised word needs no flag:
    // text is drawn from the top of its box.
    EXPECT_EQ(records[1].font.lfHeight, -13 * 7 / 10);
    EXPECT_EQ(records[1].format & DT_BOTTOM, 0u);
    EXPECT_EQ(records[3].font.lfHeight, -13 * 7 / 10);
    // DT_BOTTOM takes effect only together with DT_SINGLELINE, so both are added. The box keeps
    // the full line height, and the smaller word drops to its lower edge.
    EXPECT_EQ(records[3].format, UINT(DT_WORDBREAK | DT_NOPREFIX | DT_SINGLELINE | DT_BOTTOM));
    EXPECT_EQ(records[3].rect.bottom - records[3].rect.top, line);
    EXPECT_EQ(records[1].rect.left, Width("x"));

    Draw("<u>a b</u> c", rect);
    // The gap between two underlined words is drawn as a space of its own so that the line under
    // them does not break. Its record follows "b", although it lies to the left of it. The gap
    // before "c" is not underlined and makes no record.
    ASSERT_EQ(Texts(), (std::vector<std::string>{"a", "b", " ", "c"}));
    const int space = Width(" ");
    const int gap_left = Width("a");
    EXPECT_EQ(records[2].rect.left, gap_left);
    EXPECT_EQ(records[2].rect.right, gap_left + space);
    EXPECT_EQ(records[2].font.lfUnderline, 1);
    EXPECT_EQ(records[3].font.lfUnderline, 0);
}

// Each band of a repaint draws again the words the whole draw made whose rows meet the band, in
// the same order, and no others: wrapped lines, raised and lowered words, underlined gaps. The
// canvas is 200 rows high: a clip reaching past it is cut there.
TEST_F(DrawHtml, ClippedRowsDrawTheWordsThatMeetThem) {
    std::string markup;
    for (int i = 0; i < 12; ++i)
        markup += "plain <b>bold" + std::to_string(i) +
                  "</b> x<sup>2</sup> H<sub>2</sub>O "
                  "<u>under lined words</u> and more ";
    const RECT rect{5, 3, 260, 190};
    Draw(markup, rect);
    // A copy, because each later Draw replaces the records.
    const std::vector<text::DrawRecord> whole = records;
    ASSERT_GT(whole.size(), 100u);
    for (int height : {1, 4, 9, 16, 40}) {
        // Starts above the canvas, so the first bands lie partly or wholly outside it. With height
        // 1 the band from -3 to -2 must draw nothing.
        for (int top = -3; top < 200; top += height) {
            SCOPED_TRACE(::testing::Message() << "rows " << top << " to " << top + height);
            // A clip can only be narrowed by IntersectClipRect. Without the save and restore, the
            // second band would be cut with the first and come out empty.
            const int saved = SaveDC(canvas.dc);
            IntersectClipRect(canvas.dc, 0, top, 600, top + height);
            Draw(markup, rect);
            RestoreDC(canvas.dc, saved);
            // Text and position together identify a record, as words like "and" occur many times.
            // A row belongs to a band when its top is above the band's end and its bottom below
            // the band's start; merely touching does not count.
            std::vector<std::string> expected, seen;
            for (const auto& r : whole)
                if (r.rect.top < std::min(top + height, 200) && std::max(top, 0) < r.rect.bottom)
                    expected.push_back(r.text + "@" + std::to_string(r.rect.left) + "," +
                                       std::to_string(r.rect.top));
            for (const auto& r : records)
                seen.push_back(r.text + "@" + std::to_string(r.rect.left) + "," +
                               std::to_string(r.rect.top));
            ASSERT_EQ(seen, expected);
        }
    }
}

TEST_F(DrawHtml, WithoutARectangleTheCurrentPositionIsTheOrigin) {
    MoveToEx(canvas.dc, 30, 40, nullptr);
    // Only the records of the direct call below may be counted.
    records.clear();
    const std::string markup = "here and there";
    EXPECT_EQ(DrawHTML(canvas.dc, markup.data(), -1, nullptr, DT_WORDBREAK), 0);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].rect.left, 30);
    EXPECT_EQ(records[0].rect.top, 40);
    // With no rectangle there is no right edge to wrap at, so the device's width in pixels stands
    // in for it.
    EXPECT_EQ(records[0].rect.right, GetDeviceCaps(canvas.dc, HORZRES));
}

TEST_F(DrawHtml, TheDcIsLeftAsItWasFound) {
    SetTextColor(canvas.dc, RGB(1, 2, 3));
    // The tags are closed out of order or not at all, so the DC cannot be put back by matching
    // tags; it has to be restored when the call ends.
    Draw("<b><i><u><sup><font color=#FFFFFF>x</b> y", RECT{0, 0, 200, 100});
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_FONT), static_cast<HGDIOBJ>(base));
    EXPECT_EQ(GetTextColor(canvas.dc), RGB(1, 2, 3));
}

TEST_F(DrawHtml, ExtremeRectanglesAreSafe) {
    // Full-range, inverted, negative and empty rectangles. The width of the first is 2^32 - 1,
    // which does not fit a 32-bit LONG.
    const RECT rects[] = {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                          {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
                          {-100, -100, -200, -200},
                          {0, 0, 0, 0}};
    for (RECT r : rects) {
        for (UINT format : {0u, UINT(DT_WORDBREAK), UINT(DT_CALCRECT), UINT(DT_SINGLELINE)}) {
            // DT_CALCRECT writes to the rectangle, so each format gets a new copy. Nothing is
            // compared: the test asks only that the calls return, and says more when built with
            // sanitizers.
            RECT copy = r;
            DrawHTML(canvas.dc, "a <u>b c</u><br>d<p>e", -1, &copy, format);
        }
    }
}

TEST(DrawHtmlMalformed, EveryKeptFuzzInputRunsCleanly) {
    // Inputs that once broke the renderer, replayed as the fuzz harness feeds them.
    TextCanvas canvas(64, 48);
    int count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(VYREL_TEST_DATA "/markup/malformed")) {
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being read as a function
        // declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        RunDrawHtmlInput(canvas.dc, bytes.data(), bytes.size());
        ++count;
    }
    // An empty directory would otherwise pass without a single input having run.
    EXPECT_GT(count, 0);
    // 0 is black, a new DC's default text colour, so no input may leave its own colour behind.
    EXPECT_EQ(GetTextColor(canvas.dc), 0u);
}

TEST(DrawHtmlThreads, ColourStacksOfConcurrentCallsDoNotMix) {
    // Runs on each thread with a canvas and font of its own, so the colour stack is what the two
    // calls could still share. If they did, one thread's pop could bring back the other's colour.
    auto work = [](COLORREF colour, bool* ok) {
        TextCanvas canvas(120, 40);
        LOGFONTA lf = MakeLogFont("Tahoma", -24, FW_BOLD);
        HFONT f = CreateFontIndirectA(&lf);
        SelectObject(canvas.dc, f);
        char markup[64];
        std::snprintf(markup, sizeof markup, "<font color=#%02X%02X%02X>III</font>",
                      GetRValue(colour), GetGValue(colour), GetBValue(colour));
        // Bitmap pixels hold red in bits 16 to 23, the reverse of a COLORREF: RGB(255, 0, 0) is
        // 0x0000FF as a colour but 0xFF0000 here.
        const uint32_t pixel =
            (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
        *ok = true;
        for (int i = 0; i < 100 && *ok; ++i) {
            canvas.Clear();
            RECT rect{0, 0, 120, 40};
            DrawHTML(canvas.dc, markup, -1, &rect, 0);
            bool found = false;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 120; ++x) {
                    // A blend of white and red keeps red at 255 and lowers only green and blue. A
                    // pixel with less red on the red thread's canvas must therefore come from
                    // another colour; the same holds for blue. At least one pixel must also have
                    // the pure colour, or a blank canvas would pass.
                    uint32_t p = canvas.Pixel(x, y);
                    found |= p == pixel;
                    // Every inked pixel is a blend of white and this call's colour.
                    if (p != TextCanvas::kWhite && ((p & 0xFF) < (pixel & 0xFF) ||
                                                    ((p >> 16) & 0xFF) < ((pixel >> 16) & 0xFF)))
                        *ok = false;
                }
            *ok &= found;
            // The DC came in with black, so anything else means the call restored the wrong
            // colour.
            if (GetTextColor(canvas.dc) != 0)
                *ok = false;
        }
        SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(f);
    };
    // Each flag is written by one thread and read only after the joins, so plain bools are enough.
    bool red_ok = false, blue_ok = false;
    std::thread a(work, RGB(255, 0, 0), &red_ok), b(work, RGB(0, 0, 255), &blue_ok);
    a.join();
    b.join();
    EXPECT_TRUE(red_ok);
    EXPECT_TRUE(blue_ok);
}

} // namespace
