// The gallery's layout for any window size.
#include "layout.h"

#include <algorithm>
#include <cmath>

namespace gallery {
namespace {

// The size the scene was drawn for, and how far below it the smallest window goes.
constexpr int kDrawnWidth = 800, kDrawnHeight = 460;
constexpr int kNarrowSpan = kDrawnWidth - kMinWidth, kShortSpan = kDrawnHeight - kMinHeight;

} // namespace

SceneLayout ComputeLayout(int width, int height) {
    const int w = std::max(width, kMinWidth), h = std::max(height, kMinHeight);
    // How far towards the smallest window (0 at the drawn size), and the room beyond it.
    const int narrow = std::clamp(kDrawnWidth - w, 0, kNarrowSpan);
    const int shorter = std::clamp(kDrawnHeight - h, 0, kShortSpan);
    const int wider = std::max(0, w - kDrawnWidth), taller = std::max(0, h - kDrawnHeight);
    // From the drawn size's value to the smallest window's, exact at both ends.
    auto byWidth = [&](int drawn, int smallest) {
        return drawn + (smallest - drawn) * narrow / kNarrowSpan;
    };
    auto byHeight = [&](int drawn, int smallest) {
        return drawn + (smallest - drawn) * shorter / kShortSpan;
    };

    SceneLayout l;
    l.width = w, l.height = h;
    l.header = {0, 0, w, 92};

    // The list and its keys keep to the right edge; the list takes what height there is.
    const int listW = byWidth(152, 144);
    const int listX = w - 8 - listW;
    const int top = byHeight(104, 98);
    l.keys = {listX, h - 92, listW, 88};
    l.list = {listX, top, listW, l.keys.y - 8 - top};

    // Wider windows spread the three columns evenly; the menu's margins shrink in narrow ones
    // (its background is cut, the entries keep their size).
    const int menuW = byWidth(294, 260), menuH = byHeight(190, 162);
    const int menuX = listX - byWidth(16, 8) - menuW - wider / 3;
    l.menu = {menuX, top, menuW, menuH};

    // The tiles narrow to what is left, with fewer repeats.
    const int tilesX = byWidth(16, 8) + wider / 3;
    const int tilesW = std::min(300, menuX - byWidth(14, 8) - tilesX);
    l.checkerTiles = (tilesW + 31) / 32;
    l.checker = {tilesX, top, tilesW, 150};
    l.frameMiddle = (tilesW - 16) / 4;
    l.frame = {tilesX, top, 16 + 4 * l.frameMiddle, 24};
    l.starCount = std::min(5, (tilesW - 60) / 48);
    l.discCount = std::min(6, (tilesW - 60) / 40);
    l.stars = {tilesX + 16, top + 32, 48 * l.starCount, 48};
    l.discs = {tilesX + 16, top + 94, 40 * l.discCount, 40};
    l.marble = {tilesX + 16 + std::max(l.stars.w, l.discs.w) + 2, top + 66, 40, 40};

    // The lower band: the picture cards overlap more in narrow windows, the rounded cards sit
    // between them and the photo, all moving up in short windows and down in tall ones.
    const int band = taller / 2;
    l.cardA = {tilesX + 8, byHeight(290, 262) + band, 140, 90};
    l.cardB = {l.cardA.x + byWidth(96, 40), l.cardA.y + 40, 140, 90};
    l.photo = {menuX + menuW - byWidth(44, -4) - 160, byHeight(312, 268) + band, 160, 70};
    l.cards = {byWidth(266, 184) + wider / 2, byHeight(306, 250) + band, 150, 150};
    l.panel = {byWidth(230, 200) + wider / 2, byHeight(226, 200) + taller / 3, 220, 80};
    return l;
}

_WRect ToDevice(const _WRect& r, float scale) {
    // Edges are rounded, not sizes, so neighbours stay neighbours at any scale.
    auto at = [scale](int v) { return int(std::lround(double(v) * scale)); };
    return _WRect{at(r.x), at(r.y), at(r.x + r.w) - at(r.x), at(r.y + r.h) - at(r.y)};
}

} // namespace gallery
