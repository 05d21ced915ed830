#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "widget_scene.h"

using namespace widget_test;

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kRed = RGB(255, 0, 0);

std::string g_log; // who saw which event, in order

// A plain widget that records the events its handlers see.
template <class Base> class Probe : public Base {
  public:
    explicit Probe(std::string name, _WRect rect = Rect(0, 0, 0, 0)) : name(std::move(name)) {
        Base::SetRect(&rect, true);
    }
    bool HandleMouseEvent(int code, _WPoint* p, int extra) override {
        g_log += name + ":" + std::to_string(code - 0x1000) + " ";
        lastPoint = *p;
        lastExtra = extra;
        if (raiseOnPress && code == WEVENT_MOUSE_DOWN)
            Base::GainFocus();
        if (removeOnPress && code == WEVENT_MOUSE_DOWN)
            removeOnPress->GetContainer()->RemoveWidget(removeOnPress);
        if (deleteOnPress && code == WEVENT_MOUSE_DOWN) {
            if (CContainerWidget* container = deleteOnPress->GetContainer();
                container && deleteRemoved)
                container->RemoveWidget(deleteOnPress);
            delete std::exchange(deleteOnPress, nullptr);
        }
        return Base::HandleMouseEvent(code, p, extra);
    }
    bool HandleKeyDown(unsigned int a, unsigned int b, unsigned int c) override {
        g_log += name + ":key(" + std::to_string(a) + "," + std::to_string(b) + "," +
                 std::to_string(c) + ") ";
        return true;
    }
    std::string name;
    _WPoint lastPoint{0, 0};
    int lastExtra = 0;
    bool raiseOnPress = false;
    CWidget* removeOnPress = nullptr;
    CWidget* deleteOnPress = nullptr; // owned until the handler destroys it
    bool deleteRemoved = false;       // take it out of its list before destroying it
};

int Send(CWidget& w, int code, int x, int y, int extra = 0) {
    _WPoint p{x, y};
    return w.HandleEvent(code, reinterpret_cast<intptr_t>(&p), extra);
}

int SendKey(CWidget& w, int code, uint32_t a, uint32_t b, uint32_t c) {
    WKEY_EVENT_T key{a, b, c};
    return w.HandleEvent(code, reinterpret_cast<intptr_t>(&key), 0);
}

} // namespace

TEST(WidgetInput, HitTestIncludesTheRightAndBottomEdge) {
    CContainerWidget root;
    _WRect rr = Rect(100, 100, 300, 200);
    root.SetRect(&rr, true);
    Probe<CWidget> w("w", Rect(10, 20, 30, 40));
    root.InsertWidget(-1, &w);
    struct Case {
        int x, y, result;
    } cases[] = {
        {110, 120, 0}, {140, 160, 0}, {141, 130, -1}, {130, 161, -1}, {109, 130, -1},
    };
    for (const Case& c : cases)
        for (int code : {0x1001, 0x1002, 0x1003, 0x1004, 0x1005}) {
            g_log.clear();
            EXPECT_EQ(Send(w, code, c.x, c.y, 7), c.result) << c.x << "," << c.y;
            EXPECT_EQ(g_log.empty(), c.result != 0);
            if (c.result == 0) {
                EXPECT_EQ(w.lastPoint.x, c.x); // handlers get the screen point
                EXPECT_EQ(w.lastExtra, 7);
            }
        }
    g_log.clear();
    EXPECT_EQ(w.HandleEvent(0x1001, 0, 0), -1); // no record: nothing is read
    EXPECT_EQ(w.HandleEvent(0x1006, 0, 0), 0);
    EXPECT_EQ(w.HandleEvent(0x1008, 0, 0), 0);
    EXPECT_EQ(g_log, "");
    root.RemoveWidget(&w);
}

TEST(WidgetInput, DragNeedsTheSwitchAndThePressedButton) {
    CContainerWidget root;
    _WRect rr = Rect(0, 0, 200, 200);
    root.SetRect(&rr, true);
    CWidget w;
    _WRect r = Rect(0, 0, 50, 50);
    w.SetRect(&r, true);
    root.InsertWidget(-1, &w);
    int rectEvents = 0;
    ModelListener l{};
    l.callback = [](void* count, ModelEvent* e) { *static_cast<int*>(count) += e->code == 7; };
    l.context = &rectEvents;
    l.enabled = 1;
    w.GetEventModel()->AddListener(&l);

    // Switch off: nothing moves, nothing is pressed.
    Send(root, WEVENT_MOUSE_DOWN, 10, 10);
    Send(root, WEVENT_MOUSE_MOVE, 15, 12);
    Send(root, WEVENT_MOUSE_UP, 15, 12);
    _WPoint p{10, 10};
    EXPECT_TRUE(w.HandleMouseEvent(WEVENT_MOUSE_DOWN, &p, 0));
    EXPECT_FALSE(w.m_bPressed);
    w.GetRect(&r);
    EXPECT_EQ(r, Rect(0, 0, 50, 50));
    EXPECT_EQ(rectEvents, 0);

    w.EnableMouseMove(true);
    Send(root, WEVENT_MOUSE_DOWN, 10, 10);
    EXPECT_TRUE(w.m_bPressed);
    Send(root, WEVENT_MOUSE_MOVE, 15, 12);
    w.GetRect(&r);
    EXPECT_EQ(r, Rect(5, 2, 50, 50));
    EXPECT_EQ(rectEvents, 1);
    Send(root, WEVENT_MOUSE_UP, 15, 12);
    EXPECT_FALSE(w.m_bPressed);
    Send(root, WEVENT_MOUSE_MOVE, 30, 30);
    w.GetRect(&r);
    EXPECT_EQ(r, Rect(5, 2, 50, 50));

    // Two presses without a release: the second cancels and reports false.
    EXPECT_TRUE(w.HandleMouseEvent(WEVENT_MOUSE_DOWN, &p, 0));
    EXPECT_FALSE(w.HandleMouseEvent(WEVENT_MOUSE_DOWN, &p, 0));
    EXPECT_FALSE(w.m_bPressed);

    // The widget that took the press holds the pointer: a move outside it still drags it, and
    // a release outside ends the drag, so the next move inside moves nothing.
    Send(root, WEVENT_MOUSE_DOWN, 20, 20);
    Send(root, WEVENT_MOUSE_MOVE, 120, 20);
    w.GetRect(&r);
    EXPECT_EQ(r, Rect(105, 2, 50, 50));
    Send(root, WEVENT_MOUSE_UP, 190, 190);
    EXPECT_FALSE(w.m_bPressed);
    Send(root, WEVENT_MOUSE_MOVE, 122, 20);
    w.GetRect(&r);
    EXPECT_EQ(r, Rect(105, 2, 50, 50));
    w.GetEventModel()->RemoveListener(&l);
    root.RemoveWidget(&w);
}

TEST(WidgetInput, DragRepaintsWhatItUncovers) {
    Scene scene(100, 80, kWhite);
    ColourWidget w(kRed, Rect(10, 10, 20, 20));
    w.EnableMouseMove(true);
    scene.root.InsertWidget(-1, &w);
    scene.Paint();
    EXPECT_TRUE(scene.Filled(Rect(10, 10, 20, 20), kRed));
    scene.TakePresented();

    // Small steps: a widget sees only the moves that land inside it.
    Send(scene.root, WEVENT_MOUSE_DOWN, 15, 15);
    for (int step = 1; step <= 5; ++step)
        Send(scene.root, WEVENT_MOUSE_MOVE, 15 + 6 * step, 15 + 4 * step);
    Send(scene.root, WEVENT_MOUSE_UP, 45, 35);
    _WRect r;
    w.GetRect(&r);
    EXPECT_EQ(r, Rect(40, 30, 20, 20));
    EXPECT_TRUE(scene.Filled(Rect(40, 30, 20, 20), kRed));
    EXPECT_TRUE(scene.Filled(Rect(10, 10, 20, 20), kWhite)); // the area left behind
    EXPECT_EQ(scene.TakePresented(), 100 * 80);              // the container's viewport
    scene.root.RemoveWidget(&w);
}

TEST(WidgetInput, RoutingOrder) {
    Probe<CContainerWidget> root("root", Rect(0, 0, 100, 100));
    Probe<CContainerWidget> box("box", Rect(10, 10, 50, 50));
    Probe<CWidget> low("low", Rect(0, 0, 30, 30)), high("high", Rect(5, 5, 30, 30));
    Probe<CWidget> far("far", Rect(80, 80, 10, 10)), hidden("hidden", Rect(0, 0, 5, 5));
    root.InsertWidget(-1, &box);
    root.InsertWidget(-1, &far);
    root.InsertWidget(-1, &hidden);
    box.InsertWidget(-1, &low);
    box.InsertWidget(-1, &high);
    hidden.SetVisible(false);

    // Containers before their children, upper siblings before lower ones, no one stops it.
    g_log.clear();
    EXPECT_EQ(Send(root, WEVENT_MOUSE_DOWN, 20, 20), 0);
    EXPECT_EQ(g_log, "root:1 box:1 high:1 low:1 ");

    // Keys reach everyone: invisible widgets and those far from the pointer too.
    g_log.clear();
    EXPECT_EQ(SendKey(root, WEVENT_KEY_DOWN, 1, 2, 3), 0);
    EXPECT_EQ(g_log, "root:key(1,2,3) hidden:key(1,2,3) far:key(1,2,3) box:key(1,2,3) "
                     "high:key(1,2,3) low:key(1,2,3) ");
    g_log.clear();
    SendKey(root, WEVENT_KEY_OTHER, 1, 2, 3); // delivered, but HandleKeyEvent acts on 0x1008 only
    EXPECT_EQ(g_log, "");
    WKEY_EVENT_T key{4, 5, 6};
    EXPECT_TRUE(high.HandleKeyEvent(0x1009, &key, 0));
    EXPECT_TRUE(high.HandleKeyEvent(0x1008, &key, 0));
    EXPECT_EQ(g_log, "high:key(4,5,6) ");
    EXPECT_TRUE(CWidget().HandleKeyDown(1, 2, 3));

    // Codes the base does not know still travel to every child.
    g_log.clear();
    EXPECT_EQ(Send(root, 0x1006, 20, 20), 0);
    EXPECT_EQ(g_log, "");

    box.RemoveWidget(&low);
    box.RemoveWidget(&high);
    root.RemoveWidget(&box);
    root.RemoveWidget(&far);
    root.RemoveWidget(&hidden);
}

TEST(WidgetInput, HandlersMayReorderTheListTheyAreWalkedFrom) {
    CContainerWidget root;
    _WRect rr = Rect(0, 0, 100, 100);
    root.SetRect(&rr, true);
    Probe<CWidget> a("a", Rect(0, 0, 50, 50)), b("b", Rect(0, 0, 50, 50)),
        c("c", Rect(0, 0, 50, 50));
    for (auto* w : {&a, &b, &c}) {
        w->raiseOnPress = true; // every child raises itself when pressed
        root.InsertWidget(-1, w);
    }
    g_log.clear();
    Send(root, WEVENT_MOUSE_DOWN, 10, 10); // once each, in the order the walk started with
    EXPECT_EQ(g_log, "c:1 b:1 a:1 ");
    EXPECT_EQ(Children(root), (std::vector<CWidget*>{&c, &b, &a}));

    // A child removed by another's handler is not visited afterwards.
    for (auto* w : {&a, &b, &c})
        w->raiseOnPress = false;
    a.removeOnPress = &c; // order now c, b, a: a is handled first
    g_log.clear();
    Send(root, WEVENT_MOUSE_DOWN, 10, 10);
    EXPECT_EQ(g_log, "a:1 b:1 ");
    EXPECT_EQ(root.m_nChildCount, 2);

    // Nor is one that another's handler destroys, listed or already taken out of its list.
    a.removeOnPress = nullptr;
    for (bool removed : {false, true}) {
        auto* doomed = new Probe<CWidget>("d", Rect(0, 0, 50, 50));
        root.InsertWidget(WIDGET_LEVEL_BOTTOM, doomed);
        a.deleteOnPress = doomed;
        a.deleteRemoved = removed;
        g_log.clear();
        Send(root, WEVENT_MOUSE_DOWN, 10, 10);
        EXPECT_EQ(g_log, "a:1 b:1 ") << removed;
        EXPECT_EQ(root.m_nChildCount, 2);
    }
    root.RemoveWidget(&a);
    root.RemoveWidget(&b);
}

// Every child raising itself changes the list at each step of the walk, and removing from the
// top is the far end of the list: both take a single pass, at a count where a pass per child
// would run for minutes.
TEST(WidgetInput, HugeListsAreWalkedOnce) {
    constexpr int kCount = 200000;
    struct Raiser : CWidget {
        bool HandleMouseEvent(int code, _WPoint*, int) override {
            ++presses;
            if (code == WEVENT_MOUSE_DOWN)
                GainFocus();
            return true;
        }
        int presses = 0;
    };
    CContainerWidget root;
    _WRect rr = Rect(0, 0, 100, 100);
    root.SetRect(&rr, true);
    std::vector<Raiser> children(kCount);
    for (Raiser& child : children) {
        _WRect r = Rect(0, 0, 50, 50);
        child.SetRect(&r, true);
        root.InsertWidget(-1, &child);
    }
    Send(root, WEVENT_MOUSE_DOWN, 10, 10);
    int pressed = 0;
    for (const Raiser& child : children)
        pressed += child.presses == 1;
    EXPECT_EQ(pressed, kCount);
    EXPECT_EQ(root.m_pFirstChild, &children.back());
    for (Raiser& child : children) // the first inserted is now on top
        root.RemoveWidget(&child);
    EXPECT_EQ(root.m_nChildCount, 0);
    EXPECT_EQ(root.m_pFirstChild, nullptr);
}

TEST(WidgetInput, EveryChildOnceEvenInLongLists) {
    for (int n : {64, 65, 200}) { // the walk's order is kept on the stack up to 64 children
        CContainerWidget root;
        _WRect rr = Rect(0, 0, 100, 100);
        root.SetRect(&rr, true);
        std::vector<std::unique_ptr<Probe<CWidget>>> children;
        for (int i = 0; i < n; ++i) {
            children.push_back(std::make_unique<Probe<CWidget>>("w", Rect(0, 0, 50, 50)));
            children.back()->raiseOnPress = true;
            root.InsertWidget(-1, children.back().get());
        }
        g_log.clear();
        Send(root, WEVENT_MOUSE_DOWN, 10, 10);
        std::string expected;
        for (int i = 0; i < n; ++i)
            expected += "w:1 ";
        EXPECT_EQ(g_log, expected) << n;
        EXPECT_EQ(root.m_pFirstChild, children.back().get()) << n; // the order was reversed
        for (auto& child : children)
            root.RemoveWidget(child.get());
    }
}

TEST(WidgetInput, FocusRaisesAndPaintsOnTop) {
    Scene scene(60, 60, kWhite);
    ColourContainer left(RGB(0, 0, 255), Rect(0, 0, 40, 40));
    ColourContainer right(RGB(0, 255, 0), Rect(20, 20, 40, 40));
    ColourWidget inner(kRed, Rect(10, 10, 25, 25));
    scene.root.InsertWidget(-1, &left);
    scene.root.InsertWidget(-1, &right);
    left.InsertWidget(-1, &inner);
    scene.Paint();
    EXPECT_TRUE(scene.Filled(Rect(20, 20, 20, 20), RGB(0, 255, 0)));
    inner.GainFocus();
    EXPECT_EQ(inner.IsFocus(), 1);
    EXPECT_EQ(left.IsFocus(), 0); // only the widget itself is flagged; its chain is raised
    EXPECT_EQ(scene.root.m_pLastChild, &left);
    scene.Paint();
    EXPECT_TRUE(scene.Filled(Rect(20, 20, 15, 15), kRed));
    EXPECT_TRUE(scene.Filled(Rect(35, 35, 5, 5), RGB(0, 0, 255)));
    EXPECT_TRUE(scene.Filled(Rect(40, 40, 20, 20), RGB(0, 255, 0)));
    left.RemoveWidget(&inner);
    scene.root.RemoveWidget(&left);
    scene.root.RemoveWidget(&right);
}
