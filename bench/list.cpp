// The list widget's animated removal against repainting the list: removing the first of 20 items
// (one slide and 19 pictures moving up, every tick flushed) over the same number of full list
// repaints, the cost of drawing each frame of it through the tree instead. Prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fastest_reporter.h"
#include "vyrel/animate.h"
#include "vyrel/displaymanage.h"
#include "vyrel/widget.h"

namespace {

constexpr int kWidth = 480, kHeight = 520, kItems = 20, kItemHeight = 24;

// An item that fills what it is given of its rectangle in its colour.
class FlatItem : public CWidget {
  public:
    FlatItem(COLORREF colour, int height) {
        SetBackgroundColor(static_cast<int>(colour));
        _WRect r{0, 0, 0, height};
        SetRect(&r, true);
    }
    int CustDraw(CFrameSurface* surface) override {
        _WRect r, clip, visible;
        GetRectAsScreen(&r);
        surface->GetClipRect(&clip);
        // The fill is cut to the clip, so repainting part of the window costs only that part;
        // without an overlap nothing is drawn.
        if (IntersectRect(&visible, &r, &clip))
            surface->FillRect(&visible, m_nBackgroundColor);
        return 0;
    }
};

struct Scene {
    HWND window = VyCreateWindowSurface(kWidth, kHeight);
    CDisplayManage* manager = new CDisplayManage(window, kWidth, kHeight);
    CContainerWidget root;
    CListWidget list;
    // Owns the widgets. The list gets plain pointers, so an item taken out with RemoveItem is
    // still alive and can be added again.
    std::vector<std::unique_ptr<FlatItem>> items;
    int ticks = 0; // of the last removal

    Scene() {
        _WRect whole{0, 0, kWidth, kHeight}, area{40, 20, 400, kItems * kItemHeight};
        root.SetRect(&whole, true);
        root.SetDisplayManage(manager);
        manager->RegisterRootContainer(&root);
        list.SetBackgroundColor(int(RGB(235, 235, 235)));
        list.SetRect(&area, true);
        root.InsertWidget(-1, &list);
        for (int i = 0; i < kItems; ++i) {
            items.push_back(std::make_unique<FlatItem>(RGB(20 * i, 200 - 7 * i, 90), kItemHeight));
            list.AddItem(items.back().get(), -1);
        }
        root.InvalidateContent(nullptr);
    }
    ~Scene() {
        items.clear();
        // Gives animations that are still running at most ten ticks to end before the tree and its
        // manager are taken down; the bound keeps teardown from looping without end.
        for (int i = 0; i < 10 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
            VyAnimateTick();
        root.RemoveWidget(&list);
        delete manager;
        VyDestroyWindowSurface(window);
    }
    // One measured iteration: takes out the widget at index 0, ticks until the list reports no
    // running animation, then adds the same widget back, so each iteration starts with kItems
    // items again. The adding and its repaint are inside the measured time.
    void RemoveFirstAndPutItBack() {
        CWidget* first = list.m_ItemContainer.GetWidget(0);
        list.RemoveItem(first);
        ticks = 0;
        while (list.GetRunningAnimationCount() > 0) {
            VyAnimateTick();
            ++ticks;
        }
        VyAnimateTick(); // the engine deletes the finished threads
        list.AddItem(first, -1);
        first->InvalidateContent(nullptr);
    }
};

// Benchmark functions receive nothing but their State, so main lends them the scene through this
// pointer, which must be set before the benchmarks run.
Scene* g_scene = nullptr;
// Tick count of the last removal measured. It stays 0 when a filter leaves BM_Removal out, and
// main then prints no table.
int g_ticks = 0;

void BM_Removal(benchmark::State& state) {
    for (auto _ : state)
        g_scene->RemoveFirstAndPutItBack();
    g_ticks = g_scene->ticks;
}
BENCHMARK(BM_Removal)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_Repaint(benchmark::State& state) {
    for (auto _ : state)
        g_scene->list.InvalidateContent(nullptr);
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    int count = argc;
    benchmark::Initialize(&count, argv);
    Scene scene;
    g_scene = &scene;
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Indexing adds 0 for a benchmark that did not run, which the test below catches. The key is
    // the bare function name, without the repetition count that the library appends to the full
    // name.
    const double removal = reporter.seconds["BM_Removal"];
    const double repaint = reporter.seconds["BM_Repaint"];
    if (removal > 0 && repaint > 0 && g_ticks > 0) {
        std::printf("\n%-10s %12s %12s %14s %10s\n", "ticks", "removal us", "repaint us",
                    "repaints us", "ratio");
        // With a removal of 900 us, a repaint of 100 us and 10 ticks, the repaints come to 1000 us
        // and the ratio is 0.90x.
        std::printf("%-10d %12.1f %12.1f %14.1f %9.2fx\n", g_ticks, removal * 1e6, repaint * 1e6,
                    repaint * g_ticks * 1e6, removal / (repaint * g_ticks));
        std::printf("ratio: the whole animated removal (pictures made, %d ticks of moves and "
                    "flushes, the final repaint) over one full list repaint per tick; below 1x "
                    "the animation costs less than redrawing the list for each of its frames.\n",
                    g_ticks);
    }
    g_scene = nullptr;
    benchmark::Shutdown();
    return 0;
}
