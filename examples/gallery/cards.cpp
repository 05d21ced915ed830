// The gallery's rounded cards.
#include "cards.h"

#include <cstring>

#include <vyrel/scale.h>

namespace gallery {

int CardsWidget::CustDraw(CFrameSurface* surface) {
    if (!surface)
        return 0;
    _WRect r;
    GetRectAsScreen(&r);
    const VyStyle style = GetResolvedStyle();
    // Drawn in logical pixels, turned into device pixels (VyScaled) on a scaled display.
    auto s = [](int v) { return VyScaled(v); };
    const float k = VyGetScale();
    auto shadow = [&](_WRect& card, int radius) {
        surface->DrawShadow(&card, s(radius), s(style.shadowBlur), s(style.shadowOffsetX),
                            s(style.shadowOffsetY), style.shadowColour, style.shadowOpacity);
    };

    // The back card: corners of two sizes, an outline inside its edge.
    _WRect back{r.x + s(30), r.y + s(72), s(104), s(58)};
    const int corners[4] = {s(16), s(4), s(16), s(4)};
    shadow(back, 10);
    surface->FillRoundRect(&back, corners, int(RGB(232, 240, 255)));
    surface->DrawRoundRect(&back, corners, s(2), int(RGB(88, 120, 200)));
    _WRect caption{back.x + s(10), back.y + s(32), back.w - s(14), s(22)};
    const char* text = "<b>corners 16, 4</b>";
    surface->SetTextColour(int(RGB(40, 60, 120)));
    surface->DrawTextA(text, int(std::strlen(text)), &caption, 0);

    // The front card: even corners, a round badge and a smooth line like a chart.
    _WRect front{r.x + s(12), r.y + s(12), s(112), s(62)};
    shadow(front, style.cornerRadius);
    surface->FillRoundRect(&front, s(style.cornerRadius), int(RGB(255, 255, 255)));
    surface->FillCircle(front.x + s(20), front.y + s(20), s(11), int(RGB(231, 76, 60)));
    surface->DrawCircle(front.x + s(20), front.y + s(20), s(11), s(2), int(RGB(150, 40, 30)));
    const float xs[] = {40, 54, 66, 80, 94, 104};
    const float ys[] = {30, 16, 24, 10, 20, 12};
    for (int i = 0; i + 1 < 6; ++i)
        surface->DrawSmoothLine(front.x + xs[i] * k, front.y + ys[i] * k, front.x + xs[i + 1] * k,
                                front.y + ys[i + 1] * k, 2.0f * k, int(RGB(46, 134, 193)));
    _WRect label{front.x + s(8), front.y + s(38), front.w - s(12), s(20)};
    const char* title = "<b>Rounded card</b>";
    surface->SetTextColour(int(RGB(30, 30, 30)));
    surface->DrawTextA(title, int(std::strlen(title)), &label, 0);
    surface->SetTextColour(0);
    return 0;
}

} // namespace gallery
