// Opens the SDL host kit on SDL's window-less video driver, shows a root container and checks
// that the window shows what the surface holds.
#include <vyrel/host_sdl.h>
#include <vyrel/vyrel.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
class Root : public CContainerWidget {
  public:
    int CustDraw(CFrameSurface* surface) override {
        _WRect r{0, 0, 64, 48};
        surface->FillRect(&r, RGB(10, 120, 230));
        return CContainerWidget::CustDraw(surface);
    }
};
} // namespace

int main() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    VyHostSdlOptions options;
    options.width = 64, options.height = 48;
    options.renderer = "software";
    char error[256] = "";
    CSdlHost* host = CSdlHost::Create(options, error, sizeof error);
    if (!host) {
        std::printf("no host: %s\n", error);
        return 1;
    }
    Root root;
    _WRect all{0, 0, 64, 48};
    root.SetRect(&all, true);
    host->SetRoot(&root, nullptr, nullptr);
    for (int i = 0; i < 5; ++i)
        host->Pump(10);
    std::vector<uint32_t> shown(64 * 48);
    const bool read = host->ReadWindowPixels(shown.data()) == 1;
    const bool blue = read && (shown[10 * 64 + 10] & 0xFFFFFFu) == 0x0A78E6u;
    host->Close(); // the tree is the host's: it dies after the kit let go of it
    delete host;
    std::printf("read=%d blue=%d\n", read, blue);
    return read && blue ? 0 : 1;
}
