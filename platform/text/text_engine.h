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

FontMetrics metrics_of(const ResolvedFont& font);

// Width of the shaped text in pixels; drawing it at x puts the next run at x + width.
int measure_width(ResolvedFont& font, const char* text, int length);

// Draws one line with its cell's top-left corner at (x, top) in the DC's logical coordinates,
// blending glyph coverage in the DC's text colour. Only pixels inside clip (logical; null for
// none) and the DC's drawable area are touched; the drawn area is reported as damage.
// Returns the width, as measure_width does.
int draw_line(gdi::DC* dc, ResolvedFont& font, const char* text, int length, int x, int top,
              const RECT* clip);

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
