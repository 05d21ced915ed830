// Keyboard focus on two threads: the host's thread moves the focus and the list's selection,
// deletes rows and presses the pointer while the timer's thread animates and flushes, drawing the
// ring over each frame. Meant to run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "src/animation/mmtimer_internal.h"
#include "vyrel/animate.h"
#include "vyrel/focus.h"
#include "vyrel/keys.h"
#include "list_timer.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

TEST(FocusThreads, KeysWhileTheTimerAnimates) {
    Scene scene(200, 140);
    CListWidget list;
    _WRect r = Rect(10, 10, 120, 120);
    list.SetRect(&r, true);
    scene.root.InsertWidget(-1, &list);
    ColourWidget button(RGB(0, 120, 0), Rect(140, 10, 50, 30));
    button.SetFocusable(true);
    scene.root.InsertWidget(-1, &button);
    std::vector<std::unique_ptr<ColourWidget>> rows;
    for (int i = 0; i < 30; ++i)
        rows.push_back(
            std::make_unique<ColourWidget>(RGB(8 * i, 200 - 5 * i, 90), Rect(0, 0, 0, 16)));
    for (int i = 0; i < 12; ++i)
        list.AddItem(rows[size_t(i)].get(), -1);
    VySetKeyboardFocus(&scene.root, 1);
    scene.Paint();
    ASSERT_EQ(StartAnimateEngine(2), 1);

    std::thread host([&] {
        static const unsigned kKeys[] = {VK_DOWN, VK_DOWN, VK_UP,   VK_DELETE, VK_TAB,
                                         VK_HOME, VK_END,  VK_NEXT, VK_PRIOR,  VK_RIGHT};
        std::mt19937 random(2024);
        for (int round = 0; round < 300; ++round) {
            const unsigned pick = random() % 12;
            if (pick < 10) {
                WKEY_EVENT_T key{kKeys[pick], 0, 1};
                scene.root.HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&key), 0);
            } else if (pick == 10) {
                _WPoint p{40, int(20 + random() % 100)};
                scene.root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&p), 0);
                scene.root.HandleEvent(WEVENT_MOUSE_UP, reinterpret_cast<intptr_t>(&p), 0);
            } else {
                for (auto& row : rows)
                    if (!row->m_bListed) {
                        list.AddItem(row.get(), -1);
                        break;
                    }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 3));
        }
    });
    host.join();

    EXPECT_EQ(EndListAnimationsOnTheTimer(list), 0);

    // The ring and the rows as a repaint gives them: no frame left a ring or a row behind.
    int w = 0, h = 0;
    const uint32_t* pixels = VyWindowPixels(scene.Window(), &w, &h);
    const std::vector<uint32_t> before(pixels, pixels + size_t(w) * h);
    scene.Paint();
    pixels = VyWindowPixels(scene.Window(), &w, &h);
    EXPECT_EQ(before, std::vector<uint32_t>(pixels, pixels + size_t(w) * h));
    VySetKeyboardFocus(&scene.root, 0);
    for (auto& row : rows)
        list.m_ItemContainer.RemoveWidget(row.get());
}

} // namespace
