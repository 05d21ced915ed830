// Window DCs: drawing lands in the surface's pixels and reaches its presenter as damage; a DC
// outliving its window draws nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "gdi_fixture.h"

using gdi_test::Canvas;

namespace {

// Collects what a presenter is told. The context given to VySetPresenter must be a Presented that
// outlives the registration; areas are copied because they are read after the callback returns.
// There is no lock, so drawing has to stay on the test's own thread.
struct Presented {
    HWND window = nullptr;
    std::vector<RECT> areas;
    static void record(void* context, HWND window, const RECT* area) {
        auto* self = static_cast<Presented*>(context);
        self->window = window;
        self->areas.push_back(*area);
    }
};

bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(GdiWindow, DrawingReachesThePresenterClippedToTheWindow) {
    HWND window = VyCreateWindowSurface(40, 30);
    ASSERT_NE(window, nullptr);
    Presented presented;
    VySetPresenter(window, &Presented::record, &presented);
    HDC dc = GetWindowDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_DC));

    Canvas source(50, 50);
    source.pattern(3);
    // Expected areas have exclusive right and bottom edges, already clipped to the 40 by 30
    // window. The blit asks for columns 30 to 49 and rows 25 to 44, so {30, 25, 40, 30} is left;
    // the fill starts at column -5 and keeps columns 0 to 4.
    struct Step {
        const char* what;
        std::function<void()> draw;
        RECT expected;
    } steps[] = {
        {"blit", [&] { BitBlt(dc, 30, 25, 20, 20, source.dc, 0, 0, SRCCOPY); }, {30, 25, 40, 30}},
        {"fill", [&] { VyFillSolidRect(dc, -5, 2, 10, 3, RGB(1, 2, 3)); }, {0, 2, 5, 5}},
        {"blend",
         [&] {
             AlphaBlend(dc, 1, 1, 2, 2, source.dc, 0, 0, 2, 2, BLENDFUNCTION{AC_SRC_OVER, 0, 9, 0});
         },
         {1, 1, 3, 3}},
        {"line",
         [&] {
             // Moving the pen must present nothing, since the step allows one area in total.
             // LineTo leaves out its end point, so the last column drawn is 7.
             MoveToEx(dc, 3, 10, nullptr);
             LineTo(dc, 8, 12);
         },
         {3, 10, 8, 13}}, // rows 10, 10, 11, 11, 12
        {"pixel", [&] { SetPixel(dc, 39, 29, 0); }, {39, 29, 40, 30}},
    };
    for (const Step& step : steps) {
        presented.areas.clear();
        step.draw();
        ASSERT_EQ(presented.areas.size(), 1u) << step.what;
        EXPECT_TRUE(same(presented.areas[0], step.expected)) << step.what;
        EXPECT_EQ(presented.window, window);
    }
    presented.areas.clear();
    BitBlt(dc, 100, 100, 5, 5, source.dc, 0, 0, SRCCOPY);
    VyFillSolidRect(dc, 0, 0, 0, 0, 0);
    EXPECT_TRUE(presented.areas.empty()) << "nothing drawn, nothing presented";

    RECT damage;
    // Damage adds up in the surface even though the presenter has been told of each area. Left 0
    // comes from the fill, top 1 from the blend, right 40 and bottom 30 from the blit. Taking it
    // also clears it, hence the second call fails.
    ASSERT_TRUE(VyTakeWindowDamage(window, &damage));
    EXPECT_TRUE(same(damage, RECT{0, 1, 40, 30})) << "the bounding box of everything drawn";
    EXPECT_FALSE(VyTakeWindowDamage(window, &damage));

    int w = 0, h = 0;
    const uint32_t* pixels = VyWindowPixels(window, &w, &h);
    ASSERT_NE(pixels, nullptr);
    // Pixels are 0x00RRGGBB words, 40 to a row, while a COLORREF keeps red in the low byte. Column
    // 0 of row 3 is inside the fill but left of the blend, which starts at column 1.
    EXPECT_EQ(pixels[3 * 40 + 0], 0x00010203u);
    EXPECT_EQ(pixels[25 * 40 + 30], source.at(0, 0));

    // Reading the window back into a memory bitmap reports nothing.
    presented.areas.clear();
    Canvas copy(40, 30);
    BitBlt(copy.dc, 0, 0, 40, 30, dc, 0, 0, SRCCOPY);
    EXPECT_TRUE(presented.areas.empty());
    EXPECT_EQ(copy.at(0, 3), 0x00010203u);

    // The window's pixels belong to its DCs alone.
    HGDIOBJ pixels_handle = GetCurrentObject(dc, OBJ_BITMAP);
    EXPECT_FALSE(DeleteObject(pixels_handle));
    HDC memory = CreateCompatibleDC(dc);
    EXPECT_EQ(SelectObject(memory, pixels_handle), nullptr);
    EXPECT_EQ(SelectObject(dc, copy.bitmap), nullptr);
    DeleteDC(memory);

    EXPECT_EQ(ReleaseDC(window, dc), 1);
    VyDestroyWindowSurface(window);
    EXPECT_FALSE(IsWindow(window));
}

TEST(GdiWindow, DcOutlivingItsWindowDrawsNothing) {
    HWND window = VyCreateWindowSurface(8, 8);
    HDC dc = GetWindowDC(window);
    HDC second = GetDC(window);
    // The state is saved while the window lives, so it too refers to the window's pixels, and
    // RestoreDC could bring them back after the destruction.
    SaveDC(dc);
    VyDestroyWindowSurface(window);
    Canvas source(8, 8);
    EXPECT_TRUE(BitBlt(dc, 0, 0, 8, 8, source.dc, 0, 0, SRCCOPY));
    EXPECT_TRUE(VyFillSolidRect(dc, 0, 0, 8, 8, 0));
    EXPECT_TRUE(RestoreDC(dc, -1));
    EXPECT_TRUE(VyFillSolidRect(dc, 0, 0, 8, 8, 0)) << "the saved state forgot the pixels too";
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    EXPECT_TRUE(BitBlt(source.dc, 0, 0, 8, 8, dc, 0, 0, SRCCOPY)) << "nothing to read either";
    // The dead window gives out no new DCs, yet the two it gave out earlier still have to be
    // released, and ReleaseDC still accepts them.
    EXPECT_EQ(GetWindowDC(window), nullptr);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(ReleaseDC(window, second), 1);
}

TEST(GdiWindow, SetDIBitsOnTheWindowPixelsIsDamageToo) {
    HWND window = VyCreateWindowSurface(4, 4);
    Presented presented;
    VySetPresenter(window, &Presented::record, &presented);
    HDC dc = GetWindowDC(window);
    HBITMAP pixels = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    std::vector<uint32_t> row(4, 0x00FF0000u);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    EXPECT_EQ(SetDIBits(dc, pixels, 2, 1, row.data(), &info, DIB_RGB_COLORS), 1);
    ASSERT_EQ(presented.areas.size(), 1u);
    EXPECT_TRUE(same(presented.areas[0], RECT{0, 2, 4, 3}));
    ReleaseDC(window, dc);
    VyDestroyWindowSurface(window);
}

// Each thread has DCs of its own on one surface and draws its own half; the registry, the
// stock objects and the surface's damage are shared (ThreadSanitizer watches this one).
TEST(GdiWindow, TwoThreadsDrawingOnOneSurface) {
    HWND window = VyCreateWindowSurface(64, 64);
    std::atomic<int> presented{0};
    VySetPresenter(
        window,
        [](void* context, HWND, const RECT*) {
            static_cast<std::atomic<int>*>(context)->fetch_add(1);
        },
        &presented);
    // Each thread gets its own DC and source bitmap. The halves, from columns 0 and 32, do not
    // overlap, so the final pixels do not depend on which thread draws last.
    auto paint = [window](int left, COLORREF colour) {
        HDC dc = GetWindowDC(window);
        Canvas source(32, 64);
        VyFillSolidRect(source.dc, 0, 0, 32, 64, colour);
        for (int i = 0; i < 200; ++i) {
            BitBlt(dc, left, 0, 32, 64, source.dc, 0, 0, SRCCOPY);
            VyFillSolidRect(dc, left, i % 64, 32, 1, colour);
        }
        ReleaseDC(window, dc);
    };
    std::thread a(paint, 0, RGB(255, 0, 0));
    std::thread b(paint, 32, RGB(0, 0, 255));
    RECT damage;
    for (int i = 0; i < 100; ++i)
        VyTakeWindowDamage(window, &damage);
    a.join();
    b.join();
    // Two threads, 200 rounds and two draws a round make 800 calls: every draw presents once, even
    // while damage is being taken.
    EXPECT_EQ(presented.load(), 800);
    const uint32_t* pixels = VyWindowPixels(window, nullptr, nullptr);
    EXPECT_EQ(pixels[0], 0x00FF0000u);
    EXPECT_EQ(pixels[63 * 64 + 63], 0x000000FFu);
    VyDestroyWindowSurface(window);
}

// Once VySetPresenter (or VySetMessageHandler, or the window's destruction) returns, no other
// thread is still inside the old callback, so the host may free its context at once. A
// callback that replaces itself does not wait for itself.
TEST(GdiWindow, ReplacingACallbackWaitsForCallsInProgress) {
    struct Probe {
        std::atomic<bool> entered{false}, inside{false};
        std::atomic<int> calls{0};
        void run() {
            calls.fetch_add(1);
            // inside is set before entered, so whoever sees entered knows that the call has begun.
            // The sleep then holds it there, giving the main thread time to replace the callback
            // in the middle of it.
            inside = true;
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            inside = false;
        }
    };
    auto wait_until_entered = [](Probe& probe) {
        while (!probe.entered)
            std::this_thread::yield();
    };
    enum Replace { Presenter, Handler, Destroy };
    for (Replace replace : {Presenter, Handler, Destroy}) {
        SCOPED_TRACE(replace);
        HWND window = VyCreateWindowSurface(4, 4);
        Probe probe;
        VySetPresenter(
            window, [](void* p, HWND, const RECT*) { static_cast<Probe*>(p)->run(); }, &probe);
        VySetMessageHandler(
            window, [](void* p, HWND, UINT, WPARAM, LPARAM) { static_cast<Probe*>(p)->run(); },
            &probe);
        // The message handler is reached by posting a message, the presenter by drawing. Destroy
        // uses the drawing path, so this thread may still have its DC to release after the window
        // has gone.
        std::thread caller([window, replace] {
            if (replace == Handler) {
                VyPostWindowMessage(window, 1, 0, 0);
                return;
            }
            HDC dc = GetWindowDC(window);
            VyFillSolidRect(dc, 0, 0, 1, 1, RGB(1, 2, 3));
            ReleaseDC(window, dc);
        });
        wait_until_entered(probe);
        if (replace == Presenter)
            VySetPresenter(window, nullptr, nullptr);
        else if (replace == Handler)
            VySetMessageHandler(window, nullptr, nullptr);
        else
            VyDestroyWindowSurface(window);
        EXPECT_FALSE(probe.inside) << "returned while the old callback still ran";
        caller.join();
        if (replace == Destroy)
            continue;
        // Read after the join, when the other thread can no longer add to it. In the Handler round
        // the presenter is still set and runs again for this fill, so only the Presenter round
        // compares the count.
        const int calls = probe.calls;
        HDC dc = GetWindowDC(window);
        VyFillSolidRect(dc, 0, 0, 1, 1, RGB(1, 2, 3));
        ReleaseDC(window, dc);
        if (replace == Presenter)
            EXPECT_EQ(probe.calls, calls) << "the old presenter is not called again";
        else
            EXPECT_FALSE(VyPostWindowMessage(window, 1, 0, 0));
        VyDestroyWindowSurface(window);
    }

    // A presenter that takes itself away returns at once.
    HWND window = VyCreateWindowSurface(4, 4);
    VySetPresenter(
        window, [](void*, HWND w, const RECT*) { VySetPresenter(w, nullptr, nullptr); }, nullptr);
    HDC dc = GetWindowDC(window);
    VyFillSolidRect(dc, 0, 0, 1, 1, 0);
    VyFillSolidRect(dc, 0, 0, 1, 1, 0);
    ReleaseDC(window, dc);
    VyDestroyWindowSurface(window);
}

// The host may destroy its window while another thread still lets go of DCs on it.
TEST(GdiWindow, ReleasingDcsWhileTheWindowIsDestroyed) {
    for (int round = 0; round < 50; ++round) {
        HWND window = VyCreateWindowSurface(16, 16);
        std::vector<HDC> dcs;
        for (int i = 0; i < 8; ++i) {
            dcs.push_back(GetWindowDC(window));
            // Gives each DC a saved state as well, so that releasing it has more than the current
            // state to let go of while the window is destroyed.
            SaveDC(dcs.back());
        }
        std::thread releaser([&] {
            // ReleaseDC must return 1 on either side of the destruction; the 50 rounds let the two
            // threads meet at different points.
            for (HDC dc : dcs)
                EXPECT_EQ(ReleaseDC(window, dc), 1);
        });
        VyDestroyWindowSurface(window);
        releaser.join();
        EXPECT_FALSE(IsWindow(window));
    }
}

} // namespace
