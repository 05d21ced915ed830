// Keyboard focus: keys routed to the focus and up its containers, the Tab order, moves by arrow,
// and what the focus forgets when widgets go.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "vyrel/focus.h"
#include "vyrel/keys.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

// Records the keys it is given under its name; handles those in `handles` (returning true
// without the base), leaves the rest to the base.
template <class Base> class KeyProbe : public Base {
  public:
    // The probe keeps the pointer and does not own the log, so the log has to outlive the probe.
    // The tests declare it before the tree for that reason.
    KeyProbe(std::string name, std::vector<std::string>* log)
        : m_name(std::move(name)), m_log(log) {}
    // The name is logged before any decision is made, so the log gives the order of visits even
    // for a key that is refused. A key in both sets counts as handled, because handles is looked
    // up first.
    bool HandleKeyDown(unsigned int key, unsigned int modifiers, unsigned int flags) override {
        m_log->push_back(m_name);
        // The hook may destroy other widgets but not this probe, whose two sets are still read
        // after it returns.
        if (onKey)
            onKey();
        if (handles.count(key))
            return true;
        if (refuses.count(key))
            return false;
        return Base::HandleKeyDown(key, modifiers, flags);
    }
    // The suffix tells releases apart from key-downs in the same log. The event goes on to the
    // base in either case, so logging does not stop its delivery.
    int HandleEvent(int code, intptr_t data, int extra) override {
        if (code == WEVENT_KEY_OTHER)
            m_log->push_back(m_name + " up");
        return Base::HandleEvent(code, data, extra);
    }
    std::set<unsigned> handles;
    // Keys answered with false without asking the base, to show that a plain false sends the key
    // on up the containers.
    std::set<unsigned> refuses;
    std::function<void()> onKey;

  private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

// The record lives on the stack and travels as an integer-sized pointer, so it is valid only until
// HandleEvent returns.
void Key(CContainerWidget& root, unsigned key, unsigned modifiers = 0, int code = WEVENT_KEY_DOWN) {
    WKEY_EVENT_T record{key, modifiers, 1};
    root.HandleEvent(code, reinterpret_cast<intptr_t>(&record), 0);
}

// A full click: down and up at the same point, given to the root, which has to find the widget
// under it.
void Press(CContainerWidget& root, int x, int y) {
    _WPoint p{x, y};
    root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&p), 0);
    root.HandleEvent(WEVENT_MOUSE_UP, reinterpret_cast<intptr_t>(&p), 0);
}

// root > box > {inner, other}, root > side; inner and side are focusable.
struct RoutingTree {
    explicit RoutingTree(std::vector<std::string>* log)
        : root("root", log), box("box", log), inner("inner", log), other("other", log),
          side("side", log) {
        _WRect r = Rect(0, 0, 100, 100);
        root.SetRect(&r, true);
        r = Rect(0, 0, 50, 50);
        box.SetRect(&r, true);
        r = Rect(0, 0, 20, 20);
        // inner and other share one rectangle, so a point such as (5, 5) lies in both and the
        // stacking decides which one a press meets.
        inner.SetRect(&r, true);
        other.SetRect(&r, true);
        r = Rect(60, 0, 20, 20);
        side.SetRect(&r, true);
        root.InsertWidget(-1, &box);
        root.InsertWidget(-1, &side);
        box.InsertWidget(-1, &inner);
        box.InsertWidget(-1, &other);
        inner.SetFocusable(true);
        side.SetFocusable(true);
    }
    // The body of a destructor runs before the members go, so routing is switched off while the
    // whole tree still exists.
    ~RoutingTree() { VySetKeyboardFocus(&root, 0); }
    // Members are destroyed in reverse order: side, other, inner, box, root. A child therefore
    // goes before the container it was inserted in, and this order of declaration must be kept.
    KeyProbe<CContainerWidget> root, box;
    KeyProbe<CWidget> inner, other;
    KeyProbe<CWidget> side;
};

TEST(FocusRouting, KeysGoToTheFocusAndUpUntilOneHandlesThem) {
    using Names = std::vector<std::string>;
    // One row is one key sent to a new tree. handlers sets up the probes before routing is
    // switched, and expected lists the names in the order they are visited.
    struct Case {
        const char* name;
        bool on;
        bool focusInner;
        std::function<void(RoutingTree&)> handlers;
        int code;
        Names expected;
    };
    const auto none = [](RoutingTree&) {};
    const Case cases[] = {
        // The raise of GainFocus put box and inner on top.
        {"off: every widget, top child first", false, true, none, WEVENT_KEY_DOWN,
         Names{"root", "box", "inner", "other", "side"}},
        {"on: the focus handles it", true, true, [](RoutingTree& t) { t.inner.handles = {'A'}; },
         WEVENT_KEY_DOWN, Names{"inner"}},
        {"on: its container handles it", true, true, [](RoutingTree& t) { t.box.handles = {'A'}; },
         WEVENT_KEY_DOWN, Names{"inner", "box"}},
        {"on: nobody handles it, nobody else sees it", true, true, none, WEVENT_KEY_DOWN,
         Names{"inner", "box", "root"}},
        {"on: false counts as not handled", true, true,
         [](RoutingTree& t) { t.inner.refuses = {'A'}; }, WEVENT_KEY_DOWN,
         Names{"inner", "box", "root"}},
        {"on without a focus: the root alone", true, false, none, WEVENT_KEY_DOWN, Names{"root"}},
        {"on: a release reaches the focus alone", true, true, none, WEVENT_KEY_OTHER,
         Names{"root up", "inner up"}}, // the host hands it to the root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Names log;
        // A new log and tree for each case, since GainFocus restacks the children and the handler
        // sets would otherwise carry over.
        RoutingTree tree(&log);
        c.handlers(tree);
        // Routing is switched before GainFocus, because a focus gained while it is off is not
        // recorded for the root.
        VySetKeyboardFocus(&tree.root, c.on ? 1 : 0);
        if (c.focusInner)
            tree.inner.GainFocus();
        if (c.on) {
            // GainFocus on the widget itself is enough to make it the recorded focus;
            // VySetFocusWidget is not called here.
            EXPECT_EQ(VyGetKeyboardFocus(&tree.root), c.focusInner ? &tree.inner : nullptr);
        }
        Key(tree.root, 'A', 0, c.code);
        // Erasing this way keeps the order of the entries that stay, so the comparison below still
        // checks that the root comes before inner.
        if (c.code == WEVENT_KEY_OTHER) // the broadcast also logs the rest; keep the releases
            log.erase(std::remove_if(log.begin(), log.end(),
                                     [](const std::string& s) { return s.find(" up") == s.npos; }),
                      log.end());
        EXPECT_EQ(log, c.expected);
    }
}

TEST(FocusRouting, OffAgainIsTheOldBroadcastAndFocusFlagsPileUp) {
    std::vector<std::string> log;
    RoutingTree tree(&log);
    VySetKeyboardFocus(&tree.root, 1);
    tree.inner.GainFocus();
    tree.side.GainFocus(); // with routing on, one focus: inner loses it
    EXPECT_EQ(tree.inner.IsFocus(), 0);
    EXPECT_EQ(tree.side.IsFocus(), 1);
    // Switching off drops the recorded focus but leaves the widgets' own flags alone: side still
    // answers 1 below, while the root reports no focus.
    VySetKeyboardFocus(&tree.root, 0);
    tree.inner.GainFocus(); // off: nothing clears the others
    EXPECT_EQ(tree.side.IsFocus(), 1);
    EXPECT_EQ(VyGetKeyboardFocus(&tree.root), nullptr);
    Key(tree.root, 'A');
    // One entry for each of root, box, inner, other and side. Only the number is checked, as the
    // order depends on the raises made above.
    EXPECT_EQ(log.size(), 5u);
}

TEST(FocusRouting, WidgetsThatGoMidKeyAreSkippedAndForgotten) {
    std::vector<std::string> log;
    KeyProbe<CContainerWidget> root("root", &log);
    // box and inner are on the heap so that the test can choose when they die; root outlives both.
    auto* box = new KeyProbe<CContainerWidget>("box", &log);
    auto* inner = new KeyProbe<CWidget>("inner", &log);
    root.InsertWidget(-1, box);
    box->InsertWidget(-1, inner);
    inner->SetFocusable(true);
    VySetKeyboardFocus(&root, 1);
    ASSERT_EQ(VySetFocusWidget(&root, inner), 1);
    // The focus destroys its own container and then itself while it has the key.
    inner->onKey = [&] {
        // Only box is destroyed inside the hook. inner has to survive it, since its HandleKeyDown
        // goes on to read its sets, and it is deleted further down.
        delete box;
        box = nullptr;
    };
    Key(root, 'A');
    // box stood between the two in the chain. It is gone when its turn comes, so its name is
    // missing, yet the key still climbs to root.
    EXPECT_EQ(log, (std::vector<std::string>{"inner", "root"}));
    // inner left root's tree with box: the focus lets it go.
    EXPECT_EQ(VyGetKeyboardFocus(&root), nullptr);
    delete inner;
    log.clear();
    // With the focus forgotten, the key goes to the root alone, as for a root that never had a
    // focus.
    Key(root, 'A');
    EXPECT_EQ(log, (std::vector<std::string>{"root"}));

    // A focus taken out of the tree is dropped; a root destroyed leaves no entry behind.
    auto* lone = new KeyProbe<CWidget>("lone", &log);
    root.InsertWidget(-1, lone);
    VySetFocusWidget(&root, lone);
    root.RemoveWidget(lone);
    EXPECT_EQ(VyGetKeyboardFocus(&root), nullptr);
    delete lone;
    auto* doomed = new CContainerWidget();
    VySetKeyboardFocus(doomed, 1);
    delete doomed;
    EXPECT_EQ(VyIsFocusRingShown(doomed), 0);
    EXPECT_EQ(VyMoveFocus(doomed, VYFOCUS_NEXT), 0);
    VySetKeyboardFocus(&root, 0);
}

TEST(FocusRouting, AFocusHookMayDestroyTheWidgetTakingTheFocus) {
    struct Hooked : CWidget {
        std::function<void()> onLost;
        // The hook runs before the base does its part, so whatever it destroys is gone while the
        // focus change is still under way.
        int LostFocus() override {
            if (onLost)
                onLost();
            return CWidget::LostFocus();
        }
    };
    CContainerWidget root;
    Hooked first;
    auto* second = new Hooked();
    for (CWidget* w : {static_cast<CWidget*>(&first), static_cast<CWidget*>(second)}) {
        w->SetFocusable(true);
        root.InsertWidget(-1, w);
    }
    VySetKeyboardFocus(&root, 1);
    VySetFocusWidget(&root, &first);
    first.onLost = [&] {
        delete second;
        // The hook sees the test's own variable by reference. Setting it to null makes a second
        // run harmless, because deleting null does nothing.
        second = nullptr;
    };
    // The move reports 1 although its target dies on the way: first has lost the focus and nobody
    // has gained it.
    EXPECT_EQ(VyMoveFocus(&root, VYFOCUS_NEXT), 1);
    EXPECT_EQ(VyGetKeyboardFocus(&root), nullptr);
    EXPECT_EQ(first.IsFocus(), 0);
    VySetKeyboardFocus(&root, 0);
}

// A tree for the Tab order, every widget named; containers are plain, leaves focusable.
struct TabTree {
    // No widget is given a rectangle here, so the expected Tab order cannot come from positions,
    // only from levels, insertion and explicit orders.
    TabTree() {
        for (const char* n : {"p", "h"})
            containers[n] = std::make_unique<CContainerWidget>();
        for (const char* n : {"p1", "p2", "q", "r", "h1", "low"}) {
            leaves[n] = std::make_unique<CWidget>();
            leaves[n]->SetFocusable(true);
        }
        root.InsertWidget(containers["p"].get(), 1u);
        containers["p"]->InsertWidget(-1, leaves["p1"].get());
        containers["p"]->InsertWidget(-1, leaves["p2"].get());
        root.InsertWidget(leaves["q"].get(), 1u);
        root.InsertWidget(containers["h"].get(), 1u);
        containers["h"]->InsertWidget(-1, leaves["h1"].get());
        root.InsertWidget(leaves["r"].get(), 1u);
        // Inserted last but one level lower: first in the order.
        root.InsertWidget(leaves["low"].get(), 0u);
        VySetKeyboardFocus(&root, 1);
    }
    ~TabTree() { VySetKeyboardFocus(&root, 0); }
    // The name must be one of those created above. For an unknown one, the lookup in containers
    // would add an empty entry and give null.
    CWidget* W(const std::string& n) {
        return leaves.count(n) ? leaves[n].get() : static_cast<CWidget*>(containers[n].get());
    }
    // A null or foreign widget becomes "none", so a missing focus shows up as a readable name in
    // the compared lists.
    std::string Name(CWidget* w) {
        for (auto& [n, p] : leaves)
            if (p.get() == w)
                return n;
        for (auto& [n, p] : containers)
            if (p.get() == w)
                return n;
        return "none";
    }
    // root is declared first and leaves last, so the leaves are destroyed first, then the
    // containers, then root.
    CContainerWidget root;
    std::map<std::string, std::unique_ptr<CContainerWidget>> containers;
    std::map<std::string, std::unique_ptr<CWidget>> leaves;
};

TEST(FocusTraversal, TabOrderFollowsTheTreeNotTheStacking) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<void(TabTree&)> setup;
        bool backwards;
        Names expected; // the focus after each press
    };
    const Case cases[] = {
        {"depth first, by level then insertion, wrapping", [](TabTree&) {}, false,
         Names{"low", "p1", "p2", "q", "h1", "r", "low"}},
        {"Shift+Tab walks back", [](TabTree&) {}, true,
         Names{"r", "h1", "q", "p2", "p1", "low", "r"}},
        {"hidden widgets and hidden containers' children are skipped",
         [](TabTree& t) {
             // h1 itself stays visible; it drops out only because its container is hidden. Four
             // stops remain, so the fifth Tab is back at low.
             t.W("h")->SetVisible(false);
             t.W("q")->SetVisible(false);
         },
         false, Names{"low", "p1", "p2", "r", "low"}},
        {"explicit orders first, negative never",
         [](TabTree& t) {
             // r has 1 and q has 2, so they lead in that order. p2 is left out, and low, p1 and h1
             // follow in tree order before the sixth press wraps to r.
             t.W("r")->SetTabOrder(1);
             t.W("q")->SetTabOrder(2);
             t.W("p2")->SetTabOrder(-1);
         },
         false, Names{"r", "q", "low", "p1", "h1", "r"}},
        {"the raise of an earlier focus changes nothing",
         [](TabTree& t) {
             t.W("p1")->GainFocus(); // raises p above q, h and r
             // A failed ASSERT returns from this lambda only; the loop below would still press its
             // keys.
             ASSERT_EQ(t.root.m_pLastChild, t.W("p"));
             // Clearing the focus makes the first Tab start from the beginning instead of going on
             // from p1.
             VySetFocusWidget(&t.root, nullptr);
         },
         false, Names{"low", "p1", "p2", "q", "h1", "r"}},
        {"a focusable container keeps its children out",
         [](TabTree& t) { t.W("p")->SetFocusable(true); }, false,
         Names{"low", "p", "q", "h1", "r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TabTree tree;
        c.setup(tree);
        Names got;
        // There are as many presses as expected names, so a list that ends with its first name
        // also checks the wrap.
        for (size_t i = 0; i < c.expected.size(); ++i) {
            Key(tree.root, VK_TAB, c.backwards ? VYKEY_MOD_SHIFT : 0);
            CWidget* focus = VyGetKeyboardFocus(&tree.root);
            got.push_back(tree.Name(focus));
            if (focus) {
                // The focus recorded for the root and the widget's own flag must agree after every
                // move.
                EXPECT_EQ(focus->IsFocus(), 1);
            }
        }
        EXPECT_EQ(got, c.expected);
    }
}

// Focusable boxes placed by hand, named; arrows move between them.
struct Layout {
    struct Box {
        const char* name;
        _WRect rect;
    };
    explicit Layout(const std::vector<Box>& boxes) {
        // Large enough to hold both layouts used with the arrows, whose boxes end at 190 or less,
        // so none of them is cut off by the root.
        _WRect r = Rect(0, 0, 400, 400);
        root.SetRect(&r, true);
        for (const Box& b : boxes) {
            widgets.push_back(std::make_unique<CWidget>());
            names.push_back(b.name);
            // SetRect is handed a pointer to a rectangle that can be changed, and the box is
            // const, so it gets a copy.
            _WRect br = b.rect;
            widgets.back()->SetRect(&br, true);
            widgets.back()->SetFocusable(true);
            // The order in the list becomes the tree order, which settles ties between equally
            // distant boxes.
            root.InsertWidget(-1, widgets.back().get());
        }
        VySetKeyboardFocus(&root, 1);
    }
    ~Layout() { VySetKeyboardFocus(&root, 0); }
    CWidget* W(const std::string& n) {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == n)
                return widgets[i].get();
        return nullptr;
    }
    std::string Name(CWidget* w) {
        for (size_t i = 0; i < names.size(); ++i)
            if (widgets[i].get() == w)
                return names[i];
        return "none";
    }
    CContainerWidget root;
    // widgets and names run in parallel: index i means the same box in both. They are destroyed
    // before root, as they are declared after it.
    std::vector<std::unique_ptr<CWidget>> widgets;
    std::vector<std::string> names;
};

TEST(FocusTraversal, ArrowsMoveToTheNearestWidgetThatWay) {
    // A 3 x 3 grid of 40 x 30 cells, 10 apart, named by column and row.
    std::vector<Layout::Box> grid;
    static const char* kCells[] = {"a0", "b0", "c0", "a1", "b1", "c1", "a2", "b2", "c2"};
    // The index counts along the rows: i = 4 is column 1, row 1, so b1 lies at (60, 50).
    for (int i = 0; i < 9; ++i)
        grid.push_back({kCells[i], Rect(10 + (i % 3) * 50, 10 + (i / 3) * 40, 40, 30)});
    // Rows of different widths: one wide box, two halves below it, one off-centre below them.
    const std::vector<Layout::Box> ragged = {
        {"wide", Rect(0, 0, 190, 30)},
        {"left", Rect(0, 40, 80, 30)},
        {"right", Rect(110, 40, 80, 30)},
        {"low", Rect(70, 80, 80, 30)},
    };
    struct Case {
        const std::vector<Layout::Box>* layout;
        const char* from;
        unsigned key;
        const char* expected;
    };
    // In the ragged layout, the horizontal centres are 95 for wide, 40 for left, 150 for right and
    // 110 for low. Down from wide, left and right are both 55 away, a tie. Up from low, right is
    // 40 away and left 70.
    const Case cases[] = {
        {&grid, "b1", VK_UP, "b0"},
        {&grid, "b1", VK_DOWN, "b2"},
        {&grid, "b1", VK_LEFT, "a1"},
        {&grid, "b1", VK_RIGHT, "c1"},
        {&grid, "a0", VK_LEFT, "a0"}, // nothing that way: the focus stays
        {&grid, "a0", VK_UP, "a0"},
        {&grid, "c2", VK_DOWN, "c2"},
        {&grid, "c0", VK_DOWN, "c1"},
        {&ragged, "wide", VK_DOWN, "left"}, // equal distances: the earlier in tree order
        {&ragged, "right", VK_UP, "wide"},
        {&ragged, "left", VK_RIGHT, "right"},
        {&ragged, "right", VK_LEFT, "left"},
        {&ragged, "left", VK_DOWN, "low"},
        {&ragged, "low", VK_UP, "right"}, // both in its beam; right's centre is nearer
        {&ragged, "wide", VK_UP, "wide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " key " + std::to_string(c.key));
        // Built anew for each case, so a move starts from an unraised stack and from the focus set
        // here.
        Layout layout(*c.layout);
        ASSERT_EQ(VySetFocusWidget(&layout.root, layout.W(c.from)), 1);
        Key(layout.root, c.key);
        EXPECT_EQ(layout.Name(VyGetKeyboardFocus(&layout.root)), c.expected);
    }
}

TEST(FocusTraversal, ArrowsSkipWhatIsNotSeenAndMoveFocusNeedsRouting) {
    Layout layout(
        {{"a", Rect(0, 0, 40, 30)}, {"b", Rect(0, 40, 40, 30)}, {"c", Rect(0, 80, 40, 30)}});
    VySetFocusWidget(&layout.root, layout.W("a"));
    layout.W("b")->SetVisible(false);
    // b is the nearest box below a but hidden, so the move passes over it and still counts as
    // made.
    EXPECT_EQ(VyMoveFocus(&layout.root, VYFOCUS_DOWN), 1);
    EXPECT_EQ(layout.Name(VyGetKeyboardFocus(&layout.root)), "c");
    // Outside the root's viewport: not seen, not reached.
    _WRect far = Rect(0, 500, 40, 30);
    // The root is 400 high, so y = 500 puts a below its edge. It does lie below c, which has the
    // focus, but the move finds nothing it can reach and returns 0.
    layout.W("a")->SetRect(&far, true);
    EXPECT_EQ(VyMoveFocus(&layout.root, VYFOCUS_DOWN), 0);
    EXPECT_EQ(layout.W("a")->IsFocus(), 0); // LostFocus cleared it when c took over
    VySetKeyboardFocus(&layout.root, 0);
    // With routing off there is no focus to move from, and the call returns 0.
    EXPECT_EQ(VyMoveFocus(&layout.root, VYFOCUS_UP), 0);
}

TEST(FocusTraversal, APressFocusesTheFocusableWidgetUnderIt) {
    std::vector<std::string> log;
    RoutingTree tree(&log);
    VySetKeyboardFocus(&tree.root, 1);
    struct Case {
        int x, y;
        CWidget* expected;
    };
    // The cases share one tree and their order matters: the first press gives side the focus, and
    // the next two check that it stays there. At (90, 90) there is only the root, which was not
    // made focusable.
    const Case cases[] = {
        {65, 5, &tree.side},
        {5, 5, &tree.side}, // other lies over inner there and is not focusable: focus stays
        {90, 90, &tree.side},
    };
    for (const Case& c : cases) {
        Press(tree.root, c.x, c.y);
        EXPECT_EQ(VyGetKeyboardFocus(&tree.root), c.expected) << c.x << "," << c.y;
    }
    // With other hidden, the same point (5, 5) now meets inner, so the earlier miss came from the
    // stacking and not from the position.
    tree.other.SetVisible(false);
    Press(tree.root, 5, 5);
    EXPECT_EQ(VyGetKeyboardFocus(&tree.root), &tree.inner);
}

} // namespace
