// Where the gallery's widgets go for a window of a given size, in logical pixels. The scene is
// drawn for 800 x 460; narrower or shorter windows (down to 640 x 400) tighten the gaps, narrow
// the tiles, the list and the menu's margins, and larger ones spread the columns apart and give
// the list the height. A plain function of the size, so it is checked without a window.
#pragma once

#include <vyrel/vyrel.h>

namespace gallery {

constexpr int kMinWidth = 640, kMinHeight = 400;

struct SceneLayout {
    int width = 0, height = 0; // what it was made for, at least kMinWidth x kMinHeight
    _WRect header, checker, frame, stars, discs, marble, menu, cardA, cardB, photo, cards, panel,
        list, keys;
    int checkerTiles = 0; // pictures repeated across the tiles' width
    int frameMiddle = 0;
    int starCount = 0;
    int discCount = 0;
};

// Sizes below the smallest are laid out as the smallest (the window then shows part of it).
SceneLayout ComputeLayout(int width, int height);

// The logical rectangle in device pixels at that scale (device = logical x scale).
_WRect ToDevice(const _WRect& logical, float scale);

} // namespace gallery
