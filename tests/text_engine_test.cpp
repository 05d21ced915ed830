// Font engine: decoding, face resolution and synthesis, shaping, blending, clipping, caching.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/text/text_engine.h"
#include "text_canvas.h"

using namespace vyrel;

namespace {

// Checks the text engine beneath the GDI calls: how bytes become code points, how a LOGFONTA
// becomes a concrete face, and what shaping, blending, clipping and caching do to the pixels. A
// typical test resolves a font, then asks for its description or metrics, or draws a line and
// inspects the canvas. Several tests draw the same text in two ways and require equal canvases,
// which avoids stored reference images. The embedded-only switch and the glyph cache limit belong
// to the engine and not to a font, so the tests that change them set them back.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<uint32_t> expected;
};

TEST(TextDecode, Utf8WithWindows1252Fallback) {
    // A byte that does not begin a valid UTF-8 sequence is read alone as Windows-1252, and
    // decoding resumes at the next byte. So C5 79 gives 0xC5 and then y, and the encoded surrogate
    // ED A0 80 gives 0xED, 0xA0 and the euro sign 0x20AC. A byte with no Windows-1252 character,
    // such as 0x81, keeps its value.
    const DecodeCase cases[] = {
        {"ascii", "Ab ", {'A', 'b', ' '}},
        {"two-byte", "\xC3\xA9", {0xE9}},
        {"three-byte", "\xE2\x82\xAC", {0x20AC}},
        {"four-byte", "\xF0\x9F\x98\x80", {0x1F600}},
        {"legacy sample", "\xC5\x79", {0xC5, 'y'}},
        {"cp1252 euro", "\x80", {0x20AC}},
        {"cp1252 unassigned", "\x81", {0x81}},
        {"lone continuation", "\xA9x", {0xA9, 'x'}},
        {"overlong", "\xC0\xAF", {0xC0, 0xAF}},
        {"overlong three-byte", "\xE0\x80\xAF", {0xE0, 0x20AC, 0xAF}},
        {"surrogate", "\xED\xA0\x80", {0xED, 0xA0, 0x20AC}},
        {"beyond unicode", "\xF4\x90\x80\x80", {0xF4, 0x90, 0x20AC, 0x20AC}},
        {"truncated at end", "a\xE2\x82", {'a', 0xE2, 0x201A}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> out;
        text::decode_text(c.bytes.data(), int(c.bytes.size()), out);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(TextDecode, NeverReadsPastTheCount) {
    // The multibyte lead is the last counted byte; the continuation after it must not be used.
    const char bytes[] = "\xC3\xA9";
    std::vector<uint32_t> out;
    // With a count of 1 the lead byte stands alone and becomes 0xC3; using the byte after it would
    // give 0xE9.
    text::decode_text(bytes, 1, out);
    EXPECT_EQ(out, std::vector<uint32_t>{0xC3});
}

TEST(TextFonts, FaceNamesResolveThroughFontconfigWithRealStyles) {
    struct Case {
        LOGFONTA lf;
        const char* family_prefix;
        int weight;
        bool italic_face;
    };
    // These rows expect Tahoma to be replaced by DejaVu Sans, so they need that family installed
    // with real bold and slanted faces; a style synthesised from the regular face fails the checks
    // below.
    const Case cases[] = {
        {MakeLogFont("Tahoma", -13), "DejaVu Sans", 400, false},
        {MakeLogFont("Tahoma", -13, FW_BOLD), "DejaVu Sans", 700, false},
        {MakeLogFont("Tahoma", -13, FW_NORMAL, true), "DejaVu Sans", 400, true},
        {MakeLogFont("", -13), "DejaVu", 400, false},
    };
    for (const auto& c : cases) {
        auto font = text::resolve_logfont(c.lf);
        auto d = text::describe(*font);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(d.family.rfind(c.family_prefix, 0), 0u) << d.family;
        EXPECT_EQ(d.weight, c.weight) << d.file;
        EXPECT_EQ(d.italic_face, c.italic_face) << d.file;
        EXPECT_FALSE(d.synthetic_bold) << d.file;
        EXPECT_FALSE(d.synthetic_italic) << d.file;
        EXPECT_EQ(d.pixel_size, 13);
    }
}

TEST(TextFonts, HeightFollowsTheSignRule) {
    // Negative: the em size; positive: the whole cell.
    for (int h : {8, 13, 16, 25, 40}) {
        auto em = text::resolve_logfont(MakeLogFont("Tahoma", -h));
        EXPECT_EQ(text::describe(*em).pixel_size, h);
        EXPECT_GE(text::metrics_of(*em).height(), h);
        auto cell = text::resolve_logfont(MakeLogFont("Tahoma", h));
        EXPECT_EQ(text::metrics_of(*cell).height(), h);
        // The whole cell has to fit in h here, so the em may not come out larger than h.
        EXPECT_LT(text::describe(*cell).pixel_size, h + 1);
    }
}

TEST(TextFonts, AbsurdHeightsAreBounded) {
    // Unbounded, heights of this order would ask for glyph bitmaps billions of pixels high. The
    // size is capped at 1024, and the font must still be usable for measuring.
    auto huge = text::resolve_logfont(MakeLogFont("Tahoma", -2000000000));
    EXPECT_LE(text::describe(*huge).pixel_size, 1024);
    auto tiny = text::resolve_logfont(MakeLogFont("Tahoma", INT32_MAX));
    EXPECT_LE(text::describe(*tiny).pixel_size, 1024);
    EXPECT_GT(text::measure_width(*huge, "W", 1), 0);
}

TEST(TextFonts, EmbeddedFaceDrawsWhenNoFontIsFound) {
    ASSERT_TRUE(text::embedded_face_available());
    text::set_embedded_only(true);
    auto font = text::resolve_logfont(MakeLogFont("Tahoma", -16, FW_BOLD, true));
    auto plain = text::resolve_logfont(MakeLogFont("Tahoma", -16));
    // Switched back before the first check that could end the test. Both fonts were resolved while
    // the switch was on and keep the embedded face.
    text::set_embedded_only(false);
    auto d = text::describe(*font);
    EXPECT_EQ(d.file, "(embedded)");
    // The embedded face is the regular one: bold and italic are made by hand.
    EXPECT_TRUE(d.synthetic_bold);
    EXPECT_TRUE(d.synthetic_italic);
    // Bold made by hand also widens the advances, so the same text at the same size must measure
    // wider than in the plain font.
    EXPECT_GT(text::measure_width(*font, "Hello", 5), text::measure_width(*plain, "Hello", 5));

    TextCanvas canvas(80, 30);
    auto* dc = gdi::to_dc(canvas.dc);
    text::draw_line(dc, *font, "Hello", 5, 2, 2, nullptr);
    RECT ink = canvas.Ink();
    EXPECT_GT(ink.right - ink.left, 20);
}

TEST(TextFonts, MissingGlyphsComeFromAnotherInstalledFace) {
    auto font = text::resolve_logfont(MakeLogFont("Tahoma", -16));
    EXPECT_EQ(text::family_for_codepoint(*font, 'A'), "DejaVu Sans");
    // Mathematical bold capital A is not in DejaVu Sans but in other faces of the system.
    std::string family = text::family_for_codepoint(*font, 0x1D400);
    // Which faces are installed depends on the machine, so the test can only ask that some other
    // family takes over, and it skips if none has the character.
    if (family.empty())
        GTEST_SKIP() << "no installed face covers U+1D400";
    EXPECT_NE(family, "DejaVu Sans");
    // These four bytes are U+1D400 in UTF-8, so measuring must go through the same fallback.
    EXPECT_GT(text::measure_width(*font, "\xF0\x9D\x90\x80", 4), 0);
}

class TextShaping : public ::testing::Test {
  protected:
    std::shared_ptr<text::ResolvedFont> font = text::resolve_logfont(MakeLogFont("Tahoma", -20));
    int Width(const std::string& s) { return text::measure_width(*font, s.data(), int(s.size())); }
};

TEST_F(TextShaping, KerningNarrowsPairsAndMarksAddNoWidth) {
    // Kerning moves the V towards the A, so the pair is narrower than the two letters measured
    // apart.
    EXPECT_LT(Width("AV"), Width("A") + Width("V"));
    EXPECT_EQ(Width("e\xCC\x81"), Width("e")); // e + combining acute
    EXPECT_EQ(Width(""), 0);
    EXPECT_EQ(Width("\t\r\n"), 0); // control characters draw nothing
}

TEST_F(TextShaping, DrawingReturnsTheMeasuredWidth) {
    TextCanvas canvas(300, 40);
    auto* dc = gdi::to_dc(canvas.dc);
    // AVA Ta brings in kerning and the third string is four Hebrew letters, so the returned width
    // is checked for both directions.
    for (const std::string s : {"Hello", "AVA Ta", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "x y"})
        EXPECT_EQ(text::draw_line(dc, *font, s.data(), int(s.size()), 3, 3, nullptr), Width(s))
            << s;
}

TEST_F(TextShaping, RightToLeftRunsAreDrawnInVisualOrder) {
    // Alef then bet, logically: bet must end up on the left.
    const std::string alef = "\xD7\x90", bet = "\xD7\x91";
    // One canvas gets the whole string, the other each letter at its expected place: bet at 10 and
    // alef at 10 plus bet's width. Equal pixels prove the visual order.
    TextCanvas together(120, 40), apart(120, 40);
    std::string both = alef + bet;
    text::draw_line(gdi::to_dc(together.dc), *font, both.data(), int(both.size()), 10, 5, nullptr);
    int bet_width = Width(bet);
    text::draw_line(gdi::to_dc(apart.dc), *font, bet.data(), int(bet.size()), 10, 5, nullptr);
    text::draw_line(gdi::to_dc(apart.dc), *font, alef.data(), int(alef.size()), 10 + bet_width, 5,
                    nullptr);
    EXPECT_TRUE(together.Same(apart));
    EXPECT_EQ(Width(both), Width(alef) + bet_width);
}

TEST_F(TextShaping, NumbersInsideRightToLeftTextKeepTheirOrder) {
    // "alef 12 bet": visually bet, space, 12, space, alef from left to right.
    const std::string alef = "\xD7\x90", bet = "\xD7\x91";
    std::string logical = alef + " 12 " + bet;
    TextCanvas together(200, 40), apart(200, 40);
    text::draw_line(gdi::to_dc(together.dc), *font, logical.data(), int(logical.size()), 10, 5,
                    nullptr);
    int x = 10;
    // Each piece starts where the last one ended, using the width draw_line returns. The digits
    // must still read 12, since numbers run left to right even inside right-to-left text.
    for (const std::string& piece : {bet, std::string(" 12 "), alef})
        x += text::draw_line(gdi::to_dc(apart.dc), *font, piece.data(), int(piece.size()), x, 5,
                             nullptr);
    EXPECT_TRUE(together.Same(apart));
}

// Bold at a 24-pixel em gives stems wide enough to cover some pixels completely, which the
// blending test looks for.
class TextRaster : public ::testing::Test {
  protected:
    std::shared_ptr<text::ResolvedFont> font =
        text::resolve_logfont(MakeLogFont("Tahoma", -24, FW_BOLD));
};

TEST_F(TextRaster, CoverageIsBlendedInTheTextColour) {
    TextCanvas canvas(100, 40);
    auto* dc = gdi::to_dc(canvas.dc);
    // A colour value keeps red in its low byte, while a pixel word keeps it in bits 16 to 23. This
    // colour is therefore 0x00F08020 as a value and 0x002080F0 as a pixel.
    dc->state.text_colour = RGB(0x20, 0x80, 0xF0);
    text::draw_line(dc, *font, "IIII", 4, 5, 5, nullptr);
    bool full = false, partial_ok = true;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            uint32_t p = canvas.Pixel(x, y);
            if (p == 0x002080F0)
                full = true; // BGRX word: red in bits 16..23
            // A blend of white and the colour: every channel between the two.
            uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // On white, a channel runs from 255 down to the text colour's value: red at half
            // coverage is about (255 + 32) / 2 = 143. The flag is and-ed over the whole canvas, so
            // one pixel below the range fails the test.
            partial_ok &= r >= 0x20 && g >= 0x80 && b >= 0xF0;
        }
    EXPECT_TRUE(full);
    EXPECT_TRUE(partial_ok);
}

TEST_F(TextRaster, ClipOriginAndBufferEdgesAreHonoured) {
    TextCanvas canvas(60, 30);
    auto* dc = gdi::to_dc(canvas.dc);
    // Partly outside on every side: nothing may be written outside the buffer (ASan watches).
    for (int x : {-30, -5, 40, 55})
        for (int y : {-20, -5, 20, 28})
            text::draw_line(dc, *font, "WWW", 3, x, y, nullptr);
    // The loop's leftover ink would otherwise count in the clip check.
    canvas.Clear();

    RECT clip{10, 5, 30, 20};
    text::draw_line(dc, *font, "WWWWW", 5, 0, 0, &clip);
    RECT ink = canvas.Ink();
    EXPECT_GE(ink.left, 10);
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.right, 30);
    EXPECT_LE(ink.bottom, 20);
    // The bounds above would also hold for an empty drawing; this shows that text remains inside
    // the clip.
    EXPECT_GT(ink.right - ink.left, 10);

    // A window origin of (100, 50) moves logical (105, 52) to device (5, 2).
    TextCanvas a(60, 30), b(60, 30);
    text::draw_line(gdi::to_dc(a.dc), *font, "Ag", 2, 5, 2, nullptr);
    gdi::to_dc(b.dc)->state.origin = POINT{100, 50};
    text::draw_line(gdi::to_dc(b.dc), *font, "Ag", 2, 105, 52, nullptr);
    EXPECT_TRUE(a.Same(b));
}

TEST_F(TextRaster, UnderlineAndStrikeoutSpanTheRunAtTheFacePositions) {
    for (bool strike : {false, true}) {
        // Asks for one rule at a time, underline on the first pass and strikeout on the second.
        LOGFONTA lf = MakeLogFont("Tahoma", -24, FW_NORMAL, false, !strike);
        lf.lfStrikeOut = strike ? 1 : 0;
        auto font = text::resolve_logfont(lf);
        auto m = text::metrics_of(*font);
        TextCanvas canvas(200, 40);
        // Only spaces: every inked pixel belongs to the rule.
        int width = text::draw_line(gdi::to_dc(canvas.dc), *font, "   ", 3, 10, 4, nullptr);
        // The y given to draw_line is the top of the cell, so the baseline lies at 4 + ascent, and
        // the rule's offset counts downwards from there. With an ascent of 22 and a strikeout_top
        // of -7 the row would be 19.
        int row = 4 + m.ascent + (strike ? m.strikeout_top : m.underline_top);
        int thickness = strike ? m.strikeout_thickness : m.underline_thickness;
        if (strike)
            EXPECT_LT(m.strikeout_top, 0); // above the baseline
        else
            EXPECT_GT(m.underline_top, 0); // below it
        // The rule must run from x to exactly x plus the returned width, so that adjoining runs
        // join without a gap.
        RECT ink = canvas.Ink();
        EXPECT_EQ(ink.left, 10) << strike;
        EXPECT_EQ(ink.right, 10 + width) << strike;
        EXPECT_EQ(ink.top, row) << strike;
        EXPECT_EQ(ink.bottom, row + thickness) << strike;
        for (int x = 10; x < 10 + width; ++x)
            ASSERT_EQ(canvas.Pixel(x, row), 0u) << x;
    }
}

TEST(TextCache, GlyphCacheStaysWithinItsLimitAndDrawsTheSame) {
    auto font = text::resolve_logfont(MakeLogFont("Tahoma", -40));
    // The 94 characters from ! to ~ at a 40-pixel em give many distinct glyph bitmaps to press
    // against the small limit set below.
    std::string all;
    for (char c = '!'; c <= '~'; ++c)
        all.push_back(c);
    TextCanvas reference(3000, 60), limited(3000, 60);
    // Starts from empty caches, so the reference is drawn from freshly made glyphs.
    text::clear_caches();
    text::draw_line(gdi::to_dc(reference.dc), *font, all.data(), int(all.size()), 0, 0, nullptr);
    auto before = text::cache_stats();
    text::set_glyph_cache_limit(16 * 1024);
    // Read before any more drawing: lowering the limit must evict glyphs at once and not wait for
    // the next insertion.
    EXPECT_LE(text::cache_stats().glyph_bytes, 16u * 1024);
    text::draw_line(gdi::to_dc(limited.dc), *font, all.data(), int(all.size()), 0, 0, nullptr);
    auto after = text::cache_stats();
    // The limit outlives this test, so the earlier value goes back before the remaining checks.
    text::set_glyph_cache_limit(before.glyph_byte_limit);
    EXPECT_LE(after.glyph_bytes, 16u * 1024);
    // More misses prove that evicted glyphs were made again; the equal canvases prove that they
    // came out the same.
    EXPECT_GT(after.glyph_misses, before.glyph_misses);
    EXPECT_TRUE(reference.Same(limited));
}

TEST(TextThreads, ConcurrentDrawingMatchesSequentialDrawing) {
    auto font = text::resolve_logfont(MakeLogFont("Tahoma", -18));
    TextCanvas expected(200, 30);
    text::draw_line(gdi::to_dc(expected.dc), *font, "threads 123", 11, 1, 1, nullptr);
    TextCanvas a(200, 30), b(200, 30);
    // Both threads share one resolved font and the engine's caches, but each has its own canvas.
    // The 200 rounds give their calls many chances to overlap; the pixels of the last round are
    // compared.
    auto work = [&](TextCanvas* c) {
        for (int i = 0; i < 200; ++i) {
            c->Clear();
            text::draw_line(gdi::to_dc(c->dc), *font, "threads 123", 11, 1, 1, nullptr);
        }
    };
    std::thread t1(work, &a), t2(work, &b);
    t1.join();
    t2.join();
    EXPECT_TRUE(a.Same(expected));
    EXPECT_TRUE(b.Same(expected));
}

} // namespace
