// The headless host: a window surface, animations stepped with VyAnimateTick, and the
// pictures of the session written under out/.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "assets.h"
#include "gallery.h"
#include "gif.h"
#include "scene.h"
#include "sheet.h"

namespace gallery {
namespace {

// GIF delays, in hundredths of a second.
constexpr int kTickDelay = kTickMilliseconds / 10;
constexpr int kInputDelay = 3;
constexpr int kStateDelay = 90;

// Counts what the flushes copy to the window: the presenter hears of every copied area.
struct FlushCounter {
    // Static so that it can be passed as a plain function pointer; the counter itself travels in
    // context.
    static void Present(void* context, HWND, const RECT* area) {
        auto* self = static_cast<FlushCounter*>(context);
        ++self->areas;
        // right and bottom are exclusive: x 10 to 30 and y 5 to 15 make 200 pixels. Overlapping
        // areas are counted once for each copy.
        self->pixels += long(area->right - area->left) * (area->bottom - area->top);
    }
    void Reset() { areas = 0, pixels = 0, flushes.clear(); }
    int areas = 0;
    long pixels = 0;
    std::vector<long> flushes; // pixels copied by each paint cycle of the current step
};

// Every paint cycle ends in EndPaint, which flushes: bracket it to see each flush on its own.
class CountingDisplay : public CDisplayManage {
  public:
    CountingDisplay(HWND window, int width, int height, FlushCounter& counter)
        : CDisplayManage(window, width, height), m_counter(counter) {}
    // Present adds to the running total while the base class flushes, so the difference belongs to
    // this cycle. Areas of 200 and 50 pixels are recorded as one flush of 250, and a cycle that
    // copies nothing as 0.
    void EndPaint(CFrameSurface* surface) override {
        const long before = m_counter.pixels;
        CDisplayManage::EndPaint(surface);
        m_counter.flushes.push_back(m_counter.pixels - before);
    }

  private:
    FlushCounter& m_counter;
};

// Feeds the script's input straight to the scene's root and captures the window after each input
// or tick. It holds references to the options, scene and counter, which must outlive it.
class HeadlessPlayer : public Player {
  public:
    HeadlessPlayer(const Options& options, HWND window, Scene& scene, FlushCounter& counter)
        : m_options(options), m_window(window), m_scene(scene), m_counter(counter),
          m_gif(kWidth, kHeight) {}

    void Pointer(int code, int x, int y) override {
        _WPoint p{x, y};
        // The event carries the address of p as an integer, so p has to live until the call
        // returns.
        m_scene.GetRoot().HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
        Capture(kInputDelay);
    }
    void Key(uint32_t virtualKey) override {
        WKEY_EVENT_T key{virtualKey, 0, 1};
        m_scene.GetRoot().HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&key), 0);
        Capture(kInputDelay);
    }
    void Ticks(int count) override {
        for (int i = 0; i < count; ++i) {
            VyAnimateTick();
            ++m_ticks;
            // One capture per tick keeps the GIF at the animation's pace; a tick that changes
            // nothing just lengthens the picture before it.
            Capture(kTickDelay);
        }
    }
    void Settle() override {
        // The cap ends the wait even if an animation never finishes.
        for (int i = 0; i < 5000 && Animating(); ++i)
            Ticks(1);
    }
    void State(const char* name, const char* what) override {
        std::printf("%-18s %s\n", name, what);
        std::printf("%18s %zu paint%s, %d areas, %ld pixels copied to the window", "",
                    m_counter.flushes.size(), m_counter.flushes.size() == 1 ? "" : "s",
                    m_counter.areas, m_counter.pixels);
        if (m_ticks)
            std::printf(" (%d animation ticks)", m_ticks);
        std::printf(":");
        // Lists at most twelve flush sizes; the count printed before them still covers all.
        for (size_t i = 0; i < m_counter.flushes.size() && i < 12; ++i)
            std::printf(" %ld", m_counter.flushes[i]);
        std::printf("%s\n", m_counter.flushes.size() > 12 ? " ..." : "");
        // Picks up anything painted since the last capture without adding time. The hold below
        // then gives a settled state 0.9 seconds more.
        Capture(0);
        if (!Animating()) // mid-way pictures go to the sheet; the animation does not stop
            m_gif.Hold(kStateDelay);
        int w = 0, h = 0;
        Frame frame;
        frame.label = name;
        // Read inside the bracket, as a host whose timer paints must.
        const uint32_t* pixels = VyLockWindowPixels(m_window, &w, &h);
        frame.width = w, frame.height = h;
        // Copied before the unlock, since the pointer is only used while the window's pixels are
        // locked.
        frame.pixels.assign(pixels, pixels + size_t(w) * h);
        VyUnlockWindowPixels(m_window);
        m_frames.push_back(std::move(frame));
        const std::string path = m_options.out + "/" + name + ".png";
        if (!VySavePNG(m_window, path.c_str())) {
            std::fprintf(stderr, "gallery: could not write %s\n", path.c_str());
            // A failed picture doesn't stop the session; WriteOutputs turns it into a failure at
            // the end.
            m_failed = true;
        }
        // Each state reports only the work done since the one before it.
        m_counter.Reset();
        m_ticks = 0;
    }

    void Capture(int delay) {
        int w = 0, h = 0;
        // The recorder reads kWidth by kHeight pixels, the size the window is created with, and
        // copies what it needs before the unlock.
        m_gif.Add(VyLockWindowPixels(m_window, &w, &h), delay);
        VyUnlockWindowPixels(m_window);
    }

    // Called once the script is over. Returns false if the sheet, the GIF or any earlier state
    // picture could not be written.
    bool WriteOutputs() {
        const std::string sheet = m_options.out + "/gallery.png";
        if (!WriteContactSheet(sheet, m_frames, 3)) {
            std::fprintf(stderr, "gallery: could not write %s\n", sheet.c_str());
            return false;
        }
        const std::string gif = m_options.out + "/gallery.gif";
        if (!m_gif.Write(gif)) {
            std::fprintf(stderr, "gallery: could not write %s\n", gif.c_str());
            return false;
        }
        std::printf("wrote %zu states, the contact sheet %s and the animation %s (%zu pictures)\n",
                    m_frames.size(), sheet.c_str(), gif.c_str(), m_gif.FrameCount());
        return !m_failed;
    }

  private:
    const Options& m_options;
    HWND m_window;
    Scene& m_scene;
    FlushCounter& m_counter;
    GifRecorder m_gif;
    std::vector<Frame> m_frames;
    int m_ticks = 0;
    bool m_failed = false;
};

std::vector<uint32_t> Pixels(HWND window) {
    int w = 0, h = 0;
    const uint32_t* p = VyLockWindowPixels(window, &w, &h);
    std::vector<uint32_t> copy(p, p + size_t(w) * h);
    VyUnlockWindowPixels(window);
    return copy;
}

// Creates path and any missing parents.
bool MakeDirectory(const std::string& path) {
    // The search starts at 1 to skip a leading slash: "/a/b/c" makes "/a" and "/a/b" here and the
    // full path below. Results are ignored because parents often exist already; a parent that
    // can't be made shows up as a failure of the last call.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

} // namespace

std::string PrepareAssets(const std::string& out) {
    const std::string dir = out + "/assets";
    if (!MakeDirectory(out) || !MakeDirectory(dir)) {
        std::fprintf(stderr, "gallery: cannot create %s\n", dir.c_str());
        return {};
    }
    if (!WriteAssets(dir)) {
        std::fprintf(stderr, "gallery: cannot write the pictures under %s\n", dir.c_str());
        return {};
    }
    return dir;
}

// Sets up the window, the presenter, the display and then the scene, and takes them down in the
// reverse order. Returns 1 on a setup failure, an unwritten output or a final picture that differs
// from a fresh repaint.
int RunHeadless(const Options& options, std::vector<uint32_t>* finalPixels) {
    const std::string assets = PrepareAssets(options.out);
    if (assets.empty())
        return 1;
    HWND window = VyCreateWindowSurface(kWidth, kHeight);
    if (!window) {
        std::fprintf(stderr, "gallery: cannot create a %dx%d window surface\n", kWidth, kHeight);
        return 1;
    }
    FlushCounter counter;
    // The window keeps a pointer to counter, which therefore has to outlive it.
    VySetPresenter(window, &FlushCounter::Present, &counter);
    auto* display = new CountingDisplay(window, kWidth, kHeight, counter);
    bool ok = true;
    {
        // The inner block makes the player and the scene go away before the display they paint
        // through is deleted.
        Scene scene(assets);
        scene.GetRoot().SetDisplayManage(display);
        display->RegisterRootContainer(&scene.GetRoot());
        scene.Attached();
        HeadlessPlayer player(options, window, scene, counter);
        // Drops whatever setup copied, so the first state's figures begin with the full repaint on
        // the next line.
        counter.Reset();
        scene.GetRoot().InvalidateContent(nullptr);
        player.Capture(0);
        scene.PlayScript(player);
        ok = player.WriteOutputs();

        // What the session left must be what the tree paints from scratch.
        const std::vector<uint32_t> shown = Pixels(window);
        scene.GetRoot().InvalidateContent(nullptr);
        const std::vector<uint32_t> fresh = Pixels(window);
        size_t wrong = 0, first = 0;
        // The mask ignores the top byte. wrong++ runs only for a differing pixel, and only the
        // first such pixel sets first.
        for (size_t i = 0; i < shown.size(); ++i)
            if ((shown[i] ^ fresh[i]) & 0xFFFFFF && wrong++ == 0)
                first = i;
        if (wrong) {
            std::fprintf(stderr,
                         "gallery: the final state differs from a fresh repaint in %zu pixels, "
                         "the first at (%zu, %zu)\n",
                         wrong, first % kWidth, first / kWidth);
            // The outputs are already written by now; a mismatch changes only the exit code.
            ok = false;
        } else {
            std::printf("the final state equals a fresh repaint of the scene\n");
        }
        // Hands over the picture the session left, not the repainted one, even when the two
        // differ.
        if (finalPixels)
            *finalPixels = shown;
        // Runs while the display still exists, before the scene's destructor.
        scene.TearDown();
    }
    delete display;
    VyDestroyWindowSurface(window);
    return ok ? 0 : 1;
}

} // namespace gallery
