// New dirty nodes: the areas a surface or the screen buffer records for the next flush.
#pragma once

#include "vyrel/geometry.h"

class CMemBitmap;

namespace vyrel::display {

// A dirty node over the area, composed from bitmap at alpha, with the default draw op.
inline SDL_Rect* new_node(const _WRect& area, int alpha, CMemBitmap* bitmap) {
    auto* node = new SDL_Rect;
    node->x = area.x;
    node->y = area.y;
    node->w = area.w;
    node->h = area.h;
    node->alpha = alpha;
    node->bitmap = bitmap;
    return node;
}

} // namespace vyrel::display
