// A widget moved over decorated pictures (key-coloured and mask-cut images, a dimming mask, a
// reflection) in small steps, each step repainting only where it was and where it is: after
// every step the window shows what a repaint of the whole window shows, in every render mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/workers.h"
#include "src/display/paint_cycle.h"
#include "vyrel/cmaskwidget.h"
#include "vyrel/decorwidgets.h"
#include "render_mode_scope.h"
#include "widget_scene.h"

namespace {

using widget_test::ColourWidget;
using widget_test::Rect;

constexpr int kWidth = 160, kHeight = 120;

const Mode kModes[] = {
    {"one cycle through bitmaps", false, 0, 1},
    {"in place", true, 0, 1},
    {"in place, 4 threads", true, 0, 4},
    {"bitmaps, 4 threads", false, 0, 4},
    {"bands of 7 rows", false, 7, 1},
    {"bands of 13 rows, 4 threads", false, 13, 4},
    {"in place where it pays, else bands of 7 rows", true, 7, 1},
};

// Pictures written once for the whole program; each case names its own file, as the display
// manager keeps the first layout it loads a file with.
struct Files {
    Files() {
        // Discs on black, the corner being the transparent colour.
        widget_test::WriteBmp(disc, 40, 40, [](int x, int y) -> COLORREF {
            const int dx = x - 20, dy = y - 20;
            return dx * dx + dy * dy < 256 ? RGB(120 + 2 * y, 60 + x, 200) : RGB(0, 0, 0);
        });
        // A picture on a throwaway magenta, the mask that keeps what is around (white around,
        // black inside) and the one that keeps the inside of the picture.
        widget_test::WriteBmp(star, 144, 48, [](int x, int y) -> COLORREF {
            const int dx = x % 48 - 24, dy = y - 24;
            const bool inside = dx * dx + dy * dy < 300 || (dx > -4 && dx < 4);
            if (x < 48)
                return inside ? RGB(250, 210, 40 + y) : RGB(255, 0, 255);
            if (x < 96)
                return inside ? RGB(0, 0, 0) : RGB(255, 255, 255);
            return inside ? RGB(255, 255, 255) : RGB(0, 0, 0);
        });
        widget_test::WriteBmp(photo, 60, 30, [](int x, int y) { return RGB(x * 4, y * 8, 99); });
    }
    ~Files() {
        for (const std::string& f : {disc, star, photo})
            std::remove(f.c_str());
    }
    std::string disc = widget_test::TempPath("decor_disc.bmp");
    std::string star = widget_test::TempPath("decor_star.bmp");
    std::string photo = widget_test::TempPath("decor_photo.bmp");
};

Files& files() {
    static Files f;
    return f;
}

// The window, the decorated widgets a case adds under the moving block, and the block.
struct DecorScene {
    DecorScene() : scene(kWidth, kHeight, RGB(210, 220, 230)) {}
    ~DecorScene() {
        // Children first, in reverse order, each leaving its container as it goes.
        while (!widgets.empty()) {
            scene.root.RemoveWidget(widgets.back().get());
            widgets.pop_back();
        }
    }

    template <typename W> W* Add(unsigned level, _WRect rect) {
        auto widget = std::make_unique<W>();
        widget->SetRect(&rect, true);
        W* raw = widget.get();
        widgets.push_back(std::move(widget));
        scene.root.InsertWidget(raw, level);
        return raw;
    }

    CImageWidget* Image(unsigned level, _WRect rect, const std::string& file, const char* layout) {
        auto* image = Add<CImageWidget>(level, rect);
        image->setImage(const_cast<char*>(file.c_str()), const_cast<char*>(layout));
        return image;
    }

    std::vector<uint32_t> Pixels() const {
        int w = 0, h = 0;
        const uint32_t* p = VyWindowPixels(scene.Window(), &w, &h);
        return std::vector<uint32_t>(p, p + size_t(w) * h);
    }

    widget_test::Scene scene;
    std::vector<std::unique_ptr<CWidget>> widgets;
};

struct Decor {
    const char* name;
    std::function<void(DecorScene&)> build;
    _WRect path{-6, 8, 9, 4}; // where the block starts and the step it moves by
};

const Decor kDecors[] = {
    {"key-coloured discs",
     [](DecorScene& s) {
         s.Image(2u, Rect(16, 40, 120, 40), files().disc, "H:1,0,0,40,40,3,SELF_MASK,");
     }},
    {"mask-cut pictures",
     [](DecorScene& s) {
         s.Image(2u, Rect(16, 36, 144, 48), files().star,
                 "H:1,0,0,48,48,3,BMP_MASK:2,48,0,48,48,96,0,48,48,");
     }},
    {"dimming mask over a card",
     [](DecorScene& s) {
         auto* card = s.Add<ColourWidget>(2u, Rect(20, 30, 100, 50));
         card->SetBackgroundColor(int(RGB(30, 160, 90)));
         auto* mask = s.Add<CMaskWidget>(3u, Rect(0, 0, 0, 0));
         mask->SetBackgroundColor(int(RGB(20, 10, 40)));
         mask->Mask(card, 140);
     }},
    {"reflection of a photo",
     [](DecorScene& s) {
         auto* photo = s.Image(2u, Rect(0, 0, 0, 0), files().photo, "H:1,0,0,60,20,1,");
         auto* ghost = s.Add<CGhostWidget>(2u, Rect(0, 0, 0, 0));
         ghost->SetDistance(3);
         ghost->AttachWidget(photo);
         _WRect place = Rect(40, 4, 60, 20);
         photo->SetRect(&place, true); // the reflection follows from here on
     },
     // Across the reflection only: what lies over the photo is part of what it reflects.
     {-6, 30, 9, 0}},
};

// Moves a block diagonally across the decorated widgets, repainting where it was and where it
// is; returns a description of the first step that differs from a whole repaint, or "".
std::string FirstDifference(const Decor& decor) {
    DecorScene s;
    decor.build(s);
    _WRect at = Rect(decor.path.x, decor.path.y, 30, 22);
    auto* block = s.Add<ColourWidget>(5u, at);
    block->SetBackgroundColor(int(RGB(200, 40, 30)));
    s.scene.Paint();
    for (int step = 0; step < 20; ++step) {
        _WRect was = at;
        at.x += decor.path.w;
        at.y += decor.path.h;
        block->SetRect(&at, true);
        s.scene.root.InvalidateScreenArea(&was);
        s.scene.root.InvalidateScreenArea(&at);
        const std::vector<uint32_t> moved = s.Pixels();
        s.scene.Paint();
        const std::vector<uint32_t> fresh = s.Pixels();
        size_t first = 0, count = 0;
        for (size_t i = 0; i < fresh.size(); ++i)
            if (moved[i] != fresh[i] && count++ == 0)
                first = i;
        if (count > 0) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "step %d: %zu pixels differ, first (%zu,%zu) is %06X against %06X", step,
                          count, first % kWidth, first / kWidth, unsigned(moved[first] & 0xFFFFFF),
                          unsigned(fresh[first] & 0xFFFFFF));
            return text;
        }
    }
    return "";
}

TEST(DecorRepaint, MovingOverDecoratedPicturesLeavesWhatAWholeRepaintShows) {
    for (const Mode& mode : kModes) {
        ModeScope scope(mode, kWidth);
        for (const Decor& decor : kDecors)
            EXPECT_EQ(FirstDifference(decor), "") << decor.name << ", " << mode.name;
    }
}

// Black, the discs' transparent colour, never shows, however a viewport or a repaint cuts them.
TEST(DecorRepaint, KeyColourStaysTransparentWhereverTheImageIsCut) {
    struct Case {
        const char* name;
        _WRect view;    // the container's viewport over the image
        _WRect repaint; // screen area repainted after the whole window; none when empty
    } cases[] = {
        {"uncut", Rect(0, 0, 120, 40), Rect(0, 0, 0, 0)},
        {"scrolled into the first disc", Rect(7, 5, 80, 30), Rect(0, 0, 0, 0)},
        {"scrolled into the second disc", Rect(47, 13, 60, 25), Rect(0, 0, 0, 0)},
        {"a repaint starting inside a disc", Rect(0, 0, 120, 40), Rect(63, 27, 40, 20)},
        {"scrolled, then a repaint inside a disc", Rect(7, 5, 80, 30), Rect(31, 19, 20, 6)},
    };
    for (const Mode& mode : kModes) {
        ModeScope scope(mode, kWidth);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
            DecorScene s;
            auto* box = s.Add<widget_test::ColourContainer>(1u, Rect(10, 10, 120, 40));
            box->SetBackgroundColor(int(RGB(240, 230, 200)));
            CImageWidget discs;
            _WRect place = Rect(0, 0, 120, 40);
            discs.SetRect(&place, true);
            discs.setImage(const_cast<char*>(files().disc.c_str()),
                           const_cast<char*>("H:1,0,0,40,40,3,SELF_MASK,"));
            box->InsertWidget(&discs, 1u);
            _WRect view = c.view;
            ASSERT_TRUE(box->SetViewPort(&view));
            s.scene.Paint();
            _WRect repaint = c.repaint;
            if (repaint.w > 0)
                s.scene.root.InvalidateScreenArea(&repaint);
            const _WRect window = Rect(0, 0, kWidth, kHeight);
            EXPECT_EQ(s.scene.Count(window, [](COLORREF p) { return p == RGB(0, 0, 0); }), 0);
            box->RemoveWidget(&discs);
        }
    }
}

} // namespace
