// Splits markup into words and tags. Pure and thread-safe: it never writes anything but its
// arguments and never reads outside the counted bytes.
#pragma once

#include <string>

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
    kTokenBig = 9,
    kTokenSmall = 10,
    kClosingMark = 0x100,
};

bool IsMarkupSpace(unsigned char byte);

// Returns the next token's code or -1 when the text is used up. Leaves *text at the token's
// first byte, *tokenLength its length; *remaining drops by the skipped white space and the token.
// *whiteSpace (optional) becomes 1 when white space came before the token; the caller clears it
// after each word. Never reads outside [*text, *text + *remaining).
int NextMarkupToken(const char** text, int* remaining, int* tokenLength, int* whiteSpace);

// Writes word with its character references replaced (&lt; &gt; &amp; &quot; &nbsp;, &#NNN;
// and &#xHH;) into out; false, leaving out alone, when the word holds none. A reference that
// names nothing known, lacks its ';' or gives a control character stays as it is written.
bool decode_entities(const char* word, int length, std::string& out);

// The value of one hexadecimal digit, or -1.
int hex_digit(char c);

// ASCII case folding, which is all UTF-8 needs: no byte of a multibyte sequence is a letter.
bool equal_ignoring_case(const char* a, const char* b, int length);

} // namespace vyrel::markup
