// The gallery laid out for windows from the smallest size up: nothing leaves the window, the
// solid widgets never cover one another, the drawn size keeps its places, and a scale factor
// turns logical places into device pixels. Each size is painted and saved for a look.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "gallery.h"
#include "layout.h"
#include "scene.h"

namespace {

// Edges are half-open: rectangles that merely touch do not meet. {0,0,10,10} and {10,0,5,5} share
// the edge at x = 10, and 10 < 10 fails.
bool Meets(const _WRect& a, const _WRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The far edges may lie exactly on the window's border, since x + w is the first column past the
// rectangle: x = 632 with w = 8 still fits a width of 640.
bool Inside(const _WRect& r, int width, int height) {
    return r.x >= 0 && r.y >= 0 && r.x + r.w <= width && r.y + r.h <= height;
}

// The tests compare rectangles through this text, so one EXPECT_EQ covers all four fields and a
// failure prints both rectangles in full.
std::string Show(const _WRect& r) {
    return "{" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," +
           std::to_string(r.h) + "}";
}

struct Size {
    int width, height;
};
// The last two stretch one direction only, so a layout that ties width to height shows up.
constexpr Size kSizes[] = {{640, 400},  {700, 420},   {760, 440},  {800, 460}, {1000, 600},
                           {1280, 800}, {1920, 1080}, {640, 1080}, {1920, 400}};

TEST(GalleryLayout, EveryWidgetInsideAndTheSolidOnesApartAtEverySize) {
    for (const Size size : kSizes) {
        const std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(at);
        const gallery::SceneLayout l = gallery::ComputeLayout(size.width, size.height);
        // The rounded cards draw inside a margin of their rectangle.
        const _WRect cards{l.cards.x + 12, l.cards.y + 12, 122, 118};
        // These seven must stay clear of each other. The rounded cards enter with their inner
        // area, so a neighbour may reach into the margin, while the full rectangle is held to the
        // window below with the pieces that are allowed to overlap.
        const std::vector<std::pair<const char*, _WRect>> solid = {
            {"tiles", l.checker},     {"menu", l.menu}, {"card B", l.cardB}, {"photo", l.photo},
            {"rounded cards", cards}, {"list", l.list}, {"keys", l.keys},
        };
        for (const auto& [name, r] : solid)
            EXPECT_TRUE(Inside(r, size.width, size.height)) << name << " " << Show(r);
        for (const _WRect& r : {l.cardA, l.panel, l.frame, l.stars, l.discs, l.cards, l.marble})
            EXPECT_TRUE(Inside(r, size.width, size.height)) << Show(r);
        // Starting j at i + 1 takes each pair once and keeps a widget from being compared with
        // itself: 21 pairs for seven widgets.
        for (size_t i = 0; i < solid.size(); ++i)
            for (size_t j = i + 1; j < solid.size(); ++j)
                EXPECT_FALSE(Meets(solid[i].second, solid[j].second))
                    << solid[i].first << " " << Show(solid[i].second) << " meets " << solid[j].first
                    << " " << Show(solid[j].second);
        // The tiles' rows and the marble keep inside the tiles.
        EXPECT_LE(l.frame.x + l.frame.w, l.checker.x + l.checker.w);
        EXPECT_LE(l.marble.x + l.marble.w, l.checker.x + l.checker.w);
        EXPECT_GE(l.starCount, 2);
        EXPECT_GE(l.list.h, 5 * 36) << "at least five rows show";
        // Together with the Inside check above, this pins the list's right edge between width - 8
        // and width.
        EXPECT_GE(l.list.x + l.list.w, size.width - 8) << "the list keeps to the right edge";
    }
}

TEST(GalleryLayout, TheDrawnSizeKeepsItsPlacesAndScaleMultipliesThem) {
    const gallery::SceneLayout l = gallery::ComputeLayout(gallery::kWidth, gallery::kHeight);
    struct Place {
        _WRect got, drawn;
    } places[] = {
        {l.checker, {16, 104, 300, 150}}, {l.menu, {330, 104, 294, 190}},
        {l.list, {640, 104, 152, 256}},   {l.keys, {640, 368, 152, 88}},
        {l.photo, {420, 312, 160, 70}},   {l.cards, {266, 306, 150, 150}},
        {l.panel, {230, 226, 220, 80}},   {l.marble, {274, 170, 40, 40}},
    };
    // These literals are the reference for the drawn size, so moving a widget there on purpose
    // means changing its row here too.
    for (const Place& p : places)
        EXPECT_EQ(Show(p.got), Show(p.drawn));
    EXPECT_EQ(l.checkerTiles, 10);
    EXPECT_EQ(l.frameMiddle, 71);

    struct Scaled {
        _WRect logical;
        float scale;
        _WRect device;
    } scaled[] = {
        {{640, 104, 152, 256}, 1.0f, {640, 104, 152, 256}},
        {{640, 104, 152, 256}, 2.0f, {1280, 208, 304, 512}},
        // Edges round on their own, so rectangles that touch keep touching.
        {{1, 1, 1, 1}, 1.5f, {2, 2, 1, 1}},
        {{2, 2, 1, 1}, 1.5f, {3, 3, 2, 2}},
    };
    // At 1.5 the edges 1 and 2 become 1.5 and 3, rounded to 2 and 3, so the width is 1. The next
    // rectangle's edges 2 and 3 become 3 and 4.5, rounded to 3 and 5, width 2. It starts just
    // where the first ends; rounding the width by itself would give 2 and an overlap.
    for (const Scaled& s : scaled)
        EXPECT_EQ(Show(gallery::ToDevice(s.logical, s.scale)), Show(s.device));
}

// The scene itself at each size (and at scale 2): painted, saved, the widgets where the layout
// says.
TEST(GalleryLayout, TheSceneFollowsTheLayoutAndIsSaved) {
    const std::string out = VYREL_TEST_OUTPUT;
    ::mkdir(out.c_str(), 0755);
    const std::string assets = gallery::PrepareAssets(out);
    ASSERT_FALSE(assets.empty());
    // Width and height are device pixels here. The last case at scale 2 is therefore a logical
    // 800x460, the same layout as the second case at twice the size.
    struct Case {
        int width, height;
        float scale;
    } cases[] = {{640, 400, 1}, {800, 460, 1}, {1280, 800, 1}, {1920, 1080, 1}, {1600, 920, 2}};
    for (const Case& c : cases) {
        const std::string name = "layout-" + std::to_string(c.width) + "x" +
                                 std::to_string(c.height) + "@" + std::to_string(int(c.scale));
        SCOPED_TRACE(name);
        HWND window = VyCreateWindowSurface(c.width, c.height);
        ASSERT_NE(window, nullptr);
        auto* display = new CDisplayManage(window, c.width, c.height);
        {
            // The inner block ends the scene's life before the display is deleted and the window
            // surface destroyed, because the scene's root holds a pointer to that display.
            gallery::Scene scene(assets);
            scene.GetRoot().SetDisplayManage(display);
            display->RegisterRootContainer(&scene.GetRoot());
            scene.Attached();
            scene.LayOut(c.width, c.height, c.scale);
            scene.GetRoot().InvalidateContent(nullptr);
            // ComputeLayout works in logical units, so the device size is divided by the scale
            // first and the result multiplied back with ToDevice before it is compared with the
            // widget's own rectangle.
            const gallery::SceneLayout l =
                gallery::ComputeLayout(int(c.width / c.scale), int(c.height / c.scale));
            _WRect list;
            scene.GetList().GetRect(&list);
            EXPECT_EQ(Show(list), Show(gallery::ToDevice(l.list, c.scale)));
            EXPECT_EQ(VySavePNG(window, (out + "/" + name + ".png").c_str()), 1);
            scene.TearDown();
        }
        delete display;
        VyDestroyWindowSurface(window);
    }
}

// A window resized while card A travels, or after the user dragged the panel: the card lands
// where the new layout puts it, a dragged panel stays where it was dropped, inside the window.
TEST(GalleryLayout, ResizedWhileACardTravelsOrAfterThePanelWasDragged) {
    const std::string out = VYREL_TEST_OUTPUT;
    ::mkdir(out.c_str(), 0755);
    const std::string assets = gallery::PrepareAssets(out);
    ASSERT_FALSE(assets.empty());
    // The third case moves the panel from x = 230 to 570, so its right edge is at 790 and falls
    // outside the 640 window: it has to be brought back in. The fourth drops it at 250,236, which
    // still fits the larger window, so it may not move at all.
    struct Case {
        const char* name;
        int dragX, dragY; // how far the panel is dragged first (0, 0: not at all)
        int width, height;
    } cases[] = {
        {"shrunk while travelling", 0, 0, 640, 400},
        {"grown while travelling", 0, 0, 1280, 800},
        {"dragged to the right edge, then shrunk", 340, 0, 640, 400},
        {"dragged a little, then grown", 20, 10, 1280, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = VyCreateWindowSurface(gallery::kWidth, gallery::kHeight);
        ASSERT_NE(window, nullptr);
        auto* display = new CDisplayManage(window, gallery::kWidth, gallery::kHeight);
        {
            gallery::Scene scene(assets);
            scene.GetRoot().SetDisplayManage(display);
            display->RegisterRootContainer(&scene.GetRoot());
            scene.Attached();
            scene.GetRoot().InvalidateContent(nullptr);
            CWidget& panel = scene.GetPanel();
            _WRect dropped = panel.m_Rect;
            if (c.dragX || c.dragY) {
                _WPoint p{panel.m_Rect.x + 100, panel.m_Rect.y + 40};
                // The event carries the address of p, and p is captured by reference, so changing
                // p between calls is what gives the move and the release their new position.
                auto send = [&](int code) {
                    scene.GetRoot().HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
                };
                send(WEVENT_MOUSE_DOWN);
                p.x += c.dragX, p.y += c.dragY;
                send(WEVENT_MOUSE_MOVE);
                send(WEVENT_MOUSE_UP);
                dropped = panel.m_Rect;
                // Proves that the drag took hold; without it the checks after the resize could
                // pass on a panel that had not moved.
                ASSERT_EQ(dropped.x, 230 + c.dragX);
            }
            // The key sets card A travelling, and four ticks leave it under way when LayOut
            // changes the place it is heading for.
            scene.OnKey(gallery::kKeyMove);
            for (int i = 0; i < 4; ++i)
                VyAnimateTick();
            scene.LayOut(c.width, c.height);
            // The bound keeps an animation that does not end from hanging the test.
            for (int i = 0; i < 5000 && gallery::Animating(); ++i)
                VyAnimateTick();
            const gallery::SceneLayout l = gallery::ComputeLayout(c.width, c.height);
            EXPECT_EQ(Show(scene.GetCardA().m_Rect), Show(l.cardA));
            EXPECT_TRUE(scene.GetCardA().m_bVisible);
            if (c.dragX || c.dragY) {
                EXPECT_TRUE(Inside(panel.m_Rect, c.width, c.height)) << Show(panel.m_Rect);
                // An exact position is demanded only if the drop still fits the new window;
                // otherwise being inside is enough.
                if (Inside(dropped, c.width, c.height)) {
                    EXPECT_EQ(Show(panel.m_Rect), Show(dropped));
                }
            } else {
                EXPECT_EQ(Show(panel.m_Rect), Show(l.panel));
            }
            scene.TearDown();
        }
        delete display;
        VyDestroyWindowSurface(window);
    }
}

} // namespace
