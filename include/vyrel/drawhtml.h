// Mini-markup text drawing: bold, italic, underline, superscript, subscript, font colours, sizes
// and faces, character references, line breaks, paragraphs, word wrap, alignment and ellipsis.
// The caller owns the DC, text and rectangle; the DC is left as it was found and the fonts made
// for styles are freed. Any thread; calls run one at a time.
#pragma once

#include "vyrel/export.h"
#include "vyrel/platform.h"

extern "C" {

// Draws text (count bytes, or up to its NUL when count is negative) into hdc, inside rect when
// given, else from the DC's current position. format takes DrawTextA flags: DT_CENTER and
// DT_RIGHT align each line, DT_VCENTER and DT_BOTTOM the whole text (with a rectangle),
// DT_END_ELLIPSIS and DT_WORD_ELLIPSIS cut the last line that fits with "...", DT_SINGLELINE
// keeps one line; DT_CALCRECT only measures and sets rect's right and bottom. Returns the offset
// of the last line from the top.
// A negative count needs a NUL-terminated text, and a count must not exceed the text: neither
// can be checked here.
VYREL_API int DrawHTML(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format);

} // extern "C"
