// What a repaint holds of the window while widget code runs, in every way a repaint renders: a
// widget whose drawing throws leaves the window's pixels free and the display manager as before,
// and a widget whose drawing waits for a thread reading the pixels is not waiting for itself.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "src/display/paint_cycle.h"
#include "widget_scene.h"

namespace {

// Before anything asks whether tracing is on.
const bool kTraceOn = (setenv("VYREL_TRACE", "1", 1), true);

using widget_test::ColourWidget;
using widget_test::Rect;

// Ends the process when a step hangs: a deadlock fails the test instead of stalling the suite.
class Watchdog {
  public:
    explicit Watchdog(const char* what) : m_what(what), m_thread([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    void Watch() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_done.wait_for(lock, std::chrono::seconds(20), [this] { return m_bDone; })) {
            std::fprintf(stderr, "watchdog: %s hangs\n", m_what);
            std::_Exit(1);
        }
    }
    const char* m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    std::thread m_thread;
};

// Whether another thread gets the window's pixels, and the colour it reads at (x, y).
COLORREF read_on_another_thread(HWND window, int x, int y) {
    return std::async(std::launch::async,
                      [=] {
                          int w = 0, h = 0;
                          const uint32_t* pixels = VyLockWindowPixels(window, &w, &h);
                          if (!pixels)
                              return COLORREF(0xFFFFFFFF);
                          const uint32_t word = pixels[size_t(y) * w + x];
                          VyUnlockWindowPixels(window);
                          return COLORREF(
                              RGB((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF));
                      })
        .get();
}

class ThrowingWidget : public ColourWidget {
  public:
    using ColourWidget::ColourWidget;
    int CustDraw(CFrameSurface* surface) override {
        ColourWidget::CustDraw(surface); // some pixels are drawn before it fails
        if (armed)
            throw std::runtime_error("drawing failed");
        return 0;
    }
    bool armed = true;
};

// Draws, then waits until a thread it starts has locked and read the window's pixels.
class WaitingWidget : public ColourWidget {
  public:
    using ColourWidget::ColourWidget;
    int CustDraw(CFrameSurface* surface) override {
        ColourWidget::CustDraw(surface);
        if (window)
            seen = read_on_another_thread(window, 1, 1);
        return 0;
    }
    HWND window = nullptr;
    COLORREF seen = 0xFFFFFFFF;
};

struct Mode {
    const char* name;
    bool direct, sharing;
    int64_t bandBytes;
};

class PaintHold : public ::testing::TestWithParam<Mode> {
  protected:
    void SetUp() override {
        m_saved = vyrel::display::render_options();
        vyrel::display::RenderOptions options = m_saved;
        options.directPaint = GetParam().direct;
        options.windowSharing = GetParam().sharing;
        options.bandBytes = GetParam().bandBytes;
        vyrel::display::set_render_options(options);
    }
    void TearDown() override { vyrel::display::set_render_options(m_saved); }

  private:
    vyrel::display::RenderOptions m_saved;
};

TEST_P(PaintHold, AWidgetThatThrowsLeavesTheWindowFree) {
    ASSERT_TRUE(kTraceOn);
    Watchdog watchdog("a paint abandoned by an exception");
    auto scene = std::make_unique<widget_test::Scene>(160, 120);
    ColourWidget red(RGB(255, 0, 0), Rect(0, 0, 80, 60));
    ThrowingWidget blue(RGB(0, 0, 255), Rect(40, 30, 80, 60));
    scene->root.InsertWidget(-1, &red);
    scene->root.InsertWidget(-1, &blue);

    EXPECT_THROW(scene->Paint(), std::runtime_error);
    EXPECT_EQ(scene->Display()->GetSurfaceCount(), 0);
    // No paint is left under way: a host reading the pixels neither blocks nor waits for one.
    testing::internal::CaptureStderr();
    read_on_another_thread(scene->Window(), 0, 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("went ahead"), std::string::npos) << said;

    // The tree paints as if the failed paint had never begun.
    blue.armed = false;
    scene->Paint();
    EXPECT_EQ(scene->Display()->GetSurfaceCount(), 0);
    EXPECT_TRUE(scene->Filled(Rect(0, 0, 40, 60), RGB(255, 0, 0)));
    EXPECT_TRUE(scene->Filled(Rect(40, 30, 80, 60), RGB(0, 0, 255)));
    EXPECT_TRUE(scene->Filled(Rect(0, 90, 160, 30), RGB(255, 255, 255)));
    EXPECT_EQ(read_on_another_thread(scene->Window(), 100, 50), RGB(0, 0, 255));
    scene->root.RemoveWidget(&blue);
    scene->root.RemoveWidget(&red);
    scene.reset(); // destroys the window: nothing holds its pixels
}

TEST_P(PaintHold, AWidgetMayWaitForAThreadReadingThePixels) {
    Watchdog watchdog("a widget waiting for a thread that reads the pixels");
    widget_test::Scene scene(160, 120);
    scene.Paint();
    WaitingWidget green(RGB(0, 255, 0), Rect(0, 0, 160, 60));
    ColourWidget below(RGB(0, 0, 255), Rect(0, 60, 160, 60));
    green.window = scene.Window();
    scene.root.InsertWidget(-1, &green);
    scene.root.InsertWidget(-1, &below);
    scene.Paint();
    EXPECT_NE(green.seen, COLORREF(0xFFFFFFFF)); // the reader got the pixels
    EXPECT_TRUE(scene.Filled(Rect(0, 0, 160, 60), RGB(0, 255, 0)));
    EXPECT_TRUE(scene.Filled(Rect(0, 60, 160, 60), RGB(0, 0, 255)));
    scene.root.RemoveWidget(&below);
    scene.root.RemoveWidget(&green);
}

INSTANTIATE_TEST_SUITE_P(Modes, PaintHold,
                         ::testing::Values(Mode{"in_place_in_the_window", true, true, 0},
                                           Mode{"in_place_copied", true, false, 0},
                                           Mode{"own_bitmap", false, true, 0},
                                           Mode{"bands", false, true, 4096}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
