// The glyph cache and kept runs: what a cached image is keyed by, what its limit drops, kept
// runs drawing the same pixels as DrawTextA would (also after their glyphs were dropped, and
// after the fonts they were shaped in were deleted), and threads sharing the cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text_engine.h"
#include "text_canvas.h"
#include "vyrel/drawhtml.h"

namespace vyrel {
namespace {

// Sets the positions per pixel for a scope, and puts the default back.
struct SubpixelScope {
    // The destructor sets 1 and not the value it found, so one scope inside another would leave
    // the outer one at whole pixels.
    explicit SubpixelScope(int steps) { text::set_subpixel_positioning(steps); }
    ~SubpixelScope() { text::set_subpixel_positioning(1); }
};

// Draws through a kept run into canvas: shaped once, drawn by a RunPainter.
int draw_kept(TextCanvas& canvas, text::ResolvedFont& font, const std::string& s, COLORREF colour,
              int x, int top) {
    // The painter gets a pointer and a count into this vector, so the vector has to live until
    // draw returns. Each call shapes afresh; a test that needs the same run drawn twice keeps its
    // own vector.
    std::vector<text::PlacedGlyph> glyphs;
    const int width = text::shape_into(font, s.data(), int(s.size()), glyphs);
    text::RunPainter painter(gdi::to_dc(canvas.dc));
    painter.draw(font, glyphs.data(), glyphs.size(), width, colour, x, top, nullptr);
    return width;
}

// One drawing compared with a fixed reference: the base font, black, at whole pixels.
struct KeyCase {
    const char* name;
    LOGFONTA font;
    COLORREF colour;
    int subpixel_steps;
    bool new_images; // whether drawing it renders glyphs the first case did not
};

// Each case empties the cache, draws the reference, reads the counters, draws the variant and
// reads them again. Counters that rise mean the variant could not use the reference's images.
TEST(GlyphCache, ImagesAreKeyedByFaceSizeStyleAndSubpixelButNotColour) {
    // Two letters repeated at many places. At whole pixels the repeats can share images; at four
    // positions per pixel they land on different fractions, so the last case needs images the
    // reference did not leave.
    const char* kText = "iaiaiaiai";
    const LOGFONTA base = MakeLogFont("DejaVu Sans", -13);
    LOGFONTA bold = base, italic = base, bigger = base, other = base;
    bold.lfWeight = FW_BOLD;
    italic.lfItalic = 1;
    bigger.lfHeight = -14;
    std::strcpy(other.lfFaceName, "DejaVu Serif");
    const KeyCase cases[] = {
        {"the same again", base, RGB(0, 0, 0), 1, false},
        {"another colour", base, RGB(200, 30, 40), 1, false},
        {"another size", bigger, RGB(0, 0, 0), 1, true},
        {"bold", bold, RGB(0, 0, 0), 1, true},
        {"italic", italic, RGB(0, 0, 0), 1, true},
        {"another family", other, RGB(0, 0, 0), 1, true},
        {"quarter pixels", base, RGB(0, 0, 0), 4, true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, images left by an earlier test could serve a variant, and a case that
        // expects new images would see no miss.
        text::clear_caches();
        TextCanvas first(200, 30), second(200, 30);
        // The reference is shaped and drawn before the scope below changes the positions per
        // pixel.
        auto reference = text::resolve_logfont(base);
        draw_kept(first, *reference, kText, RGB(0, 0, 0), 2, 2);
        const auto before = text::cache_stats();
        SubpixelScope steps(c.subpixel_steps);
        auto font = text::resolve_logfont(c.font);
        draw_kept(second, *font, kText, c.colour, 2, 2);
        const auto after = text::cache_stats();
        // Only whether the counters rose is compared, so the test does not depend on how many
        // images a font needs.
        EXPECT_EQ(after.glyph_misses > before.glyph_misses, c.new_images);
        EXPECT_EQ(after.glyph_count > before.glyph_count, c.new_images);
    }
}

TEST(GlyphCache, SubpixelPositionsKeepTheWidthAndShiftTheInk) {
    auto font = text::resolve_logfont(MakeLogFont("DejaVu Sans", -13));
    const std::string s = "illicit little lilies";
    std::vector<text::PlacedGlyph> whole, quarters;
    const int whole_width = text::shape_into(*font, s.data(), int(s.size()), whole);
    TextCanvas at_whole(300, 30), at_quarters(300, 30);
    draw_kept(at_whole, *font, s, RGB(0, 0, 0), 1, 1);
    {
        // The scope has to cover the shaping as well as the drawing, because shaping is what gives
        // each glyph its fraction.
        SubpixelScope steps(4);
        const int width = text::shape_into(*font, s.data(), int(s.size()), quarters);
        EXPECT_EQ(width, whole_width);
        draw_kept(at_quarters, *font, s, RGB(0, 0, 0), 1, 1);
    }
    ASSERT_EQ(whole.size(), quarters.size());
    bool shifted = false;
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(whole[i].subpixel, 0);
        EXPECT_LT(quarters[i].subpixel, 4);
        // A glyph lies within half a pixel of where whole pixels put it.
        const int at = quarters[i].x * 4 + quarters[i].subpixel;
        // Positions are compared in quarters: x 10 with subpixel 3 is 43, whole pixel 11 is 44,
        // and the difference of 1 is within the 2 quarters allowed.
        EXPECT_LE(std::abs(at - whole[i].x * 4), 2) << i;
        // Without one fraction other than zero, the loop would also pass if the setting had no
        // effect.
        shifted = shifted || quarters[i].subpixel != 0;
    }
    EXPECT_TRUE(shifted);
    EXPECT_FALSE(at_whole.Same(at_quarters));
}

TEST(GlyphCache, KeptRunsDrawTheSameAfterTheirImagesWereDropped) {
    auto font = text::resolve_logfont(MakeLogFont("DejaVu Sans", -30));
    const std::string s = "kept runs";
    std::vector<text::PlacedGlyph> glyphs;
    // Shaped once for both drawings, so the second works from glyph records made before the images
    // were dropped.
    const int width = text::shape_into(*font, s.data(), int(s.size()), glyphs);
    // Not draw_kept, which would shape the text again and so never draw an old run.
    auto draw = [&](TextCanvas& canvas) {
        text::RunPainter painter(gdi::to_dc(canvas.dc));
        painter.draw(*font, glyphs.data(), glyphs.size(), width, RGB(10, 20, 30), 3, 3, nullptr);
    };
    TextCanvas before(400, 50), after(400, 50), scratch(3000, 50);
    draw(before);
    // A limit of a few glyphs, filled by others: the kept slots now hold other images.
    const size_t limit = text::cache_stats().glyph_byte_limit;
    text::set_glyph_cache_limit(4 * 1024);
    std::string others;
    for (char c = 'A'; c <= 'Z'; ++c)
        others.push_back(c);
    // The filler goes to its own canvas, wide enough for the alphabet on one line, and leaves the
    // two compared canvases alone.
    text::draw_line(gdi::to_dc(scratch.dc), *font, others.data(), int(others.size()), 0, 0,
                    nullptr);
    EXPECT_LE(text::cache_stats().glyph_bytes, 4u * 1024);
    draw(after);
    // Checked again because redrawing the run renders its dropped images anew, which must also
    // stay within the limit.
    EXPECT_LE(text::cache_stats().glyph_bytes, 4u * 1024);
    text::set_glyph_cache_limit(limit);
    EXPECT_TRUE(before.Same(after));
}

TEST(GlyphCache, AGlyphLargerThanTheLimitIsDrawnAndTheCacheThenHoldsOnlyIt) {
    auto font = text::resolve_logfont(MakeLogFont("DejaVu Sans", -200));
    const size_t limit = text::cache_stats().glyph_byte_limit;
    text::clear_caches();
    text::set_glyph_cache_limit(1024);
    TextCanvas canvas(400, 260);
    draw_kept(canvas, *font, "WM", RGB(0, 0, 0), 0, 0);
    const auto stats = text::cache_stats();
    text::set_glyph_cache_limit(limit);
    // W and M each exceed 1024 bytes at this size, so drawing M drops W and one image is left.
    EXPECT_EQ(stats.glyph_count, 1u);
    EXPECT_GT(canvas.Ink().right, 200); // both drawn
}

// One DrawHTML case: the text, the box's width and the format.
struct MarkupCase {
    const char* name;
    std::string text;
    // Used as lfHeight: a negative value asks for a character height, a positive one for a cell
    // height, so 16 and -15 are measured differently.
    int height; // of the DC's font
    int width;
    UINT format;
};

std::vector<MarkupCase> markup_cases() {
    std::string page;
    for (int i = 0; i < 120; ++i) {
        static const char* const tags[][2] = {{"<b>", "</b>"},
                                              {"<i>", "</i>"},
                                              {"<u>", "</u>"},
                                              {"<font color=#C03020>", "</font>"},
                                              {"<sub>", "</sub>"},
                                              {"<sup>", "</sup>"},
                                              {"", ""},
                                              {"", ""}};
        const auto& t = tags[i % 8];
        // 37 and 1000 share no factor, so all 120 numbers differ. For i = 9 the tag is entry 1 and
        // the number 333, giving <i>word333</i>.
        page += std::string(i ? " " : "") + t[0] + "word" + std::to_string(i * 37 % 1000) + t[1];
        // True for i = 40 and i = 81, so the page has two forced breaks.
        if (i % 41 == 40)
            page += "<br>";
    }
    // Nested tags, valid UTF-8, the bytes 0xC5 and 0xF6 standing where they are not valid UTF-8,
    // right-to-left letters, a reference and a tab, all in one paragraph.
    const std::string mixed = "<p><b>Bold.</b> plain <i>italic <b>both</b></i> E = mc<sup>2</sup> "
                              "H<sub>2</sub>O <u>under lined words</u> caf\xC3\xA9 \xC5ngstr\xF6m "
                              "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D &amp; tab\there</p>";
    // Other tests take entries 0 and 4 by index, so new cases belong at the end.
    return {
        {"a page wrapped", page, -13, 400, DT_WORDBREAK},
        {"a page in a narrow box", page, -11, 90, DT_WORDBREAK},
        {"a page without wrapping", page, -13, 400, 0},
        {"a page without clipping", page, 16, 150, DT_WORDBREAK | DT_NOCLIP},
        {"mixed wrapped", mixed, -15, 220, DT_WORDBREAK},
        {"mixed on one line", mixed, -15, 300, DT_SINGLELINE | DT_VCENTER},
        {"mixed with tabs expanded", mixed, -13, 500, DT_WORDBREAK | DT_EXPANDTABS},
        {"mixed at the bottom", mixed, -13, 500, DT_SINGLELINE | DT_BOTTOM | DT_NOCLIP},
        {"references centred", "a &lt;b&gt; &#65;&#x42; &quot;q&quot; x&nbsp;y &amp;", -13, 300,
         DT_WORDBREAK | DT_CENTER},
        {"a page cut with an ellipsis", page, -13, 200, DT_WORDBREAK | DT_END_ELLIPSIS},
        {"sizes and faces to the right",
         "<font size=24>Big</font> <big>bigger</big> <small>small</small> "
         "<font face=\"DejaVu Serif\" color=red>serif</font> plain",
         -13, 400, DT_WORDBREAK | DT_RIGHT},
    };
}

// Does nothing with the record: having an observer set is what changes the drawing path.
void ignore_draw(void*, const text::DrawRecord&) {}

// The same DrawHTML twice into canvas (the second from the kept layout), the box moved by
// offset so that some words fall off the canvas.
void draw_markup(TextCanvas& canvas, const MarkupCase& c, int offset) {
    const LOGFONTA logfont = MakeLogFont("DejaVu Sans", c.height);
    HFONT font = CreateFontIndirectA(&logfont);
    HGDIOBJ previous = SelectObject(canvas.dc, font);
    SetTextColor(canvas.dc, RGB(20, 90, 200));
    // The second pass paints over the first without clearing, so two canvases are comparable only
    // if both had the same number of passes.
    for (int pass = 0; pass < 2; ++pass) {
        // Built anew for each pass, as DrawHTML gets it by pointer. With offset -7 and width 400
        // it runs from -7 to 393 and starts at -4, above the canvas.
        RECT box{offset, offset + 3, offset + c.width, canvas.height()};
        DrawHTML(canvas.dc, c.text.data(), int(c.text.size()), &box, c.format);
    }
    // The font must be out of the DC before it is deleted.
    SelectObject(canvas.dc, previous);
    DeleteObject(font);
}

TEST(KeptRuns, DrawHtmlPaintsWhatDrawingEveryWordThroughDrawTextPaints) {
    for (const MarkupCase& c : markup_cases())
        for (int offset : {0, -7}) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << offset);
            TextCanvas kept(520, 400), through_drawtext(520, 400);
            draw_markup(kept, c, offset);
            // An observer sends every word through DrawTextA.
            text::set_draw_observer(&ignore_draw, nullptr);
            draw_markup(through_drawtext, c, offset);
            // The observer is not tied to a canvas, so it has to be removed before the next case
            // draws its kept version.
            text::set_draw_observer(nullptr, nullptr);
            // Two blank canvases would also compare equal.
            EXPECT_NE(kept.Ink().right, 0);
            EXPECT_TRUE(kept.Same(through_drawtext));
        }
}

TEST(KeptRuns, AKeptLayoutOutlivesTheFontsItWasShapedIn) {
    const MarkupCase c = markup_cases()[4];
    TextCanvas first(520, 400), again(520, 400);
    draw_markup(first, c, 0); // its font is deleted on return; the layout stays kept
    // The glyph images go too, so the second drawing has neither the old font nor its images to
    // lean on.
    text::clear_caches();
    draw_markup(again, c, 0); // a new font of the same LOGFONT finds that layout
    EXPECT_TRUE(first.Same(again));
}

TEST(KeptRuns, DamageOnAWindowCoversEveryDrawnPixel) {
    HWND window = VyCreateWindowSurface(300, 120);
    HDC dc = GetWindowDC(window);
    RECT area{};
    // Takes whatever damage creating the window left, so that the next rectangle comes from the
    // text alone.
    VyTakeWindowDamage(window, &area);
    // The check below looks for pixels other than zero, which black text would not leave.
    SetTextColor(dc, RGB(255, 255, 255));
    const std::string s = "<b>kept</b> runs on <u>a window</u><br>second line";
    RECT box{20, 10, 300, 120};
    DrawHTML(dc, s.data(), int(s.size()), &box, DT_WORDBREAK);
    // Taken between the two drawings, so each rectangle answers for one of them.
    ASSERT_TRUE(VyTakeWindowDamage(window, &area));
    box = RECT{20, 10, 300, 120};
    DrawHTML(dc, s.data(), int(s.size()), &box, DT_WORDBREAK); // from the kept layout
    RECT again{};
    ASSERT_TRUE(VyTakeWindowDamage(window, &again));
    int w = 0, h = 0;
    const uint32_t* pixels = VyWindowPixels(window, &w, &h);
    for (const RECT& r : {area, again})
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (pixels[y * w + x] != 0) {
                    // Right and bottom are exclusive: with right at 300, column 299 is the last
                    // one covered.
                    ASSERT_TRUE(x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                        << x << "," << y;
                }
            }
    // Damage reported for the whole window would pass the loop above; these bounds rule that out.
    EXPECT_GE(again.left, 20);
    EXPECT_GE(again.top, 10);
    ReleaseDC(window, dc);
    VyDestroyWindowSurface(window);
}

TEST(KeptRuns, ThreadsSharingTheCacheDrawWhatOneThreadDraws) {
    const MarkupCase c = markup_cases()[0];
    TextCanvas expected(520, 400);
    draw_markup(expected, c, 0);
    // Under a small limit the threads keep dropping each other's images as they draw.
    const size_t limit = text::cache_stats().glyph_byte_limit;
    // Set after the expected picture is drawn, so that one is made under the usual limit.
    text::set_glyph_cache_limit(6 * 1024);
    std::vector<std::unique_ptr<TextCanvas>> canvases;
    for (int i = 0; i < 3; ++i)
        canvases.push_back(std::make_unique<TextCanvas>(520, 400));
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 4; ++round) {
                // Without clearing, later rounds would add to the two passes that the expected
                // canvas had.
                canvases[size_t(i)]->Clear();
                draw_markup(*canvases[size_t(i)], c, 0);
                TextCanvas line(300, 30);
                // Sizes 20, 21 and 22, one per thread, so each thread brings images the others do
                // not use and adds to the pressure on the limit.
                auto font = text::resolve_logfont(MakeLogFont("DejaVu Sans", -20 - i));
                draw_kept(line, *font, "other glyphs 0123456789", RGB(0, 0, 0), 0, 0);
            }
        });
    for (auto& t : threads)
        t.join();
    // Only after the joins, so the small limit holds for as long as the threads draw.
    text::set_glyph_cache_limit(limit);
    for (const auto& canvas : canvases)
        EXPECT_TRUE(canvas->Same(expected));
}

} // namespace
} // namespace vyrel
