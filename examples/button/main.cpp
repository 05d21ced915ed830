// A push button made by deriving from CWidget: it draws its own three looks (normal, under the
// pointer, pressed) in CustDraw and turns mouse events into a click callback in
// HandleMouseEvent. The host is headless: it plays a short pointer session, saves the window
// after each step and prints what happened.
//
//   button [DIR]   writes DIR/button-normal.png, -hover.png, -pressed.png (default: .)
#include <vyrel/vyrel.h>

#include <cstdio>
#include <functional>
#include <string>

class CButtonWidget : public CWidget {
  public:
    enum Look { Normal, Hover, Pressed };

    CButtonWidget(const char* label, std::function<void()> onClick)
        : m_label(label), m_onClick(std::move(onClick)) {}

    Look GetLook() const { return m_look; }

    // Called for every widget of the tree in a paint cycle that touches this one. Everything
    // drawn takes screen coordinates, so the rectangle is turned into them first.
    int CustDraw(CFrameSurface* surface) override {
        static const int face[] = {RGB(225, 228, 235), RGB(200, 215, 245), RGB(90, 120, 190)};
        static const char* const ink[] = {"#141414", "#142870", "#FFFFFF"}; // RRGGBB
        _WRect r;
        GetRectAsScreen(&r);
        surface->FillRect(&r, face[m_look]);
        _WRect border{r.x, r.y, r.w - 1, r.h - 1}; // the outline is one pixel larger
        surface->DrawRectangle(&border, RGB(60, 70, 90));
        // Text is markup: the colour and the weight come from tags. The label is placed by
        // hand, not by DT_CENTER, so that it can sink when pressed.
        const std::string markup =
            std::string("<font color=") + ink[m_look] + "><b>" + m_label + "</b></font>";
        const int shift = m_look == Pressed ? 1 : 0; // pressed: the label sinks a little
        _WRect label{r.x + 12 + shift, r.y + (r.h - 16) / 2 + shift, r.w - 16, 18};
        surface->DrawTextA(markup.c_str(), int(markup.size()), &label, DT_SINGLELINE);
        return 0;
    }

    // Reaches the button only while the pointer is over its visible part.
    bool HandleMouseEvent(int code, _WPoint* point, int extra) override {
        switch (code) {
        case WEVENT_MOUSE_MOVE:
            SetLook(m_down ? Pressed : Hover);
            break;
        case WEVENT_MOUSE_DOWN:
            m_down = true;
            SetLook(Pressed);
            break;
        case WEVENT_MOUSE_UP:
            if (m_down && m_onClick)
                m_onClick();
            m_down = false;
            SetLook(Hover);
            break;
        }
        return CWidget::HandleMouseEvent(code, point, extra);
    }

    // Every event comes through here first; the base class hit-tests mouse events and returns
    // -1 when the point is not on the button. That is the only way to see the pointer leave.
    int HandleEvent(int code, intptr_t data, int extra) override {
        const int hit = CWidget::HandleEvent(code, data, extra);
        if (hit == -1 && (code == WEVENT_MOUSE_MOVE || code == WEVENT_MOUSE_UP)) {
            if (code == WEVENT_MOUSE_UP)
                m_down = false; // released elsewhere: no click
            SetLook(m_down ? Hover : Normal);
        }
        return hit;
    }

  private:
    void SetLook(Look look) {
        if (look == m_look)
            return;
        m_look = look;
        InvalidateContent(nullptr); // nothing repaints by itself
    }

    std::string m_label;
    std::function<void()> m_onClick;
    Look m_look = Normal;
    bool m_down = false;
};

namespace {

void Send(CWidget& root, int code, int x, int y) {
    _WPoint point{x, y};
    root.HandleEvent(code, reinterpret_cast<intptr_t>(&point), 0);
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    const int width = 200, height = 80;

    // The window: a pixel buffer that a real host would show; here it is saved as PNG files.
    HWND window = VyCreateWindowSurface(width, height);
    auto* display = new CDisplayManage(window, width, height);

    // The root container covers the window; the background widget paints its visible area.
    CContainerWidget root;
    _WRect whole{0, 0, width, height};
    root.SetRect(&whole, true);
    root.SetDisplayManage(display);
    display->RegisterRootContainer(&root);
    CBackGroundWidget background;
    background.SetBackgroundColor(RGB(250, 250, 250));
    root.InsertWidget(-1, &background);

    int clicks = 0;
    CButtonWidget button("Press me", [&clicks] { ++clicks; });
    _WRect place{40, 24, 120, 32}; // in the root's content coordinates
    button.SetRect(&place, true);
    root.InsertWidget(-1, &button);

    root.InvalidateContent(nullptr); // the first paint of the whole window
    const std::string normal = dir + "/button-normal.png";
    VySavePNG(window, normal.c_str());

    Send(root, WEVENT_MOUSE_MOVE, 100, 40); // screen coordinates, as every event has them
    VySavePNG(window, (dir + "/button-hover.png").c_str());
    Send(root, WEVENT_MOUSE_DOWN, 100, 40);
    VySavePNG(window, (dir + "/button-pressed.png").c_str());
    Send(root, WEVENT_MOUSE_UP, 100, 40);
    Send(root, WEVENT_MOUSE_MOVE, 10, 10); // away again: the normal look returns
    const bool back = button.GetLook() == CButtonWidget::Normal;

    std::printf("clicked %d time%s; look after leaving: %s; pictures in %s\n", clicks,
                clicks == 1 ? "" : "s", back ? "normal" : "wrong", dir.c_str());

    root.RemoveWidget(&button);
    root.RemoveWidget(&background);
    delete display;
    VyDestroyWindowSurface(window);
    return clicks == 1 && back ? 0 : 1;
}
