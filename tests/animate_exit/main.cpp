// A host that returns from main while animations are still listed, in each order a host may
// leave things: the process must exit cleanly (the sanitizers and the C library watch the static
// destructors of the engine and the pixel storage). The scenario is the first argument.
#include <vyrel/vyrel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Host {
    HWND window = VyCreateWindowSurface(200, 120);
    CDisplayManage* display = new CDisplayManage(window, 200, 120);
    CContainerWidget root;
    CBackGroundWidget background;
    CMessageWidget label;

    Host() {
        _WRect whole{0, 0, 200, 120}, place{10, 40, 80, 24};
        root.SetRect(&whole, true);
        root.SetDisplayManage(display);
        display->RegisterRootContainer(&root);
        root.InsertWidget(-1, &background);
        label.SetRect(&place, true);
        label.SetMessage("leaving");
        root.InsertWidget(-1, &label);
        root.InvalidateContent(nullptr);
    }
    ~Host() {
        delete display;
        VyDestroyWindowSurface(window);
    }
    // A move of the label's picture, stepped part of the way, and a long wait beside it.
    void Animate() {
        CMemoryFrameSurface* picture = label.CreateMemoryFrameSurface(nullptr);
        CAnimateThread* thread = CreateNewAnimateThread(nullptr);
        auto* move =
            static_cast<ANIMATE_MOVE_PARAM_T*>(std::calloc(1, sizeof(ANIMATE_MOVE_PARAM_T)));
        move->thread = thread;
        move->surface = picture;
        move->speed = 2;
        move->startX = 10, move->startY = 40, move->endX = 150, move->endY = 40;
        AddMoveFrame(move);
        StartThread(thread);
        CAnimateThread* waiting = CreateNewAnimateThread(nullptr);
        auto* wait = static_cast<ANIMATE_TICK_TICK_T*>(std::calloc(1, sizeof(ANIMATE_TICK_TICK_T)));
        wait->thread = waiting;
        wait->ticks = 100000;
        AddTickTickFrame(wait);
        StartThread(waiting);
        for (int i = 0; i < 5; ++i)
            VyAnimateTick();
    }
    void Untree() {
        root.RemoveWidget(&label);
        root.RemoveWidget(&background);
    }
};

std::unique_ptr<Host> g_host; // destroyed among the static destructors

} // namespace

int main(int argc, char** argv) {
    const char* scenario = argc > 1 ? argv[1] : "";
    if (std::strcmp(scenario, "display-deleted") == 0) {
        // The guide's order, with animations still listed when main returns.
        Host host;
        host.Animate();
        host.Untree();
        delete host.display;
        host.display = nullptr;
        VyDestroyWindowSurface(host.window);
        host.window = nullptr;
    } else if (std::strcmp(scenario, "static-host") == 0) {
        // Everything left to the static destructors, the display manager included.
        g_host = std::make_unique<Host>();
        g_host->Animate();
    } else if (std::strcmp(scenario, "engine-running") == 0) {
        // The timer still ticking as main returns, the display manager deleted.
        auto* host = new Host;
        host->Animate();
        StartAnimateEngine(5);
        host->Untree();
        delete host->display;
        host->display = nullptr;
        g_host.reset(host);
    } else {
        std::fprintf(stderr, "usage: animate_exit display-deleted|static-host|engine-running\n");
        return 2;
    }
    std::printf("returning with %d animation threads listed\n",
                ProcessAnimateEngine().GetThreadCount());
    return 0;
}
