// The list widget's animated removal against repainting the list: removing the first of 20 items
// (one slide and 19 pictures moving up, every tick flushed) over the same number of full list
// repaints, the cost of drawing each frame of it through the tree instead. Prints the ratio.
// Then the list at scale: paint, scroll, a removal with its animation and a drag with its drop
// on lists of 100, 10,000 and 100,000 rows, each size's cost over that of 100 rows, and the heap
// the list spends per row.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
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

// The 20 items of 24 px need 480 px, which is the height the scene gives its list; placed at y =
// 20 it ends at 500, inside the 520 px window, so no item is scrolled out of view.
constexpr int kWidth = 480, kHeight = 520, kItems = 20, kItemHeight = 24;

// An item that fills what it is given of its rectangle in its colour.
class FlatItem : public CWidget {
  public:
    // Only the height is set here; the width is left at 0.
    FlatItem(COLORREF colour, int height) {
        SetBackgroundColor(static_cast<int>(colour));
        _WRect r{0, 0, 0, height};
        SetRect(&r, true);
    }
    // Clips the item's screen rectangle to the surface's clip first, so a partial repaint costs
    // only the strip in need of it, and an item outside the clip draws nothing.
    int CustDraw(CFrameSurface* surface) override {
        _WRect r, clip, visible;
        GetRectAsScreen(&r);
        surface->GetClipRect(&clip);
        if (IntersectRect(&visible, &r, &clip))
            surface->FillRect(&visible, m_nBackgroundColor);
        return 0;
    }
};

// The window stands before the manager because members are initialised in declaration order and
// the manager is built on it. The widgets belong to `items`; the list is handed raw pointers.
struct Scene {
    HWND window = VyCreateWindowSurface(kWidth, kHeight);
    CDisplayManage* manager = new CDisplayManage(window, kWidth, kHeight);
    CContainerWidget root;
    CListWidget list;
    std::vector<std::unique_ptr<FlatItem>> items;
    int ticks = 0; // of the last removal

    // The root gets its display manager and is registered before the list and items go in. The
    // closing full paint means that the timed loops start from a drawn list.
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
    // The items go first, while the list and root still exist; up to 10 ticks then let remaining
    // animation threads end. The cap keeps the loop finite should a thread stay. The manager goes
    // before the window it was built on.
    ~Scene() {
        items.clear();
        for (int i = 0; i < 10 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
            VyAnimateTick();
        root.RemoveWidget(&list);
        delete manager;
        VyDestroyWindowSurface(window);
    }
    // Rotates the list by one: the first item slides out and is added again at index -1, so each
    // iteration starts with 20 items. `ticks` counts the ticks up to the end of the list's
    // animations, without the extra one that follows.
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

// Lets the statically registered benchmarks, which receive only a State, reach the scene. main
// sets it before the run and clears it afterwards.
Scene* g_scene = nullptr;

// --- The list at scale -------------------------------------------------------------------------

constexpr int kBigWidth = 480, kBigHeight = 640, kRowHeight = 30;
// The first size is the base of the ratios. print_scale_table spells these numbers out in its
// lookup keys and headings, so a change here has to be made there too.
constexpr int kSizes[] = {100, 10000, 100000};

// Adds the bytes of blocks that glibc maps separately (hblkhd) to those in its arenas (uordblks);
// large arrays would be missed with uordblks alone.
size_t heap_in_use() {
    return mallinfo2().uordblks + mallinfo2().hblkhd;
}

// A 400x600 list of rows 30 high (20 on screen).
struct BigScene {
    HWND window = VyCreateWindowSurface(kBigWidth, kBigHeight);
    CDisplayManage* manager = new CDisplayManage(window, kBigWidth, kBigHeight);
    CContainerWidget root;
    CListWidget list;
    std::vector<std::unique_ptr<FlatItem>> rows;
    double slowestTick = 0; // seconds, of the last removal
    size_t listBytes = 0;   // heap the list took for its rows, beyond the rows themselves

    explicit BigScene(int count) {
        _WRect whole{0, 0, kBigWidth, kBigHeight}, area{40, 20, 400, 600};
        root.SetRect(&whole, true);
        root.SetDisplayManage(manager);
        manager->RegisterRootContainer(&root);
        list.SetBackgroundColor(int(RGB(235, 235, 235)));
        list.SetRect(&area, true);
        root.InsertWidget(-1, &list);
        rows.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            rows.push_back(std::make_unique<FlatItem>(RGB(i % 250, 200 - i % 190, 90), kRowHeight));
        // Taken after all rows and the vector holding them exist, so their own memory stays out of
        // the difference.
        const size_t before = heap_in_use();
        for (auto& row : rows)
            list.AddItem(row.get(), -1);
        root.InvalidateContent(nullptr);
        // One pass of each operation before the second reading, so that memory the list first
        // takes while scrolling, animating or dragging is counted as well.
        Scroll();
        RemoveFirstAndPutItBack();
        Drag();
        const size_t after = heap_in_use();
        // The sizes are unsigned: if the heap had shrunk, a plain subtraction would wrap to a huge
        // number, so that case gives 0.
        listBytes = after > before ? after - before : 0;
    }
    // Here the animation threads get their ticks, at most 100, before the rows are destroyed.
    ~BigScene() {
        for (int i = 0; i < 100 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
            VyAnimateTick();
        rows.clear();
        root.RemoveWidget(&list);
        delete manager;
        VyDestroyWindowSurface(window);
    }
    void Paint() { list.InvalidateContent(nullptr); }
    // One row one way and the same distance back, so the requested movement sums to zero and each
    // iteration finds the same position. One iteration therefore times two scrolls.
    void Scroll() {
        list.Scroll(0, kRowHeight);
        list.Scroll(0, -kRowHeight);
    }
    // Ticks until the list's own threads have ended, then one more (the engine deletes them).
    double RunAnimations() {
        // Each tick is timed alone and the longest is returned, in seconds; 0 means that no
        // animation was running. The cleanup tick after the loop is not part of it.
        double slowest = 0;
        while (list.GetRunningAnimationCount() > 0) {
            const auto start = std::chrono::steady_clock::now();
            VyAnimateTick();
            slowest = std::max(
                slowest,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        VyAnimateTick();
        return slowest;
    }
    // The row returns at the far end: with 100 rows that is 99 * 30 = 2970 px down, beyond the 600
    // px view when the list stands at its top, so no repaint of it is asked for.
    void RemoveFirstAndPutItBack() {
        CWidget* first = list.m_ItemContainer.GetWidget(0);
        list.RemoveItem(first);
        slowestTick = RunAnimations();
        list.AddItem(first, -1);
    }
    // A row lifted 45 px below the list's top, 52 steps of 5 px down, dropped, its glide run.
    void Drag() {
        // Window coordinates, since the events enter at the root. The list starts at y = 20, so y
        // = 65 is 45 px into it, the middle of the second row; 52 steps of 5 px end at y = 325,
        // 305 px into the list.
        _WPoint at{100, 20 + 45};
        root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&at), 0);
        for (int i = 0; i < 52; ++i) {
            at.y += 5;
            root.HandleEvent(WEVENT_MOUSE_MOVE, reinterpret_cast<intptr_t>(&at), 0);
        }
        root.HandleEvent(WEVENT_MOUSE_UP, reinterpret_cast<intptr_t>(&at), 0);
        // The result is dropped, so slowestTick still belongs to the last removal.
        RunAnimations();
    }
};

std::map<int, std::unique_ptr<BigScene>> g_big;
std::map<int, double> g_slowestTick; // fastest run's slowest tick, per size

// Puts the size into the name itself, as in "BM_ListPaint/100", which is the key print_scale_table
// looks up. g_big must hold a scene for each size before the run, because the benchmark body
// dereferences the entry.
void register_scale_benchmarks() {
    using Op = void (*)(BigScene&);
    const std::pair<const char*, Op> ops[] = {
        {"Paint", [](BigScene& s) { s.Paint(); }},
        {"Scroll", [](BigScene& s) { s.Scroll(); }},
        {"Removal", [](BigScene& s) { s.RemoveFirstAndPutItBack(); }},
        {"Drag", [](BigScene& s) { s.Drag(); }},
    };
    for (const auto& [name, op] : ops)
        for (int size : kSizes)
            benchmark::RegisterBenchmark(
                (std::string("BM_List") + name + "/" + std::to_string(size)).c_str(),
                [op = op, size, removal = std::string(name) == "Removal"](benchmark::State& state) {
                    BigScene& scene = *g_big[size];
                    // Starts far above any real tick, so the first removal replaces it; the loop
                    // then keeps the smallest of the per-removal maxima.
                    double slowest = 1e9;
                    for (auto _ : state) {
                        op(scene);
                        if (removal)
                            slowest = std::min(slowest, scene.slowestTick);
                    }
                    if (removal) {
                        // The library calls this body several times per size, for finding the
                        // iteration count and for each repetition, so the result is merged with
                        // the earlier calls' minimum.
                        auto it = g_slowestTick.find(size);
                        if (it == g_slowestTick.end() || slowest < it->second)
                            g_slowestTick[size] = slowest;
                    }
                })
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(3)
                ->MinTime(0.05);
}

// Looking up with [] adds 0 for a benchmark that a filter left out, which is why the reporter is
// not const.
void print_scale_table(FastestReporter& reporter) {
    const char* names[] = {"Paint", "Scroll", "Removal", "Drag"};
    std::printf("\nThe list at scale (rows of %d px, a 400x600 list); each size over 100 rows:\n",
                kRowHeight);
    std::printf("%-22s %12s %12s %12s %10s %10s\n", "operation", "100 us", "10k us", "100k us",
                "10k ratio", "100k ratio");
    // Takes seconds and prints microseconds. With a = 2e-6 and b = 3e-6 it shows 2.0, 3.0 and
    // 1.50x; a base of 0 gives 0.00x instead of a division by zero.
    auto row = [](const char* label, double a, double b, double c) {
        std::printf("%-22s %12.1f %12.1f %12.1f %9.2fx %9.2fx\n", label, a * 1e6, b * 1e6, c * 1e6,
                    a > 0 ? b / a : 0.0, a > 0 ? c / a : 0.0);
    };
    for (const char* name : names) {
        const std::string base = std::string("BM_List") + name + "/";
        row(name, reporter.seconds[base + "100"], reporter.seconds[base + "10000"],
            reporter.seconds[base + "100000"]);
    }
    row("Removal slowest tick", g_slowestTick[100], g_slowestTick[10000], g_slowestTick[100000]);
    for (int size : kSizes)
        std::printf("heap the list takes per row at %d rows: %.1f bytes (its fixed pictures "
                    "spread over the rows; a row widget itself: %zu bytes)\n",
                    size, double(g_big[size]->listBytes) / size, sizeof(FlatItem));
}
// Stays 0 when BM_Removal is filtered out, and main then leaves out the ratio table.
int g_ticks = 0;

void BM_Removal(benchmark::State& state) {
    for (auto _ : state)
        g_scene->RemoveFirstAndPutItBack();
    g_ticks = g_scene->ticks;
}
BENCHMARK(BM_Removal)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// One iteration is one full list repaint; main multiplies its time by the tick count to get the
// cost of redrawing every frame.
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
    // Must come before the run: the benchmark bodies look their scene up by size.
    for (int size : kSizes)
        g_big[size] = std::make_unique<BigScene>(size);
    register_scale_benchmarks();
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double removal = reporter.seconds["BM_Removal"];
    const double repaint = reporter.seconds["BM_Repaint"];
    // A missing benchmark reads as 0 and would make the division meaningless. Example: a removal
    // of 600 us in 20 ticks against repaints of 50 us is 600 / 1000, printed as 0.60x.
    if (removal > 0 && repaint > 0 && g_ticks > 0) {
        std::printf("\n%-10s %12s %12s %14s %10s\n", "ticks", "removal us", "repaint us",
                    "repaints us", "ratio");
        std::printf("%-10d %12.1f %12.1f %14.1f %9.2fx\n", g_ticks, removal * 1e6, repaint * 1e6,
                    repaint * g_ticks * 1e6, removal / (repaint * g_ticks));
        std::printf("ratio: the whole animated removal (pictures made, %d ticks of moves and "
                    "flushes, the final repaint) over one full list repaint per tick; below 1x "
                    "the animation costs less than redrawing the list for each of its frames.\n",
                    g_ticks);
    }
    print_scale_table(reporter);
    // Destroys the big scenes while main still runs, since their destructors use the animation
    // engine; left to the global map they would go during static destruction.
    g_big.clear();
    g_scene = nullptr;
    benchmark::Shutdown();
    return 0;
}
