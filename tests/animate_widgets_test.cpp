// Pictures of widgets made with CreateMemoryFrameSurface travel inside their container's
// visible area and nowhere else, and end with the widget they show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vyrel/animate.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

// Runs pictures of widgets through the process-wide animation engine and checks what the window
// shows and what is left when a widget goes away. The first test compares the window pixel by
// pixel with the expected colours after a tick. The second deletes widgets in the middle of a run
// and reads the end events that Ends has gathered. In both, the scene is painted before a picture
// is taken from a widget, and the picture is then handed to a record that a thread plays.
constexpr COLORREF kRoot = RGB(20, 40, 160), kBox = RGB(250, 250, 250), kItem = RGB(220, 30, 30);

// The right and bottom edges are outside: {40, 30, 80, 50} covers x 40 to 119 and y 30 to 79.
bool inside(const _WRect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

TEST(AnimateWidgets, AMovingPictureStaysInsideItsContainersVisibleArea) {
    Scene scene(200, 120, kRoot);
    ColourContainer box(kBox, Rect(40, 30, 80, 50));
    ColourWidget item(kItem, Rect(4, 10, 20, 20));
    scene.root.InsertWidget(-1, &box);
    box.InsertWidget(-1, &item);
    scene.Paint();
    CMemoryFrameSurface* picture = item.CreateMemoryFrameSurface(nullptr);
    ASSERT_NE(picture, nullptr);
    _WRect view;
    ASSERT_TRUE(picture->GetViewPort(&view));
    EXPECT_EQ(view, Rect(40, 30, 80, 50));
    // Hides the real widget and has its place repainted; otherwise its red would stay at the start
    // and count as wrong once the picture has moved on.
    item.SetVisible(false);
    box.InvalidateContent(nullptr);

    CAnimateThread* thread = CreateNewAnimateThread(nullptr);
    // Zeroed, so fields not set below, such as the acceleration, are 0. The test never frees the
    // record after handing it to AddMoveFrame.
    auto* move = static_cast<ANIMATE_MOVE_PARAM_T*>(std::calloc(1, sizeof(ANIMATE_MOVE_PARAM_T)));
    move->thread = thread;
    move->surface = picture;
    move->speed = 7;
    // The start is the item's place in the window: 40 + 4 and 30 + 10. The end at x 150 lies right
    // of the view, which stops at 120, so the picture is cut off bit by bit and then vanishes. The
    // 106 pixels take 16 ticks at speed 7.
    move->startX = 44, move->startY = 40, move->endX = 150, move->endY = 40;
    AddMoveFrame(move);
    StartThread(thread);
    auto* controller = static_cast<CAnimateMoveController*>(thread->GetFirstFrame()->m_pController);
    for (int tick = 1; tick < 100 && thread->IsDelete() == 0; ++tick) {
        VyAnimateTick();
        // Taken from the controller after the tick, so the expected picture follows the engine's
        // own position and the test checks the clipping, not the speed.
        const _WRect at = controller->m_rcCurrent;
        int wrong = 0;
        for (int y = 0; y < scene.Height(); ++y)
            for (int x = 0; x < scene.Width(); ++x) {
                COLORREF expected = inside(view, x, y) ? kBox : kRoot;
                // The picture's colour is expected only where its rectangle and the view overlap;
                // outside the view the root must show even where the picture's rectangle reaches.
                if (inside(view, x, y) && inside(at, x, y))
                    expected = kItem;
                wrong += scene.Pixel(x, y) != expected;
            }
        EXPECT_EQ(wrong, 0) << "tick " << tick << " at x " << at.x;
        if (const char* directory = std::getenv("VYREL_ANIMATE_FRAMES"))
            VySavePNG(scene.Window(),
                      (std::string(directory) + "/widget" + std::to_string(tick) + ".png").c_str());
    }
    // The loop also stops at its tick limit, so this tells a finished move from one still running.
    EXPECT_EQ(thread->IsDelete(), 1);
    VyAnimateTick();
    EXPECT_EQ(scene.Display()->GetSurfaceCount(), 0);
    // Both widgets are locals, so they are taken out of their containers before they are
    // destroyed.
    box.RemoveWidget(&item);
    scene.root.RemoveWidget(&box);
}

// The zeroed memory leaves the widget null and the type unset; the kind of record is told by the
// Add function it is passed to. Record has to be a plain struct, as no constructor runs.
template <typename Record>
Record* record(CAnimateThread* thread, CMemoryFrameSurface* surface, float speed) {
    auto* r = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    r->thread = thread;
    r->surface = surface;
    r->speed = speed;
    return r;
}
ANIMATE_MOVE_PARAM_T* move_to(CAnimateThread* t, CMemoryFrameSurface* s, int x0, int y0, int x1,
                              int y1, float speed) {
    auto* r = record<ANIMATE_MOVE_PARAM_T>(t, s, speed);
    r->startX = x0, r->startY = y0, r->endX = x1, r->endY = y1;
    return r;
}
// Needs no surface: the frame only fills time ahead of the one that follows it.
ANIMATE_TICK_TICK_T* waiting(CAnimateThread* t, int ticks) {
    auto* r = record<ANIMATE_TICK_TICK_T>(t, nullptr, 0);
    r->ticks = ticks;
    return r;
}

// The threads whose end (code 5) was heard, and the widget each record named then.
struct Ends {
    ModelListener listener{};
    std::vector<CAnimateThread*> threads;
    std::vector<CWidget*> widgets;
    Ends() {
        // A lambda without captures, as the callback is a plain function pointer; the object comes
        // back through the context. That pointer is the object's own address, so an Ends must stay
        // where it was built while it is registered.
        listener.callback = [](void* context, ModelEvent* e) {
            if (e->code != ANIMATE_EVENT_THREAD_FINISHED)
                return;
            auto* self = static_cast<Ends*>(context);
            // The event's data holds a pointer to the record, not the record itself. Thread and
            // widget are copied out during the call, so nothing needs the record later.
            auto* r = *reinterpret_cast<ANIMATE_PARAM_T_struct**>(e->data);
            self->threads.push_back(r->thread);
            self->widgets.push_back(r->widget);
        };
        listener.context = this;
        listener.enabled = 1;
    }
};

// Deleting a widget whose picture animates: the animation ends as any does, the end's record no
// longer names the widget, and no later flush reads it.
TEST(AnimateWidgetLifetime, DeletingAnAnimatedWidgetEndsItsAnimationsAndNothingReadsItAgain) {
    // In kWaitingMove the move stands behind a wait of 50 ticks and the widget goes after 3, so
    // its frame has not begun. kPictureOnly has no animation, only a picture on the display.
    enum How { kMove, kFlip, kWaitingMove, kContainerGoes, kPictureOnly };
    for (How how : {kMove, kFlip, kWaitingMove, kContainerGoes, kPictureOnly}) {
        SCOPED_TRACE(how);
        widget_test::Scene scene(160, 100, RGB(10, 20, 30));
        // Made with new because the test deletes the widgets itself while the scene is still
        // alive.
        auto* box = new widget_test::ColourContainer(RGB(200, 200, 200),
                                                     widget_test::Rect(10, 10, 140, 80));
        auto* item =
            new widget_test::ColourWidget(RGB(200, 0, 0), widget_test::Rect(10, 10, 40, 30));
        scene.root.InsertWidget(-1, box);
        box->InsertWidget(-1, item);
        scene.Paint();
        Ends host;
        CMemoryFrameSurface* s = item->CreateMemoryFrameSurface(nullptr);
        ASSERT_NE(s, nullptr);
        CAnimateThread* t = CreateNewAnimateThread(&host.listener);
        if (how == kFlip) {
            // A full turn by 2 degrees a tick needs 180 ticks, so the flip is still running when
            // the widget is deleted.
            auto* r = record<ANIMATE_FLIP_PARAM_T>(t, s, 2);
            r->endAngle = 360, r->viewDistance = 200;
            r->widget = item;
            AddFlipFrame(r);
        } else if (how != kPictureOnly) {
            if (how == kWaitingMove)
                AddTickTickFrame(waiting(t, 50));
            auto* r = move_to(t, s, 20, 20, 120, 20, 1);
            // Names the widget in the record, so a null in the end event proves that the deletion
            // cleared it.
            r->widget = item;
            AddMoveFrame(r);
        }
        StartThread(t);
        if (how == kPictureOnly) {
            // A picture the host keeps on screen by itself.
            AddFrameSurfaceToDisplay(s);
            s->SetUpdated(true);
        }
        for (int tick = 0; tick < 3; ++tick)
            VyAnimateTick();
        if (how == kContainerGoes) {
            delete box; // the item, in no container now, still moves
            // Null makes the delete at the end of the pass do nothing in this case.
            box = nullptr;
            for (int tick = 0; tick < 3; ++tick)
                VyAnimateTick();
        }
        delete item;
        if (how != kPictureOnly) {
            // No tick lies between the delete and this check, so the end must be reported while
            // the widget is being destroyed, and exactly once.
            ASSERT_EQ(host.threads.size(), 1u);
            EXPECT_EQ(host.threads[0], t);
            EXPECT_EQ(host.widgets[0], nullptr);
        } else {
            EXPECT_EQ(s->GetWidget(), nullptr);
            // Marks the picture as changed, so the coming flushes have a reason to handle it
            // although its widget is gone.
            s->SetUpdated(true);
        }
        for (int tick = 0; tick < 3; ++tick)
            VyAnimateTick(); // the flushes would read the widget through its picture
        scene.Paint();
        if (how == kPictureOnly) {
            // A picture the test put on the display itself is also taken off and deleted by the
            // test. The empty thread has nothing to end it, so it is ended by hand.
            scene.Display()->RemoveFrameSurface(s);
            delete s;
            t->DeleteMe();
            VyAnimateTick();
        }
        EXPECT_EQ(ProcessAnimateEngine().GetThreadCount(), 0);
        delete box;
        // The listener lives in this pass of the loop and the engine outlives it, so it is removed
        // before it goes out of scope.
        ProcessAnimateEngine().m_Model.RemoveListener(&host.listener);
    }
}

} // namespace
