// Styles of markup text: the style bits tags switch, colours from <font color=...> on a stack
// shared by the whole process, the fonts each style draws with, and the reader that turns
// tokens into styled runs (words with the style and colour they are drawn in).
// The colour stack is guarded by the renderer lock; fonts from MakeStyledFont belong to the caller.
#pragma once

#include <mutex>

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

// Held for a whole DrawHTML call, so two threads cannot interleave their colour pushes and pops.
std::recursive_mutex& renderer_lock();

// COLORREF of a colour attribute value of at most length bytes.
COLORREF ParseHexColour(const char* value, int length);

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
    void Select(int style);

  private:
    HDC m_hDC;
    int m_nSavedDC;
    HFONT m_hFonts[kStyleCount] = {};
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
// DC's text colour as they are read; the stack starts empty for each text.
class StyledRunReader {
  public:
    StyledRunReader(HDC dc, const char* text, int count);
    bool Next(StyledRun& run);

  private:
    HDC m_hDC;
    const char* m_pText;
    const char* m_pCursor;
    int m_nRemaining;
    int m_nStyle = 0;
    int m_nWhiteSpace = 0;
};

} // namespace vyrel::markup
