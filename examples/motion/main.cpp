// The smallest use of property animations: a square moves itself across the window with an
// easing curve, and a callback says when it has arrived.
#include <vyrel/vyrel.h>

#include <cstdio>

// A widget that fills its rectangle with its background colour.
class Square : public CWidget {
  public:
    int CustDraw(CFrameSurface* surface) override {
        _WRect r, clip, visible;
        GetRectAsScreen(&r);
        surface->GetClipRect(&clip);
        if (IntersectRect(&visible, &r, &clip))
            surface->FillRect(&visible, m_nBackgroundColor);
        return 0;
    }
};

int main(int argc, char** argv) {
    HWND window = VyCreateWindowSurface(260, 80);
    auto* display = new CDisplayManage(window, 260, 80);
    CContainerWidget root;
    _WRect whole{0, 0, 260, 80};
    root.SetRect(&whole, true);
    root.SetDisplayManage(display);
    display->RegisterRootContainer(&root);
    CBackGroundWidget background;
    background.SetBackgroundColor(RGB(236, 240, 246));
    root.InsertWidget(-1, &background);
    Square square;
    _WRect place{10, 20, 40, 40};
    square.SetRect(&place, true);
    square.SetBackgroundColor(RGB(41, 128, 185));
    root.InsertWidget(-1, &square);
    root.InvalidateContent(nullptr);

    // The widget itself moves: no pictures, nothing to restore afterwards.
    bool arrived = false;
    vyrel::Animation::Move(square, 200, 20)
        .Duration(400)
        .Ease(vyrel::Easing::Named("ease-out"))
        .OnDone([&](bool completed) { arrived = completed; })
        .Start();
    int ms = 0;
    while (!arrived && ms < 5000) { // a real host starts the timer: StartAnimateEngine(16)
        VyAnimateTickBy(16);
        ms += 16;
    }

    const char* path = argc > 1 ? argv[1] : "motion.png";
    const bool saved = VySavePNG(window, path);
    std::printf("arrived at x=%d after %d ms; %s %s\n", square.m_Rect.x, ms,
                saved ? "saved" : "could not save", path);
    root.RemoveWidget(&square);
    root.RemoveWidget(&background);
    delete display;
    VyDestroyWindowSurface(window);
    return saved && arrived ? 0 : 1;
}
