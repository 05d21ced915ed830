// Scenes for the animation tests: a window with its display manager, malloc'ed records, memory
// surfaces painted in a flat colour, and a host listener that records every thread end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "display_fixture.h"
#include "vyrel/animate.h"

namespace animate_test {

template <typename Record>
Record* new_record(CAnimateThread* thread, CMemoryFrameSurface* surface, float speed,
                   float acceleration) {
    auto* r = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    r->thread = thread;
    r->surface = surface;
    r->speed = speed;
    r->acceleration = acceleration;
    return r;
}

inline ANIMATE_MOVE_PARAM_T* move_record(CAnimateThread* t, CMemoryFrameSurface* s, int x0, int y0,
                                         int x1, int y1, float speed, float acceleration) {
    auto* r = new_record<ANIMATE_MOVE_PARAM_T>(t, s, speed, acceleration);
    r->startX = x0, r->startY = y0, r->endX = x1, r->endY = y1;
    return r;
}

inline ANIMATE_TICK_TICK_T* tick_record(CAnimateThread* t, int ticks) {
    auto* r = new_record<ANIMATE_TICK_TICK_T>(t, nullptr, 0, 0);
    r->ticks = ticks;
    return r;
}

// What a code-5 listener saw: the record's fields, read while the record still lived.
struct ThreadEnd {
    uint8_t type;
    CAnimateThread* thread;
    CMemoryFrameSurface* surface;
    int size;
};

struct HostListener {
    ModelListener listener{};
    std::vector<ThreadEnd> ends;
    HostListener() {
        listener.callback = &HostListener::on_event;
        listener.context = this;
        listener.enabled = 1;
    }
    static void on_event(void* context, ModelEvent* e) {
        auto* self = static_cast<HostListener*>(context);
        if (e->code != ANIMATE_EVENT_THREAD_FINISHED)
            return;
        auto* record = *reinterpret_cast<ANIMATE_PARAM_T_struct**>(e->data);
        self->ends.push_back({record->type, record->thread, record->surface, e->size});
    }
};

// The engine is process-wide: every test leaves it empty.
class AnimateScene : public display_test::Scene {
  protected:
    void TearDown() override {
        CAnimateEngine& engine = ProcessAnimateEngine();
        for (int i = 0; i < 1000 && engine.GetThreadCount() > 0; ++i) {
            for (CAnimateThread* t = engine.GetFirstThread(); t; t = t->next)
                t->DeleteMe();
            VyAnimateTick();
        }
        display_test::Scene::TearDown();
    }

    // A memory surface over r, painted in one colour, with one content node.
    CMemoryFrameSurface* picture(_WRect r, COLORREF colour = RGB(200, 30, 40)) {
        CMemoryFrameSurface* s = manager->BeginMemoryPaint(&r);
        display_test::fill_bitmap(s->GetSurfaceBitmap(), 0, 0, r.w, r.h, colour);
        s->Aggregate();
        manager->EndMemoryPaint(s);
        return s;
    }
    _WRect rect_of(CFrameSurface* s) {
        _WRect r;
        s->GetRect(&r);
        return r;
    }
    bool registered(CFrameSurface* s) { return manager->IsFrameSurfaceAlreadyIn(s) == 1; }

    CAnimateEngine& engine = ProcessAnimateEngine();
};

} // namespace animate_test
