#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vyrel/animate.h"
#include "vyrel/button.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
constexpr int D = WEVENT_MOUSE_DOWN, M = WEVENT_MOUSE_MOVE, U = WEVENT_MOUSE_UP;

void Send(CWidget& w, int code, int x, int y) {
    _WPoint p{x, y};
    w.HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
}

// Logs its hooks, so the tests see that hooks come before the signals.
class Hooked : public ColourWidget {
  public:
    Hooked(std::string name, _WRect rect, std::string& log)
        : ColourWidget(RGB(0, 128, 0), rect), m_name(std::move(name)), m_log(log) {
        Clicked.Connect([this] { m_log += m_name + ".clicked "; });
        Hovered.Connect([this](bool on) { m_log += m_name + (on ? ".over " : ".left "); });
        FocusChanged.Connect([this](bool on) { m_log += m_name + (on ? ".focus " : ".blur "); });
    }
    bool HandleMouseEvent(int code, _WPoint* p, int extra) override {
        if (code == U)
            m_log += m_name + ".up ";
        return ColourWidget::HandleMouseEvent(code, p, extra);
    }

  private:
    std::string m_name;
    std::string& m_log;
};

struct Step {
    int code, x, y;
};

struct PointerCase {
    const char* name;
    std::vector<Step> steps;
    const char* log; // the hooks' and slots' calls, in order
};

// Two widgets side by side: a at screen {10, 10, 30, 30}, b at {60, 10, 30, 30}.
class PointerSignals : public ::testing::TestWithParam<PointerCase> {};

TEST_P(PointerSignals, ClickedAndHoveredFollowThePointer) {
    Scene scene(100, 60, kWhite);
    std::string log;
    Hooked a("a", Rect(10, 10, 30, 30), log), b("b", Rect(60, 10, 30, 30), log);
    scene.root.InsertWidget(-1, &a);
    scene.root.InsertWidget(-1, &b);
    for (const Step& s : GetParam().steps)
        Send(scene.root, s.code, s.x, s.y);
    EXPECT_EQ(log, GetParam().log);
    scene.root.RemoveWidget(&a);
    scene.root.RemoveWidget(&b);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PointerSignals,
    ::testing::Values(
        PointerCase{"click", {{D, 20, 20}, {U, 21, 21}}, "a.over a.up a.clicked "},
        PointerCase{"over_and_away",
                    {{M, 20, 20}, {M, 25, 25}, {M, 70, 20}, {M, 50, 50}},
                    "a.over a.left b.over b.left "},
        // Released off the widget: seen through the capture, no click; the pointer left it.
        PointerCase{"released_elsewhere",
                    {{D, 20, 20}, {M, 70, 20}, {U, 70, 20}},
                    "a.over a.left b.over b.up a.up "},
        PointerCase{"released_off_the_window",
                    {{D, 20, 20}, {M, -30, 500}, {U, -30, 500}},
                    "a.over a.left a.up "},
        PointerCase{"back_over_it",
                    {{D, 20, 20}, {M, 70, 20}, {M, 30, 30}, {U, 30, 30}},
                    "a.over a.left b.over b.left a.over a.up a.clicked "},
        // Pressed on b and released on a: a sees the release but did not take the press.
        PointerCase{"pressed_on_another",
                    {{D, 70, 20}, {M, 20, 20}, {U, 20, 20}},
                    "b.over b.left a.over b.up a.up "},
        // The right and bottom edges count as over the widget, as hit-testing has it.
        PointerCase{
            "edges", {{D, 40, 40}, {U, 40, 40}, {M, 41, 40}}, "a.over a.up a.clicked a.left "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WidgetSignals, FocusChangedOnlyWhenTheFlagChanges) {
    std::string log;
    Hooked a("a", Rect(0, 0, 10, 10), log);
    a.GainFocus();
    a.GainFocus();
    a.LostFocus();
    a.LostFocus();
    a.GainFocus();
    EXPECT_EQ(log, "a.focus a.blur a.focus ");
}

// Slots that destroy widgets, the one emitting among them: what is queued for a destroyed
// widget is dropped, and nothing else of the event touches it (AddressSanitizer watches).
TEST(WidgetSignals, SlotsMayDestroyWhatTheEventReached) {
    Scene scene(100, 60, kWhite);
    auto panel = std::make_unique<ColourContainer>(RGB(9, 9, 9), Rect(0, 0, 80, 50));
    auto inner = std::make_unique<ColourWidget>(RGB(1, 1, 1), Rect(5, 5, 20, 20));
    scene.root.InsertWidget(-1, panel.get());
    panel->InsertWidget(-1, inner.get());
    std::string log;
    // The panel hears its click first (ancestors before descendants) and destroys both.
    panel->Clicked.Connect([&] {
        log += "panel ";
        inner.reset();
        panel.reset();
    });
    panel->Clicked.Connect([&] { log += "panel-second "; });
    inner->Clicked.Connect([&] { log += "inner "; });
    inner->Hovered.Connect([&](bool) { log += "inner-hover "; });
    Send(scene.root, D, 10, 10);
    EXPECT_EQ(log, "inner-hover ");
    Send(scene.root, U, 10, 10);
    EXPECT_EQ(log, "inner-hover panel ");
    EXPECT_EQ(panel, nullptr);
    Send(scene.root, M, 11, 11);
    EXPECT_EQ(log, "inner-hover panel ");

    // A hook destroying its own widget: the click it would have made is dropped.
    struct SelfDestroying : ColourWidget {
        using ColourWidget::ColourWidget;
        bool HandleMouseEvent(int code, _WPoint* p, int extra) override {
            if (code == WEVENT_MOUSE_UP) {
                delete this;
                return true;
            }
            return ColourWidget::HandleMouseEvent(code, p, extra);
        }
    };
    auto* self = new SelfDestroying(RGB(2, 2, 2), Rect(50, 5, 20, 20));
    scene.root.InsertWidget(-1, self);
    self->Clicked.Connect([&] { log += "self "; });
    Send(scene.root, D, 55, 10);
    Send(scene.root, U, 55, 10);
    EXPECT_EQ(log, "inner-hover panel ");
}

TEST(WidgetSignals, InputTextTellsEachChangeWithTheTextSet) {
    CInputTextWidget input;
    std::vector<std::string> told;
    input.TextChanged.Connect([&](const char* text) { told.emplace_back(text); });
    input.SetText("abc");
    input.SetText("abc"); // unchanged: nothing told
    input.SetText(nullptr);
    input.SetText("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(told, (std::vector<std::string>{"abc", "", "\xC3\xA9t\xC3\xA9"}));
    EXPECT_STREQ(input.GetText(), "\xC3\xA9t\xC3\xA9");
    CInputTextWidget copy(input); // the text, not the slots
    copy.SetText("x");
    EXPECT_EQ(told.size(), 3u);
}

struct ButtonCase {
    const char* name;
    std::vector<Step> steps;
    CButtonWidget::Look look;
    int clicks;
};

// The button at screen {20, 10, 60, 30} in a window of 100 x 60.
class ButtonLooks : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonLooks, TheFaceFollowsThePointerAndClicksOnce) {
    Scene scene(100, 60, kWhite);
    CButtonWidget button("<b>OK</b>");
    _WRect r = Rect(20, 10, 60, 30);
    button.SetRect(&r, true);
    scene.root.InsertWidget(-1, &button);
    int clicks = 0;
    button.Clicked.Connect([&] { ++clicks; });
    scene.Paint();
    for (const Step& s : GetParam().steps)
        Send(scene.root, s.code, s.x, s.y);
    EXPECT_EQ(button.GetLook(), GetParam().look);
    EXPECT_EQ(clicks, GetParam().clicks);
    scene.root.RemoveWidget(&button);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ButtonLooks,
    ::testing::Values(
        ButtonCase{"untouched", {}, CButtonWidget::LOOK_NORMAL, 0},
        ButtonCase{"hover", {{M, 30, 20}}, CButtonWidget::LOOK_HOVER, 0},
        ButtonCase{"pressed", {{M, 30, 20}, {D, 30, 20}}, CButtonWidget::LOOK_PRESSED, 0},
        ButtonCase{"dragged_off", {{D, 30, 20}, {M, 95, 55}}, CButtonWidget::LOOK_NORMAL, 0},
        ButtonCase{"dragged_back",
                   {{D, 30, 20}, {M, 95, 55}, {M, 40, 20}},
                   CButtonWidget::LOOK_PRESSED,
                   0},
        ButtonCase{"clicked", {{D, 30, 20}, {U, 30, 20}}, CButtonWidget::LOOK_HOVER, 1},
        ButtonCase{
            "released_off", {{D, 30, 20}, {M, 95, 55}, {U, 95, 55}}, CButtonWidget::LOOK_NORMAL, 0},
        ButtonCase{"left_after_click",
                   {{D, 30, 20}, {U, 30, 20}, {M, 5, 5}},
                   CButtonWidget::LOOK_NORMAL,
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

// Each look paints its own face colour; the focused look also while the pointer is away, and
// Enter clicks the focused button only.
TEST(Button, FacesAndKeys) {
    Scene scene(100, 60, kWhite);
    CButtonWidget button;
    _WRect r = Rect(20, 10, 60, 30);
    button.SetRect(&r, true);
    const COLORREF faces[] = {RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4)};
    for (int look = 0; look < CButtonWidget::LOOK_COUNT; ++look)
        button.SetLookColours(CButtonWidget::Look(look), faces[look], RGB(9, 9, 9), RGB(8, 8, 8));
    scene.root.InsertWidget(-1, &button);
    int clicks = 0;
    button.Clicked.Connect([&] { ++clicks; });
    scene.Paint();
    const _WRect inside = Rect(23, 13, 54, 24);
    EXPECT_TRUE(scene.Filled(inside, faces[CButtonWidget::LOOK_NORMAL]));
    EXPECT_EQ(scene.Pixel(20, 10), RGB(9, 9, 9)); // the border
    Send(scene.root, M, 30, 20);
    EXPECT_TRUE(scene.Filled(inside, faces[CButtonWidget::LOOK_HOVER]));
    Send(scene.root, D, 30, 20);
    EXPECT_TRUE(scene.Filled(inside, faces[CButtonWidget::LOOK_PRESSED]));
    Send(scene.root, U, 30, 20);
    Send(scene.root, M, 5, 5);
    WKEY_EVENT_T enter{0x0D, 0, 0};
    scene.root.HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&enter), 0);
    EXPECT_EQ(clicks, 1); // not focused: the key is not its
    button.GainFocus();
    EXPECT_TRUE(scene.Filled(inside, faces[CButtonWidget::LOOK_FOCUSED]));
    scene.root.HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&enter), 0);
    EXPECT_EQ(clicks, 2);
    button.LostFocus();
    EXPECT_TRUE(scene.Filled(inside, faces[CButtonWidget::LOOK_NORMAL]));
    scene.root.RemoveWidget(&button);
}

// A copy has the label and colours and follows the pointer itself; the original's slots stay
// with the original.
TEST(Button, ACopyFollowsThePointerOnItsOwn) {
    Scene scene(100, 60, kWhite);
    CButtonWidget original("<i>A</i>");
    int clicks = 0;
    original.Clicked.Connect([&] { ++clicks; });
    CButtonWidget copy(original);
    EXPECT_STREQ(copy.GetLabel(), "<i>A</i>");
    _WRect a = Rect(0, 0, 40, 30), b = Rect(50, 0, 40, 30);
    original.SetRect(&a, true);
    copy.SetRect(&b, true);
    scene.root.InsertWidget(-1, &original);
    scene.root.InsertWidget(-1, &copy);
    Send(scene.root, M, 60, 10);
    EXPECT_EQ(copy.GetLook(), CButtonWidget::LOOK_HOVER);
    EXPECT_EQ(original.GetLook(), CButtonWidget::LOOK_NORMAL);
    Send(scene.root, D, 60, 10);
    Send(scene.root, U, 60, 10);
    EXPECT_EQ(clicks, 0);
    scene.root.RemoveWidget(&copy);
    scene.root.RemoveWidget(&original);
}

// The list's signals, on a list at screen {20, 10, 100, 100} with rows 20 high.
class ListSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        _WRect r = Rect(20, 10, 100, 100);
        list.SetRect(&r, true);
        scene.root.InsertWidget(-1, &list);
        for (int i = 0; i < 4; ++i) {
            rows.push_back(std::make_unique<ColourWidget>(RGB(0, 50 * i, 0), Rect(0, 0, 0, 20)));
            list.AddItem(rows.back().get(), -1);
        }
        Drain();
        scene.Paint();
        list.SelectionChanged.Connect([this](CWidget* w) { log += "sel:" + Name(w) + " "; });
        list.ItemRemoved.Connect([this](CWidget* w) { log += "removed:" + Name(w) + " "; });
        list.ItemMoved.Connect([this](CWidget* w, int from, int to) {
            log += "moved:" + Name(w) + ":" + std::to_string(from) + ">" + std::to_string(to) + " ";
        });
    }
    void TearDown() override {
        Drain();
        for (auto& row : rows)
            list.m_ItemContainer.RemoveWidget(row.get());
        scene.root.RemoveWidget(&list);
    }
    void Drain() {
        for (int i = 0; i < 1000 && list.GetRunningAnimationCount() > 0; ++i)
            VyAnimateTick();
    }
    std::string Name(CWidget* w) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].get() == w)
                return std::to_string(i);
        return w ? "?" : "none";
    }
    void Click(int x, int y) {
        Send(scene.root, D, x, y);
        Send(scene.root, U, x, y);
    }

    Scene scene{200, 150, kWhite};
    CListWidget list;
    std::vector<std::unique_ptr<ColourWidget>> rows;
    std::string log;
};

TEST_F(ListSignals, SelectionChangedWhenTheSelectedRowChanges) {
    Click(30, 35);
    Click(30, 36); // the same row again
    Click(30, 55);
    Click(30, 105); // below the rows, inside the list
    Click(30, 55);
    list.RemoveItem(rows[2].get()); // the selected row goes
    Drain();
    EXPECT_EQ(log, "sel:1 sel:2 sel:none sel:2 sel:none removed:2 ");
}

TEST_F(ListSignals, ItemRemovedWhenItsSlideEnds) {
    list.RemoveItem(rows[0].get());
    EXPECT_EQ(log, ""); // the row is still sliding out
    VyAnimateTick();
    EXPECT_EQ(log, "");
    Drain();
    EXPECT_EQ(log, "removed:0 ");
    // A row out of view has nothing to show: it is told gone at once.
    for (int i = 4; i < 8; ++i) {
        rows.push_back(std::make_unique<ColourWidget>(RGB(0, 0, 20 * i), Rect(0, 0, 0, 20)));
        list.AddItem(rows.back().get(), -1);
    }
    Drain();
    ASSERT_TRUE(list.Scroll(0, 40));
    log.clear();
    list.RemoveItem(rows[1].get());
    EXPECT_EQ(log, "removed:1 ");
}

TEST_F(ListSignals, ItemMovedWhenADraggedRowDrops) {
    Send(scene.root, D, 30, 15);
    Send(scene.root, M, 30, 20);
    Send(scene.root, M, 30, 45); // the first row floats down over the next two
    Send(scene.root, U, 30, 45);
    Drain();
    EXPECT_EQ(list.m_ItemContainer.GetWidgetIndex(rows[0].get()), 2);
    EXPECT_EQ(log, "sel:0 moved:0:0>2 "); // released over the row it carries
    log.clear();
    // Dropped where it was lifted: no move.
    Send(scene.root, D, 30, 95);
    Send(scene.root, M, 30, 97);
    Send(scene.root, U, 30, 97);
    Drain();
    EXPECT_EQ(log.find("moved"), std::string::npos) << log;
}

// A slot that destroys the list as its last row's slide ends, on the animation tick's thread.
TEST(ListSignalLifetime, ItemRemovedSlotDestroysTheList) {
    Scene scene(200, 150, kWhite);
    auto list = std::make_unique<CListWidget>();
    _WRect r = Rect(20, 10, 100, 100);
    list->SetRect(&r, true);
    scene.root.InsertWidget(-1, list.get());
    ColourWidget row(RGB(0, 90, 0), Rect(0, 0, 0, 20));
    list->AddItem(&row, -1);
    scene.Paint();
    int told = 0;
    list->ItemRemoved.Connect([&](CWidget* w) {
        EXPECT_EQ(w, &row);
        ++told;
        list.reset();
    });
    list->ItemRemoved.Connect([&](CWidget*) { ++told; }); // gone with the list: not called
    list->RemoveItem(&row);
    for (int i = 0; i < 200 && list; ++i)
        VyAnimateTick();
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(told, 1);
    for (int i = 0; i < 50 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
        VyAnimateTick();
}

} // namespace
