// Scenes for the widget, layout and decorative widget tests: a window surface, its display
// manager, a root container, small widgets that paint a flat colour and record what happens to
// them, and pictures written as .bmp files for the image widgets.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vyrel/displaymanage.h"
#include "vyrel/widget.h"

// At global scope, where argument-dependent lookup finds them for _WRect.
inline bool operator==(const _WRect& a, const _WRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

inline std::ostream& operator<<(std::ostream& os, const _WRect& r) {
    return os << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << "}";
}

namespace widget_test {

inline _WRect Rect(int x, int y, int w, int h) {
    return _WRect{x, y, w, h};
}

// Paints its screen rectangle, cut to the clip it is given, in its background colour, and
// records what the container handed it.
class ColourWidget : public CWidget {
  public:
    explicit ColourWidget(COLORREF colour = 0, _WRect rect = Rect(0, 0, 0, 0)) {
        SetBackgroundColor(static_cast<int>(colour));
        SetRect(&rect, true);
    }
    int CustDraw(CFrameSurface* surface) override {
        ++draws;
        lastSurface = surface;
        surface->GetClipRect(&lastClip);
        lastBitmap = surface->GetSurfaceBitmap();
        lastAlpha = surface->GetAlpha();
        _WRect r, visible;
        GetRectAsScreen(&r);
        if (IntersectRect(&visible, &r, &lastClip))
            surface->FillRect(&visible, m_nBackgroundColor);
        if (cache)
            m_bCacheRequest = true;
        return 0;
    }

    int draws = 0;
    bool cache = false;
    CFrameSurface* lastSurface = nullptr;
    CMemBitmap* lastBitmap = nullptr;
    int lastAlpha = -1;
    _WRect lastClip{0, 0, 0, 0};
};

// A container that fills its viewport in its background colour before drawing its children.
class ColourContainer : public CContainerWidget {
  public:
    explicit ColourContainer(COLORREF colour = 0, _WRect rect = Rect(0, 0, 0, 0)) {
        SetBackgroundColor(static_cast<int>(colour));
        SetRect(&rect, true);
    }
    int CustDraw(CFrameSurface* surface) override {
        ++draws;
        _WRect view, clip, visible;
        GetViewPort(&view);
        ClientToScreen(&view);
        surface->GetClipRect(&clip);
        if (IntersectRect(&visible, &view, &clip))
            surface->FillRect(&visible, m_nBackgroundColor);
        return CContainerWidget::CustDraw(surface);
    }
    int draws = 0;
};

// A window surface with its display manager and a root container that covers it.
class Scene {
  public:
    Scene(int width, int height, COLORREF background = RGB(255, 255, 255))
        : root(background, Rect(0, 0, width, height)), m_nWidth(width), m_nHeight(height) {
        m_window = VyCreateWindowSurface(width, height);
        m_pDisplay = new CDisplayManage(m_window, width, height);
        VySetPresenter(m_window, &Scene::Present, this);
        root.SetDisplayManage(m_pDisplay);
        m_pDisplay->RegisterRootContainer(&root);
    }
    ~Scene() {
        VySetPresenter(m_window, nullptr, nullptr);
        delete m_pDisplay;
        VyDestroyWindowSurface(m_window);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void Paint() { root.InvalidateContent(nullptr); }

    COLORREF Pixel(int x, int y) const {
        int w = 0, h = 0;
        const uint32_t* pixels = VyWindowPixels(m_window, &w, &h);
        if (!pixels || x < 0 || y < 0 || x >= w || y >= h)
            return 0xFFFFFFFF;
        const uint32_t p = pixels[static_cast<size_t>(y) * w + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

    // True when every pixel of r has colour c; reports the first that differs.
    ::testing::AssertionResult Filled(const _WRect& r, COLORREF c) const {
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                if (Pixel(x, y) != c) {
                    char text[96];
                    std::snprintf(text, sizeof text, "pixel (%d,%d) is 0x%06X, expected 0x%06X", x,
                                  y, unsigned(Pixel(x, y)), unsigned(c));
                    return ::testing::AssertionFailure() << text;
                }
        return ::testing::AssertionSuccess();
    }

    // Pixels of r for which test(colour) holds.
    int Count(const _WRect& r, const std::function<bool(COLORREF)>& test) const {
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                n += test(Pixel(x, y)) ? 1 : 0;
        return n;
    }

    // Distinct window pixels the presenter was told about since the last call.
    long TakePresented() {
        std::vector<char> seen(size_t(m_nWidth) * m_nHeight, 0);
        long n = 0;
        for (const RECT& a : presentedAreas)
            for (int y = a.top; y < a.bottom; ++y)
                for (int x = a.left; x < a.right; ++x)
                    if (x >= 0 && y >= 0 && x < m_nWidth && y < m_nHeight &&
                        !seen[size_t(y) * m_nWidth + x]) {
                        seen[size_t(y) * m_nWidth + x] = 1;
                        ++n;
                    }
        presentedAreas.clear();
        return n;
    }

    HWND Window() const { return m_window; }
    CDisplayManage* Display() const { return m_pDisplay; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }

    ColourContainer root;
    std::vector<RECT> presentedAreas;

  private:
    static void Present(void* context, HWND, const RECT* area) {
        static_cast<Scene*>(context)->presentedAreas.push_back(*area);
    }

    int m_nWidth, m_nHeight;
    HWND m_window = nullptr;
    CDisplayManage* m_pDisplay = nullptr;
};

// Writes a 24-bit bottom-up .bmp whose pixel (x, y) is colour(x, y), a COLORREF.
inline bool WriteBmp(const std::string& path, int width, int height,
                     const std::function<COLORREF(int, int)>& colour) {
    const int stride = (width * 3 + 3) & ~3;
    const uint32_t imageSize = static_cast<uint32_t>(stride * height);
    std::vector<uint8_t> file(54 + imageSize, 0);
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
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, imageSize);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &file[54 + static_cast<size_t>(height - 1 - y) * stride];
        for (int x = 0; x < width; ++x) {
            const COLORREF c = colour(x, y);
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

// A file name of this test process under the test temporary folder.
inline std::string TempPath(const std::string& name) {
    return testing::TempDir() + "/widget_" + std::to_string(::getpid()) + "_" + name;
}

// The constant-alpha blend of one channel, as the compositor rounds it.
inline int BlendChannel(int src, int dst, int alpha) {
    return (src * alpha + dst * (255 - alpha) + 127) / 255;
}

inline COLORREF Blend(COLORREF src, COLORREF dst, int alpha) {
    return RGB(BlendChannel(GetRValue(src), GetRValue(dst), alpha),
               BlendChannel(GetGValue(src), GetGValue(dst), alpha),
               BlendChannel(GetBValue(src), GetBValue(dst), alpha));
}

// The children of a container, first to last.
inline std::vector<CWidget*> Children(CContainerWidget& c) {
    std::vector<CWidget*> out;
    for (CWidget* w = c.m_pFirstChild; w; w = w->m_pNextSibling)
        out.push_back(w);
    return out;
}

} // namespace widget_test
