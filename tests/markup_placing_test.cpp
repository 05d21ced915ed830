// Where DrawHTML puts words: font sizes on a shared baseline, alignment in the box, ellipsis
// cuts, single lines, measuring, and character references, read from the DrawTextA calls it
// makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/text_engine.h"
#include "markup_recording.h"
#include "text_canvas.h"
#include "vyrel/drawhtml.h"

using namespace vyrel;

namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

class MarkupPlacing : public MarkupRecording {
  protected:
    MarkupPlacing() : MarkupRecording(240) {}
    void SetUp() override {
        MarkupRecording::SetUp();
        line = Height(-13);
    }
    static text::FontMetrics Metrics(LONG height, const char* face = "Tahoma",
                                     int weight = FW_NORMAL) {
        return text::metrics_of(*text::resolve_logfont(MakeLogFont(face, height, weight)));
    }
    static int Ascent(const LOGFONTA& lf) {
        return text::metrics_of(*text::resolve_logfont(lf)).ascent;
    }
    static int Height(LONG height) { return Metrics(height).height(); }
    int Width(const std::string& s, LONG height = -13, int weight = FW_NORMAL) {
        return Measure(MakeLogFont("Tahoma", height, weight), s);
    }
};

TEST_F(MarkupPlacing, SizesFromFontBigAndSmall) {
    struct Case {
        const char* markup;
        LONG height; // of the last word
        int weight;
    };
    const Case cases[] = {
        {"<font size=26>x</font>", -26, FW_NORMAL},
        {"<font size=\"26px\">x</font>", -26, FW_NORMAL},
        {"<big>x</big>", -16, FW_NORMAL},
        {"<small>x</small>", -10, FW_NORMAL},
        {"<big><big>x</big></big>", -20, FW_NORMAL},
        {"<big><small>x</small></big>", -13, FW_NORMAL},
        {"<font size=20><big>x</big></font>", -25, FW_NORMAL},
        {"<big><font size=20>x</font></big>", -20, FW_NORMAL},
        {"<font size=20><sup>x</sup></font>", -14, FW_NORMAL},
        {"<font size=20><b>x</b></font>", -20, FW_BOLD},
        {"<font size=20>a</font>x", -13, FW_NORMAL},
        {"<big>a</big>x", -13, FW_NORMAL},
        {"</big>x", -13, FW_NORMAL},
        {"<font size=20>a<font color=red>b</font>x", -20, FW_NORMAL},
        {"<big>a</font>x", -16, FW_NORMAL}, // </font> closes no <big>
    };
    for (const Case& c : cases) {
        Draw(c.markup, RECT{0, 0, 400, 200});
        ASSERT_FALSE(records.empty()) << c.markup;
        EXPECT_EQ(records.back().font.lfHeight, c.height) << c.markup;
        EXPECT_EQ(records.back().font.lfWeight, c.weight) << c.markup;
        EXPECT_STREQ(records.back().font.lfFaceName, "Tahoma") << c.markup;
    }
    // Faces go through fontconfig: an installed family is drawn in, an unknown one falls back
    // as the DC's font does.
    Draw("<font face=\"DejaVu Serif, serif\" size=15>x</font> y <font face=NoSuchFamily>z</font>",
         RECT{0, 0, 400, 200});
    ASSERT_EQ(records.size(), 3u);
    EXPECT_STREQ(records[0].font.lfFaceName, "DejaVu Serif");
    EXPECT_EQ(records[0].font.lfHeight, -15);
    EXPECT_STREQ(records[1].font.lfFaceName, "Tahoma");
    EXPECT_STREQ(records[2].font.lfFaceName, "NoSuchFamily");
    auto family = [](const LOGFONTA& lf) {
        return text::describe(*text::resolve_logfont(lf)).family;
    };
    EXPECT_EQ(family(records[0].font), "DejaVu Serif");
    EXPECT_EQ(family(records[2].font), family(records[1].font));
}

// Words of one line share a baseline; the line is as high as its tallest text reaches above
// and below it, and the next line starts there.
TEST_F(MarkupPlacing, MixedSizesShareABaseline) {
    const RECT rect{10, 20, 500, 220};
    const std::string markup = "a <font size=30>B</font> x<sup>2</sup> H<sub>2</sub> "
                               "<small>d</small><br>e";
    const int drawn = Draw(markup, rect);
    ASSERT_EQ(Texts(), (std::vector<std::string>{"a", "B", "x", "2", "H", "2", "d", "e"}));
    const text::FontMetrics small = Metrics(-13), big = Metrics(-30);
    const int ascent = std::max(small.ascent, big.ascent);
    const int height = ascent + std::max(small.descent, big.descent);
    const int baseline = 20 + ascent;
    for (size_t i : {0u, 1u, 2u, 4u}) {
        SCOPED_TRACE(records[i].text);
        EXPECT_EQ(records[i].rect.top + Ascent(records[i].font), baseline);
    }
    // Raised and lowered words sit in the cell of their size, at the top and at the bottom.
    for (size_t i : {3u, 5u}) {
        EXPECT_EQ(records[i].rect.top, baseline - small.ascent) << i;
        EXPECT_EQ(records[i].rect.bottom, baseline + small.descent) << i;
    }
    EXPECT_EQ(records[6].font.lfHeight, -10);
    EXPECT_EQ(records[6].rect.top, baseline - Metrics(-10).ascent);
    EXPECT_EQ(records[7].rect.top, 20 + height);
    EXPECT_EQ(records[7].rect.bottom, 20 + height + line);
    EXPECT_EQ(drawn, height);
    EXPECT_EQ(records[1].rect.left, 10 + Width("a") + Width(" ", -30)); // the space of its font

    RECT measured = rect;
    EXPECT_EQ(DrawHTML(canvas.dc, markup.data(), -1, &measured, DT_CALCRECT | DT_WORDBREAK),
              height);
    EXPECT_EQ(measured.bottom, 20 + height + line);

    // Wrapping and paragraphs advance by the height of the line they end.
    Draw("<font size=30>B</font><p>c", rect);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].rect.top, 20 + big.height() * 3 / 2);
}

// The same call again paints from the kept layout: the same words in the same fonts.
TEST_F(MarkupPlacing, AKeptLayoutDrawsAsTheFirstCall) {
    const std::string markup = "<font size=24 face=\"DejaVu Serif\">Title</font> &lt;b&gt; "
                               "<big>big <small>and</small></big> back<br>x &amp; y";
    for (UINT format : {UINT(DT_WORDBREAK), UINT(DT_CENTER | DT_VCENTER | DT_WORD_ELLIPSIS)}) {
        Draw(markup, RECT{5, 5, 300, 200}, format);
        const std::vector<text::DrawRecord> first = records;
        Draw(markup, RECT{5, 5, 300, 200}, format);
        ASSERT_EQ(records.size(), first.size());
        for (size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(records[i].text, first[i].text);
            EXPECT_EQ(records[i].rect.left, first[i].rect.left);
            EXPECT_EQ(records[i].rect.top, first[i].rect.top);
            EXPECT_EQ(records[i].font.lfHeight, first[i].font.lfHeight);
            EXPECT_STREQ(records[i].font.lfFaceName, first[i].font.lfFaceName);
        }
    }
}

TEST_F(MarkupPlacing, ReferencesDrawTheirCharacters) {
    Draw("a&lt;b &lt;b&gt;bold?&lt;/b&gt; 1&nbsp;2 &#x263A; &bogus; &amp;", RECT{0, 0, 500, 100});
    EXPECT_EQ(Texts(), (std::vector<std::string>{"a<b", "<b>bold?</b>",
                                                 "1\xC2\xA0"
                                                 "2",
                                                 "\xE2\x98\xBA", "&bogus;", "&"}));
    for (const auto& r : records)
        EXPECT_EQ(r.font.lfWeight, FW_NORMAL) << "a decoded < opens no tag";
    EXPECT_EQ(records[1].rect.left, Width("a<b") + Width(" "));
}

TEST_F(MarkupPlacing, AlignmentMovesEachLine) {
    const RECT rect{10, 5, 310, 105};
    const std::string markup = "one two<br>three";
    const int first = Width("one") + Width(" ") + Width("two"), second = Width("three");
    struct Case {
        UINT format;
        int left1, left2, top;
    };
    const Case cases[] = {
        {0, 10, 10, 5},
        {DT_CENTER, 10 + (300 - first) / 2, 10 + (300 - second) / 2, 5},
        {DT_RIGHT, 310 - first, 310 - second, 5},
        {DT_RIGHT | DT_CENTER, 310 - first, 310 - second, 5},
        {DT_VCENTER, 10, 10, 5 + (100 - 2 * line) / 2},
        {DT_BOTTOM, 10, 10, 105 - 2 * line},
        {DT_BOTTOM | DT_VCENTER, 10, 10, 105 - 2 * line},
        {DT_CENTER | DT_VCENTER | DT_WORDBREAK, 10 + (300 - first) / 2, 10 + (300 - second) / 2,
         5 + (100 - 2 * line) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format);
        EXPECT_EQ(Draw(markup, rect, c.format), line) << "alignment leaves the result";
        ASSERT_EQ(Texts(), (std::vector<std::string>{"one", "two", "three"}));
        EXPECT_EQ(records[0].rect.left, c.left1);
        EXPECT_EQ(records[1].rect.left, c.left1 + Width("one") + Width(" "));
        EXPECT_EQ(records[2].rect.left, c.left2);
        EXPECT_EQ(records[0].rect.top, c.top);
        EXPECT_EQ(records[2].rect.top, c.top + line);
        for (const auto& r : records)
            EXPECT_EQ(r.format & (DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM), 0u)
                << "words are drawn unaligned in their own boxes";
    }
    // Measuring keeps the rectangle's left and top, whatever the alignment.
    RECT measured = rect;
    DrawHTML(canvas.dc, markup.data(), -1, &measured, DT_CALCRECT | DT_RIGHT | DT_BOTTOM);
    EXPECT_EQ(measured.left, 10);
    EXPECT_EQ(measured.top, 5);
    EXPECT_EQ(measured.right, 10 + first);
    EXPECT_EQ(measured.bottom, 5 + 2 * line);
    // Text larger than the box keeps its start in view.
    const std::string wide = "a line much wider than the box it is drawn into";
    Draw(wide, RECT{10, 5, 60, 15}, DT_RIGHT | DT_BOTTOM);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].rect.left, 10);
    EXPECT_EQ(records[0].rect.top, 5);
    // Without a rectangle there is no height to centre in.
    MoveToEx(canvas.dc, 30, 40, nullptr);
    records.clear();
    DrawHTML(canvas.dc, "x", -1, nullptr, DT_VCENTER | DT_CENTER);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rect.top, 40);
    EXPECT_EQ(records[0].rect.left, 30 + (GetDeviceCaps(canvas.dc, HORZRES) - 30 - Width("x")) / 2);
}

TEST_F(MarkupPlacing, SingleLineNeverWraps) {
    const std::string sentence = "one two three four five";
    EXPECT_EQ(Draw(sentence, RECT{0, 0, 40, 100}, DT_SINGLELINE | DT_WORDBREAK), 0);
    ASSERT_EQ(records.size(), 5u);
    for (const auto& r : records)
        EXPECT_EQ(r.rect.top, 0);
    RECT measured{0, 0, 40, 100};
    DrawHTML(canvas.dc, sentence.data(), -1, &measured, DT_SINGLELINE | DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(measured.bottom, line);
    EXPECT_GT(measured.right, 40);
}

// The last line that fits the box is cut so that it and the ellipsis fit its width; the
// lines below it are not drawn.
TEST_F(MarkupPlacing, EllipsisCutsTheLastVisibleLine) {
    const std::string sentence = "one two three four five six seven eight nine ten";
    const int ell = Width(kEllipsis);
    struct Case {
        UINT format;
        int width;
        int rows;                       // the box's height in lines
        std::vector<std::string> texts; // empty: any, checked by the rules below
        int lines;                      // drawn
    };
    const int upto_three = Width("one") + Width(" ") + Width("two") + Width(" ") + Width("three");
    const int upto_thr = Width("one") + Width(" ") + Width("two") + Width(" ") + Width("thr");
    const Case cases[] = {
        // Fits whole: as without the flag.
        {DT_END_ELLIPSIS,
         600,
         5,
         {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"},
         1},
        {DT_END_ELLIPSIS, upto_thr + ell, 5, {"one", "two", "thr", kEllipsis}, 1},
        {DT_WORD_ELLIPSIS, upto_thr + ell, 5, {"one", "two", kEllipsis}, 1},
        {DT_WORD_ELLIPSIS, upto_three + ell, 5, {"one", "two", "three", kEllipsis}, 1},
        {DT_SINGLELINE | DT_WORD_ELLIPSIS | DT_WORDBREAK,
         upto_three + ell,
         5,
         {"one", "two", "three", kEllipsis},
         1},
        // Narrower than the first word: that word is cut, whatever the flag.
        {DT_WORD_ELLIPSIS, Width("on") + ell, 5, {"on", kEllipsis}, 1},
        {DT_END_ELLIPSIS, ell - 1, 5, {kEllipsis}, 1},
        // Wrapped into two lines of room: the second ends in the ellipsis.
        {DT_WORDBREAK | DT_END_ELLIPSIS, upto_three + 2, 2, {}, 2},
        {DT_WORDBREAK | DT_WORD_ELLIPSIS, upto_three + 2, 0, {}, 1}, // too low for one line: one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " width " << c.width);
        const RECT rect{7, 3, 7 + c.width, 3 + c.rows * line};
        Draw(sentence, rect, c.format);
        ASSERT_FALSE(records.empty());
        if (!c.texts.empty()) {
            EXPECT_EQ(Texts(), c.texts);
        } else {
            EXPECT_EQ(records.back().text, kEllipsis);
        }
        int lines = 0, top = -1;
        for (const auto& r : records)
            if (r.rect.top != top)
                ++lines, top = r.rect.top;
        EXPECT_EQ(lines, c.lines);
        EXPECT_LE(records.back().rect.top + line, std::max<LONG>(rect.bottom, 3 + line));
        if (records.back().text == kEllipsis && c.width >= ell) {
            EXPECT_LE(records.back().rect.left + ell, rect.right);
        }
    }
    // Cut only between characters, references decoded first.
    Draw("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 &lt;&lt;&lt;&lt;",
         RECT{0, 0, Width("\xC3\xA9\xC3\xA9") + ell, 20}, DT_END_ELLIPSIS);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"\xC3\xA9\xC3\xA9", kEllipsis}));
    Draw("&lt;&lt;&lt;&lt;&lt;", RECT{0, 0, Width("<<") + ell, 20}, DT_END_ELLIPSIS);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"<<", kEllipsis}));
    // A cut line is aligned as it is drawn.
    const int width = upto_three + ell + 3;
    Draw(sentence, RECT{0, 0, width, 20}, DT_WORD_ELLIPSIS | DT_RIGHT);
    ASSERT_EQ(Texts(), (std::vector<std::string>{"one", "two", "three", kEllipsis}));
    EXPECT_EQ(records[0].rect.left, 3);
    EXPECT_EQ(records[3].rect.left, 3 + upto_three);
}

// Each band of a repaint draws the words the whole draw made whose rows meet the band, with
// sizes, references, alignment and the ellipsis in the layout.
TEST_F(MarkupPlacing, ClippedRowsDrawTheWordsThatMeetThem) {
    std::string markup;
    for (int i = 0; i < 6; ++i)
        markup += "plain <font size=24>big" + std::to_string(i) +
                  "</font> x<sup>2</sup> &lt;tag&gt; <small>small</small> "
                  "<u>under <big>lined</big></u> and more ";
    const RECT rect{5, 3, 260, 200};
    for (UINT format : {UINT(DT_WORDBREAK | DT_CENTER),
                        UINT(DT_WORDBREAK | DT_RIGHT | DT_VCENTER | DT_END_ELLIPSIS)}) {
        Draw(markup, rect, format);
        const std::vector<text::DrawRecord> whole = records;
        ASSERT_GT(whole.size(), 20u);
        for (int height : {3, 17}) {
            for (int top = 0; top < 240; top += height) {
                SCOPED_TRACE(::testing::Message() << "rows " << top << " to " << top + height);
                const int saved = SaveDC(canvas.dc);
                IntersectClipRect(canvas.dc, 0, top, 600, top + height);
                Draw(markup, rect, format);
                RestoreDC(canvas.dc, saved);
                std::vector<std::string> expected, seen;
                for (const auto& r : whole)
                    if (r.rect.top < std::min(top + height, 240) && top < r.rect.bottom)
                        expected.push_back(r.text + "@" + std::to_string(r.rect.left) + "," +
                                           std::to_string(r.rect.top));
                for (const auto& r : records)
                    seen.push_back(r.text + "@" + std::to_string(r.rect.left) + "," +
                                   std::to_string(r.rect.top));
                ASSERT_EQ(seen, expected);
            }
        }
    }
}

} // namespace
