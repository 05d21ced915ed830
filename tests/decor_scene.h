// Small scenes on a window surface for the layout and decorative widget tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vyrel/vyrel.h"
#include "vyrel/cmaskwidget.h"
#include "vyrel/constraint.h"
#include "vyrel/decorwidgets.h"
#include "vyrel/gridmenu.h"

namespace decor_test {

// Writes a 24-bit bottom-up .bmp whose pixel (x, y) is colour(x, y), a COLORREF.
inline bool WriteBmp(const std::string& path, int width, int height,
                     const std::function<COLORREF(int, int)>& colour) {
    // Rounds a row up to a multiple of four bytes, as the format demands: 15 pixels are 45 bytes
    // and take 48.
    const int stride = (width * 3 + 3) & ~3;
    const uint32_t imageSize = static_cast<uint32_t>(stride * height);
    // Zero filling supplies the row padding and the header fields not set below, such as the
    // compression, where zero means none.
    std::vector<uint8_t> file(54 + imageSize, 0);
    // Both helpers store the low byte first, whatever the byte order of the machine, at an offset
    // from the start of the file.
    auto put16 = [&](size_t at, uint16_t v) {
        file[at] = v & 0xFF;
        file[at + 1] = v >> 8;
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = (v >> (8 * i)) & 0xFF;
    };
    file[0] = 'B', file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    // Pixels start after the 14-byte file header and the 40-byte info header.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // A positive height means bottom-up rows, which the row address in the loop below has to
    // match.
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, imageSize);
    for (int y = 0; y < height; ++y) {
        // With height 10, y = 0 lands in stored row 9, the last one.
        uint8_t* row = &file[54 + static_cast<size_t>(height - 1 - y) * stride];
        for (int x = 0; x < width; ++x) {
            const COLORREF c = colour(x, y);
            // The file wants blue first, while a COLORREF keeps red in its low byte.
            row[x * 3] = GetBValue(c);
            row[x * 3 + 1] = GetGValue(c);
            row[x * 3 + 2] = GetRValue(c);
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    std::fclose(f);
    return ok;
}

// The process id keeps test processes running at the same time from overwriting each other's
// files.
inline std::string TempPath(const std::string& name) {
    return testing::TempDir() + "/decor_" + std::to_string(::getpid()) + "_" + name;
}

// A window surface, its display manager and a root container covering the window.
class Scene {
  public:
    Scene(int width, int height, COLORREF background = RGB(255, 255, 255)) {
        m_window = VyCreateWindowSurface(width, height);
        m_pDisplay = new CDisplayManage(m_window, width, height);
        _WRect r{0, 0, width, height};
        root.SetRect(&r, true);
        root.SetBackgroundColor(static_cast<int>(background));
        fill.SetBackgroundColor(static_cast<int>(background));
        root.InsertWidget(&fill, WIDGET_LEVEL_BOTTOM);
        // Set after the insertion, so that the manager also reaches the fill widget through the
        // tree.
        root.SetDisplayManage(m_pDisplay);
        m_pDisplay->RegisterRootContainer(&root);
    }
    // The manager was built on the window, so it goes before the surface. The two widgets are
    // members and outlive both.
    ~Scene() {
        root.RemoveWidget(&fill);
        delete m_pDisplay;
        VyDestroyWindowSurface(m_window);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void Paint() { root.InvalidateContent(nullptr); }

    // The window's pixel as a COLORREF.
    COLORREF Pixel(int x, int y) const {
        int w = 0, h = 0;
        const uint32_t* pixels = VyWindowPixels(m_window, &w, &h);
        // RGB() leaves the top byte zero, so this value can't equal a real colour.
        if (!pixels || x < 0 || y < 0 || x >= w || y >= h)
            return 0xFFFFFFFF;
        const uint32_t p = pixels[static_cast<size_t>(y) * w + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

    // Pixels of r for which test(colour) holds.
    int Count(const _WRect& r, const std::function<bool(COLORREF)>& test) const {
        // The right and bottom edges are excluded. Positions outside the window are still tested,
        // with 0xFFFFFFFF, so a "differs from the background" test counts them.
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                n += test(Pixel(x, y)) ? 1 : 0;
        return n;
    }

    HWND Window() const { return m_window; }
    CDisplayManage* Display() const { return m_pDisplay; }

    CContainerWidget root;
    CBackGroundWidget fill; // the root's colour under everything

  private:
    HWND m_window = nullptr;
    CDisplayManage* m_pDisplay = nullptr;
};

inline _WRect Rect(int x, int y, int w, int h) {
    return _WRect{x, y, w, h};
}

inline bool SameRect(const _WRect& a, const _WRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

inline std::string Str(const _WRect& r) {
    return "{" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," +
           std::to_string(r.h) + "}";
}

} // namespace decor_test
