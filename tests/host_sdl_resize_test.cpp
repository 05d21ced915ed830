// A display manager following its window to new sizes, as a host (the SDL kit or one of its own)
// resizes it: grown, shrunk, down to one pixel and back, the picture equals what a display
// manager made at that size paints; what it cannot follow it refuses, keeping its window; an
// animation picture made before a resize outlives it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "widget_scene.h"

namespace {

using widget_test::ColourContainer;
using widget_test::ColourWidget;
using widget_test::Rect;

// A window surface of its own, its display manager and a small tree: a fill, blocks, a
// translucent panel and a block near the right and bottom edges.
struct Resizable {
    explicit Resizable(int w, int h) : root(RGB(230, 236, 244), Rect(0, 0, w, h)) {
        window = VyCreateWindowSurface(w, h);
        display = new CDisplayManage(window, w, h);
        root.SetDisplayManage(display);
        display->RegisterRootContainer(&root);
        root.InsertWidget(&left, 1u);
        root.InsertWidget(&panel, 2u);
        panel.SetAlpha(140);
        panel.InsertWidget(&inner, 1u);
        root.InsertWidget(&corner, 1u);
        LayOut(w, h);
        root.InvalidateContent(nullptr);
    }
    ~Resizable() {
        root.RemoveWidget(&corner);
        root.RemoveWidget(&panel);
        root.RemoveWidget(&left);
        delete display;
        VyDestroyWindowSurface(window);
    }
    void LayOut(int w, int h) {
        _WRect all{0, 0, w, h};
        root.SetRect(&all, true);
        root.SetViewPort(&all);
        _WRect r = Rect(w - 30, h - 20, 24, 16);
        corner.SetRect(&r, true);
    }
    // As a host does it: a surface of the new size, the display manager moved onto it, the old
    // surface destroyed, the tree laid out and repainted once.
    bool Resize(int w, int h) {
        HWND fresh = VyCreateWindowSurface(w, h);
        if (!VyResizeDisplay(display, fresh, w, h)) {
            VyDestroyWindowSurface(fresh);
            return false;
        }
        VyDestroyWindowSurface(window);
        window = fresh;
        LayOut(w, h);
        root.InvalidateContent(nullptr);
        return true;
    }
    std::vector<uint32_t> Pixels() const {
        int w = 0, h = 0;
        const uint32_t* p = VyWindowPixels(window, &w, &h);
        return std::vector<uint32_t>(p, p + size_t(w) * h);
    }

    HWND window = nullptr;
    CDisplayManage* display = nullptr;
    ColourContainer root;
    ColourWidget left{RGB(200, 60, 40), Rect(10, 10, 60, 40)};
    ColourContainer panel{RGB(30, 90, 160), Rect(40, 30, 80, 50)};
    ColourWidget inner{RGB(250, 220, 40), Rect(8, 8, 20, 20)};
    ColourWidget corner{RGB(20, 140, 60)};
};

TEST(DisplayResize, EverySizeShowsWhatAManagerMadeAtThatSizeShows) {
    struct Size {
        int w, h;
    };
    Resizable world(160, 120);
    // A picture of the panel, as an animation keeps one, made before the sizes change.
    std::unique_ptr<CMemoryFrameSurface> picture(world.panel.CreateMemoryFrameSurface(nullptr));
    ASSERT_NE(picture, nullptr);
    for (const Size size : {Size{320, 200}, Size{100, 60}, Size{1, 1}, Size{160, 120},
                            Size{161, 119}, Size{640, 8}}) {
        ASSERT_TRUE(world.Resize(size.w, size.h)) << size.w << "x" << size.h;
        int w = 0, h = 0;
        VyWindowPixels(world.window, &w, &h);
        EXPECT_EQ(w, size.w);
        EXPECT_EQ(h, size.h);
        EXPECT_EQ(world.display->GetScreenBuffer()->m_nWidth, size.w);
        Resizable fresh(size.w, size.h);
        EXPECT_EQ(world.Pixels(), fresh.Pixels()) << size.w << "x" << size.h;
    }
    picture.reset(); // after the old surfaces and back buffers went
}

TEST(DisplayResize, WhatCannotBeFollowedIsRefusedAndTheWindowStays) {
    Resizable world(120, 80);
    const std::vector<uint32_t> before = world.Pixels();
    HWND other = VyCreateWindowSurface(50, 50);
    struct Refused {
        const char* what;
        CDisplayManage* display;
        HWND window;
        int w, h;
    };
    for (const Refused& r : {Refused{"no display manager", nullptr, other, 50, 50},
                             Refused{"no window", world.display, nullptr, 50, 50},
                             Refused{"no width", world.display, other, 0, 50},
                             Refused{"no height", world.display, other, 50, -3}}) {
        EXPECT_EQ(VyResizeDisplay(r.display, r.window, r.w, r.h), 0) << r.what;
        EXPECT_EQ(world.display->GetScreenBuffer()->m_nWidth, 120) << r.what;
    }
    VyDestroyWindowSurface(other);
    world.root.InvalidateContent(nullptr);
    EXPECT_EQ(world.Pixels(), before);
}

} // namespace
