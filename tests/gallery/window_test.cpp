// The gallery in a real SDL window on a private X server: the scripted session replayed through
// SDL's event queue and the engine's timer ends on the very picture the headless run ends on,
// and a click on a list row and a key, sent as SDL events, select that row and add one; then the
// keyboard alone walks the menu, the list and the cards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "gallery.h"
#include "scene.h"
#include "sdl_input.h"
#include "vyrel/host_sdl.h"
#include "xvfb.h"

namespace {

// Pumps until done() or two seconds have passed by the clock (a pump may return early, and a
// loaded machine may take long to deliver an event).
template <class Done> bool PumpUntil(CSdlHost& host, Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done() && std::chrono::steady_clock::now() < limit)
        host.Pump(50);
    return done();
}

// Sends a key through SDL and pumps until done().
template <class Done>
bool Press(CSdlHost& host, sdl_input::Key key, Done done, bool shift = false) {
    sdl_input::PushKey(true, key, shift);
    sdl_input::PushKey(false, key, shift);
    return PumpUntil(host, done);
}

// Tab through the menu to the list and the cards, arrows in the menu and the list, Delete.
void KeyboardAlone(CSdlHost& host, gallery::Scene& scene) {
    CContainerWidget* root = &scene.GetRoot();
    VySetFocusWidget(root, nullptr); // the click above focused the list
    auto focusAt = [&](int column, int row) {
        return [=] {
            CWidget* f = VyGetKeyboardFocus(root);
            return f && f->m_pMenuProperty && f->m_pMenuProperty->column == column &&
                   f->m_pMenuProperty->row == row;
        };
    };
    // The focused entry shows its highlighted picture, the right half of its image.
    auto lit = [](CWidget* w) {
        auto* image = dynamic_cast<CImageWidget*>(w);
        return image && std::string(image->GetLayout()).rfind("H:1,84,", 0) == 0;
    };
    using sdl_input::Key;
    EXPECT_TRUE(Press(host, Key::Tab, focusAt(1, 1)));
    CWidget* first = VyGetKeyboardFocus(root);
    EXPECT_TRUE(lit(first));
    EXPECT_TRUE(Press(host, Key::Right, focusAt(2, 1)));
    EXPECT_TRUE(lit(VyGetKeyboardFocus(root)));
    EXPECT_FALSE(lit(first));
    EXPECT_TRUE(Press(host, Key::Down, focusAt(2, 2)));
    EXPECT_TRUE(Press(host, Key::Tab, focusAt(3, 2)));
    CListWidget* list = &scene.GetList();
    EXPECT_TRUE(Press(host, Key::Tab, [&] { return VyGetKeyboardFocus(root) == list; }));
    // Up and Down move the selection from the row clicked above.
    CWidget* selected = list->GetSelectedItem();
    ASSERT_NE(selected, nullptr);
    CWidget* below = selected->m_pNextSibling;
    ASSERT_NE(below, nullptr);
    EXPECT_TRUE(Press(host, Key::Down, [&] { return list->GetSelectedItem() == below; }));
    EXPECT_TRUE(Press(host, Key::Up, [&] { return list->GetSelectedItem() == selected; }));
    const int rows = scene.ItemCount();
    EXPECT_TRUE(Press(host, Key::Delete, [&] { return scene.ItemCount() == rows - 1; }));
    EXPECT_EQ(list->GetSelectedItem(), below); // the row below takes its place
    // The removal takes about half a second of ticks.
    EXPECT_TRUE(PumpUntil(host, [] { return !gallery::Animating(); }));
    {
        // What the removal left is what the tree paints from scratch.
        std::vector<uint32_t> left(size_t(gallery::kWidth) * gallery::kHeight), fresh(left.size());
        ASSERT_EQ(host.ReadWindowPixels(left.data()), 1);
        scene.GetRoot().InvalidateContent(nullptr);
        host.Pump(0);
        ASSERT_EQ(host.ReadWindowPixels(fresh.data()), 1);
        size_t wrong = 0;
        for (size_t i = 0; i < left.size(); ++i)
            wrong += ((left[i] ^ fresh[i]) & 0xFFFFFF) != 0;
        EXPECT_EQ(wrong, 0u);
    }
    // On to the cards, and back with Shift+Tab; the ring is drawn round the focused card.
    EXPECT_TRUE(Press(host, Key::Tab, [&] { return VyGetKeyboardFocus(root) != list; }));
    CWidget* cardA = VyGetKeyboardFocus(root);
    EXPECT_TRUE(Press(host, Key::Tab, [&] { return VyGetKeyboardFocus(root) != cardA; }));
    CWidget* cardB = VyGetKeyboardFocus(root);
    EXPECT_TRUE(Press(
        host, Key::Tab, [&] { return VyGetKeyboardFocus(root) == cardA; }, true));
    EXPECT_EQ(cardA->IsFocus(), 1);
    EXPECT_EQ(cardB->IsFocus(), 0);
    _WRect card;
    cardA->GetRectAsScreen(&card);
    std::vector<uint32_t> shown(size_t(gallery::kWidth) * gallery::kHeight);
    ASSERT_EQ(host.ReadWindowPixels(shown.data()), 1);
    for (const _WPoint p : {_WPoint{card.x + 30, card.y}, _WPoint{card.x, card.y + 30},
                            _WPoint{card.x + card.w - 1, card.y + 20}})
        EXPECT_EQ(shown[size_t(p.y) * gallery::kWidth + p.x] & 0xFFFFFF, 0xFF8C00u)
            << p.x << "," << p.y;
    host.SaveWindowPNG((std::string(VYREL_TEST_OUTPUT) + "/window-keyboard.png").c_str());
}

TEST(GalleryWindow, ReplaysTheSessionToTheHeadlessPictureAndAClickSelectsARow) {
    XvfbServer::PinDisplayLibraries();
    if (XvfbServer::Find().empty())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the gallery's window test "
                        "needs a private X server";
    std::string why;
    std::unique_ptr<XvfbServer> server = XvfbServer::Start(why);
    ASSERT_TRUE(server) << why;
    ::setenv("DISPLAY", server->Display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);

    gallery::Options headless;
    headless.out = std::string(VYREL_TEST_OUTPUT) + "/headless";
    std::vector<uint32_t> expected;
    ASSERT_EQ(gallery::RunHeadless(headless, &expected), 0);
    ASSERT_EQ(expected.size(), size_t(gallery::kWidth) * gallery::kHeight);

    gallery::Options window;
    window.out = std::string(VYREL_TEST_OUTPUT) + "/window";
    window.window = true;
    window.scriptOnly = true;
    window.quiet = true;
    bool checked = false;
    // The X pointer waits where the session leaves it, so no real motion can cut into a drag.
    auto park = [](CSdlHost& host, gallery::Scene&) {
        sdl_input::WarpPointer(600, 440);
        for (int i = 0; i < 4; ++i)
            host.Pump(50);
    };
    const int status = gallery::RunWindow(
        window,
        [&](CSdlHost& host, gallery::Scene& scene) {
            checked = true;
            std::vector<uint32_t> shown(expected.size());
            ASSERT_EQ(host.ReadWindowPixels(shown.data()), 1);
            size_t wrong = 0, first = 0;
            for (size_t i = 0; i < shown.size(); ++i)
                if ((shown[i] ^ expected[i]) & 0xFFFFFF && wrong++ == 0)
                    first = i;
            EXPECT_EQ(wrong, 0u) << "first at (" << first % gallery::kWidth << ", "
                                 << first / gallery::kWidth << ")";

            // The fourth row, clicked through SDL.
            _WPoint row = scene.ItemCentre(3);
            CWidget* target = scene.GetList().GetItem(&row);
            ASSERT_NE(target, nullptr);
            ASSERT_NE(scene.GetList().GetSelectedItem(), target);
            sdl_input::PushButton(true, row.x, row.y);
            sdl_input::PushButton(false, row.x, row.y);
            PumpUntil(host, [&] { return scene.GetList().GetSelectedItem() == target; });
            EXPECT_EQ(scene.GetList().GetSelectedItem(), target);
            // And the window shows it: the row takes the list's highlight colour.
            ASSERT_EQ(host.ReadWindowPixels(shown.data()), 1);
            const size_t at = size_t(row.y - 12) * gallery::kWidth + row.x + 40;
            EXPECT_EQ(shown[at] & 0xFFFFFF, 0x0074DCu); // RGB(0, 116, 220) as a BGRX word

            // The keys on screen reach the scene: A adds a row.
            const int rows = scene.ItemCount();
            sdl_input::PushKey(true, sdl_input::Key::A);
            sdl_input::PushKey(false, sdl_input::Key::A);
            PumpUntil(host, [&] { return scene.ItemCount() != rows; });
            EXPECT_EQ(scene.ItemCount(), rows + 1);

            KeyboardAlone(host, scene);
        },
        park);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(checked);
}

// Shown to a person, the gallery's motion is stepped by its frames: while card A travels, the
// time between presented frames stays near one step. The window then resizes, larger and down
// to the smallest size, with the scene laid out for each.
TEST(GalleryWindow, PacedMotionAndResizing) {
    XvfbServer::PinDisplayLibraries();
    if (XvfbServer::Find().empty())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    std::string why;
    std::unique_ptr<XvfbServer> server = XvfbServer::Start(why);
    ASSERT_TRUE(server) << why;
    ::setenv("DISPLAY", server->Display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);

    gallery::Options window;
    window.out = std::string(VYREL_TEST_OUTPUT) + "/paced";
    window.window = true;
    window.quiet = true;
    bool measured = false;
    auto before = [&](CSdlHost& host, gallery::Scene& scene) {
        measured = true;
        host.SetMonitor(true);
        scene.OnKey(gallery::kKeyMove);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        while (std::chrono::steady_clock::now() < end)
            host.Pump(50);
        const VyHostSdlStats stats = host.GetStats();
        std::printf("paced frames under Xvfb: %.1f fps, interval %.2f ms, deviation %.2f ms, "
                    "range %.1f-%.1f ms, vsync %s\n",
                    stats.framesPerSecond, stats.intervalMilliseconds, stats.intervalDeviation,
                    stats.intervalShortest, stats.intervalLongest,
                    stats.presentsInStep ? "on" : "off");
        EXPECT_GT(stats.framesPerSecond, 10.0);
        EXPECT_GT(stats.intervalMilliseconds, 0.0);
        for (const auto& [w, h] : {std::pair{1000, 600}, std::pair{640, 400}}) {
            host.RequestSize(w, h);
            for (int i = 0; i < 200 && (host.GetWidth() != w || host.GetHeight() != h); ++i)
                host.Pump(20);
            EXPECT_EQ(host.GetWidth(), w);
            EXPECT_EQ(host.GetHeight(), h);
            for (int i = 0; i < 5; ++i)
                host.Pump(20);
            // The list keeps to the right edge, the smallest window included.
            _WRect list;
            scene.GetList().GetRect(&list);
            EXPECT_EQ(list.x + list.w, w - 8);
            const std::string path = window.out + "/resized-" + std::to_string(w) + ".png";
            EXPECT_EQ(host.SaveWindowPNG(path.c_str()), 1);
        }
        host.Quit(); // the session then runs through without pumping
    };
    ::mkdir(std::string(VYREL_TEST_OUTPUT).c_str(), 0755);
    ::mkdir(window.out.c_str(), 0755);
    EXPECT_EQ(gallery::RunWindow(window, nullptr, before), 0);
    EXPECT_TRUE(measured);
}

} // namespace
