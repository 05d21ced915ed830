// Image layouts ("H:" or "V:", a count, then five numbers per piece, and the mask words) as
// parsed once: a widget hands the same text to every draw, and parsing it each time cost more
// than drawing a small picture.
#pragma once

#include <vector>

namespace vyrel::display {

struct ImageLayout {
    struct Piece {
        int sx, sy, sw, sh, repeat;
    };
    bool names = false; // a direction and a count of at least one: something to draw
    char direction = 0;
    bool bmpMask = false, selfMask = false;
    // The complete pieces, at most the count: a draw stops at the first incomplete one.
    std::vector<Piece> pieces;
};

// The layout the text gives, from a small per-thread cache of the texts parsed last; valid
// until this thread asks for another.
const ImageLayout& image_layout(const char* text);

} // namespace vyrel::display
