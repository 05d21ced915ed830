// Styles of markup text: the style bits tags switch, colours from <font color=...> on a stack
// shared by the whole process, sizes and faces from <font size=... face=...>, <big> and <small>,
// the fonts each style draws with, and the reader that turns tokens into styled runs (words with
// the style and colour they are drawn in).
// The colour stack is guarded by the renderer lock; fonts from MakeStyledFont belong to the caller.
#pragma once

#include <mutex>
#include <vector>

#include "vyrel/platform.h"

namespace vyrel::markup {

// Style mask bits.
enum : int {
    kStyleBold = 0x01,
    kStyleItalic = 0x02,
    kStyleUnderline = 0x04,
    kStyleSuperscript = 0x08,
    kStyleSubscript = 0x10,
};
constexpr int kStyleCount = 32; // every combination of the bits

// A run's style is its bits plus, above them, its font variant: the size and face it is drawn
// at. Variant 0 is the DC's own font; tags that change neither leave every run at 0.
constexpr int kVariantShift = 5;
constexpr int kVariantLimit = 256; // sizes and faces past these many in one text are not applied
inline int style_bits(int style) {
    return style & (kStyleCount - 1);
}
inline int style_variant(int style) {
    return style >> kVariantShift;
}

// What a variant changes of the DC's font: its height (LOGFONT's rule: negative for the
// character's height in pixels) and its face.
struct FontVariant {
    LONG height = 0;
    char face[LF_FACESIZE] = {};
    bool operator==(const FontVariant& o) const;
};

// Held for a whole DrawHTML call, so two threads cannot interleave their colour pushes and pops.
std::recursive_mutex& renderer_lock();

// COLORREF of a colour attribute value of at most length bytes.
COLORREF ParseHexColour(const char* value, int length);

// COLORREF of a colour attribute value: one of the sixteen basic colour names or #RGB, each
// optionally quoted, or else what ParseHexColour reads. length counts the bytes up to the end
// of the text, as ParseHexColour may read past the value.
COLORREF ParseColourValue(const char* value, int length);

// What an opening <font ...> tag asks for. Attributes come in any order and spacing:
// color=, size= (pixels, 1 to kMaxFontSize) and face= (the first family of a list).
constexpr int kMaxFontSize = 400;
struct FontAttributes {
    bool has_colour = false, has_size = false, has_face = false;
    COLORREF colour = 0;
    int size = 0;
    char face[LF_FACESIZE] = {};
    bool any() const { return has_colour || has_size || has_face; }
};
// tag: the token from its '<', tag_length its bytes, available the bytes up to the text's end.
FontAttributes ParseFontTag(const char* tag, int tag_length, int available);

// The colour stack keeps eight colours; pushing more loses them, popping an empty stack reuses
// entry 0. Push saves the DC's colour and sets the new one; pop sets the saved one again.
void PushTextColour(HDC dc, COLORREF colour);
void PopTextColour(HDC dc);
void ResetTextColourCount(); // what each DrawHTML call does at its start
int TextColourCount();

constexpr int kColourStackSize = 8;
struct ColourStack {
    COLORREF entries[kColourStackSize];
    int count;
};
// A copy of the stack as it is, and setting it back: a layout drawn again from the cache leaves
// the stack as drawing it the first time did.
ColourStack colour_stack();
void set_colour_stack(const ColourStack& stack);

// A copy of base with the style's weight, slant, underline and (raised or lowered) size. Leaves
// the stock font selected in dc. Null when base is not a font.
HFONT MakeStyledFont(HDC dc, HFONT base, int styleMask);

// The DC state and the styled fonts of one DrawHTML call. The font selected in the DC when it
// starts is the base style; the others are made on first use. On leaving, the DC is restored
// first, so no font is deleted while selected.
class StyledFonts {
  public:
    explicit StyledFonts(HDC dc);
    ~StyledFonts();
    StyledFonts(const StyledFonts&) = delete;
    StyledFonts& operator=(const StyledFonts&) = delete;

    HFONT Base() const { return m_hFonts[0]; }
    // Selects the font of a style, variant included; made on first use.
    void Select(int style);

    // The variant drawing at height in face, added when new; -1 when the text has used up
    // kVariantLimit of them.
    int Variant(LONG height, const char* face);
    const FontVariant& VariantAt(int variant) const;
    // The variants beyond 0, as a layout keeps them, and giving them back to a later call that
    // paints that layout.
    std::vector<FontVariant> Variants() const;
    void UseVariants(const std::vector<FontVariant>& variants);

  private:
    struct Extra {
        FontVariant key;
        HFONT fonts[kStyleCount] = {};
    };
    HDC m_hDC;
    int m_nSavedDC;
    HFONT m_hFonts[kStyleCount] = {};
    FontVariant m_Base;
    std::vector<Extra> m_Extras; // variants 1, 2, ...
};

// A word and how it is drawn, or a line break or paragraph tag.
struct StyledRun {
    enum Kind { kWord, kLineBreak, kParagraph };
    Kind kind = kWord;
    int offset = 0, length = 0; // the word's bytes (a tag's for breaks) in the text
    int style = 0;
    COLORREF colour = 0;
    bool spaced = false; // white space came before the word
};

// Reads the styled runs of a text in order. Font tags push and pop the colour stack and set the
// DC's text colour as they are read; the stack starts empty for each text. With fonts, sizes and
// faces become variants of fonts; without, they are read and not applied.
class StyledRunReader {
  public:
    StyledRunReader(HDC dc, const char* text, int count, StyledFonts* fonts = nullptr);
    bool Next(StyledRun& run);

  private:
    // What a <font> or <big>/<small> tag changed, put back by its closing tag.
    struct Frame {
        LONG height;
        int variant;
        bool colour; // the tag pushed a colour
    };
    static constexpr int kFrames = 32;
    struct FrameStack {
        Frame frames[kFrames];
        int count = 0;
        int overflow = 0; // tags opened past the last frame, which change only colours
    };
    void OpenFont(const char* tag, int length, int available);
    void CloseFont();
    void Scale(bool bigger);
    void Unscale();
    void SetSize(LONG height, const char* face);

    HDC m_hDC;
    StyledFonts* m_pFonts;
    const char* m_pText;
    const char* m_pCursor;
    int m_nRemaining;
    int m_nStyle = 0;
    int m_nWhiteSpace = 0;
    int m_nVariant = 0;
    LONG m_nHeight = 0; // of the current variant
    FrameStack m_FontFrames, m_ScaleFrames;
};

} // namespace vyrel::markup
