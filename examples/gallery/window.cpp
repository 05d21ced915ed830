// The window host: the scene in an SDL window through the host kit, animations on the engine's
// timer, the session's input sent as SDL events.
#include <vyrel/host_sdl.h>
#include <vyrel/scale.h>

#include <chrono>
#include <cstdio>

#include "gallery.h"
#include "scene.h"

namespace gallery {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSettleLimit = std::chrono::seconds(30);

class WindowPlayer : public Player {
  public:
    WindowPlayer(CSdlHost& host, Scene& scene, bool quiet)
        : m_host(host), m_scene(scene), m_quiet(quiet) {}

    void Pointer(int code, int x, int y) override {
        m_host.PostPointer(code, x, y);
        Pump(0);
        Run(m_quiet ? 0 : 40);
    }
    void Key(uint32_t virtualKey) override {
        m_host.PostKey(virtualKey, true);
        m_host.PostKey(virtualKey, false);
        Pump(0);
    }
    void Ticks(int count) override { Run(count * kTickMilliseconds); }
    void Settle() override {
        const Clock::time_point limit = Clock::now() + kSettleLimit;
        while (Animating() && Clock::now() < limit && Pump(kTickMilliseconds)) {
        }
        Pump(0);
    }
    void State(const char* name, const char*) override {
        Pump(0);
        if (!m_quiet) {
            std::printf("%s\n", name);
            Run(900);
        }
    }

  private:
    // Shows what the timer draws for a while.
    void Run(int milliseconds) {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
            if (!Pump(static_cast<int>(left.count()) + 1))
                return;
        }
    }
    // Esc during the session ends it: every later pump returns at once.
    bool Pump(int waitMs) {
        if (m_scene.QuitRequested())
            m_host.Quit();
        return m_host.Pump(waitMs);
    }

    CSdlHost& m_host;
    Scene& m_scene;
    bool m_quiet;
};

// The widgets go before the display manager they name.
void DestroyTree(void* context, CContainerWidget*) {
    delete static_cast<Scene*>(context);
}

} // namespace

int RunWindow(const Options& options, const WindowHook& afterScript,
              const WindowHook& beforeScript) {
    const std::string assets = PrepareAssets(options.out);
    if (assets.empty())
        return 1;
    VyHostSdlOptions hostOptions;
    hostOptions.title = "Vyrel gallery";
    hostOptions.width = kWidth, hostOptions.height = kHeight;
    // Resizable down to the size the scene still lays out for.
    hostOptions.minWidth = kMinWidth, hostOptions.minHeight = kMinHeight;
    // Shown to a person, motion is stepped by the frames the display shows; a scripted run
    // keeps the engine's own timer.
    hostOptions.pacedAnimation = !options.scriptOnly;
    hostOptions.tickMilliseconds = kTickMilliseconds;
    char error[256] = "";
    CSdlHost* host = CSdlHost::Create(hostOptions, error, sizeof error);
    if (!host) {
        std::fprintf(stderr, "gallery: no window: %s\n", error);
        return 1;
    }
    int status = 0;
    {
        auto* owned = new Scene(assets); // the host destroys it as it closes
        Scene& scene = *owned;
        host->SetRoot(&scene.GetRoot(), &DestroyTree, owned);
        host->OnResize(
            [&scene](int width, int height) { scene.LayOut(width, height, VyGetScale()); });
        // The kit opens at device pixels: on a scaled display the scene is laid out again.
        if (VyGetScale() != 1.0f || host->GetWidth() != kWidth || host->GetHeight() != kHeight)
            scene.LayOut(host->GetWidth(), host->GetHeight(), VyGetScale());
        scene.Attached();
        if (!hostOptions.pacedAnimation)
            StartAnimateEngine(kTickMilliseconds);
        host->Pump(0);
        if (beforeScript)
            beforeScript(*host, scene);
        WindowPlayer player(*host, scene, options.quiet);
        scene.PlayScript(player);
        scene.EnableKeyboard(); // after the session, which is the headless run's to the pixel
        if (afterScript)
            afterScript(*host, scene);
        if (options.scriptOnly) {
            const std::string path = options.out + "/window-final.png";
            if (host->SaveWindowPNG(path.c_str())) {
                std::printf("the session ended; the window is saved as %s\n", path.c_str());
            } else {
                std::fprintf(stderr, "gallery: could not save %s\n", path.c_str());
                status = 1;
            }
        } else {
            std::printf("the session ended: the window is yours (Esc or close it to end)\n");
            while (!scene.QuitRequested() && host->Pump(250)) {
            }
        }
        host->Close(); // stops the engine, then destroys the scene
    }
    delete host;
    return status;
}

} // namespace gallery
