#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "widget_scene.h"

using namespace widget_test;

namespace {

// Widgets named by their place in a fixture array, so orders read as strings.
struct Named {
    explicit Named(int n) : widgets(n) {}
    std::string Order(CContainerWidget& c) const {
        std::string out;
        for (CWidget* w : Children(c)) {
            for (size_t i = 0; i < widgets.size(); ++i)
                if (&widgets[i] == w)
                    out += char('A' + i);
        }
        return out;
    }
    std::vector<CWidget> widgets;
};

// Walking the links both ways gives the same list and the count agrees.
void ExpectConsistent(CContainerWidget& c) {
    std::vector<CWidget*> forward = Children(c), backward;
    for (CWidget* w = c.m_pLastChild; w; w = w->m_pPrevSibling)
        backward.insert(backward.begin(), w);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(int(forward.size()), c.m_nChildCount);
    for (CWidget* w : forward) {
        EXPECT_EQ(w->GetContainer(), &c);
        EXPECT_TRUE(w->m_bListed);
    }
}

} // namespace

TEST(ContainerStack, InsertByLevel) {
    struct Case {
        std::vector<unsigned int> levels; // inserted as A, B, C ... in this order
        std::string order;
    } cases[] = {
        {{5, 1, 9, 5}, "BADC"},         // equal levels keep insertion order
        {{0, 0}, "BA"},                 // a later bottom child lies below
        {{3, 0x20000, 7}, "ACB"},       // the top layer keeps its level
        {{0x20000, 0x20000, 1}, "CAB"}, // a later top child lies above
        {{0, 0, 0x20000, 7}, "BADC"},   // W1, W2 at 0, W3 top, W4 at 7
        {{0x30000, 0x20000}, "AB"},     // above the top level; top still appends
        {{2, 0xFFFFFFFFu, 3}, "ACB"},   // compared as unsigned
    };
    for (const Case& c : cases) {
        Named n(int(c.levels.size()));
        CContainerWidget box;
        for (size_t i = 0; i < c.levels.size(); ++i)
            EXPECT_EQ(box.InsertWidget(&n.widgets[i], c.levels[i]), 0);
        EXPECT_EQ(n.Order(box), c.order);
        for (size_t i = 0; i < c.levels.size(); ++i)
            EXPECT_EQ(n.widgets[i].m_nZLevel, c.levels[i]);
        ExpectConsistent(box);
        for (CWidget& w : n.widgets)
            box.RemoveWidget(&w);
    }
}

TEST(ContainerStack, InsertByIndex) {
    Named n(4);
    CContainerWidget box;
    CWidget* A = &n.widgets[0];
    EXPECT_EQ(box.InsertWidget(0, A), nullptr); // nothing at index 0 yet
    EXPECT_EQ(box.m_nChildCount, 0);
    EXPECT_EQ(box.InsertWidget(-1, A), A);
    EXPECT_EQ(box.InsertWidget(-1, &n.widgets[2]), &n.widgets[2]);
    EXPECT_EQ(box.InsertWidget(-1, &n.widgets[3]), &n.widgets[3]);
    EXPECT_EQ(n.Order(box), "ACD");
    EXPECT_EQ(box.InsertWidget(3, &n.widgets[1]), nullptr); // index == count
    EXPECT_EQ(box.InsertWidget(-2, &n.widgets[1]), nullptr);
    EXPECT_EQ(box.InsertWidget(1, &n.widgets[1]), &n.widgets[2]); // just below index 1
    EXPECT_EQ(n.Order(box), "ABCD");
    ExpectConsistent(box);
    n.widgets[1].m_nZLevel = 42;
    box.RemoveWidget(&n.widgets[1]);
    EXPECT_EQ(box.InsertWidget(0, &n.widgets[1]), A);
    EXPECT_EQ(n.Order(box), "BACD");
    EXPECT_EQ(n.widgets[1].m_nZLevel, 42u); // the index form leaves the level alone
    ExpectConsistent(box);
    for (CWidget& w : n.widgets)
        box.RemoveWidget(&w);
}

TEST(ContainerStack, RemoveAndFind) {
    Named n(3);
    CContainerWidget box, other;
    for (CWidget& w : n.widgets)
        box.InsertWidget(-1, &w);
    CWidget stranger;
    box.RemoveWidget(&stranger); // not a child: untouched
    box.RemoveWidget(nullptr);
    EXPECT_EQ(box.m_nChildCount, 3);

    EXPECT_EQ(box.GetWidgetIndex(&n.widgets[2]), 2);
    EXPECT_EQ(box.GetWidgetIndex(&stranger), -1);
    EXPECT_EQ(box.GetWidget(1), &n.widgets[1]);
    EXPECT_EQ(box.GetWidget(3), nullptr);
    EXPECT_EQ(box.GetWidget(-1), nullptr);

    box.RemoveWidget(&n.widgets[2]); // the last: its predecessor becomes last
    EXPECT_EQ(box.m_pLastChild, &n.widgets[1]);
    EXPECT_EQ(n.widgets[2].m_pPrevSibling, nullptr);
    EXPECT_EQ(n.widgets[2].GetContainer(), &box); // keeps its container
    EXPECT_FALSE(n.widgets[2].m_bListed);
    box.RemoveWidget(&n.widgets[0]);
    EXPECT_EQ(box.m_pFirstChild, &n.widgets[1]);
    box.RemoveWidget(&n.widgets[1]);
    EXPECT_EQ(box.m_pFirstChild, nullptr);
    EXPECT_EQ(box.m_pLastChild, nullptr);
    EXPECT_EQ(box.m_nChildCount, 0);

    // A removed widget may enter another container.
    EXPECT_EQ(other.InsertWidget(-1, &n.widgets[2]), &n.widgets[2]);
    EXPECT_EQ(n.widgets[2].GetContainer(), &other);
    other.RemoveWidget(&n.widgets[2]);
}

TEST(ContainerStack, RefusesWhatWouldMakeACycle) {
    CContainerWidget root, box, inner;
    CWidget w;
    root.InsertWidget(-1, &box);
    box.InsertWidget(-1, &inner);
    EXPECT_EQ(root.InsertWidget(-1, &w), &w);

    EXPECT_EQ(root.InsertWidget(-1, &w), nullptr); // already here
    EXPECT_EQ(box.InsertWidget(&w, 3u), 0);        // already in another list
    EXPECT_EQ(box.m_nChildCount, 1);
    EXPECT_EQ(inner.InsertWidget(-1, &root), nullptr); // its own ancestor
    EXPECT_EQ(inner.InsertWidget(&box, 1u), 0);
    EXPECT_EQ(inner.InsertWidget(-1, &inner), nullptr); // itself
    EXPECT_EQ(inner.m_nChildCount, 0);
    EXPECT_EQ(root.InsertWidget(-1, nullptr), nullptr);
    EXPECT_EQ(root.InsertWidget(nullptr, 1u), 0);
    ExpectConsistent(root);
    ExpectConsistent(box);
    root.RemoveWidget(&w);
    box.RemoveWidget(&inner);
    root.RemoveWidget(&box);

    // A removed widget still names its container, and invalidation climbs through that name:
    // the container it left, or one above that, may not come in below it.
    CContainerWidget outer, left, below;
    outer.InsertWidget(-1, &left);
    outer.RemoveWidget(&left);
    left.InsertWidget(-1, &below);
    for (CContainerWidget* into : {&left, &below}) {
        EXPECT_EQ(into->InsertWidget(-1, &outer), nullptr);
        EXPECT_EQ(into->InsertWidget(&outer, 1u), 0);
        EXPECT_FALSE(outer.m_bListed);
    }
    EXPECT_EQ(left.m_nChildCount, 1);
    EXPECT_EQ(below.m_nChildCount, 0);
    EXPECT_EQ(below.InvalidateContent(nullptr), 0); // reaches outer and ends there
    left.RemoveWidget(&below);

    // A chain a host looped by hand is refused too, rather than walked forever.
    CContainerWidget p, q;
    p.SetContainer(&q);
    q.SetContainer(&p);
    EXPECT_EQ(p.InsertWidget(-1, &w), nullptr);
    EXPECT_FALSE(w.m_bListed);
    p.SetContainer(nullptr);
    q.SetContainer(nullptr);
}

TEST(ContainerStack, GetWidgetByPoint) {
    Scene scene(100, 100);
    ColourWidget lower(0, Rect(10, 10, 40, 40)), upper(0, Rect(30, 30, 40, 40));
    scene.root.InsertWidget(-1, &lower);
    scene.root.InsertWidget(-1, &upper);
    _WPoint both{35, 35}, edge{50, 50}, onlyLower{10, 10}, none{80, 5};
    EXPECT_EQ(scene.root.GetWidget(&both, nullptr), &upper);
    EXPECT_EQ(scene.root.GetWidget(&both, &upper), &lower);
    EXPECT_EQ(scene.root.GetWidget(&edge, &upper), &lower); // edges count as inside
    EXPECT_EQ(scene.root.GetWidget(&onlyLower, nullptr), &lower);
    EXPECT_EQ(scene.root.GetWidget(&none, nullptr), nullptr);
    EXPECT_EQ(scene.root.GetWidget(nullptr, nullptr), nullptr);
    scene.root.RemoveWidget(&lower);
    scene.root.RemoveWidget(&upper);
}

TEST(ContainerStack, DisplayManagerFollowsTheTree) {
    HWND window = VyCreateWindowSurface(8, 8);
    {
        CDisplayManage display(window, 8, 8);
        CContainerWidget root, box;
        CWidget a, b;
        box.InsertWidget(-1, &a);
        root.InsertWidget(-1, &box);
        EXPECT_EQ(a.GetDisplayManage(), nullptr);
        root.SetDisplayManage(&display);
        EXPECT_EQ(box.GetDisplayManage(), &display);
        EXPECT_EQ(a.GetDisplayManage(), &display);
        box.InsertWidget(&b, 1u); // a child inserted later gets it at insertion
        EXPECT_EQ(b.GetDisplayManage(), &display);
        box.RemoveWidget(&b);
        EXPECT_EQ(b.GetDisplayManage(), &display); // and keeps it when removed
        box.RemoveWidget(&a);
        root.RemoveWidget(&box);
    }
    VyDestroyWindowSurface(window);
}

TEST(ContainerStack, FocusRaisesTheChain) {
    CContainerWidget root, left, right;
    CWidget a, b, c;
    root.InsertWidget(-1, &left);
    root.InsertWidget(-1, &right);
    left.InsertWidget(-1, &a);
    left.InsertWidget(-1, &b);
    left.InsertWidget(-1, &c);

    a.GainFocus(); // grandchild: top of its container, and its container on top of the root
    EXPECT_EQ(Children(left), (std::vector<CWidget*>{&b, &c, &a}));
    EXPECT_EQ(Children(root), (std::vector<CWidget*>{&right, &left}));
    EXPECT_EQ(a.IsFocus(), 1);
    ExpectConsistent(left);
    ExpectConsistent(root);

    b.GainFocus(); // a sibling's focus does not clear a's flag
    EXPECT_EQ(a.IsFocus(), 1);
    EXPECT_EQ(b.IsFocus(), 1);
    EXPECT_EQ(Children(left), (std::vector<CWidget*>{&c, &a, &b}));
    b.GainFocus(); // already on top
    EXPECT_EQ(Children(left), (std::vector<CWidget*>{&c, &a, &b}));
    c.GainFocus(); // the first child moves from the bottom
    EXPECT_EQ(Children(left), (std::vector<CWidget*>{&a, &b, &c}));
    ExpectConsistent(left);

    EXPECT_EQ(a.LostFocus(), 0);
    EXPECT_EQ(a.IsFocus(), 0);
    EXPECT_EQ(b.IsFocus(), 1);

    CWidget stranger; // not a child: the list is left alone
    EXPECT_EQ(left.OnChildGainFocus(&stranger), 0);
    EXPECT_EQ(Children(left), (std::vector<CWidget*>{&a, &b, &c}));
    for (CWidget* w : {&a, &b, &c})
        left.RemoveWidget(w);
    root.RemoveWidget(&left);
    root.RemoveWidget(&right);
}

TEST(ContainerStack, DestructionLeavesNoDanglingLinks) {
    CContainerWidget root;
    CWidget keep;
    {
        CWidget gone;
        root.InsertWidget(-1, &keep);
        root.InsertWidget(-1, &gone);
        EXPECT_EQ(root.m_nChildCount, 2);
    } // a listed widget that is destroyed leaves the list
    EXPECT_EQ(root.m_nChildCount, 1);
    EXPECT_EQ(root.m_pLastChild, &keep);
    EXPECT_EQ(keep.m_pNextSibling, nullptr);

    CWidget orphan;
    {
        auto box = std::make_unique<CContainerWidget>();
        box->InsertWidget(-1, &orphan);
        root.InsertWidget(-1, box.get());
    } // the container goes first: its child is not deleted and no longer points at it
    EXPECT_EQ(orphan.GetContainer(), nullptr);
    EXPECT_FALSE(orphan.m_bListed);
    EXPECT_EQ(root.m_nChildCount, 1);
    CContainerWidget again;
    EXPECT_EQ(again.InsertWidget(-1, &orphan), &orphan);
    again.RemoveWidget(&orphan);
    root.RemoveWidget(&keep);
}

// A widget out of every list may still name a container: it converts coordinates through it
// while that container lives (a removal animation needs that), and must not reach it once gone.
TEST(ContainerStack, NoWidgetNamesAContainerThatIsGone) {
    struct Case {
        const char* name;
        std::function<CWidget*(CContainerWidget& box, CWidget& child)> name_box;
    } cases[] = {
        {"removed",
         [](CContainerWidget& box, CWidget& child) {
             box.InsertWidget(-1, &child);
             box.RemoveWidget(&child);
             return &child;
         }},
        {"a copy of a child",
         [](CContainerWidget& box, CWidget& child) {
             box.InsertWidget(-1, &child);
             auto* copy = new CWidget(child);
             box.RemoveWidget(&child);
             return copy;
         }},
        {"given by hand",
         [](CContainerWidget& box, CWidget& child) {
             child.SetContainer(&box);
             return &child;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWidget child;
        _WRect r = Rect(5, 6, 10, 10);
        child.SetRect(&r, true);
        CWidget* named = nullptr;
        {
            CContainerWidget box;
            _WRect br = Rect(100, 50, 80, 80);
            box.SetRect(&br, true);
            named = c.name_box(box, child);
            EXPECT_FALSE(named->m_bListed);
            EXPECT_EQ(named->GetContainer(), &box);
            int x = 0, y = 0;
            named->ClientToScreen(&x, &y);
            EXPECT_EQ(x, 105);
            EXPECT_EQ(y, 56);
        }
        EXPECT_EQ(named->GetContainer(), nullptr);
        EXPECT_EQ(named->GetRootContainer(), named);
        int x = 0, y = 0;
        named->ClientToScreen(&x, &y);
        EXPECT_EQ(x, 5);
        EXPECT_EQ(y, 6);
        EXPECT_EQ(named->InvalidateContent(nullptr), 0);
        if (named != &child)
            delete named;
    }

    // Widgets that name a container and go first, or move on, leave it nothing to clear.
    CContainerWidget other;
    {
        CContainerWidget box;
        CWidget moved;
        {
            CWidget gone, alsoGone;
            box.InsertWidget(-1, &gone);
            box.RemoveWidget(&gone);
            alsoGone.SetContainer(&box);
        }
        box.InsertWidget(-1, &moved);
        box.RemoveWidget(&moved);
        other.InsertWidget(-1, &moved);
        EXPECT_EQ(moved.GetContainer(), &other);
        other.RemoveWidget(&moved);
        moved.SetContainer(nullptr);
    }
}

TEST(ContainerStack, OverlapCutForAnimatedPictures) {
    Scene scene(100, 100);
    ColourContainer panel(RGB(0, 0, 0), Rect(10, 10, 80, 80));
    ColourWidget below(RGB(1, 1, 1), Rect(0, 0, 20, 20));
    ColourWidget moving(RGB(2, 2, 2), Rect(10, 10, 30, 30));
    ColourWidget above(RGB(3, 3, 3), Rect(20, 20, 30, 30));
    ColourWidget apart(RGB(4, 4, 4), Rect(60, 60, 10, 10));
    scene.root.InsertWidget(-1, &panel);
    for (CWidget* w : std::initializer_list<CWidget*>{&below, &moving, &above, &apart})
        panel.InsertWidget(-1, w);
    _WRect view = Rect(0, 5, 80, 75);
    ASSERT_TRUE(panel.SetViewPort(&view));

    CMemoryFrameSurface* m = moving.CreateMemoryFrameSurface(nullptr);
    ASSERT_NE(m, nullptr);
    m->Aggregate(); // one persistent node covering the picture
    _WRect picture;
    m->GetRect(&picture);
    EXPECT_EQ(picture, Rect(20, 15, 30, 30));
    EXPECT_EQ(panel.ReCalOverlapInvalidSurface(m), 0);

    // Only `above` overlaps and follows: its screen rectangle {30, 25, 30, 30} is cut out.
    CDirtyTable* table = m->GetDirtyTable();
    ASSERT_GE(table->GetCount(), 2);
    SDL_Rect* node = table->GetFirst();
    EXPECT_EQ(node->GetDrawOp(), unsigned(DRAWOP_SUSPENDED));
    long covered = 0;
    const _WRect cut = Rect(30, 25, 30, 30);
    for (SDL_Rect* piece = node->next; piece; piece = piece->next) {
        EXPECT_EQ(piece->GetDrawOp(), unsigned(DRAWOP_ONCE));
        _WRect area{piece->x, piece->y, piece->w, piece->h}, overlap;
        EXPECT_FALSE(IntersectRect(&overlap, &area, &cut)) << area;
        covered += long(area.w) * area.h;
    }
    EXPECT_EQ(covered, 30L * 30 - 20L * 20);

    // A surface with no widget, or no surface at all, is left alone.
    CMemoryFrameSurface* bare = scene.Display()->BeginMemoryPaint(&picture);
    EXPECT_EQ(panel.ReCalOverlapInvalidSurface(bare), 0);
    EXPECT_EQ(panel.ReCalOverlapInvalidSurface(nullptr), 0);
    delete bare;
    delete m;
    for (CWidget* w : std::initializer_list<CWidget*>{&below, &moving, &above, &apart})
        panel.RemoveWidget(w);
    scene.root.RemoveWidget(&panel);
}

TEST(ContainerStack, EmptyHooks) {
    CContainerWidget box;
    _WRect r = Rect(0, 0, 1, 1);
    EXPECT_EQ(box.DoLayout(nullptr, &r), 0);
    EXPECT_EQ(box.DrawBoundary(1, 2), 0);
    EXPECT_EQ(box.CustDraw(nullptr), 0);
}
