// Pieces of the markup renderer exposed to tests and fuzzers: tokenizer, colour parser,
// the process-wide colour stack and styled fonts. Fonts returned belong to the caller.
// The colour stack is guarded by the renderer's lock; the tokenizer is pure and thread-safe.
#pragma once

#include "vyrel/platform.h"

namespace vyrel::markup {

// Token codes; a closing tag adds kClosingMark.
enum : int {
    kTokenWord = 0,
    kTokenBold = 1,
    kTokenBreak = 2,
    kTokenFont = 3,
    kTokenItalic = 4,
    kTokenParagraph = 5,
    kTokenSubscript = 6,
    kTokenSuperscript = 7,
    kTokenUnderline = 8,
    kClosingMark = 0x100,
};

// Style mask bits.
enum : int {
    kStyleBold = 0x01,
    kStyleItalic = 0x02,
    kStyleUnderline = 0x04,
    kStyleSuperscript = 0x08,
    kStyleSubscript = 0x10,
};

bool IsMarkupSpace(unsigned char byte);

// Returns the next token's code or -1 when the text is used up. Leaves *text at the token's
// first byte, *tokenLength its length; *remaining drops by the skipped white space and the token.
// Never reads outside [*text, *text + *remaining).
int NextMarkupToken(const char** text, int* remaining, int* tokenLength, int* whiteSpace);

// COLORREF of a colour attribute value of at most length bytes.
COLORREF ParseHexColour(const char* value, int length);

void PushTextColour(HDC dc, COLORREF colour);
void PopTextColour(HDC dc);
void ResetTextColourCount(); // what each DrawHTML call does at its start
int TextColourCount();

HFONT MakeStyledFont(HDC dc, HFONT base, int styleMask);

} // namespace vyrel::markup
