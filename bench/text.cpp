// Markup text: DrawHTML of a 2,000-word paragraph with mixed markup into a 600-pixel-wide
// rectangle with word wrap, against pango laying out and cairo drawing the same words in the
// same face and size into an image surface. Prints words per second for both and the ratio.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/text/text_engine.h"
#include "vyrel/drawhtml.h"
#include "vyrel/platform.h"

namespace {

constexpr int kWords = 2000;
constexpr int kWidth = 600;
constexpr int kHeight = 3000;
constexpr int kPixelSize = 13;

// The modulus 24 in make_paragraph is the length of this table, so a change to the number of words
// must be made there too.
const char* const kVocabulary[] = {
    "the",   "quick",  "brown", "fox",     "jumps",   "over",   "lazy",    "dog",
    "while", "widget", "trees", "animate", "surface", "layout", "markup",  "colour",
    "text",  "window", "frame", "list",    "grid",    "menu",   "picture", "reflection"};

// The same paragraph twice: in our markup and in pango's.
struct Paragraph {
    std::string ours, pango;
};

// Builds both strings in one pass from the same words, breaks and styles, so the two engines get
// equal work and differ only in tag syntax.
Paragraph make_paragraph() {
    Paragraph p;
    for (int i = 0; i < kWords; ++i) {
        // The i / 3 term shifts the step of 7, so the sequence repeats after 72 words instead of
        // 24. It starts 0, 7, 14, 22: "the", "dog", "markup", "picture".
        std::string w = kVocabulary[(i * 7 + i / 3) % 24];
        const char* open_ours = "";
        const char* close_ours = "";
        const char* open_pango = "";
        const char* close_pango = "";
        // Four of eleven remainders carry a style, so about 36% of the words are marked up. Word 3
        // becomes <b>picture</b> in both strings.
        switch (i % 11) {
        case 3:
            open_ours = "<b>", close_ours = "</b>", open_pango = "<b>", close_pango = "</b>";
            break;
        case 5:
            open_ours = "<i>", close_ours = "</i>", open_pango = "<i>", close_pango = "</i>";
            break;
        case 7:
            open_ours = "<font color=#C03020>", close_ours = "</font>";
            open_pango = "<span foreground=\"#C03020\">", close_pango = "</span>";
            break;
        case 9:
            open_ours = "<u>", close_ours = "</u>", open_pango = "<u>", close_pango = "</u>";
            break;
        default:
            break;
        }
        if (i > 0) {
            p.ours += ' ';
            p.pango += ' ';
        }
        p.ours += open_ours + w + close_ours;
        p.pango += open_pango + w + close_pango;
        // Breaks follow words 400, 800, 1200, 1600 and 2000, so the text also ends with one.
        if (i % 400 == 399) {
            p.ours += "<br>";
            p.pango += '\n';
        }
    }
    return p;
}

const Paragraph& paragraph() {
    // Built on the first call and shared by both benchmarks, which fetch it before starting their
    // clocks.
    static const Paragraph p = make_paragraph();
    return p;
}

// Words per wall-clock second, zero until the benchmark has run. The library may call a benchmark
// function several times with growing iteration counts; the last call's value stays.
double g_vyrel_rate = 0, g_pango_rate = 0;

void BM_DrawHTML(benchmark::State& state) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
    SelectObject(dc, bitmap);
    LOGFONTA lf{};
    // By the GDI convention a negative height asks for character height, not cell height, which
    // corresponds to the absolute size given to pango.
    lf.lfHeight = -kPixelSize;
    lf.lfWeight = FW_NORMAL;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT font = CreateFontIndirectA(&lf);
    SelectObject(dc, font);
    const std::string& text = paragraph().ours;
    RECT rect{0, 0, kWidth, kHeight};
    DrawHTML(dc, text.data(), int(text.size()), &rect, DT_WORDBREAK); // warm the caches
    int64_t words = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // A fresh copy keeps anything a call writes to the rectangle from reaching the next pass.
        RECT r = rect;
        benchmark::DoNotOptimize(DrawHTML(dc, text.data(), int(text.size()), &r, DT_WORDBREAK));
        words += kWords;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Kept separately from the counter below, because main needs both rates for its ratio. The
    // counter is divided by the library's own measured time, CPU time by default, so the two
    // figures can differ.
    g_vyrel_rate = words / seconds;
    state.counters["words/s"] = benchmark::Counter(double(words), benchmark::Counter::kIsRate);
    // A GDI object should not be deleted while selected: the stock font displaces ours first, and
    // the bitmap goes after the context that holds it.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
    DeleteDC(dc);
    DeleteObject(bitmap);
}
BENCHMARK(BM_DrawHTML)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PangoCairo(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans");
    // Absolute size is in device units, not points, so screen resolution does not alter it: 13
    // pixels become 13 * 1024 = 13312 pango units.
    pango_font_description_set_absolute_size(desc, kPixelSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_width(layout, kWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    const std::string& text = paragraph().pango;
    auto draw = [&] {
        // Setting the markup again makes pango parse and lay out the text on each pass. Without it
        // the finished layout would be reused and mostly drawing would be timed.
        pango_layout_set_markup(layout, text.data(), int(text.size()));
        cairo_move_to(cr, 0, 0);
        cairo_set_source_rgb(cr, 0, 0, 0);
        pango_cairo_show_layout(cr, layout);
        // Completes any pending drawing inside the timed interval.
        cairo_surface_flush(surface);
    };
    draw(); // warm the caches
    int64_t words = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        draw();
        words += kWords;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_pango_rate = words / seconds;
    state.counters["words/s"] = benchmark::Counter(double(words), benchmark::Counter::kIsRate);
    // The layout took its own copy of the description, so freeing this one does not affect it.
    pango_font_description_free(desc);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_PangoCairo)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter can leave one rate at zero; the comparison is then skipped, which also
    // avoids dividing by zero.
    if (g_vyrel_rate > 0 && g_pango_rate > 0) {
        auto stats = vyrel::text::cache_stats();
        std::printf("\nDrawHTML      %12.0f words/s\n", g_vyrel_rate);
        std::printf("pango + cairo %12.0f words/s\n", g_pango_rate);
        std::printf("ratio (DrawHTML / pango+cairo): %.2fx (target >= 1.0x)\n",
                    g_vyrel_rate / g_pango_rate);
        std::printf("glyph cache: %zu glyphs, %zu of %zu bytes\n", stats.glyph_count,
                    stats.glyph_bytes, stats.glyph_byte_limit);
    }
    return 0;
}
