// A small host: cuts a rectangle into dirty pieces, merges a dirty table and runs the timer.
#include <vyrel/vyrel.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
struct TickCounter : CMMTimerListener {
    void Update(void* timer) override { last = static_cast<CMMTimer*>(timer)->GetCount(); }
    unsigned long last = 0;
};
} // namespace

int main() {
    _WRect window{0, 0, 100, 100}, covered{25, 25, 50, 50};
    _WRect* pieces = nullptr;
    const int n = CRectOp::CalDirty(&window, &covered, pieces);
    std::printf("window minus covered area: %d pieces\n", n);
    for (int i = 0; i < n; ++i)
        std::printf("  {%d,%d,%d,%d}\n", pieces[i].x, pieces[i].y, pieces[i].w, pieces[i].h);
    std::free(pieces);

    CDirtyTable table;
    for (int row = 0; row < 3; ++row) {
        auto* node = new SDL_Rect;
        node->x = 0, node->y = row * 5, node->w = 10, node->h = 5;
        node->alpha = 255, node->bitmap = nullptr;
        table.Add(node);
    }
    table.MergeNeighborRect();
    std::printf("three stacked rows merge into %d node {%d,%d,%d,%d}\n", table.GetCount(),
                table.GetFirst()->x, table.GetFirst()->y, table.GetFirst()->w, table.GetFirst()->h);

    CMMTimer timer;
    TickCounter counter;
    timer.AttachListener(counter);
    timer.Start(10, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(105));
    timer.Stop();
    std::printf("a 10 ms timer ticked %lu times in about 105 ms (%lu ms nominal)\n",
                timer.GetCount(), timer.GetTotalMilliseconds());
    return 0;
}
