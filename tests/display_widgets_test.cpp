// The compositor with real widgets: a memory picture of a widget is composed around the
// siblings stacked above it, found through the widget's container during the flush.
#include "display_fixture.h"
#include "vyrel/widget.h"

using namespace display_test;

namespace {

// Paints its screen rectangle, cut to the clip, in one colour.
class Patch : public CWidget {
  public:
    Patch(COLORREF colour, _WRect rect) : m_colour(colour) { SetRect(&rect, true); }
    int CustDraw(CFrameSurface* surface) override {
        _WRect r, clip, visible;
        GetRectAsScreen(&r);
        surface->GetClipRect(&clip);
        if (IntersectRect(&visible, &r, &clip))
            surface->FillRect(&visible, static_cast<int>(m_colour));
        return 0;
    }

  private:
    COLORREF m_colour;
};

class WidgetFlushTest : public Scene {};

TEST_F(WidgetFlushTest, MemoryPictureIsComposedAroundSiblingsAbove) {
    CContainerWidget root;
    _WRect whole{0, 0, kWidth, kHeight};
    root.SetRect(&whole, true);
    root.SetDisplayManage(manager);
    manager->RegisterRootContainer(&root);
    Patch below(RGB(10, 10, 10), {0, 0, 10, 10});
    Patch moving(RGB(0, 0, 200), {20, 20, 40, 40});
    Patch above(RGB(200, 0, 0), {40, 40, 40, 40});
    for (CWidget* w : {static_cast<CWidget*>(&below), static_cast<CWidget*>(&moving),
                       static_cast<CWidget*>(&above)})
        root.InsertWidget(-1, w);

    CMemoryFrameSurface* picture = moving.CreateMemoryFrameSurface(nullptr);
    ASSERT_NE(picture, nullptr);
    picture->Aggregate();
    fill_bitmap(picture->GetSurfaceBitmap(), 0, 0, 40, 40, RGB(0, 250, 0));
    picture->SetUpdated(true);
    AddFrameSurfaceToDisplay(picture);
    manager->FlushSurface();

    EXPECT_EQ(window_pixel(20, 20), RGB(0, 250, 0));
    EXPECT_EQ(window_pixel(59, 39), RGB(0, 250, 0));
    EXPECT_EQ(window_pixel(39, 59), RGB(0, 250, 0));
    EXPECT_EQ(window_pixel(40, 40), RGB(0, 0, 0)); // under `above`: not composed
    EXPECT_EQ(window_pixel(59, 59), RGB(0, 0, 0));
    EXPECT_EQ(manager->GetSurfaceCount(), 1);

    picture->SetRemoveFlag(true);
    picture->SetDestroyFlag(true);
    manager->FlushSurface();
    EXPECT_EQ(manager->GetSurfaceCount(), 0);
    for (CWidget* w : {static_cast<CWidget*>(&below), static_cast<CWidget*>(&moving),
                       static_cast<CWidget*>(&above)})
        root.RemoveWidget(w);
}

} // namespace
