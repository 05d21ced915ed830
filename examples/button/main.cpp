// The stock push button, CButtonWidget: a markup label, looks for normal, under the pointer,
// pressed and focused, and a Clicked signal. The host is headless: it plays a short pointer
// session (including a press dragged off the button, which must not click), saves the window
// after each step and prints what happened.
//
//   button [DIR]   writes DIR/button-normal.png, -hover.png, -pressed.png, -focused.png
//                  (default: .)
#include <vyrel/vyrel.h>

#include <cstdio>
#include <string>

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

    CButtonWidget button("<b>Press me</b>");
    _WRect place{40, 24, 120, 32}; // in the root's content coordinates
    button.SetRect(&place, true);
    root.InsertWidget(-1, &button);
    int clicks = 0;
    button.Clicked.Connect([&clicks] { ++clicks; });

    root.InvalidateContent(nullptr); // the first paint of the whole window
    VySavePNG(window, (dir + "/button-normal.png").c_str());

    Send(root, WEVENT_MOUSE_MOVE, 100, 40); // screen coordinates, as every event has them
    VySavePNG(window, (dir + "/button-hover.png").c_str());
    Send(root, WEVENT_MOUSE_DOWN, 100, 40);
    VySavePNG(window, (dir + "/button-pressed.png").c_str());
    Send(root, WEVENT_MOUSE_UP, 100, 40); // a click
    // A press dragged off the button and released there: the button keeps the pointer until
    // the release, shows its normal face meanwhile, and does not click.
    Send(root, WEVENT_MOUSE_DOWN, 100, 40);
    Send(root, WEVENT_MOUSE_MOVE, 190, 75);
    Send(root, WEVENT_MOUSE_UP, 190, 75);
    const bool back = button.GetLook() == CButtonWidget::LOOK_NORMAL;
    button.GainFocus(); // as keyboard focus moves to it
    VySavePNG(window, (dir + "/button-focused.png").c_str());

    std::printf("clicked %d time%s; look after leaving: %s; pictures in %s\n", clicks,
                clicks == 1 ? "" : "s", back ? "normal" : "wrong", dir.c_str());

    root.RemoveWidget(&button);
    root.RemoveWidget(&background);
    delete display;
    VyDestroyWindowSurface(window);
    return clicks == 1 && back ? 0 : 1;
}
