// Frame scopes: repaints asked for between VyBeginFrame and VyEndFrame are painted together at
// the end, and the window then shows what painting each at once shows; outside a scope, paints
// stay immediate; a scope left open, a tree or display manager destroyed inside one, and other
// threads' repaints are handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/display/paint_cycle.h"
#include "widget_scene.h"

namespace {

using widget_test::ColourContainer;
using widget_test::ColourWidget;
using widget_test::Rect;

const bool kTraceOn = (setenv("VYREL_TRACE", "1", 1), true);

constexpr int kWidth = 320, kHeight = 240;

void Place(CWidget& w, _WRect r) {
    w.SetRect(&r, true);
}

// A small world: opaque blocks, translucent panels holding a block each, a scrolled container
// and a widget that caches its picture (or, without caching, draws plainly), all in one tree.
struct World {
    explicit World(bool caching = true) : scene(kWidth, kHeight, RGB(240, 240, 240)) {
        for (int i = 0; i < 4; ++i) {
            blocks.push_back(std::make_unique<ColourWidget>(
                RGB(40 * i, 200 - 30 * i, 90), Rect(20 + 60 * i, 30 + 20 * i, 40, 30)));
            scene.root.InsertWidget(blocks.back().get(), 1u);
        }
        for (int i = 0; i < 2; ++i) {
            panels.push_back(std::make_unique<ColourContainer>(RGB(30, 90 + 80 * i, 160),
                                                               Rect(60 + 90 * i, 100, 70, 50)));
            panels.back()->SetAlpha(100 + 60 * i);
            inner.push_back(std::make_unique<ColourWidget>(RGB(220, 60, 30), Rect(10, 10, 20, 20)));
            panels.back()->InsertWidget(inner.back().get(), 1u);
            scene.root.InsertWidget(panels.back().get(), 2u);
        }
        scroller = std::make_unique<ColourContainer>(RGB(200, 210, 120), Rect(200, 150, 100, 80));
        for (int i = 0; i < 3; ++i) {
            rows.push_back(
                std::make_unique<ColourWidget>(RGB(10, 60 * i, 200), Rect(0, 25 * i, 100, 20)));
            scroller->InsertWidget(rows.back().get(), 1u);
        }
        scene.root.InsertWidget(scroller.get(), 1u);
        cached = std::make_unique<ColourWidget>(RGB(120, 40, 160), Rect(10, 180, 60, 40));
        cached->cache = caching;
        scene.root.InsertWidget(cached.get(), 1u);
        scene.Paint();
    }
    std::vector<uint32_t> Pixels() const {
        int w = 0, h = 0;
        const uint32_t* p = VyWindowPixels(scene.Window(), &w, &h);
        return std::vector<uint32_t>(p, p + size_t(w) * h);
    }

    // One change, as a host makes it: the widget moved and the area it left and took repainted,
    // a colour changed, the container scrolled, or (with strips) a strip across the caching
    // widget repainted: with its own repaint in the same frame, it is then drawn in parts.
    void Change(unsigned pick, unsigned amount, bool strips) {
        const int d = int(amount % 7) - 3;
        switch (pick % (strips ? 6 : 5)) {
        case 0:
        case 1: {
            CWidget& w = pick % 5 == 0 ? static_cast<CWidget&>(*blocks[amount % blocks.size()])
                                       : *panels[amount % panels.size()];
            _WRect before;
            w.GetRect(&before);
            _WRect after{std::clamp(before.x + d * 3, -10, kWidth - 20),
                         std::clamp(before.y - d * 2, -10, kHeight - 20), before.w, before.h};
            Place(w, after);
            _WRect both;
            UnionRect(&both, &before, &after);
            scene.root.InvalidateScreenArea(&both);
            break;
        }
        case 2: {
            ColourWidget& w = *blocks[amount % blocks.size()];
            w.SetBackgroundColor(int(RGB(amount & 0xFF, (amount >> 3) & 0xFF, 77)));
            w.InvalidateContent(nullptr);
            break;
        }
        case 3: {
            const int step = scrolled + d < 0 || scrolled + d > 30 ? -d : d;
            if (scroller->Scroll(0, step))
                scrolled += step;
            break;
        }
        case 4:
            cached->SetBackgroundColor(int(RGB(amount & 0xFF, 40, 160)));
            cached->InvalidateContent(nullptr);
            break;
        case 5: {
            _WRect strip{int(amount % 50), 170 + int(amount % 40), 30, 12};
            scene.root.InvalidateScreenArea(&strip);
            break;
        }
        }
    }

    widget_test::Scene scene; // first: the widgets go before the display manager they name
    std::vector<std::unique_ptr<ColourWidget>> blocks, inner, rows;
    std::vector<std::unique_ptr<ColourContainer>> panels;
    std::unique_ptr<ColourContainer> scroller;
    std::unique_ptr<ColourWidget> cached;
    int scrolled = 0;
};

constexpr int64_t kBands = vyrel::display::RenderOptions{}.bandBytes;

struct RenderCase {
    const char* name;
    bool directPaint;
    int64_t bandBytes;
    bool oneWalk = false;
    // A widget that caches its picture: frames then walk their areas as they come; without one,
    // overlapping areas are cut into disjoint pieces.
    bool caching = true;
    // Strips across the caching widget. Its cached picture holds no pixels, so a repaint of a
    // part of it shows what lies under it: a frame must cache it exactly where a paint at once
    // would.
    bool strips = true;
};

inline void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

// Equal windows, or where they first differ and in how many pixels.
::testing::AssertionResult SameWindow(const std::vector<uint32_t>& a,
                                      const std::vector<uint32_t>& b) {
    size_t first = a.size(), count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) {
            first = std::min(first, i);
            ++count;
        }
    if (count == 0 && a.size() == b.size())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << count << " pixels differ, the first at (" << first % kWidth << "," << first / kWidth
           << "): " << std::hex << a[first] << " against " << b[first];
}

class FrameBatchPixels : public ::testing::TestWithParam<RenderCase> {};

// Two equal worlds take the same seeded changes: one paints each at once, the other collects a
// frame's changes and paints them at its end. After every frame their windows are equal.
TEST_P(FrameBatchPixels, BatchedFramesEqualImmediatePaints) {
    const vyrel::display::RenderOptions saved = vyrel::display::render_options();
    vyrel::display::RenderOptions options = saved;
    options.directPaint = GetParam().directPaint;
    options.bandBytes = GetParam().bandBytes;
    options.oneWalkFrames = GetParam().oneWalk;
    vyrel::display::set_render_options(options);
    World immediate(GetParam().caching), batched(GetParam().caching);
    ASSERT_TRUE(SameWindow(immediate.Pixels(), batched.Pixels()));
    unsigned seed = 20261231;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int frame = 0; frame < 60; ++frame) {
        const int changes = 1 + int(next() % 6);
        VyBeginFrame(batched.scene.Display());
        for (int i = 0; i < changes; ++i) {
            const unsigned pick = next(), amount = next();
            immediate.Change(pick, amount, GetParam().strips);
            batched.Change(pick, amount, GetParam().strips);
        }
        VyEndFrame(batched.scene.Display());
        ASSERT_TRUE(SameWindow(immediate.Pixels(), batched.Pixels())) << "frame " << frame;
    }
    vyrel::display::set_render_options(saved);
}

INSTANTIATE_TEST_SUITE_P(Modes, FrameBatchPixels,
                         ::testing::Values(RenderCase{"InPlace", true, kBands},
                                           RenderCase{"Bitmaps", false, kBands},
                                           RenderCase{"SmallBands", false, 4 * 1024},
                                           RenderCase{"OneWalk", true, kBands, true},
                                           RenderCase{"OneWalkPieces", true, kBands, true, false},
                                           RenderCase{"OneWalkBitmaps", false, kBands, true}),
                         [](const ::testing::TestParamInfo<RenderCase>& info) {
                             return std::string(info.param.name);
                         });

// Inside a scope the window does not change; at its end it is told of each changed pixel once.
// Outside a scope a repaint shows at once.
TEST(FrameBatch, PaintsAtTheEndAndTellsTheWindowOnce) {
    World world;
    widget_test::Scene& scene = world.scene;
    scene.TakePresented();
    const std::vector<uint32_t> before = world.Pixels();
    VyBeginFrame(scene.Display());
    for (int i = 0; i < 3; ++i) {
        world.blocks[0]->SetBackgroundColor(int(RGB(10 * i, 0, 0)));
        world.blocks[0]->InvalidateContent(nullptr); // three times the same area
    }
    world.blocks[1]->SetBackgroundColor(int(RGB(1, 2, 3)));
    world.blocks[1]->InvalidateContent(nullptr);
    EXPECT_TRUE(SameWindow(world.Pixels(), before));
    EXPECT_TRUE(scene.presentedAreas.empty());
    VyEndFrame(scene.Display());
    _WRect first, last;
    world.blocks[0]->GetRectAsScreen(&first);
    world.blocks[1]->GetRectAsScreen(&last);
    EXPECT_TRUE(scene.Filled(first, RGB(20, 0, 0)));
    EXPECT_TRUE(scene.Filled(last, RGB(1, 2, 3)));
    // Told of the areas as disjoint pieces: their pixels once each.
    long told = 0;
    for (const RECT& r : scene.presentedAreas)
        told += long(r.right - r.left) * (r.bottom - r.top);
    EXPECT_EQ(scene.TakePresented(), long(first.w) * first.h + long(last.w) * last.h);
    EXPECT_EQ(told, long(first.w) * first.h + long(last.w) * last.h);

    world.blocks[1]->SetBackgroundColor(int(RGB(4, 5, 6)));
    world.blocks[1]->InvalidateContent(nullptr);
    EXPECT_TRUE(scene.Filled(last, RGB(4, 5, 6))) << "outside a scope the paint is immediate";
}

// A scope left open is reported, and the next VyBeginFrame paints what it collected; an end
// without a beginning says so and paints nothing.
TEST(FrameBatch, AScopeLeftOpenIsClosedByTheNextBeginning) {
    ASSERT_TRUE(kTraceOn);
    World world;
    _WRect area;
    world.blocks[1]->GetRectAsScreen(&area);
    testing::internal::CaptureStderr();
    VyBeginFrame(world.scene.Display());
    world.blocks[1]->SetBackgroundColor(int(RGB(9, 9, 9)));
    world.blocks[1]->InvalidateContent(nullptr);
    VyBeginFrame(world.scene.Display()); // the end was forgotten
    EXPECT_TRUE(world.scene.Filled(area, RGB(9, 9, 9)));
    VyEndFrame(world.scene.Display());
    VyEndFrame(world.scene.Display()); // once too often
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("VyBeginFrame found the frame before it still open"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("VyEndFrame without an open frame"), std::string::npos) << trace;
}

// A tree destroyed while its repaint waits for the end of the scope is not painted; a display
// manager destroyed inside a scope ends it; a repaint asked for by another thread is immediate.
TEST(FrameBatch, WhatGoesInsideAScopeIsForgotten) {
    World world;
    CDisplayManage* display = world.scene.Display();
    {
        auto loose = std::make_unique<ColourWidget>(RGB(1, 1, 1), Rect(0, 0, 50, 50));
        loose->SetDisplayManage(display);
        VyBeginFrame(display);
        loose->InvalidateContent(nullptr);
        loose.reset();
        VyEndFrame(display); // under ASan: nothing reads the widget
    }
    {
        _WRect area;
        world.blocks[2]->GetRectAsScreen(&area);
        VyBeginFrame(display);
        std::thread other([&] {
            world.blocks[2]->SetBackgroundColor(int(RGB(7, 7, 7)));
            world.blocks[2]->InvalidateContent(nullptr);
        });
        other.join();
        EXPECT_TRUE(world.scene.Filled(area, RGB(7, 7, 7)));
        VyEndFrame(display);
    }
    {
        auto scene = std::make_unique<widget_test::Scene>(64, 48);
        CDisplayManage* going = scene->Display();
        VyBeginFrame(going);
        scene->Paint();
        scene.reset();
        testing::internal::CaptureStderr();
        VyEndFrame(going); // its scope went with it
        EXPECT_NE(testing::internal::GetCapturedStderr().find("VyEndFrame without"),
                  std::string::npos);
    }
}

// A widget drawn in one area of a frame deletes a sibling the frame's walk has read: the areas
// after it do not reach the deleted widget (under ASan), and the window shows the tree as it is.
TEST(FrameBatch, ASiblingDeletedWhileTheFrameIsDrawnIsNotReachedAgain) {
    class Deleter : public ColourWidget {
      public:
        using ColourWidget::ColourWidget;
        int CustDraw(CFrameSurface* surface) override {
            if (victim && *victim) {
                GetContainer()->RemoveWidget(victim->get());
                victim->reset();
            }
            return ColourWidget::CustDraw(surface);
        }
        std::unique_ptr<ColourWidget>* victim = nullptr;
    };
    for (const bool caching : {false, true}) {
        SCOPED_TRACE(caching ? "areas walked as they come" : "areas cut into pieces");
        World world(caching);
        widget_test::Scene& scene = world.scene;
        Deleter deleter(RGB(90, 20, 20), Rect(100, 10, 30, 30));
        auto victim = std::make_unique<ColourWidget>(RGB(20, 90, 20), Rect(110, 20, 40, 40));
        scene.root.InsertWidget(&deleter, 1u);
        scene.root.InsertWidget(victim.get(), 1u);
        scene.Paint();
        deleter.victim = &victim;
        deleter.InvalidateContent(nullptr);
        VyBeginFrame(scene.Display());
        _WRect left{90, 0, 40, 80}, right{120, 0, 40, 80}; // overlapping, both across it
        scene.root.InvalidateScreenArea(&left);
        scene.root.InvalidateScreenArea(&right);
        VyEndFrame(scene.Display());
        EXPECT_EQ(victim, nullptr);
        const std::vector<uint32_t> shown = world.Pixels();
        scene.Paint();
        EXPECT_TRUE(SameWindow(shown, world.Pixels()));
        scene.root.RemoveWidget(&deleter);
    }
}

} // namespace
