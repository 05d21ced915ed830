#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "widget_scene.h"

using namespace widget_test;

namespace {

struct EventLog {
    std::vector<int> codes;
    std::vector<intptr_t> data;
};

void record_event(void* context, ModelEvent* e) {
    auto* log = static_cast<EventLog*>(context);
    log->codes.push_back(e->code);
    log->data.push_back(e->data);
}

ModelListener Listener(EventLog* log) {
    ModelListener l{};
    l.callback = record_event;
    l.context = log;
    l.enabled = 1;
    return l;
}

class ModelRecorder : public CWidget {
  public:
    void HandleModelEvent(ModelEvent* e) override { codes.push_back(e->code); }
    std::vector<int> codes;
};

} // namespace

TEST(WidgetCore, Defaults) {
    CWidget w;
    EXPECT_EQ(w.GetWidgetType(), 0u);
    EXPECT_EQ(w.GetAlpha(), 255);
    EXPECT_EQ(w.IsFocus(), 0);
    EXPECT_TRUE(w.IsContinueWhileOutView());
    EXPECT_EQ(w.GetBitMap(), nullptr);
    EXPECT_EQ(w.GetContainer(), nullptr);
    EXPECT_EQ(w.GetDisplayManage(), nullptr);
    EXPECT_EQ(w.m_nBackgroundColor, 0xFFFFFF);
    EXPECT_TRUE(w.m_bVisible);
    EXPECT_EQ(w.GetRootContainer(), &w);
    CContainerWidget c;
    EXPECT_EQ(c.GetWidgetType(), 1u);
    CWidgetConnectable connectable;
    EXPECT_EQ(connectable.GetWidgetType(), 0u);
    // The listener is ready at once and calls back into this very widget.
    EXPECT_EQ(w.GetEventListener()->context, static_cast<void*>(&w));
    EXPECT_EQ(w.GetEventListener()->enabled, 1);
}

TEST(WidgetCore, ViewportIsFixedAtFirstUse) {
    CWidget w;
    _WRect r = Rect(10, 20, 100, 50);
    w.SetRect(&r, true);
    _WRect v;
    w.GetViewPort(&v);
    EXPECT_EQ(v, Rect(0, 0, 100, 50));
    r = Rect(10, 20, 200, 80);
    w.SetRect(&r, true);
    w.GetViewPort(&v);
    EXPECT_EQ(v, Rect(0, 0, 100, 50));
    // A width of 0 makes the next read take the content size again.
    _WRect zero = Rect(0, 0, 0, 10);
    EXPECT_TRUE(w.SetViewPort(&zero));
    w.GetViewPort(&v);
    EXPECT_EQ(v, Rect(0, 0, 200, 80));
}

TEST(WidgetCore, SetViewPortBounds) {
    struct Case {
        _WRect viewport;
        bool accepted;
    } cases[] = {
        {Rect(0, 0, 101, 50), false},       {Rect(-1, 0, 10, 10), false},
        {Rect(0, -1, 10, 10), false},       {Rect(0, 41, 10, 10), false},
        {Rect(90, 40, 10, 10), true},       {Rect(0, 0, 100, 50), true},
        {Rect(0x7fffffff, 0, 1, 1), false}, {Rect(1, 1, 0x7fffffff, 1), false},
    };
    for (const Case& c : cases) {
        CWidget w;
        _WRect r = Rect(10, 20, 100, 50);
        w.SetRect(&r, true);
        _WRect before;
        w.GetViewPort(&before);
        _WRect v = c.viewport;
        EXPECT_EQ(w.SetViewPort(&v), c.accepted) << c.viewport;
        _WRect after;
        w.GetViewPort(&after);
        EXPECT_EQ(after, c.accepted ? c.viewport : before) << c.viewport;
    }
}

TEST(WidgetCore, ScrollMovesTheTopLeftCorner) {
    struct Case {
        int dx, dy;
        bool ok;
        _WRect after;
    } cases[] = {
        {10, 5, true, Rect(10, 5, 90, 45)},
        {-1, 0, false, Rect(0, 0, 100, 50)},
        {0, 50, true, Rect(0, 50, 100, 0)},
        {INT32_MIN, 0, false, Rect(0, 0, 100, 50)},
    };
    for (const Case& c : cases) {
        CWidget w;
        _WRect r = Rect(0, 0, 100, 50);
        w.SetRect(&r, true);
        EXPECT_EQ(w.Scroll(c.dx, c.dy), c.ok) << c.dx << "," << c.dy;
        _WRect v;
        w.GetViewPort(&v);
        EXPECT_EQ(v, c.after) << c.dx << "," << c.dy;
    }
}

TEST(WidgetCore, CoordinatesThroughTheChain) {
    CContainerWidget root;
    CWidget child;
    _WRect rr = Rect(100, 100, 300, 200), cr = Rect(10, 10, 50, 50);
    root.SetRect(&rr, true);
    child.SetRect(&cr, true);
    root.InsertWidget(-1, &child);

    int x = 0, y = 0;
    child.ClientToScreen(&x, &y);
    EXPECT_EQ(x, 110);
    EXPECT_EQ(y, 110);
    _WRect rootView = Rect(0, 5, 300, 195);
    ASSERT_TRUE(root.SetViewPort(&rootView));
    x = y = 0;
    child.ClientToScreen(&x, &y);
    EXPECT_EQ(x, 110);
    EXPECT_EQ(y, 105);
    x = 110, y = 105;
    child.ScreenToClient(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    _WRect s;
    child.GetRectAsScreen(&s);
    EXPECT_EQ(s, Rect(110, 105, 50, 50));
    _WPoint p{3, 4};
    child.ClientToScreen(&p);
    EXPECT_EQ(p.x, 113);
    EXPECT_EQ(p.y, 109);
    _WRect q = Rect(113, 109, 7, 8);
    child.ScreenToClient(&q);
    EXPECT_EQ(q, Rect(3, 4, 7, 8));

    // A child's own viewport shifts its content too.
    _WRect childView = Rect(5, 5, 45, 45);
    ASSERT_TRUE(child.SetViewPort(&childView));
    x = y = 0;
    child.ClientToScreen(&x, &y);
    EXPECT_EQ(x, 105);
    EXPECT_EQ(y, 100);

    _WPoint local{25, 30};
    CRectOp::ConvertToClientCoord(&child, &local);
    EXPECT_EQ(local.x, 15);
    EXPECT_EQ(local.y, 20);
    EXPECT_EQ(CRectOp::ConvertToClientCoord(nullptr, &local), 0);

    EXPECT_EQ(child.GetRootContainer(), &root);
    root.RemoveWidget(&child);
}

TEST(WidgetCore, AlphaAndTranslucency) {
    CWidget w;
    w.SetAlpha(200);
    EXPECT_TRUE(w.m_bTranslucent);
    w.SetAlpha(255);
    EXPECT_EQ(w.GetAlpha(), 255);
    EXPECT_TRUE(w.m_bTranslucent); // never cleared
}

TEST(WidgetCore, SetRectNotifiesEvenWhenUnchanged) {
    CWidget w;
    EventLog log;
    ModelListener l = Listener(&log);
    w.GetEventModel()->AddListener(&l);
    _WRect r = Rect(1, 2, 3, 4);
    w.SetRect(&r, true);
    w.SetRect(&r, false);
    ASSERT_EQ(log.codes.size(), 2u);
    EXPECT_EQ(log.codes[0], 7);
    EXPECT_EQ(log.data[1], reinterpret_cast<intptr_t>(&w));
    _WRect got;
    w.GetRect(&got);
    EXPECT_EQ(got, r);
    w.GetEventModel()->RemoveListener(&l);
}

TEST(WidgetCore, ListenerCallbackReachesTheWidget) {
    ModelRecorder a, b;
    a.ConnectDispatcher(&b); // each listens to the other
    a.SendModelEvent(4, 0);
    b.SendModelEvent(5, 0);
    EXPECT_EQ(b.codes, std::vector<int>{4});
    EXPECT_EQ(a.codes, std::vector<int>{5});
    CWidget::handleModelEvent(nullptr, nullptr); // harmless
    a.DetachDispatcher(&b);
    b.DetachDispatcher(&a);
}

TEST(WidgetCore, IdentifierIsAPrivateCopy) {
    CWidget w;
    char text[] = "first";
    w.SetId(text);
    text[0] = 'X';
    ASSERT_NE(w.m_pId, nullptr);
    EXPECT_STREQ(w.m_pId, "first");
    char other[] = "second";
    w.SetId(other);
    EXPECT_STREQ(w.m_pId, "second");
    w.SetId(w.m_pId); // its own text: copied before the old one is let go
    ASSERT_NE(w.m_pId, nullptr);
    EXPECT_STREQ(w.m_pId, "second");
    w.SetId(nullptr);
    EXPECT_EQ(w.m_pId, nullptr);
}

TEST(WidgetCore, NoDisplayManagerInvalidatesNothingButDrawingWorks) {
    ColourWidget w(RGB(255, 0, 0), Rect(0, 0, 10, 10));
    _WRect r = Rect(0, 0, 10, 10);
    EXPECT_EQ(w.InvalidateRectAsScreen(&r, nullptr), 0);
    EXPECT_EQ(w.InvalidateContent(nullptr), 0);
    EXPECT_EQ(w.InvalidateClientArea(nullptr), 0);
    EXPECT_EQ(w.InvalidateScreenArea(nullptr), 0);
    EXPECT_EQ(w.CreateMemoryFrameSurface(nullptr), nullptr);
    EXPECT_EQ(w.Draw(nullptr), 0);

    // Drawn straight onto a surface by a caller: the widget needs no display manager of its
    // own to paint into the surface it is given.
    HWND window = VyCreateWindowSurface(20, 20);
    {
        CDisplayManage display(window, 20, 20);
        CFrameSurface* s = display.BeginPaint(&r);
        s->SetClipRect(&r);
        EXPECT_EQ(w.Draw(s), 0);
        EXPECT_EQ(w.draws, 1);
        EXPECT_EQ(s->GetDirtyTable()->GetCount(), 1);
        display.EndPaint(s);
        int width = 0, height = 0;
        const uint32_t* pixels = VyWindowPixels(window, &width, &height);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels[5 * width + 5] & 0xFFFFFF, 0xFF0000u);
    }
    VyDestroyWindowSurface(window);
}

TEST(WidgetCore, PaintCycleReachesTheWindow) {
    Scene scene(64, 48, RGB(255, 255, 255));
    ColourWidget w(RGB(0, 0, 255), Rect(8, 8, 16, 12));
    scene.root.InsertWidget(&w, 1u);
    scene.Paint();
    EXPECT_TRUE(scene.Filled(Rect(8, 8, 16, 12), RGB(0, 0, 255)));
    EXPECT_TRUE(scene.Filled(Rect(0, 0, 64, 8), RGB(255, 255, 255)));
    EXPECT_TRUE(scene.Filled(Rect(24, 8, 40, 12), RGB(255, 255, 255)));
    EXPECT_EQ(scene.Display()->GetSurfaceCount(), 0); // the flush deleted the paint's surface
    scene.TakePresented();

    // A widget redraws only its own viewport; what it covers elsewhere stays.
    w.SetBackgroundColor(RGB(0, 255, 0));
    w.InvalidateContent(nullptr);
    EXPECT_TRUE(scene.Filled(Rect(8, 8, 16, 12), RGB(0, 255, 0)));
    EXPECT_EQ(scene.TakePresented(), 16 * 12);

    // The rectangle argument does not narrow a client-area redraw.
    _WRect tiny = Rect(0, 0, 1, 1);
    w.SetBackgroundColor(RGB(255, 0, 0));
    w.InvalidateClientArea(&tiny);
    EXPECT_TRUE(scene.Filled(Rect(8, 8, 16, 12), RGB(255, 0, 0)));
    EXPECT_EQ(scene.TakePresented(), 16 * 12);

    // The display manager hands window damage to the root.
    _WRect damage = Rect(0, 0, 64, 48);
    scene.Display()->InvalidateScreenRectFromDisplay(&damage, false);
    EXPECT_EQ(scene.TakePresented(), 64 * 48);
    scene.root.RemoveWidget(&w);
}

TEST(WidgetCore, InvisibleWidgetDrawsOnlyOnMemorySurfaces) {
    Scene scene(40, 40);
    ColourWidget w(RGB(255, 0, 0), Rect(5, 5, 10, 10));
    scene.root.InsertWidget(-1, &w);
    w.SetVisible(false);
    scene.Paint();
    EXPECT_EQ(w.draws, 0);
    EXPECT_TRUE(scene.Filled(Rect(5, 5, 10, 10), RGB(255, 255, 255)));

    CMemoryFrameSurface* m = w.CreateMemoryFrameSurface(nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(w.draws, 1);
    EXPECT_EQ(w.lastSurface, m);
    delete m;
    scene.root.RemoveWidget(&w);
}

TEST(WidgetCore, MemorySurfaceHoldsThePicture) {
    Scene scene(80, 60);
    ColourContainer panel(RGB(0, 0, 0), Rect(10, 10, 60, 40));
    ColourWidget w(RGB(0, 200, 0), Rect(5, 5, 20, 10));
    scene.root.InsertWidget(-1, &panel);
    panel.InsertWidget(-1, &w);
    w.SetAlpha(100);
    scene.Paint();
    scene.TakePresented();

    CMemoryFrameSurface* m = w.CreateMemoryFrameSurface(nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->IsMemorySurface());
    EXPECT_EQ(m->GetWidget(), static_cast<void*>(&w));
    EXPECT_EQ(m->GetAlpha(), 100);
    _WRect r;
    m->GetRect(&r);
    EXPECT_EQ(r, Rect(15, 15, 20, 10));
    // Painted off-screen: the window saw nothing and nothing was registered.
    EXPECT_EQ(scene.TakePresented(), 0);
    EXPECT_EQ(scene.Display()->IsFrameSurfaceAlreadyIn(m), 0);
    EXPECT_FALSE(m->IsUpdated());
    EXPECT_GT(m->GetDirtyTable()->GetCount(), 0);
    // On a memory surface the translucent widget draws into the surface's own bitmap.
    EXPECT_EQ(w.lastBitmap, m->GetSurfaceBitmap());
    delete m;

    // A rectangle argument is in the widget's content coordinates.
    _WRect part = Rect(2, 3, 4, 5);
    m = w.CreateMemoryFrameSurface(&part);
    ASSERT_NE(m, nullptr);
    m->GetRect(&r);
    EXPECT_EQ(r, Rect(17, 18, 4, 5));
    delete m;
    panel.RemoveWidget(&w);
    scene.root.RemoveWidget(&panel);
}

TEST(WidgetCore, CachedContentIsNotDrawnAgainUntilInvalidated) {
    Scene scene(40, 40);
    ColourWidget w(RGB(255, 0, 0), Rect(0, 0, 10, 10));
    w.cache = true;
    scene.root.InsertWidget(-1, &w);
    scene.Paint();
    EXPECT_EQ(w.draws, 1);
    EXPECT_FALSE(w.m_bContentDirty);
    EXPECT_NE(w.m_pCachedImage, nullptr);
    scene.root.InvalidateClientArea(nullptr); // the root is dirty, the widget is not
    EXPECT_EQ(w.draws, 1);
    w.InvalidateContent(nullptr);
    EXPECT_EQ(w.draws, 2);
    w.cache = false;
    w.InvalidateContent(nullptr);
    EXPECT_EQ(w.draws, 3);
    EXPECT_EQ(w.m_pCachedImage, nullptr);
    EXPECT_TRUE(w.m_bContentDirty);
    scene.root.RemoveWidget(&w);
}

TEST(WidgetCore, EmptyHooksAndSetters) {
    CWidget w;
    _WRect r = Rect(1, 1, 1, 1);
    EXPECT_EQ(w.Move(&r), 0);
    EXPECT_EQ(w.Move(1, 2), 0);
    EXPECT_EQ(w.ExtendBoundary(&r), 0);
    EXPECT_EQ(w.SetDisplayTarget(true), 0);
    w.UpdateMove(nullptr);
    w.SetKeyScrollStep(3, 4);
    EXPECT_EQ(w.m_nKeyScrollStepX, 3);
    EXPECT_EQ(w.m_nKeyScrollStepY, 4);
    CWidget ghost;
    w.SetGhost(&ghost);
    EXPECT_EQ(w.GetGhost(), &ghost);
    EXPECT_EQ(w.SetBackgroundColor(0x123456), 0);
    EXPECT_EQ(w.m_nBackgroundColor, 0x123456);
}

TEST(WidgetCore, CopiesOwnNothingOfTheOriginal) {
    CContainerWidget box;
    auto* original = new ColourWidget(RGB(1, 2, 3), Rect(4, 5, 6, 7));
    char id[] = "name";
    original->SetId(id);
    original->m_pConstraint = static_cast<WidgetConstraint*>(std::malloc(16));
    box.InsertWidget(-1, original);
    CWidget other;
    original->GetEventModel()->AddListener(other.GetEventListener());

    CWidget copy(*original);
    EXPECT_EQ(copy.m_nBackgroundColor, int(RGB(1, 2, 3)));
    EXPECT_EQ(copy.m_Rect, Rect(4, 5, 6, 7));
    ASSERT_NE(copy.m_pId, nullptr);
    EXPECT_NE(copy.m_pId, original->m_pId);
    EXPECT_STREQ(copy.m_pId, "name");
    EXPECT_EQ(copy.m_pConstraint, nullptr);
    EXPECT_FALSE(copy.m_bListed);
    EXPECT_EQ(copy.m_pNextSibling, nullptr);
    EXPECT_EQ(copy.GetEventListener()->context, static_cast<void*>(&copy));
    EXPECT_EQ(copy.GetEventModel()->GetCount(), 0);
    EXPECT_EQ(box.m_nChildCount, 1);

    CWidget assigned;
    box.InsertWidget(-1, &assigned);
    assigned = *original; // keeps its own place in the list
    EXPECT_TRUE(assigned.m_bListed);
    EXPECT_EQ(box.m_pLastChild, &assigned);
    EXPECT_STREQ(assigned.m_pId, "name");

    CContainerWidget boxCopy(box);
    EXPECT_EQ(boxCopy.m_nChildCount, 0);
    EXPECT_EQ(boxCopy.m_pFirstChild, nullptr);
    original->GetEventModel()->RemoveListener(other.GetEventListener());
    delete original; // leaves the list; the copies free only their own texts
    EXPECT_EQ(box.m_pFirstChild, &assigned);
    box.RemoveWidget(&assigned);
}
