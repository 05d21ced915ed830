// Rounded cards with soft shadows, drawn with the frame surface's anti-aliased shapes.
// The scene owns the widget; UI thread, as the rest of the scene.
#pragma once

#include <vyrel/widget.h>

namespace gallery {

// Two overlapping cards, a badge and a sparkline in the area it is given. A widget draws only
// inside its own rectangle, so the cards lie inset by their shadows' reach.
class CardsWidget : public CWidget {
  public:
    int CustDraw(CFrameSurface* surface) override;
};

} // namespace gallery
