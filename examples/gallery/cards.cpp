// The gallery's rounded cards.
#include "cards.h"

#include <cstring>

namespace gallery {

int CardsWidget::CustDraw(CFrameSurface* surface) {
    if (!surface)
        return 0;
    _WRect r;
    GetRectAsScreen(&r);
    const VyStyle style = GetResolvedStyle();
    auto shadow = [&](_WRect& card, int radius) {
        surface->DrawShadow(&card, radius, style.shadowBlur, style.shadowOffsetX,
                            style.shadowOffsetY, style.shadowColour, style.shadowOpacity);
    };

    // The back card: corners of two sizes, an outline inside its edge.
    _WRect back{r.x + 30, r.y + 72, 104, 58};
    const int corners[4] = {16, 4, 16, 4};
    shadow(back, 10);
    surface->FillRoundRect(&back, corners, int(RGB(232, 240, 255)));
    surface->DrawRoundRect(&back, corners, 2, int(RGB(88, 120, 200)));
    _WRect caption{back.x + 10, back.y + 32, back.w - 14, 22};
    const char* text = "<b>corners 16, 4</b>";
    surface->SetTextColour(int(RGB(40, 60, 120)));
    surface->DrawTextA(text, int(std::strlen(text)), &caption, 0);

    // The front card: even corners, a round badge and a smooth line like a chart.
    _WRect front{r.x + 12, r.y + 12, 112, 62};
    shadow(front, style.cornerRadius);
    surface->FillRoundRect(&front, style.cornerRadius, int(RGB(255, 255, 255)));
    surface->FillCircle(front.x + 20, front.y + 20, 11, int(RGB(231, 76, 60)));
    surface->DrawCircle(front.x + 20, front.y + 20, 11, 2, int(RGB(150, 40, 30)));
    const float xs[] = {40, 54, 66, 80, 94, 104};
    const float ys[] = {30, 16, 24, 10, 20, 12};
    for (int i = 0; i + 1 < 6; ++i)
        surface->DrawSmoothLine(front.x + xs[i], front.y + ys[i], front.x + xs[i + 1],
                                front.y + ys[i + 1], 2.0f, int(RGB(46, 134, 193)));
    _WRect label{front.x + 8, front.y + 38, front.w - 12, 20};
    const char* title = "<b>Rounded card</b>";
    surface->SetTextColour(int(RGB(30, 30, 30)));
    surface->DrawTextA(title, int(std::strlen(title)), &label, 0);
    surface->SetTextColour(0);
    return 0;
}

} // namespace gallery
