// The smallest complete host: a window surface and its display manager, a root container, a
// message widget with markup, one move animation stepped to its end, the window saved as a PNG.
#include <vyrel/vyrel.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    HWND window = VyCreateWindowSurface(320, 100); // the pixels a real host would show
    auto* display = new CDisplayManage(window, 320, 100);

    CContainerWidget root;
    _WRect whole{0, 0, 320, 100};
    root.SetRect(&whole, true);
    root.SetDisplayManage(display);
    display->RegisterRootContainer(&root);

    CBackGroundWidget background;
    background.SetBackgroundColor(RGB(236, 240, 246));
    root.InsertWidget(-1, &background);
    CMessageWidget label;
    _WRect place{10, 38, 140, 24};
    label.SetRect(&place, true);
    label.SetMessage("Hello, <b>Vyrel</b> <font color=#C0392B><i>world</i></font>");
    root.InsertWidget(-1, &label);
    root.InvalidateContent(nullptr); // nothing is drawn before the first paint

    // A picture of the label travels right while the label itself waits hidden.
    CMemoryFrameSurface* picture = label.CreateMemoryFrameSurface(nullptr);
    label.SetVisible(false);
    root.InvalidateContent(nullptr);
    CAnimateThread* thread = CreateNewAnimateThread(nullptr);
    auto* move = static_cast<ANIMATE_MOVE_PARAM_T*>(std::calloc(1, sizeof(ANIMATE_MOVE_PARAM_T)));
    move->thread = thread;
    move->surface = picture; // the engine frees both record and picture when the move ends
    move->speed = 4, move->acceleration = 1;
    move->startX = 10, move->startY = 38, move->endX = 170, move->endY = 38;
    AddMoveFrame(move);
    StartThread(thread);
    int ticks = 0;
    while (VyAnimateTick() > 0) // each call is one tick of the engine's timer
        ++ticks;
    place.x = 170; // the label where its picture stopped
    label.SetRect(&place, true);
    label.SetVisible(true);
    label.InvalidateContent(nullptr);

    const char* path = argc > 1 ? argv[1] : "hello.png";
    const bool saved = VySavePNG(window, path);
    std::printf("moved in %d ticks; %s %s\n", ticks, saved ? "saved" : "could not save", path);
    root.RemoveWidget(&label);
    root.RemoveWidget(&background);
    delete display;
    VyDestroyWindowSurface(window);
    return saved ? 0 : 1;
}
