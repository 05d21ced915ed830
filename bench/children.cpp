// Cost per child of the container operations that touch every child once: a press routed to
// children that each raise themselves (the list changes at every step of the walk), and the
// removal of every child starting from the top of the list. The peer is a bare walk over the
// same list links. Per-child figures flat as the list grows mean one pass; a pass per child
// would multiply them by the growth of the list.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "vyrel/widget.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Raiser : CWidget {
    bool HandleMouseEvent(int code, _WPoint*, int) override {
        if (code == WEVENT_MOUSE_DOWN)
            GainFocus();
        return true;
    }
};

struct Figures {
    double walk = 1e30, press = 1e30, remove = 1e30; // fastest repetition, ns per child
};

Figures measure(int count) {
    Figures best;
    volatile int sink = 0;
    for (int repetition = 0; repetition < 5; ++repetition) {
        CContainerWidget root;
        _WRect r{0, 0, 100, 100};
        root.SetRect(&r, true);
        std::vector<Raiser> children(count);
        for (Raiser& child : children) {
            _WRect c{0, 0, 50, 50};
            child.SetRect(&c, true);
            root.InsertWidget(-1, &child);
        }
        auto per_child = [count](Clock::time_point start) {
            return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
        };

        Clock::time_point start = Clock::now();
        int n = 0;
        for (CWidget* w = root.m_pLastChild; w; w = w->m_pPrevSibling)
            n += w->m_bVisible;
        sink = sink + n;
        best.walk = std::min(best.walk, per_child(start));

        _WPoint p{10, 10};
        start = Clock::now();
        root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&p), 0);
        best.press = std::min(best.press, per_child(start));

        start = Clock::now();
        for (Raiser& child : children) // the first inserted is on top after the press
            root.RemoveWidget(&child);
        best.remove = std::min(best.remove, per_child(start));
    }
    return best;
}

} // namespace

int main() {
    const int counts[] = {5000, 20000, 80000};
    Figures figures[3];
    std::printf("%8s %12s %12s %12s %10s %10s\n", "children", "walk ns", "press ns", "remove ns",
                "press/walk", "remove/walk");
    for (int i = 0; i < 3; ++i) {
        figures[i] = measure(counts[i]);
        const Figures& f = figures[i];
        std::printf("%8d %12.1f %12.1f %12.1f %10.1f %10.1f\n", counts[i], f.walk, f.press,
                    f.remove, f.press / f.walk, f.remove / f.walk);
    }
    const Figures &first = figures[0], &last = figures[2];
    std::printf("growth from %d to %d children (list x%d): per child, press %.2f, remove %.2f, "
                "bare walk %.2f; against the bare walk, press %.2f, remove %.2f\n",
                counts[0], counts[2], counts[2] / counts[0], last.press / first.press,
                last.remove / first.remove, last.walk / first.walk,
                (last.press / last.walk) / (first.press / first.walk),
                (last.remove / last.walk) / (first.remove / first.walk));
    std::printf("target: growth at most about 1 (one pass; a large list also misses the cache, "
                "which the bare walk shows); a pass per child would give about %d\n",
                counts[2] / counts[0]);
    return 0;
}
