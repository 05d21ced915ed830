// Font engine: resolves LOGFONTs to faces, shapes, measures and draws text into DC bitmaps
// (bidi.h orders mixed-direction text; glyph_blend.h puts glyph coverage into pixels).
// Faces, sizes and caches belong to the engine and live for the process; callers hold
// ResolvedFont through shared_ptr. Every entry point takes the engine lock, so any thread may call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi_internal.h"

namespace vyrel::text {

struct SizedFace;

// Cell metrics of a font in whole pixels; the cell height is ascent + descent.
struct FontMetrics {
    int ascent = 0;
    int descent = 0;
    int underline_top = 0; // offset of the underline's top from the baseline, down positive
    int underline_thickness = 1;
    int strikeout_top = 0; // offset from the baseline, down positive (negative: above)
    int strikeout_thickness = 1;
    int height() const { return ascent + descent; }
};

// A LOGFONT resolved to a primary face at a pixel size, with per-character fallbacks.
class ResolvedFont;

// Decodes UTF-8; a byte that does not start a valid sequence is read as Windows-1252.
// byte_offsets[i] is the offset of codepoints[i] in the text.
void decode_text(const char* text, int length, std::vector<uint32_t>& codepoints,
                 std::vector<int>* byte_offsets = nullptr);
uint32_t windows1252_to_unicode(uint8_t byte);

// The engine data of a font object (created on first use), or of the stock fallback when the
// font is null. Never null: without any usable face the font measures as empty.
std::shared_ptr<ResolvedFont> resolve(gdi::Font* font);
std::shared_ptr<ResolvedFont> resolve_logfont(const LOGFONTA& logfont);

// The engine data of the font DrawTextA draws with in dc: the selected one, or the stock font.
std::shared_ptr<ResolvedFont> resolve_selected(gdi::DC* dc);

FontMetrics metrics_of(const ResolvedFont& font);

// Width of the shaped text in pixels; drawing it at x puts the next run at x + width.
int measure_width(ResolvedFont& font, const char* text, int length);

// Draws one line with its cell's top-left corner at (x, top) in the DC's logical coordinates,
// blending glyph coverage in the DC's text colour. Only pixels inside clip (logical; null for
// none) and the DC's drawable area are touched; the drawn area is reported as damage.
// Returns the width, as measure_width does.
int draw_line(gdi::DC* dc, ResolvedFont& font, const char* text, int length, int x, int top,
              const RECT* clip);

// One glyph of a shaped line: which glyph of which sized face, its pen offset from the line's
// left end and baseline in whole pixels, and the quarters of a pixel it is rendered shifted by
// (0 while subpixel_positioning() is 1).
struct PlacedGlyph {
    SizedFace* face; // sized faces live for the process
    uint32_t glyph;
    int x, y;
    uint8_t subpixel;
    // Where the glyph cache last held the image: a hint checked on every use, written under the
    // engine lock, so a kept run finds its images without a search.
    mutable uint32_t slot;
};

// Appends the glyphs of the shaped text to out and returns its width, as measure_width does:
// a caller that draws the same text often keeps them and draws through RunPainter.
int shape_into(ResolvedFont& font, const char* text, int length, std::vector<PlacedGlyph>& out);

// Draws many kept runs into one DC under one hold of its pixels and the engine lock, in place
// of a draw_line per run. While it lives the DC must not change and its thread must call
// nothing that draws or reports damage; damage is gathered per line and reported when it goes,
// after both locks are let go.
class RunPainter {
  public:
    explicit RunPainter(gdi::DC* dc);
    ~RunPainter();
    RunPainter(const RunPainter&) = delete;
    RunPainter& operator=(const RunPainter&) = delete;

    // As draw_line draws the text the glyphs were shaped from, in colour.
    void draw(const ResolvedFont& font, const PlacedGlyph* glyphs, size_t count, int width,
              COLORREF colour, int x, int top, const RECT* clip);
    // The damage drawn since the last call becomes one area.
    void end_line();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Whether DrawTextA lays this text out as one line (no line breaks, nothing to wrap, no prefix
// to strip nor tab to expand) and draws it, so that a caller may draw it as a kept run instead.
bool draws_as_one_line(const char* text, int count, UINT format);
// Where DrawTextA puts the cell of such a line of the given width: its left end and top.
void one_line_origin(const RECT& rect, UINT format, int width, int line_height, int& x, int& top);
// Whether a draw observer is set: callers drawing kept runs go through DrawTextA then.
bool draw_observed();

// Glyphs are placed at 1 (whole pixels, the default), 2 or 4 positions per pixel, each position
// rendered and cached on its own. Texts shaped before a change keep their positions.
void set_subpixel_positioning(int steps);
int subpixel_positioning();

// What a font resolved to, for tests and diagnostics.
struct FontDescription {
    std::string family; // family of the primary face
    std::string file;   // its file, or "(embedded)"
    int pixel_size = 0; // em size in pixels, rounded
    int weight = 400;   // weight of the face file
    bool italic_face = false;
    bool synthetic_bold = false;
    bool synthetic_italic = false;
    bool underline = false;
    bool strikeout = false;
};
FontDescription describe(const ResolvedFont& font);

// Family of the face that draws codepoint cp in this font (fallback included).
std::string family_for_codepoint(ResolvedFont& font, uint32_t cp);

// Glyph cache figures, for tests and benchmarks.
struct CacheStats {
    size_t glyph_bytes = 0;
    size_t glyph_count = 0;
    size_t glyph_byte_limit = 0;
    uint64_t glyph_hits = 0;
    uint64_t glyph_misses = 0;
};
CacheStats cache_stats();
void set_glyph_cache_limit(size_t bytes); // evicts at once when over the new limit
void clear_caches();                      // glyphs and shaped texts; faces stay

// Test hook: called for every DrawTextA that draws (not for DT_CALCRECT), before drawing.
struct DrawRecord {
    std::string text;
    RECT rect;
    UINT format;
    LOGFONTA font; // of the font selected in the DC
    COLORREF colour;
};
using DrawObserver = void (*)(void* context, const DrawRecord& record);
void set_draw_observer(DrawObserver observer, void* context);
void notify_draw(gdi::DC* dc, const char* text, int count, const RECT& rect, UINT format);

// Forces the embedded fallback face for fonts resolved after the call (tests: "no fonts").
void set_embedded_only(bool on);
bool embedded_face_available();

} // namespace vyrel::text
