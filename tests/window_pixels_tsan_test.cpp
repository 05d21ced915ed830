// The host reads the window's pixels through the pixel bracket while the timer's thread composes
// frames into them: every read sees whole frames only; and a window destroyed while another
// thread paints on it leaves that thread painting on nothing. Run under ThreadSanitizer and
// AddressSanitizer as well.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "display_fixture.h"
#include "platform/window/window_pixels.h"
#include "vyrel/mmtimer.h"
#include "vyrel/widget.h"

using namespace display_test;

namespace {

// One frame per tick, in one flush: eight stripes of one colour as eight nodes, taken in turn from
// two bitmaps so that no two merge, and a read in the middle of the composition sees two colours.
class FramePainter : public CMMTimerListener {
  public:
    FramePainter(CDisplayManage* manager, int width, int height)
        : m_manager(manager), m_width(width), m_height(height), m_all{0, 0, width, height},
          m_even(manager->GetWindowDC(), &m_all), m_odd(manager->GetWindowDC(), &m_all) {}
    void Update(void*) override {
        const int n = m_frames.load() + 1;
        _WRect all{0, 0, m_width, m_height};
        CFrameSurface* s = m_manager->BeginPaint(&all);
        s->SetClipRect(&all);
        s->SetViewPort(&all);
        const COLORREF colour = RGB(n & 0xFF, (n >> 8) & 0xFF, 77);
        for (CMemBitmap* b : {&m_even, &m_odd}) {
            CDC* dc = b->CreateMemDC();
            dc->FillSolidRect(0, 0, m_width, m_height, colour);
            b->ReleaseMemDC(dc);
        }
        for (int stripe = 0; stripe < 8; ++stripe) {
            _WRect area{0, stripe * m_height / 8, m_width, m_height / 8};
            s->AddDirtyRect(&area, 255, stripe % 2 ? &m_odd : &m_even, false, false, false);
        }
        m_manager->EndPaint(s);
        m_frames.store(n);
    }
    int Frames() const { return m_frames.load(); }

  private:
    CDisplayManage* m_manager;
    int m_width, m_height;
    _WRect m_all;
    CMemBitmap m_even, m_odd;
    std::atomic<int> m_frames{0};
};

// One frame per tick as a widget tree repaints it, drawn straight into the back buffer: eight
// stripes, each a widget filling itself, all in the frame's colour.
class TreePainter : public CMMTimerListener {
  public:
    TreePainter(CDisplayManage* manager, int width, int height) {
        _WRect all{0, 0, width, height};
        m_root.SetRect(&all, true);
        for (int i = 0; i < 8; ++i) {
            _WRect r{0, i * height / 8, width, height / 8};
            m_stripes[i].SetRect(&r, true);
            m_root.InsertWidget(&m_stripes[i], 1u);
        }
        m_root.SetDisplayManage(manager);
        manager->RegisterRootContainer(&m_root);
    }
    ~TreePainter() {
        for (Stripe& stripe : m_stripes)
            m_root.RemoveWidget(&stripe);
    }
    void Update(void*) override {
        const int n = m_frames.load() + 1;
        for (Stripe& stripe : m_stripes)
            stripe.colour = RGB(n & 0xFF, (n >> 8) & 0xFF, 77);
        m_root.InvalidateContent(nullptr);
        m_frames.store(n);
    }
    int Frames() const { return m_frames.load(); }

  private:
    struct Stripe : CWidget {
        int CustDraw(CFrameSurface* surface) override {
            _WRect r, clip, visible;
            GetRectAsScreen(&r);
            surface->GetClipRect(&clip);
            if (IntersectRect(&visible, &r, &clip))
                surface->FillRect(&visible, int(colour));
            return 0;
        }
        COLORREF colour = 0;
    };
    CContainerWidget m_root;
    Stripe m_stripes[8];
    std::atomic<int> m_frames{0};
};

struct Presented {
    std::mutex mutex;
    std::vector<RECT> areas;
    static void record(void* context, HWND window, const RECT* area) {
        auto* self = static_cast<Presented*>(context);
        {
            std::lock_guard<std::mutex> guard(self->mutex);
            self->areas.push_back(*area);
        }
        // A presenter may read the pixels itself: it is never called inside the bracket.
        if (VyLockWindowPixels(window, nullptr, nullptr))
            VyUnlockWindowPixels(window);
    }
    std::vector<RECT> Take() {
        std::lock_guard<std::mutex> guard(mutex);
        return std::exchange(areas, {});
    }
};

// Margin 0: the compositor writes the window's own pixels; margin 8: it copies into them. Frames
// composed from bitmaps of their own, and frames a widget tree draws straight into the back
// buffer.
class BracketTest : public ::testing::TestWithParam<std::tuple<int, bool>> {};

template <typename Painter> void read_while_painting(int margin) {
    constexpr int kWidth = 256, kHeight = 192, kFrames = 150;
    HWND window = VyCreateWindowSurface(kWidth + margin, kHeight);
    ASSERT_NE(window, nullptr);
    Presented presented;
    VySetPresenter(window, &Presented::record, &presented);
    auto* manager = new CDisplayManage(window, kWidth, kHeight);
    auto* owned = new Painter(manager, kWidth, kHeight);
    Painter& painter = *owned;
    CMMTimer timer;
    timer.AttachListener(painter);
    ASSERT_TRUE(timer.Start(1, 1));

    std::vector<uint32_t> upload(size_t(kWidth) * kHeight);
    int mixed = 0, frames_seen = 0;
    uint32_t last = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads as often as it can, so that many fall while a frame is being composed.
    while (painter.Frames() < kFrames && std::chrono::steady_clock::now() < deadline) {
        presented.Take();
        int w = 0, h = 0;
        const uint32_t* pixels = VyLockWindowPixels(window, &w, &h);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(w, kWidth + margin);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                upload[size_t(y) * kWidth + x] = pixels[size_t(y) * w + x];
        VyUnlockWindowPixels(window);
        const uint32_t first = upload[0];
        for (uint32_t p : upload)
            if (p != first) {
                ++mixed;
                break;
            }
        if (first != last)
            ++frames_seen;
        last = first;
    }
    timer.Stop();
    timer.DetachListener(painter);
    EXPECT_EQ(mixed, 0) << "reads that saw parts of two frames";
    EXPECT_GT(frames_seen, 1) << "frames " << painter.Frames();

    VySetPresenter(window, nullptr, nullptr);
    delete owned;
    delete manager;
    VyDestroyWindowSurface(window);
}

TEST_P(BracketTest, HostReadsOnlyWholeFramesWhileTheTimerComposes) {
    const auto [margin, tree] = GetParam();
    if (tree)
        read_while_painting<TreePainter>(margin);
    else
        read_while_painting<FramePainter>(margin);
}

INSTANTIATE_TEST_SUITE_P(InPlaceAndCopied, BracketTest,
                         ::testing::Combine(::testing::Values(0, 8), ::testing::Bool()));

// The bracket nests, is per thread, and a window destroyed elsewhere waits for the holder.
TEST(WindowPixelBracket, DestroyWaitsForTheHolderAndUnknownUnlocksAreIgnored) {
    HWND window = VyCreateWindowSurface(8, 8);
    int w = 0, h = 0;
    const uint32_t* outer = VyLockWindowPixels(window, &w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(VyLockWindowPixels(window, nullptr, nullptr), outer);
    VyUnlockWindowPixels(window);
    std::atomic<bool> destroyed{false};
    std::thread other([&] {
        VyUnlockWindowPixels(window); // not this thread's lock: ignored
        VyDestroyWindowSurface(window);
        destroyed.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(destroyed.load()) << "the pixels are still being read";
    EXPECT_EQ(outer[0], 0u);
    VyUnlockWindowPixels(window);
    other.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(VyLockWindowPixels(window, nullptr, nullptr), nullptr);
}

// Destroying the window while a thread paints on it: that thread's DCs and display manager keep
// working, on nothing, until it lets them go.
TEST(WindowPixelBracket, DestroyingTheWindowWhileAnotherThreadPaints) {
    constexpr int kSide = 64;
    enum Painter { DrawingCalls, ComposedInPlace, ComposedAndCopied };
    for (Painter painter : {DrawingCalls, ComposedInPlace, ComposedAndCopied}) {
        SCOPED_TRACE(painter);
        for (int round = 0; round < 20; ++round) {
            HWND window =
                VyCreateWindowSurface(kSide + (painter == ComposedAndCopied ? 8 : 0), kSide);
            Presented presented;
            VySetPresenter(window, &Presented::record, &presented);
            std::atomic<int> frames{0};
            std::atomic<bool> stop{false};
            std::thread painting([&] {
                HDC dc = GetWindowDC(window);
                HDC memory = CreateCompatibleDC(dc);
                HBITMAP bitmap = CreateCompatibleBitmap(dc, kSide, kSide);
                HGDIOBJ old = SelectObject(memory, bitmap);
                auto* manager =
                    painter == DrawingCalls ? nullptr : new CDisplayManage(window, kSide, kSide);
                _WRect all{0, 0, kSide, kSide};
                CMemBitmap* picture =
                    manager ? new CMemBitmap(manager->GetWindowDC(), &all) : nullptr;
                const BLENDFUNCTION half{AC_SRC_OVER, 0, 128, 0};
                for (int n = 0; !stop.load(); ++n) {
                    if (manager) {
                        CFrameSurface* s = manager->BeginPaint(&all);
                        s->AddDirtyRect(&all, n % 2 ? 255 : 100, picture, false, false, false);
                        manager->EndPaint(s);
                    } else {
                        VyFillSolidRect(memory, 0, 0, kSide, kSide, RGB(n & 0xFF, 1, 2));
                        BitBlt(dc, 0, 0, kSide, kSide, memory, 0, 0, SRCCOPY);
                        AlphaBlend(dc, 0, 0, kSide, kSide, memory, 0, 0, kSide, kSide, half);
                        vyrel::window::PixelLockScope lock(dc);
                        vyrel::window::present_area(dc, RECT{0, 0, kSide, kSide});
                    }
                    frames.fetch_add(1);
                }
                delete picture;
                delete manager;
                SelectObject(memory, old);
                DeleteObject(bitmap);
                DeleteDC(memory);
                ReleaseDC(window, dc);
            });
            while (frames.load() < 2 + round % 5)
                std::this_thread::yield();
            VyDestroyWindowSurface(window);
            EXPECT_FALSE(IsWindow(window));
            const int at = frames.load();
            while (frames.load() < at + 3)
                std::this_thread::yield();
            stop.store(true);
            painting.join();
        }
    }
}

} // namespace
