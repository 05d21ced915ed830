// Fonts and their faces through fontconfig, shaping with HarfBuzz, glyphs rendered by FreeType
// and kept in a cache, and drawing a shaped line's glyphs into a DC's bitmap.
#include "platform/text/text_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

#include "platform/raster/raster.h"
#include "platform/sys/display_scale.h"
#include "platform/text/bidi.h"
#include "platform/text/glyph_blend.h"
#include "platform/window/window_drawing.h"

#ifdef VYREL_HAVE_EMBEDDED_FONT
// Provided by a source the build generates around the face file.
extern "C" {
// Declared as arrays so that each name stands for an address. No length is stored:
// embedded_bytes() takes the distance between the two as the size.
extern const unsigned char vyrel_embedded_font_begin[] __attribute__((visibility("hidden")));
extern const unsigned char vyrel_embedded_font_end[] __attribute__((visibility("hidden")));
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. That test has an #if of
// its own because a compiler without __has_feature could not parse the call in a shared condition.
#define VYREL_TEXT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYREL_TEXT_ASAN 1
#endif
#endif
#ifdef VYREL_TEXT_ASAN
// fontconfig keeps its configuration for the process in a way the leak checker cannot follow;
// the engine needs it until exit, so sanitized programs that draw text would all report it.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

namespace vyrel::text {
namespace {

// Upper bound for the em in device pixels. build_font() clamps to it, so em26 is at most 1024 * 64
// = 65536.
constexpr double kMaxPixelSize = 1024.0;
// Cell height in logical pixels when a LOGFONT leaves the height at 0, and for text drawn with no
// font at all.
constexpr int kDefaultCellHeight = 16;
// Font files are read whole into memory and stay there, so larger ones are refused before anything
// is allocated.
constexpr size_t kMaxFontFileBytes = size_t(64) << 20;
// The entry and byte limits hold together; whichever is reached first makes shaped_for() drop old
// lines.
constexpr size_t kShapeCacheEntries = 8192;
constexpr size_t kShapeCacheBytes = size_t(2) << 20;
// Longest text in bytes whose shaping is kept. Anything longer is shaped anew on each call, so one
// long paragraph cannot push out many short labels.
constexpr int kShapeCacheMaxBytes = 256;
constexpr size_t kResolvedCacheEntries = 128;

// One face of one font file, with its measurements in font units. FreeType and HarfBuzz both read
// from bytes without copying it, so that memory must outlive ft and hb. Engine::faces owns these
// and erases none, which is why raw pointers to them may be kept.
struct FaceFile {
    std::string path; // "(embedded)" for the built-in face
    int index = 0;
    // Holds the file's contents and backs bytes; stays empty for the built-in face, where bytes
    // points into the program itself.
    std::vector<uint8_t> data;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    FT_Face ft = nullptr;
    hb_face_t* hb = nullptr;
    std::string family;
    int fc_weight = FC_WEIGHT_REGULAR;
    bool italic = false;
    int units_per_em = 1000;
    int win_ascent = 800, win_descent = 200;
    // Positions are measured upwards from the baseline, so a negative one lies below it.
    int underline_position = -100, underline_thickness = 50;
    int strikeout_position = 250, strikeout_size = 50;
};

} // namespace

// A face at one size with its synthetic styles. Several of these can share one FT_Face, which has
// a single active size, so size must be activated before a glyph is loaded through the face.
struct SizedFace {
    FaceFile* face = nullptr;
    FT_Size size = nullptr;
    hb_font_t* hb = nullptr;
    // Em size in 26.6 fixed point, 64 units to a pixel: 16 pixels are 1024.
    int em26 = 0;
    bool synthetic_bold = false;
    bool synthetic_italic = false;
    hb_position_t bold_extra = 0; // 26.6 advance added per glyph when emboldening
    uint32_t id = 0;
};

namespace {

// A font that may supply characters the primary face lacks. Its file is opened only once charset
// says it has a wanted character.
struct FallbackCandidate {
    std::string path;
    int index = 0;
    FcCharSet* charset = nullptr; // owned (a copy)
};

// The result of shape_text(): glyphs in visual order, left to right, each placed relative to the
// line's start and baseline, and the total advance in whole pixels.
struct ShapedLine {
    std::vector<PlacedGlyph> glyphs;
    int width = 0;
};

// Coverage rows run top to bottom, width bytes each with no padding between them. left counts
// right from the pen and top counts up from the baseline, as FreeType gives them. A glyph with
// nothing to show has width 0.
struct GlyphImage {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> coverage;
    // Must give the same answer when an image is dropped as when it was inserted, or m_bytes would
    // drift. Images are handed out as const, so their size does not change in between.
    size_t bytes() const { return coverage.size() + sizeof(GlyphImage) + 32; }
};

// A glyph's image is found by (sized face, glyph, subpixel offset): the sized face stands for
// the font file, its size and its synthetic styles.
uint64_t glyph_key(const SizedFace* face, uint32_t glyph, uint8_t subpixel);

// Rendered glyphs within a byte limit. Images sit in slots whose index a caller may keep as a
// hint: a run drawn again finds its glyphs without a search while the cache still has them.
// What goes when over the limit is chosen by a clock: a hand sweeps the slots, sparing once
// each image used since it last passed, so a hit costs one flag and no allocation.
class GlyphCache {
  public:
    // A hint that points nowhere: it is beyond any slot, so find() goes straight to the index.
    static constexpr uint32_t kNone = UINT32_MAX;

    // The image kept for key; hint is checked first and set to where it lies.
    const GlyphImage* find(uint64_t key, uint32_t& hint) {
        // The key is compared as well as the range, because a slot may have been dropped and
        // reused since the hint was stored. A stale hint therefore costs a lookup and never yields
        // the wrong glyph.
        if (hint >= m_slots.size() || m_slots[hint].key != key) {
            auto it = m_index.find(key);
            if (it == m_index.end())
                return nullptr;
            hint = it->second;
        }
        Slot& s = m_slots[hint];
        s.used = true;
        return &s.image;
    }
    // Keeps image for key (not yet kept), first dropping others until it fits the limit or
    // nothing else is left.
    const GlyphImage* insert(uint64_t key, GlyphImage image, uint32_t& hint) {
        // Measured before the image is moved from, as the move leaves its coverage empty.
        const size_t bytes = image.bytes();
        while (m_bytes + bytes > m_limit && drop_one()) {
        }
        uint32_t slot;
        if (!m_free.empty()) {
            slot = m_free.back();
            m_free.pop_back();
        } else {
            slot = uint32_t(m_slots.size());
            m_slots.emplace_back();
        }
        // Taken only after emplace_back(), which may reallocate the slots and would leave an
        // earlier reference dangling.
        Slot& s = m_slots[slot];
        s.key = key;
        s.image = std::move(image);
        // A new image counts as used, so the hand passes it once before it can be dropped.
        s.used = true;
        m_index.emplace(key, slot);
        m_bytes += bytes;
        hint = slot;
        return &s.image;
    }
    // Lowering the limit drops images at once. The emptied slots stay in the vector and are reused
    // through the free list.
    void set_limit(size_t bytes) {
        m_limit = bytes;
        while (m_bytes > m_limit && drop_one()) {
        }
    }
    // The limit is kept. Hints held by glyphs elsewhere need no reset, since find() checks each
    // one.
    void clear() {
        m_slots.clear();
        m_free.clear();
        m_index.clear();
        m_hand = 0;
        m_bytes = 0;
    }
    size_t bytes() const { return m_bytes; }
    size_t limit() const { return m_limit; }
    // Counts the index rather than the slots, because m_slots also holds emptied ones.
    size_t count() const { return m_index.size(); }

  private:
    static constexpr uint64_t kEmpty = UINT64_MAX; // no glyph key: face ids start at 1
    struct Slot {
        uint64_t key = kEmpty;
        GlyphImage image;
        bool used = false;
    };

    // Drops the first image the hand finds unused, sparing the used ones it passes; false when
    // nothing is kept. Two sweeps at most.
    bool drop_one() {
        if (m_index.empty())
            return false;
        // Ends because the index is not empty: at least one slot holds an image, and after one
        // full sweep its flag is clear.
        while (true) {
            if (m_hand >= m_slots.size())
                m_hand = 0;
            Slot& s = m_slots[m_hand++];
            if (s.key == kEmpty)
                continue;
            if (s.used) {
                s.used = false;
                continue;
            }
            // Subtracted while the image is still intact; once it is replaced below, bytes() would
            // give a smaller number.
            m_bytes -= s.image.bytes();
            m_index.erase(s.key);
            s.key = kEmpty;
            s.image = GlyphImage{};
            // The hand has already moved on, so the slot just emptied is the one before it.
            m_free.push_back(uint32_t(m_hand - 1));
            return true;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_free;
    std::unordered_map<uint64_t, uint32_t> m_index;
    size_t m_hand = 0;
    size_t m_bytes = 0;
    size_t m_limit = size_t(8) << 20;
};

// A cache ordered by last use: the list holds keys, newest first, and the map holds each value
// with its place in the list. It sets no limit of its own; callers drop old entries before they
// insert.
template <typename Key, typename Value, typename Hash = std::hash<Key>> class LruCache {
  public:
    Value* find(const Key& key) {
        auto it = m_map.find(key);
        if (it == m_map.end())
            return nullptr;
        // Splicing relinks the node without allocating, and the iterator stored in the map stays
        // valid.
        m_order.splice(m_order.begin(), m_order, it->second.second);
        return &it->second.first;
    }
    // Call only for a key that find() did not have: each call adds a list node, and a second node
    // for one key would break the pairing of list and map. The reference stays good until that
    // entry is dropped or the cache cleared, since map nodes do not move.
    Value& insert(const Key& key, Value value) {
        m_order.push_front(key);
        auto& slot = m_map[key];
        slot.first = std::move(value);
        slot.second = m_order.begin();
        return slot.first;
    }
    // Drops the least recently used entry; returns false when empty.
    template <typename OnDrop> bool drop_oldest(OnDrop&& on_drop) {
        if (m_order.empty())
            return false;
        auto it = m_map.find(m_order.back());
        // Runs before the entry is erased, so the callback can still read the key and value, as
        // the byte count of shaped lines needs.
        on_drop(it->first, it->second.first);
        m_map.erase(it);
        m_order.pop_back();
        return true;
    }
    size_t size() const { return m_map.size(); }
    void clear() {
        m_map.clear();
        m_order.clear();
    }

  private:
    std::list<Key> m_order;
    std::unordered_map<Key, std::pair<Value, typename std::list<Key>::iterator>, Hash> m_map;
};

} // namespace

// What a LOGFONT comes to at one display scale: the main face, its metrics in device pixels and
// the fonts to fall back on. primary is null when no face could be opened or sized, and users must
// check for that. It is shared between the resolved cache and the gdi::Font objects that use it.
class ResolvedFont final : public gdi::FontEngineData {
  public:
    ~ResolvedFont() override {
        for (auto& c : candidates)
            if (c.charset)
                FcCharSetDestroy(c.charset);
    }
    // Stands for the font in shape cache keys. Ids are handed out once, so lines left behind by a
    // destroyed font cannot match a new one, as a reused address could.
    uint64_t id = 0;
    SizedFace* primary = nullptr;
    FontMetrics metrics;
    double em_px = 0;
    float scale = 1; // the display scale the sizes were worked out at
    bool underline = false;
    bool strikeout = false;
    bool want_bold = false, want_italic = false;
    // In fontconfig's order of preference; face_for() takes the first that works.
    std::vector<FallbackCandidate> candidates;
    // The face chosen for each character the primary lacks, including the primary itself when no
    // candidate has the character, so a hopeless search is not repeated.
    std::unordered_map<uint32_t, SizedFace*> fallback_for;
};

namespace {

// All state shared by fonts, guarded by mutex. The mutex is recursive because public functions
// call each other while holding it, as resolve() does with resolve_logfont().
struct Engine {
    std::recursive_mutex mutex;
    FT_Library ft = nullptr;
    bool fc_ready = false;
    bool embedded_only = false;
    // Neither this map nor sized has entries removed, so FaceFile and SizedFace pointers inside
    // fonts, glyphs and cached lines stay valid until exit.
    std::map<std::pair<std::string, int>, std::unique_ptr<FaceFile>> faces;
    std::map<std::tuple<FaceFile*, int, bool, bool>, std::unique_ptr<SizedFace>> sized;
    uint32_t next_sized_id = 1;
    uint64_t next_font_id = 1;
    LruCache<std::string, std::shared_ptr<ResolvedFont>> resolved;
    LruCache<std::string, ShapedLine> shaped;
    // Sum of the costs of the lines in shaped; every insert, drop and clear there must be matched
    // here.
    size_t shaped_bytes = 0;
    GlyphCache glyphs;
    int subpixel_steps = 1; // positions per pixel a glyph may be drawn at: 1, 2 or 4
    uint64_t glyph_hits = 0, glyph_misses = 0;
    hb_buffer_t* buffer = nullptr;
    // Scratch for decode_text(), kept so that its memory is reused from one line to the next.
    std::vector<uint32_t> codepoints;

    Engine() {
        // Without FreeType open_face() refuses every face, so fonts resolve with no primary and
        // text measures as 0 wide.
        if (FT_Init_FreeType(&ft) != 0)
            ft = nullptr;
        fc_ready = FcInit() == FcTrue;
        buffer = hb_buffer_create();
    }
    // Never destroyed: fonts may still be measured from static destructors elsewhere.
};

// Built on first use; the language makes that first call safe when several threads race for it.
Engine& engine() {
    static Engine* e = new Engine;
    return *e;
}

const uint8_t* embedded_bytes(size_t* size) {
#ifdef VYREL_HAVE_EMBEDDED_FONT
    const uint8_t* begin = +vyrel_embedded_font_begin;
    const uint8_t* end = +vyrel_embedded_font_end;
    // An empty range counts as no embedded face, and size is then left untouched.
    if (end <= begin)
        return nullptr;
    *size = size_t(end - begin);
    return begin;
#else
    (void)size;
    return nullptr;
#endif
}

// Fills in the vertical metrics in font units, preferring the OS/2 table's values and falling back
// to FreeType's or to fractions of the em.
bool load_face_metrics(FaceFile& f) {
    FT_Face ft = f.ft;
    f.units_per_em = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
    f.win_ascent = ft->ascender;
    // FreeType gives the descender as negative below the baseline; win_descent is kept positive.
    f.win_descent = -ft->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF) {
        // Both at zero means the table leaves them unset, so the ascender and descender taken
        // above stand.
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            f.win_ascent = os2->usWinAscent;
            f.win_descent = os2->usWinDescent;
        }
        if (os2->yStrikeoutSize > 0) {
            f.strikeout_position = os2->yStrikeoutPosition;
            f.strikeout_size = os2->yStrikeoutSize;
        }
    } else {
        // No usable OS/2 table: strike through at a third of the ascent. With an ascent of 900 and
        // an em of 1000 that is 300 up and 50 thick.
        f.strikeout_position = f.win_ascent / 3;
        f.strikeout_size = f.units_per_em / 20;
    }
    // build_font() divides by the sum of these two, so it must end up positive. An em of 1000
    // gives 800 and 200.
    if (f.win_ascent + f.win_descent <= 0) {
        f.win_ascent = f.units_per_em * 4 / 5;
        f.win_descent = f.units_per_em / 5;
    }
    if (ft->underline_thickness > 0) {
        f.underline_position = ft->underline_position;
        f.underline_thickness = ft->underline_thickness;
    } else {
        f.underline_position = -f.units_per_em / 10;
        f.underline_thickness = f.units_per_em / 20;
    }
    return true;
}

// Returns the face for a path and index, opening it on first use, or null if it cannot be used.
// Only successes are stored, so a failed file is tried again on the next request.
FaceFile* open_face(Engine& e, const std::string& path, int index) {
    auto key = std::make_pair(path, index);
    if (auto it = e.faces.find(key); it != e.faces.end())
        return it->second.get();
    if (!e.ft)
        return nullptr;
    auto f = std::make_unique<FaceFile>();
    f->path = path;
    f->index = index;
    if (path == "(embedded)") {
        f->bytes = embedded_bytes(&f->size);
        if (!f->bytes)
            return nullptr;
    } else {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            return nullptr;
        std::fseek(file, 0, SEEK_END);
        long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        // Also catches ftell() failing, which returns -1.
        if (size <= 0 || size_t(size) > kMaxFontFileBytes) {
            std::fclose(file);
            return nullptr;
        }
        f->data.resize(size_t(size));
        size_t got = std::fread(f->data.data(), 1, f->data.size(), file);
        std::fclose(file);
        // A short read is refused, since the parsers would otherwise be given a file with its tail
        // missing.
        if (got != f->data.size())
            return nullptr;
        f->bytes = f->data.data();
        f->size = f->data.size();
    }
    // FreeType keeps this pointer. Moving the unique_ptr into the map later does not disturb it,
    // because the FaceFile and its buffer stay where they are.
    if (FT_New_Memory_Face(e.ft, f->bytes, FT_Long(f->size), index, &f->ft) != 0)
        return nullptr;
    // Bitmap-only fonts are turned away: glyph_image() draws from outlines alone.
    if (!FT_IS_SCALABLE(f->ft)) {
        FT_Done_Face(f->ft);
        return nullptr;
    }
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f->bytes), unsigned(f->size),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    f->hb = hb_face_create(blob, unsigned(index));
    // The HarfBuzz face holds its own reference to the blob, so this one can be let go.
    hb_blob_destroy(blob);
    f->family = f->ft->family_name ? f->ft->family_name : "";
    f->italic = (f->ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // A coarse weight from the style flag. For a face picked as primary, build_font() replaces it
    // with fontconfig's finer value.
    f->fc_weight = (f->ft->style_flags & FT_STYLE_FLAG_BOLD) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    load_face_metrics(*f);
    FaceFile* raw = f.get();
    e.faces.emplace(key, std::move(f));
    return raw;
}

// Returns the face at em26 with the given synthetic styles, creating it once per combination. bold
// and italic ask for the effect to be added, so callers pass true only when the file itself lacks
// the style.
SizedFace* size_face(Engine& e, FaceFile* face, int em26, bool bold, bool italic) {
    if (!face)
        return nullptr;
    auto key = std::make_tuple(face, em26, bold, italic);
    if (auto it = e.sized.find(key); it != e.sized.end())
        return it->second.get();
    auto s = std::make_unique<SizedFace>();
    s->face = face;
    s->em26 = em26;
    s->synthetic_bold = bold;
    s->synthetic_italic = italic;
    if (FT_New_Size(face->ft, &s->size) != 0)
        return nullptr;
    // FT_Set_Char_Size() changes the face's active size; without this call it would alter another
    // SizedFace's size.
    FT_Activate_Size(s->size);
    // At 72 dots per inch a point is one pixel, so em26 is simply 64 times the pixel size. The 0
    // makes the width follow the height.
    if (FT_Set_Char_Size(face->ft, 0, em26, 72, 72) != 0) {
        FT_Done_Size(s->size);
        return nullptr;
    }
    s->hb = hb_font_create(face->hb);
    // Gives HarfBuzz the same 26.6 scale, so its advances and offsets come back in 64ths of a
    // pixel.
    hb_font_set_scale(s->hb, em26, em26);
    // A 24th of the em: at 16 pixels, 1024 / 24 = 42, about two thirds of a pixel per glyph.
    if (bold)
        s->bold_extra = FT_MulFix(face->ft->units_per_EM, s->size->metrics.y_scale) / 24;
    s->id = e.next_sized_id++;
    SizedFace* raw = s.get();
    e.sized.emplace(key, std::move(s));
    return raw;
}

// Holds every LOGFONT field that build_font() reads, plus the scale, so a change of display gives
// a new font. Arial at -12, weight 700, italic and scale 1.5 becomes "arial|-12|700|1|0|0|1.5". A
// field newly used there must be added here.
std::string resolved_key(const LOGFONTA& lf, float scale) {
    // One byte longer than the face name, which may fill its array without a terminator.
    char name[LF_FACESIZE + 1];
    std::memcpy(name, lf.lfFaceName, LF_FACESIZE);
    name[LF_FACESIZE] = 0;
    std::string key = name;
    for (char& c : key)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    char tail[80];
    std::snprintf(tail, sizeof tail, "|%d|%d|%d|%d|%d|%g", int(lf.lfHeight), int(lf.lfWeight),
                  lf.lfItalic ? 1 : 0, lf.lfUnderline ? 1 : 0, lf.lfStrikeOut ? 1 : 0,
                  double(scale));
    return key + tail;
}

// Chooses the faces for a LOGFONT: the best match first, then fallbacks for missing glyphs.
// Heights are logical pixels: the faces are sized for the display's device pixels, so text on
// a dense screen is rasterised sharp at its size there instead of being enlarged afterwards.
std::shared_ptr<ResolvedFont> build_font(Engine& e, const LOGFONTA& lf, float display_scale) {
    auto font = std::make_shared<ResolvedFont>();
    font->id = e.next_font_id++;
    font->scale = display_scale;
    font->underline = lf.lfUnderline != 0;
    font->strikeout = lf.lfStrikeOut != 0;
    // From 600 up a font counts as bold, which decides whether a lighter face is emboldened.
    font->want_bold = lf.lfWeight >= 600;
    font->want_italic = lf.lfItalic != 0;

    char name[LF_FACESIZE + 1];
    std::memcpy(name, lf.lfFaceName, LF_FACESIZE);
    name[LF_FACESIZE] = 0;

    FaceFile* primary = nullptr;
    int weight = FC_WEIGHT_REGULAR;
    bool italic_face = false;
    if (e.fc_ready && !e.embedded_only) {
        FcPattern* pattern = FcPatternCreate();
        if (name[0])
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
        // Added after the requested name, so it is used when that family is not installed or no
        // name was given.
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        // A weight of 0 leaves the choice open and becomes 400; others are held to the 1 to 1000
        // that OpenType allows.
        int ot_weight = lf.lfWeight > 0 ? std::clamp(int(lf.lfWeight), 1, 1000) : 400;
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(ot_weight));
        FcPatternAddInteger(pattern, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Fontconfig expects both substitutions before sorting: this applies the user's
        // configuration, the next fills in what is still unset.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // The FcTrue trims fonts that add no characters beyond those before them, which keeps the
        // candidate list short.
        FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
        if (set) {
            for (int i = 0; i < set->nfont; ++i) {
                FcPattern* p = set->fonts[i];
                FcChar8* file = nullptr;
                int index = 0;
                if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file)
                    continue;
                FcPatternGetInteger(p, FC_INDEX, 0, &index);
                // The first font that opens becomes the primary. Those after it are only noted as
                // candidates, so resolving a font does not load every fallback file.
                if (!primary) {
                    primary = open_face(e, reinterpret_cast<const char*>(file), index);
                    if (primary) {
                        int w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
                        if (FcPatternGetInteger(p, FC_WEIGHT, 0, &w) == FcResultMatch)
                            weight = w;
                        if (FcPatternGetInteger(p, FC_SLANT, 0, &slant) == FcResultMatch)
                            italic_face = slant != FC_SLANT_ROMAN;
                        primary->fc_weight = weight;
                    }
                    continue;
                }
                FcCharSet* cs = nullptr;
                if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch || !cs)
                    continue;
                font->candidates.push_back(
                    {reinterpret_cast<const char*>(file), index, FcCharSetCopy(cs)});
            }
            // Frees the patterns that file and cs pointed into; the paths and charsets kept above
            // are the font's own.
            FcFontSetDestroy(set);
        }
        FcPatternDestroy(pattern);
    }
    // The built-in face serves when fontconfig is off or unavailable, or when none of its fonts
    // would open.
    if (!primary) {
        primary = open_face(e, "(embedded)", 0);
        if (primary) {
            weight = primary->fc_weight;
            italic_face = primary->italic;
        }
    }
    if (!primary)
        return font; // nothing to draw with: measures as empty

    const FaceFile& f = *primary;
    double scale; // pixels per font unit
    int cell = 0;
    // A negative height gives the em size: -12 at display scale 2 is a 24 pixel em. A positive one
    // gives the whole cell: 16 with an ascent of 1900 and a descent of 500 units makes 16 / 2400
    // pixels per unit, so an em of 2048 units is about 13.7 pixels.
    if (lf.lfHeight < 0) {
        // Widened before it is negated, since the lowest LONG has no positive counterpart.
        scale = double(-int64_t(lf.lfHeight)) * display_scale / f.units_per_em;
    } else {
        const double logical =
            lf.lfHeight > 0 ? double(std::min<LONG>(lf.lfHeight, 4096)) : kDefaultCellHeight;
        cell = std::max(1, int(std::lround(logical * display_scale)));
        scale = double(cell) / (f.win_ascent + f.win_descent);
    }
    double em = std::clamp(scale * f.units_per_em, 1.0, kMaxPixelSize);
    if (em != scale * f.units_per_em) {
        scale = em / f.units_per_em;
        // After clamping, the size no longer matches the requested cell, so the descent must be
        // rounded by itself instead of filling the cell.
        cell = 0;
    }
    font->em_px = em;
    FontMetrics& m = font->metrics;
    m.ascent = int(std::lround(f.win_ascent * scale));
    // The descent takes what the ascent leaves, so the two add up to the cell exactly. With 1024
    // units each and a cell of 15 the ascent rounds from 7.5 to 8 and the descent is 7; rounded
    // separately they would make 16.
    m.descent = cell > 0 ? cell - m.ascent : int(std::lround(f.win_descent * scale));
    m.underline_thickness = std::max(1, int(std::lround(f.underline_thickness * scale)));
    // The font gives the middle of the line, measured upwards; this is its top edge, measured
    // downwards. Position -100, thickness 50 and scale 0.04 give 4 - 1 = 3 pixels below the
    // baseline.
    m.underline_top =
        int(std::lround(-f.underline_position * scale - f.underline_thickness * scale / 2));
    // Keeps at least one pixel between the baseline and the underline at small sizes.
    if (m.underline_top < 1)
        m.underline_top = 1;
    m.strikeout_thickness = std::max(1, int(std::lround(f.strikeout_size * scale)));
    m.strikeout_top = -int(std::lround(f.strikeout_position * scale));

    // Only what the chosen file lacks is imitated, so a face that is already bold is not thickened
    // twice.
    bool synth_bold = font->want_bold && weight < FC_WEIGHT_DEMIBOLD;
    bool synth_italic = font->want_italic && !italic_face;
    font->primary = size_face(e, primary, int(std::lround(em * 64)), synth_bold, synth_italic);
    return font;
}

// Picks the face that draws cp: the previous face for a mark, then the primary, then a remembered
// choice, then the candidates in order. font.primary must not be null; callers check it first.
SizedFace* face_for(Engine& e, ResolvedFont& font, uint32_t cp, SizedFace* previous) {
    SizedFace* primary = font.primary;
    // A mark stays with the fallback face of its base even if the primary also has it. Otherwise
    // it would start a new run and HarfBuzz could not position it on the letter.
    if (previous && previous != primary && is_mark(cp) &&
        FT_Get_Char_Index(previous->face->ft, cp) != 0)
        return previous;
    if (FT_Get_Char_Index(primary->face->ft, cp) != 0)
        return primary;
    if (auto it = font.fallback_for.find(cp); it != font.fallback_for.end())
        return it->second;
    // If no candidate has the character the primary keeps it and shows its missing-glyph shape.
    SizedFace* chosen = primary;
    for (auto& c : font.candidates) {
        // The charset test is cheap and avoids opening files; the loaded face is then asked as
        // well, because the two may disagree.
        if (!FcCharSetHasChar(c.charset, cp))
            continue;
        FaceFile* f = open_face(e, c.path, c.index);
        if (!f || FT_Get_Char_Index(f->ft, cp) == 0)
            continue;
        // Fallback glyphs take the primary's em size. 180 is fontconfig's demibold, the same
        // threshold build_font() uses.
        if (SizedFace* s = size_face(e, f, primary->em26, font.want_bold && f->fc_weight < 180,
                                     font.want_italic && !f->italic)) {
            chosen = s;
            break;
        }
    }
    // Bounds the memory one font can use for this. Further characters still get a face, but it is
    // searched for each time.
    if (font.fallback_for.size() < 4096)
        font.fallback_for.emplace(cp, chosen);
    return chosen;
}

// Control characters take no part in shaping: 0x00 to 0x1F and 0x7F to 0x9F go, while 0x20 and
// 0xA0 stay as spaces.
bool skipped(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

// A stretch of characters that one hb_shape() call can handle: one face, one level and one script.
// start and length index the filtered characters, not the bytes of the text.
struct Run {
    size_t start, length;
    SizedFace* face;
    uint8_t level;
    hb_script_t script;
};

// Decodes the text, drops controls, splits it into runs, puts the runs in visual order and shapes
// each in turn with one pen moving along the line. Uses the engine's buffer and scratch, so the
// engine lock must be held.
void shape_text(Engine& e, ResolvedFont& font, const char* text, int length, ShapedLine& out) {
    out.glyphs.clear();
    out.width = 0;
    if (!font.primary || length <= 0)
        return;
    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    std::vector<uint32_t>& all = e.codepoints;
    decode_text(text, length, all);
    std::vector<uint32_t> cps;
    cps.reserve(all.size());
    for (uint32_t cp : all)
        if (!skipped(cp))
            cps.push_back(cp);
    if (cps.empty())
        return;

    std::vector<uint8_t> levels;
    // Worked out after filtering, so that levels[i] belongs to cps[i].
    resolve_levels(cps, levels);

    std::vector<Run> runs;
    SizedFace* previous = nullptr;
    hb_script_t run_script = HB_SCRIPT_COMMON;
    for (size_t i = 0; i < cps.size(); ++i) {
        SizedFace* face = face_for(e, font, cps[i], previous);
        hb_script_t script = hb_unicode_script(uf, cps[i]);
        bool neutral_script = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
                              script == HB_SCRIPT_UNKNOWN;
        // Neutral characters join whatever run they follow, and a run with only neutrals so far
        // accepts any script. In "(ab" followed by a Cyrillic letter, the bracket opens a run, "a"
        // makes it Latin, and the Cyrillic letter starts a new one.
        bool same = !runs.empty() && runs.back().face == face && runs.back().level == levels[i] &&
                    (neutral_script || run_script == HB_SCRIPT_COMMON || script == run_script);
        if (same) {
            runs.back().length++;
            if (!neutral_script && run_script == HB_SCRIPT_COMMON)
                run_script = runs.back().script = script;
        } else {
            run_script = neutral_script ? HB_SCRIPT_COMMON : script;
            runs.push_back({i, 1, face, levels[i], run_script});
        }
        previous = face;
    }

    std::vector<uint8_t> run_levels(runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
        run_levels[i] = runs[i].level;
    std::vector<size_t> order;
    visual_order(run_levels, order);

    hb_buffer_t* buf = e.buffer;
    int64_t pen26 = 0;
    for (size_t r : order) {
        const Run& run = runs[r];
        hb_buffer_clear_contents(buf);
        // HarfBuzz gets the whole line with the run marked in it, so letters that join, as in
        // Arabic, see their neighbours across a run's edge.
        hb_buffer_add_codepoints(buf, cps.data(), int(cps.size()), unsigned(run.start),
                                 int(run.length));
        // Odd levels run right to left. HarfBuzz returns such glyphs already in visual order, so
        // the pen moves rightwards in both cases.
        hb_buffer_set_direction(buf, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buf, run.script == HB_SCRIPT_COMMON ? HB_SCRIPT_LATIN : run.script);
        hb_buffer_set_language(buf, hb_language_get_default());
        hb_shape(run.face->hb, buf, nullptr, 0);
        unsigned count = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        const int steps = e.subpixel_steps;
        for (unsigned g = 0; g < count; ++g) {
            // The pen rounded to the nearest of `steps` positions per pixel: its whole pixels,
            // and the step the glyph is rendered shifted by.
            const int64_t at = pen26 + pos[g].x_offset;
            // With 4 steps and the pen at 100 (1.56 pixels), (400 + 32) >> 6 is 6 quarter pixels:
            // x is 1 and the glyph is shifted by 2 quarters. With 1 step the result is 2: x is 2
            // with no shift.
            const int64_t quantised = (at * steps + 32) >> 6;
            // Rounds down for negative positions too, where plain division would round towards
            // zero. At -1 with 4 steps x is -1 and the remainder 3, so the shift is never
            // negative.
            const int x =
                int(quantised >= 0 ? quantised / steps : -((-quantised + steps - 1) / steps));
            // Stored in quarter pixels whatever the step count: with 2 steps a remainder of 1
            // becomes 2.
            const auto subpixel = uint8_t((quantised - int64_t(x) * steps) * (4 / steps));
            // HarfBuzz counts upwards and bitmaps downwards, hence the sign. Vertical positions go
            // to whole pixels only.
            int y = -int((int64_t(pos[g].y_offset) + 32) >> 6);
            out.glyphs.push_back({run.face, info[g].codepoint, x, y, subpixel, GlyphCache::kNone});
            hb_position_t advance = pos[g].x_advance;
            // Glyphs with no advance, such as combining marks, stay at zero so that emboldening
            // does not push them off their base.
            if (advance != 0)
                advance += run.face->bold_extra;
            pen26 += advance;
        }
    }
    out.width = int((pen26 + 32) >> 6);
    if (out.width < 0)
        out.width = 0;
}

// Returns the shaped line from the cache, or from scratch if the text is too long to keep. The
// reference is good only under the engine lock and until the next call that may drop cached lines.
const ShapedLine& shaped_for(Engine& e, ResolvedFont& font, const char* text, int length,
                             ShapedLine& scratch) {
    if (length > kShapeCacheMaxBytes) {
        shape_text(e, font, text, length, scratch);
        return scratch;
    }
    // The key is the font id's raw bytes, the subpixel steps and the text. The steps belong in it
    // because glyph positions were rounded to them.
    std::string key(reinterpret_cast<const char*>(&font.id), sizeof font.id);
    key.push_back(char(e.subpixel_steps));
    key.append(text, size_t(length));
    if (ShapedLine* hit = e.shaped.find(key))
        return *hit;
    ShapedLine line;
    shape_text(e, font, text, length, line);
    // Evaluated again when a line is dropped, so it must give the same number then. It does:
    // moving a vector keeps its capacity, and nothing adds glyphs to a cached line.
    auto cost = [](const std::string& k, const ShapedLine& l) {
        return k.size() + l.glyphs.capacity() * sizeof(PlacedGlyph) + 96;
    };
    const size_t bytes = cost(key, line);
    // Drops the oldest lines until both limits leave room for this one; an empty cache also ends
    // the loop.
    while ((e.shaped.size() >= kShapeCacheEntries || e.shaped_bytes + bytes > kShapeCacheBytes) &&
           e.shaped.drop_oldest(
               [&](const std::string& k, ShapedLine& l) { e.shaped_bytes -= cost(k, l); })) {
    }
    e.shaped_bytes += bytes;
    return e.shaped.insert(key, std::move(line));
}

// Finds a glyph's image in the cache or renders it, noting its slot in gp.slot for the next draw.
// A glyph that fails to load or render is stored as an empty image, so it is not attempted again
// at every draw.
const GlyphImage* glyph_image(Engine& e, const PlacedGlyph& gp) {
    SizedFace* face = gp.face;
    const uint64_t key = glyph_key(face, gp.glyph, gp.subpixel);
    if (const GlyphImage* hit = e.glyphs.find(key, gp.slot)) {
        ++e.glyph_hits;
        return hit;
    }
    ++e.glyph_misses;
    GlyphImage image;
    FT_Face ft = face->face->ft;
    // Another size of the same face may have been active last.
    FT_Activate_Size(face->size);
    // Bitmaps embedded in the font are skipped because the styles and the shift below need an
    // outline. Light hinting adjusts shapes vertically only, which suits glyphs placed between
    // pixels.
    if (FT_Load_Glyph(ft, gp.glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) == 0 &&
        ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (face->synthetic_italic)
            FT_GlyphSlot_Oblique(ft->glyph);
        if (face->synthetic_bold)
            FT_GlyphSlot_Embolden(ft->glyph);
        // Quarters of a pixel to 64ths: 2 becomes 32, half a pixel. It must come before rendering,
        // as the coverage depends on it.
        if (gp.subpixel != 0)
            FT_Outline_Translate(&ft->glyph->outline, FT_Pos(gp.subpixel) * 16, 0);
        if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = ft->glyph->bitmap;
            image.left = ft->glyph->bitmap_left;
            image.top = ft->glyph->bitmap_top;
            image.width = int(bm.width);
            image.height = int(bm.rows);
            // The blend reads coverage 8 bytes at a time: the slack keeps the last row's reads
            // inside the buffer.
            image.coverage.resize(size_t(image.width) * size_t(image.height) + 7);
            for (int y = 0; y < image.height; ++y) {
                // With a negative pitch the top row lies last in memory. For 3 rows and a pitch of
                // -8, row 0 is at offset 16 and row 2 at 0.
                const uint8_t* src =
                    bm.buffer + (bm.pitch >= 0 ? y * bm.pitch : (y - image.height + 1) * bm.pitch);
                uint8_t* dst = image.coverage.data() + size_t(y) * size_t(image.width);
                if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                    std::memcpy(dst, src, size_t(image.width));
                } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                    // One bit per pixel, highest bit first: x = 10 is tested in byte 1 with mask
                    // 0x20.
                    for (int x = 0; x < image.width; ++x)
                        dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                }
            }
        }
    }
    return e.glyphs.insert(key, std::move(image), gp.slot);
}

// Face id in the top 32 bits, subpixel offset in the next 4, glyph index in the low 28. Face 1,
// offset 2 and glyph 5 give 0x120000005.
uint64_t glyph_key(const SizedFace* face, uint32_t glyph, uint8_t subpixel) {
    return (uint64_t(face->id) << 32) | (uint64_t(subpixel & 0xF) << 28) | (glyph & 0x0FFFFFFFu);
}

// Rectangles that do not meet give an empty result with equal edges, never a negative size.
RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

// Grows box to cover r. An empty box is replaced rather than extended, so starting from all zeros
// does not pull the bitmap's corner into the damage.
void include(RECT& box, const RECT& r) {
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    if (box.right <= box.left || box.bottom <= box.top) {
        box = r;
        return;
    }
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
}

} // namespace

std::shared_ptr<ResolvedFont> resolve_logfont(const LOGFONTA& logfont) {
    Engine& e = engine();
    std::lock_guard<std::recursive_mutex> lock(e.mutex);
    const float scale = vyrel::sys::display_scale();
    std::string key = resolved_key(logfont, scale);
    // Keeps fonts resolved in the two modes apart, so switching back and forth needs no clearing.
    if (e.embedded_only)
        key += "|embedded";
    if (auto* hit = e.resolved.find(key))
        return *hit;
    auto font = build_font(e, logfont, scale);
    // Dropping a font here only gives up the cache's share; one still held by a gdi::Font or a
    // caller lives on.
    while (e.resolved.size() >= kResolvedCacheEntries)
        e.resolved.drop_oldest([](const std::string&, std::shared_ptr<ResolvedFont>&) {});
    e.resolved.insert(key, font);
    return font;
}

// Gives the font's resolved form, keeping it on the gdi::Font so that later calls skip the key and
// the cache lookup. No font at all means a bold face with the default cell height.
std::shared_ptr<ResolvedFont> resolve(gdi::Font* font) {
    Engine& e = engine();
    std::lock_guard<std::recursive_mutex> lock(e.mutex);
    if (!font) {
        LOGFONTA lf{};
        lf.lfHeight = kDefaultCellHeight;
        lf.lfWeight = FW_BOLD;
        return resolve_logfont(lf);
    }
    if (font->engine) {
        auto kept = std::static_pointer_cast<ResolvedFont>(font->engine);
        // A font sized for another display scale is resolved anew, so its glyphs and metrics fit
        // the current one.
        if (kept->scale == vyrel::sys::display_scale())
            return kept;
    }
    auto resolved = resolve_logfont(font->logfont);
    font->engine = resolved;
    return resolved;
}

FontMetrics metrics_of(const ResolvedFont& font) {
    return font.metrics;
}

// Goes through the same cached shaping as drawing, so the two agree on the width, and a short text
// measured first is drawn without being shaped again.
int measure_width(ResolvedFont& font, const char* text, int length) {
    Engine& e = engine();
    std::lock_guard<std::recursive_mutex> lock(e.mutex);
    ShapedLine scratch;
    return shaped_for(e, font, text, length, scratch).width;
}

namespace {

LONG to_device(int64_t v) {
    return LONG(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30));
}

// A logical clip in device pixels, within area.
RECT clip_area(const RECT& area, POINT origin, const RECT* clip) {
    // No clip means the whole area. A clip can only shrink it, so drawing stays within the bitmap.
    if (!clip)
        return area;
    RECT device{to_device(int64_t(clip->left) - origin.x), to_device(int64_t(clip->top) - origin.y),
                to_device(int64_t(clip->right) - origin.x),
                to_device(int64_t(clip->bottom) - origin.y)};
    return intersect(area, device);
}

// The glyphs of one shaped line with its cell's top-left corner at (x, top), logical, within
// area (device pixels, within the bitmap): coverage, then underline and strikeout.
void draw_glyphs(Engine& e, gdi::Bitmap* bitmap, const RECT& area, POINT origin,
                 const ResolvedFont& font, const PlacedGlyph* glyphs, size_t count, int width,
                 const GlyphInk& ink, int x, int top, RECT& damage) {
    if (area.right <= area.left || area.bottom <= area.top)
        return;
    // Bounded to +-2^30 so that glyph offsets added below cannot overflow; such a line is far
    // outside any bitmap anyway.
    const int left = to_device(int64_t(x) - origin.x);
    const int baseline = to_device(int64_t(top) - origin.y + font.metrics.ascent);

    const auto blend = raster::kernels().mask_blend_rect_bgrx;
    // Counted in pixels rather than bytes, because pixels is indexed as 32-bit values.
    const ptrdiff_t stride = ptrdiff_t(bitmap->stride / 4);
    uint32_t* const pixels = reinterpret_cast<uint32_t*>(bitmap->row(0));
    // What the glyphs cover, gathered as plain bounds and added to damage once.
    constexpr LONG kFar = std::numeric_limits<LONG>::max();
    // Starting with the edges reversed lets the first glyph set all four; if none is drawn, left
    // stays beyond right and no damage is added.
    LONG drawn_left = kFar, drawn_top = kFar, drawn_right = -kFar, drawn_bottom = -kFar;
    for (size_t i = 0; i < count; ++i) {
        const PlacedGlyph& gp = glyphs[i];
        const GlyphImage* image = glyph_image(e, gp);
        // Spaces and glyphs that failed to render end here.
        if (!image || image->width == 0)
            continue;
        // Sums of a few ints: 64 bits hold them, however far off the bitmap.
        const int64_t gx = int64_t(left) + gp.x + image->left;
        const int64_t gy = int64_t(baseline) + gp.y - image->top;
        // The glyph's box cut to the area. When its left part is cut off, the coverage pointer
        // below skips the same columns: from gx = -3 to an area starting at 0, that is 3.
        const int64_t l = std::max<int64_t>(gx, area.left), t = std::max<int64_t>(gy, area.top);
        const int64_t r = std::min<int64_t>(gx + image->width, area.right);
        const int64_t b = std::min<int64_t>(gy + image->height, area.bottom);
        if (r <= l || b <= t)
            continue;
        // The area is this draw's own to touch: pixels right of the glyph within it may be
        // rewritten as they are, which lets the blend take whole steps.
        const uint8_t* cov =
            image->coverage.data() + size_t(t - gy) * size_t(image->width) + size_t(l - gx);
        // The last argument is how many pixels right of the glyph may be rewritten, at most 7 and
        // never past the area: with r at 98 and the area ending at 100 it is 2.
        blend(pixels + t * stride + l, stride, cov, image->width, int(r - l), int(b - t), ink.pixel,
              int(std::min<int64_t>(7, area.right - r)));
        drawn_left = std::min(drawn_left, LONG(l));
        drawn_top = std::min(drawn_top, LONG(t));
        drawn_right = std::max(drawn_right, LONG(r));
        drawn_bottom = std::max(drawn_bottom, LONG(b));
    }
    if (drawn_left < drawn_right)
        include(damage, RECT{drawn_left, drawn_top, drawn_right, drawn_bottom});
    // Draws a horizontal bar offset pixels below the baseline, or above it if negative, over the
    // line's full width, cut to the area and added to the damage.
    auto rule = [&](int offset, int thickness) {
        int y0 = baseline + offset;
        RECT box =
            intersect(area, RECT{left, y0, to_device(int64_t(left) + width), y0 + thickness});
        if (box.right > box.left && box.bottom > box.top) {
            fill_with_ink(bitmap, box, ink);
            include(damage, box);
        }
    };
    if (font.underline)
        rule(font.metrics.underline_top, font.metrics.underline_thickness);
    if (font.strikeout)
        rule(font.metrics.strikeout_top, font.metrics.strikeout_thickness);
}

bool drawable_bitmap(const gdi::Bitmap* bitmap) {
    return bitmap && bitmap->bits_per_pixel == 32;
}

// Shapes and draws one line. The caller must hold both the target's pixel access and the engine
// lock. The width is returned even when the target cannot be drawn on, so callers can still
// advance.
int draw_locked(Engine& e, gdi::DC* dc, ResolvedFont& font, const char* text, int length, int x,
                int top, const RECT* clip, RECT& damage) {
    ShapedLine scratch;
    const ShapedLine& line = shaped_for(e, font, text, length, scratch);
    gdi::Bitmap* bitmap = gdi::target_of(dc);
    if (!drawable_bitmap(bitmap) || line.width < 0)
        return line.width;
    const POINT origin = dc->state.origin;
    draw_glyphs(e, bitmap, clip_area(gdi::drawable_area(dc), origin, clip), origin, font,
                line.glyphs.data(), line.glyphs.size(), line.width, GlyphInk(dc->state.text_colour),
                x, top, damage);
    return line.width;
}

} // namespace

// Draws text with its cell's top-left corner at (x, top) in logical coordinates and returns its
// width in device pixels.
int draw_line(gdi::DC* dc, ResolvedFont& font, const char* text, int length, int x, int top,
              const RECT* clip) {
    Engine& e = engine();
    // Lives outside the locked block so that it can be reported after both locks are gone.
    RECT damage{0, 0, 0, 0};
    int width;
    {
        // When the target is the window, its pixel lock is taken before the engine's: a host
        // holding the window's pixels while it measures text takes them in the same order.
        vyrel::window::PixelAccess access(gdi::target_of(dc));
        std::lock_guard<std::recursive_mutex> lock(e.mutex);
        width = draw_locked(e, dc, font, text, length, x, top, clip, damage);
    }
    // After the engine lock is released: reporting damage runs the host's presenter, which may
    // call back into text.
    gdi::report_damage(dc, damage);
    return width;
}

// Appends the line's glyphs to out without clearing it and returns their width. They are copies,
// so they outlast the cached line, and the faces they point to are never freed. They can be drawn
// later through RunPainter.
int shape_into(ResolvedFont& font, const char* text, int length, std::vector<PlacedGlyph>& out) {
    Engine& e = engine();
    std::lock_guard<std::recursive_mutex> lock(e.mutex);
    ShapedLine scratch;
    const ShapedLine& line = shaped_for(e, font, text, length, scratch);
    out.insert(out.end(), line.glyphs.begin(), line.glyphs.end());
    return line.width;
}

struct RunPainter::State {
    // Taken in draw_line's order, and let go of in reverse before the damage is reported.
    std::optional<vyrel::window::PixelAccess> access;
    std::unique_lock<std::recursive_mutex> lock;
    gdi::DC* dc = nullptr;
    gdi::Bitmap* bitmap = nullptr;
    RECT area{0, 0, 0, 0};
    POINT origin{0, 0};
    // What has been drawn since the last end_line(), as one box; damage holds the boxes of
    // finished lines.
    RECT line{0, 0, 0, 0};
    std::vector<RECT> damage;
};

// Takes the pixels and the engine for the painter's whole life, so many runs are drawn under one
// pair of locks. Other threads that need either wait until it is destroyed.
RunPainter::RunPainter(gdi::DC* dc) : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.dc = dc;
    s.bitmap = gdi::target_of(dc);
    s.access.emplace(s.bitmap);
    s.lock = std::unique_lock<std::recursive_mutex>(engine().mutex);
    // On a target that cannot be drawn to, area stays empty and draw() returns at once.
    if (drawable_bitmap(s.bitmap)) {
        s.area = gdi::drawable_area(dc);
        s.origin = dc->state.origin;
    }
}

// Closes the last line and releases both locks before reporting, so the host may measure or draw
// text from within the report.
RunPainter::~RunPainter() {
    State& s = *m_state;
    end_line();
    s.lock.unlock();
    s.access.reset();
    for (const RECT& r : s.damage)
        gdi::report_damage(s.dc, r);
}

// Draws glyphs that are already shaped, without looking at the text again. Several calls may make
// up one line; their boxes are joined until end_line().
void RunPainter::draw(const ResolvedFont& font, const PlacedGlyph* glyphs, size_t count, int width,
                      COLORREF colour, int x, int top, const RECT* clip) {
    State& s = *m_state;
    if (!drawable_bitmap(s.bitmap) || width < 0)
        return;
    // The colour's top byte is dropped, leaving the three 8-bit channels.
    draw_glyphs(engine(), s.bitmap, clip_area(s.area, s.origin, clip), s.origin, font, glyphs,
                count, width, GlyphInk(colour & 0x00FFFFFFu), x, top, s.line);
}

// Finishes the current line's box. Reporting line by line keeps untouched pixels between distant
// lines out of the damage. Calling it with nothing drawn adds nothing.
void RunPainter::end_line() {
    State& s = *m_state;
    if (s.line.right > s.line.left && s.line.bottom > s.line.top)
        s.damage.push_back(s.line);
    s.line = RECT{0, 0, 0, 0};
}

FontDescription describe(const ResolvedFont& font) {
    FontDescription d;
    d.underline = font.underline;
    d.strikeout = font.strikeout;
    if (!font.primary)
        return d;
    const FaceFile& f = *font.primary->face;
    d.family = f.family;
    d.file = f.path;
    // In device pixels, after the display scale and any clamping, so it can differ from the
    // LOGFONT's height.
    d.pixel_size = int(std::lround(font.em_px));
    // Back from fontconfig's scale to OpenType's: 200 there is 700 here.
    d.weight = FcWeightToOpenType(f.fc_weight);
    d.italic_face = f.italic;
    d.synthetic_bold = font.primary->synthetic_bold;
    d.synthetic_italic = font.primary->synthetic_italic;
    return d;
}

// Names the family that would draw cp, or returns an empty string if no face has it.
std::string family_for_codepoint(ResolvedFont& font, uint32_t cp) {
    Engine& e = engine();
    std::lock_guard<std::recursive_mutex> lock(e.mutex);
    if (!font.primary)
        return {};
    SizedFace* s = face_for(e, font, cp, nullptr);
    // face_for() returns the primary even when it lacks the character, so the face has to be asked
    // again.
    if (FT_Get_Char_Index(s->face->ft, cp) == 0)
        return {};
    return s->face->family;
}

CacheStats cache_stats() {
    Engine& e = engine();
    std::lock_guard<std::recursive_mutex> lock(e.mutex);
    return {e.glyphs.bytes(), e.glyphs.count(), e.glyphs.limit(), e.glyph_hits, e.glyph_misses};
}

void set_glyph_cache_limit(size_t bytes) {
    Engine& e = engine();
    std::lock_guard<std::recursive_mutex> lock(e.mutex);
    e.glyphs.set_limit(bytes);
}

// Empties the glyph and shaping caches and resets the counters. Faces and resolved fonts stay, so
// pointers held by fonts and shaped glyphs remain valid.
void clear_caches() {
    Engine& e = engine();
    std::lock_guard<std::recursive_mutex> lock(e.mutex);
    e.glyphs.clear();
    e.shaped.clear();
    e.shaped_bytes = 0;
    e.glyph_hits = e.glyph_misses = 0;
}

void set_subpixel_positioning(int steps) {
    Engine& e = engine();
    std::lock_guard<std::recursive_mutex> lock(e.mutex);
    // Rounds down to a supported count: 3 becomes 2, 7 becomes 4, 0 and below become 1. No cache
    // is cleared, since shaped lines carry the steps in their key and glyph images their offset.
    e.subpixel_steps = steps >= 4 ? 4 : steps >= 2 ? 2 : 1;
}

int subpixel_positioning() {
    Engine& e = engine();
    std::lock_guard<std::recursive_mutex> lock(e.mutex);
    return e.subpixel_steps;
}

// Affects fonts looked up by LOGFONT from now on; those already resolved keep their faces.
void set_embedded_only(bool on) {
    Engine& e = engine();
    std::lock_guard<std::recursive_mutex> lock(e.mutex);
    e.embedded_only = on;
}

bool embedded_face_available() {
    size_t size = 0;
    // Needs no lock: it looks only at data built into the program.
    return embedded_bytes(&size) != nullptr;
}

} // namespace vyrel::text
