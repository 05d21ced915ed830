// Small scenes for the display pipeline: a window surface, its display manager, pixel readers
// and a recorder of what the window's presenter is told.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "bmp_file.h"
#include "vyrel/displaymanage.h"
#include "vyrel/vybitmap.h"

// Found by argument lookup: _WRect lives in the global namespace.
inline bool operator==(const _WRect& a, const _WRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
inline std::ostream& operator<<(std::ostream& os, const _WRect& r) {
    return os << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << "}";
}

namespace display_test {

// Window words are BGRX in memory: 0x00RRGGBB as integers; COLORREF is 0x00BBGGRR.
inline COLORREF colour_of_word(uint32_t word) {
    return RGB((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
}

struct PresentLog {
    std::mutex mutex;
    std::vector<RECT> areas;
    static void record(void* context, HWND, const RECT* area) {
        auto* log = static_cast<PresentLog*>(context);
        std::lock_guard<std::mutex> guard(log->mutex);
        log->areas.push_back(*area);
    }
};

inline _WRect area_of(const SDL_Rect* n) {
    return _WRect{n->x, n->y, n->w, n->h};
}

inline std::vector<_WRect> areas_of(CDirtyTable* table) {
    std::vector<_WRect> out;
    for (SDL_Rect* n = table->GetFirst(); n; n = n->next)
        out.push_back(area_of(n));
    return out;
}

// Pixel of a memory bitmap in its own coordinates.
inline COLORREF pixel_of(CMemBitmap* bmp, int x, int y) {
    CDC* dc = bmp->CreateMemDC();
    const COLORREF c = dc->GetPixel(x, y);
    bmp->ReleaseMemDC(dc);
    return c;
}

inline void fill_bitmap(CMemBitmap* bmp, int x, int y, int w, int h, COLORREF c) {
    CDC* dc = bmp->CreateMemDC();
    dc->FillSolidRect(x, y, w, h, c);
    bmp->ReleaseMemDC(dc);
}

// Named per process: ctest runs each test in a process of its own, several at once.
inline std::string temp_path(const char* name) {
    return std::string(::testing::TempDir()) + "vyrel_display_" + std::to_string(::getpid()) + "_" +
           name;
}

// One window surface with its display manager; the window starts black. The manager composes
// straight into the window's pixels unless the window is made wider (windowMargin) than the
// manager's screen buffer, which then keeps a back buffer of its own and copies.
class Scene : public ::testing::Test {
  protected:
    static constexpr int kWidth = 160, kHeight = 120;

    void SetUp() override {
        window = VyCreateWindowSurface(kWidth + windowMargin, kHeight);
        ASSERT_NE(window, nullptr);
        VySetPresenter(window, &PresentLog::record, &log);
        manager = new CDisplayManage(window, kWidth, kHeight);
    }
    void TearDown() override {
        delete manager;
        VyDestroyWindowSurface(window);
    }

    COLORREF window_pixel(int x, int y) {
        int w = 0, h = 0;
        const uint32_t* pixels = VyLockWindowPixels(window, &w, &h);
        const COLORREF c = colour_of_word(pixels[y * w + x]);
        VyUnlockWindowPixels(window);
        return c;
    }
    COLORREF back_pixel(int x, int y) {
        return pixel_of(manager->GetScreenBuffer()->GetBackBuffer(), x, y);
    }
    // The areas the presenter was told of since the last call, as rectangles.
    std::vector<_WRect> take_presented() {
        std::lock_guard<std::mutex> guard(log.mutex);
        std::vector<_WRect> out;
        for (const RECT& r : log.areas)
            out.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
        log.areas.clear();
        return out;
    }
    // An ordinary surface with clip and viewport set to its rectangle, as the root prepares one.
    CFrameSurface* begin(_WRect r) {
        CFrameSurface* s = manager->BeginPaint(&r);
        s->SetClipRect(&r);
        s->SetViewPort(&r);
        return s;
    }

    int windowMargin = 0;
    HWND window = nullptr;
    CDisplayManage* manager = nullptr;
    PresentLog log;
};

} // namespace display_test
