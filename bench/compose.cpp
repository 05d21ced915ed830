// Cost of one flush as its work grows, against the bare row kernels doing the same pixel work:
// each composed pixel is copied (or blended) into the back buffer and then copied to the window.
// Prints nanoseconds per composed pixel for both and the pipeline's overhead ratio, then the
// flush on one thread against every compose thread, in wall time and in the CPU time of every
// thread of the process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fastest_reporter.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/raster/raster.h"
#include "platform/sys/workers.h"
#include "platform/window/window_internal.h"
#include "vyrel/displaymanage.h"
#include "vyrel/vybitmap.h"

namespace {

// The pitch exceeds the node side by 8 pixels; that is the gap that keeps grid nodes apart.
constexpr int kWidth = 1920, kHeight = 1080, kNode = 32, kPitch = 40;

struct Scene {
    HWND window = nullptr;
    CDisplayManage* manager = nullptr;
    CMemoryFrameSurface* surface = nullptr;
    std::vector<_WRect> nodes;

    Scene(int count, int alpha) {
        window = VyCreateWindowSurface(kWidth, kHeight);
        manager = new CDisplayManage(window, kWidth, kHeight);
        _WRect all{0, 0, kWidth, kHeight};
        // The surface covers the whole window from the origin, so surface and window coordinates
        // are the same; kernels and blits rely on this when they read the source at the node's own
        // position.
        surface = manager->CreateNewMemorySurface(&all);
        surface->SetClipRect(&all);
        surface->FillRect(&all, 0x336699);
        // Emptied after the fill, so that only the nodes added below take part in the flush.
        surface->GetDirtyTable()->Clear();
        surface->SetAlpha(alpha);
        if (count == 0) {
            nodes.push_back(all); // one full-window node
        } else {
            // A grid with gaps, so neither table merges the nodes away.
            const int perRow = kWidth / kPitch;
            // 48 nodes fit in a row: node 50 goes to x 80, y 40, and the last of 1000 starts at y
            // 800, still inside the window.
            for (int i = 0; i < count; ++i)
                nodes.push_back({(i % perRow) * kPitch, (i / perRow) * kPitch, kNode, kNode});
        }
        for (_WRect& r : nodes)
            surface->AddDirtyRect(&r, -1, nullptr, false, true, false);
        // From here on the manager owns the surface, so the destructor must not delete it
        // separately.
        manager->AddFrameSurface(surface);
    }
    ~Scene() {
        delete manager; // deletes the registered surface
        VyDestroyWindowSurface(window);
    }
    // 1000 nodes make 1,024,000 pixels and the single full-window node 2,073,600. Each pixel is
    // counted once, although it is written to the back buffer and again to the window.
    long long pixels() const {
        long long n = 0;
        for (const _WRect& r : nodes)
            n += static_cast<long long>(r.w) * r.h;
        return n;
    }
};

vyrel::gdi::Bitmap* bitmap_of(CMemBitmap* b) {
    return vyrel::gdi::to_bitmap(b->GetBMP()->GetSafeHandle());
}

void pipeline(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // Only the updated flag is set again for each flush; the nodes were added once, by Scene.
        scene.surface->SetUpdated(true);
        scene.manager->FlushSurface();
    }
    // The flags turn pixels per iteration into time per pixel: the count is multiplied by the
    // iterations, divided by the time and inverted. A flush of 2,073,600 pixels in 1 ms shows
    // about 0.48 ns.
    state.counters["ns/pixel"] = benchmark::Counter(static_cast<double>(scene.pixels()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// The same flush with a given number of compose threads (0: every core). Timed in
// the process's CPU time as well, so workers spinning or waking between flushes are counted.
void pipeline_threads(benchmark::State& state) {
    // Arguments 2 and 3 belong to this benchmark alone; pipeline reads only the first two, so it
    // can be reused as it is.
    const int threads = static_cast<int>(state.range(2));
    VySetComposeThreads(threads ? threads : vyrel::sys::machine_threads());
    vyrel::sys::set_split_pixels(state.range(3));
    pipeline(state);
    // Both settings outlive this call and the benchmarks run interleaved, so they are put back
    // here; otherwise the next benchmark would run with this case's threads and threshold.
    vyrel::sys::set_split_pixels(-1);
    VySetComposeThreads(0);
}

void kernels(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int alpha = static_cast<int>(state.range(1));
    vyrel::gdi::Bitmap* source = bitmap_of(scene.surface->GetSurfaceBitmap());
    vyrel::gdi::Bitmap* back = bitmap_of(scene.manager->GetScreenBuffer()->GetBackBuffer());
    vyrel::gdi::Bitmap* window = vyrel::window::from_handle(scene.window)->pixels;
    const vyrel::raster::Kernels& k = vyrel::raster::kernels();
    for (auto _ : state) {
        // All nodes are written to the back buffer before the second loop copies them to the
        // window, the same two stages a flush has.
        for (const _WRect& r : scene.nodes)
            for (int y = r.y; y < r.y + r.h; ++y) {
                uint32_t* dst = reinterpret_cast<uint32_t*>(back->row(y)) + r.x;
                const uint32_t* src = reinterpret_cast<uint32_t*>(source->row(y)) + r.x;
                // Alpha 255 is fully opaque and needs no blending, so it is measured with the
                // cheaper copy.
                if (alpha == 255)
                    k.copy_bgrx(dst, src, r.w);
                else
                    k.blend_const_bgrx(dst, src, r.w, alpha);
            }
        for (const _WRect& r : scene.nodes)
            for (int y = r.y; y < r.y + r.h; ++y)
                k.copy_bgrx(reinterpret_cast<uint32_t*>(window->row(y)) + r.x,
                            reinterpret_cast<uint32_t*>(back->row(y)) + r.x, r.w);
        benchmark::ClobberMemory();
    }
    state.counters["ns/pixel"] = benchmark::Counter(static_cast<double>(scene.pixels()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// Per-node cost alone: one-pixel nodes, as many as a big flush may carry. Flat when no step of
// the flush walks the nodes more than a fixed number of times.
void tiny_nodes(benchmark::State& state) {
    HWND window = VyCreateWindowSurface(kWidth, kHeight);
    auto* manager = new CDisplayManage(window, kWidth, kHeight);
    _WRect all{0, 0, kWidth, kHeight};
    CMemoryFrameSurface* surface = manager->CreateNewMemorySurface(&all);
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        // Two columns and a row apart: no two nodes merge in either table.
        _WRect r{(i % (kWidth / 2)) * 2, (i / (kWidth / 2)) * 2 % kHeight, 1, 1};
        surface->AddDirtyRect(&r, -1, nullptr, false, true, false);
    }
    manager->AddFrameSurface(surface);
    for (auto _ : state) {
        surface->SetUpdated(true);
        manager->FlushSurface();
    }
    // The count is divided by a million before the rate is inverted, so the result reads in
    // microseconds: 64000 nodes in 6.4 ms give 0.1.
    state.counters["us/node"] = benchmark::Counter(static_cast<double>(count) / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    delete manager;
    VyDestroyWindowSurface(window);
}

// The same pixel work through the platform's BitBlt and AlphaBlend on DCs made once: what the
// pipeline costs beyond the platform calls it makes.
void blits(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int alpha = static_cast<int>(state.range(1));
    // The DCs are made outside the loop, so their cost is not part of the blits.
    CDC* source = scene.surface->GetSurfaceBitmap()->CreateMemDC();
    CDC* back = scene.manager->GetScreenBuffer()->CreateBufferDC();
    CDC* window = scene.manager->GetWindowDC();
    // The last field, the alpha format, is 0: only the constant alpha applies and the source's own
    // alpha bytes are ignored.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha), 0};
    for (auto _ : state) {
        for (const _WRect& r : scene.nodes) {
            if (alpha == 255)
                back->BitBlt(r.x, r.y, r.w, r.h, source, r.x, r.y, SRCCOPY);
            else
                ::AlphaBlend(back->GetSafeHdc(), r.x, r.y, r.w, r.h, source->GetSafeHdc(), r.x, r.y,
                             r.w, r.h, blend);
        }
        for (const _WRect& r : scene.nodes)
            window->BitBlt(r.x, r.y, r.w, r.h, back, r.x, r.y, SRCCOPY);
        benchmark::ClobberMemory();
    }
    // Both DCs are given back before scene goes out of scope and deletes the objects they came
    // from.
    scene.manager->GetScreenBuffer()->ReleaseBufferDC(back);
    scene.surface->GetSurfaceBitmap()->ReleaseMemDC(source);
}

const int kCounts[] = {1, 10, 100, 1000, 0}; // 0: one full-window node
const int kTinyCounts[] = {1000, 4000, 16000, 64000};
// Nodes (0: one full-window node) and the split threshold each is flushed with.
const struct {
    int count;
    // A threshold of 0 is tried beside the default kSplitPixels on the full-window node, to
    // compare the two on the same work.
    int64_t split;
} kThreadCases[] = {{0, vyrel::sys::kSplitPixels}, {0, 0}, {1000, 0}};
// The machine may be shared: repetitions run interleaved and the fastest of each is compared.
constexpr int kRepetitions = 5;

void register_all() {
    for (int alpha : {255, 128})
        for (const auto& c : kThreadCases)
            for (int threads : {1, 0})
                benchmark::RegisterBenchmark("pipeline_threads", pipeline_threads)
                    ->Args({c.count, alpha, threads, c.split})
                    ->Repetitions(kRepetitions)
                    ->MeasureProcessCPUTime()
                    ->UseRealTime()
                    ->Unit(benchmark::kMicrosecond);
    for (int count : kTinyCounts)
        benchmark::RegisterBenchmark("tiny_nodes", tiny_nodes)
            ->Arg(count)
            ->Repetitions(kRepetitions)
            ->Unit(benchmark::kMillisecond);
    for (int alpha : {255, 128})
        for (int count : kCounts) {
            benchmark::RegisterBenchmark("pipeline", pipeline)
                ->Args({count, alpha})
                ->Repetitions(kRepetitions)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark("kernels", kernels)
                ->Args({count, alpha})
                ->Repetitions(kRepetitions)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark("blits", blits)
                ->Args({count, alpha})
                ->Repetitions(kRepetitions)
                ->Unit(benchmark::kMicrosecond);
        }
}

// Also keeps the least CPU time per iteration of each benchmark.
class CpuReporter : public FastestReporter {
  public:
    // Filled from the same runs the base class receives, in seconds per iteration.
    std::map<std::string, double> cpu;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Repetitions also report aggregates such as the mean and the deviation; those are not
            // runs and would spoil the minimum. Zero iterations would divide by zero.
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            // Built from function and arguments alone, without the suffixes the library adds for
            // repetitions or real time, so all repetitions of a case share one entry.
            std::string name = run.run_name.function_name + "/" + run.run_name.args;
            const double t = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            auto it = cpu.find(name);
            if (it == cpu.end() || t < it->second)
                cpu[name] = t;
        }
        // The base class still has to see the runs, since main reads its seconds map too.
        FastestReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name and ahead of the caller's flags, so a flag on the
    // command line is read later and can override it. The array is writable because the library
    // takes char pointers.
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    register_all();
    CpuReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nkernel level: %s\n", vyrel::raster::kernels().name);
    std::printf("%-6s %-14s %10s %10s %10s %10s %10s %12s\n", "alpha", "nodes", "pipeline", "blits",
                "kernels", "vs kernels", "vs blits", "extra/node");
    std::printf("%-6s %-14s %10s %10s %10s %10s %10s %12s\n", "", "", "ns/px", "ns/px", "ns/px", "",
                "", "us");
    for (int alpha : {255, 128})
        for (int count : kCounts) {
            // The same order as the registered arguments, count and then alpha, for example
            // "/1000/128".
            const std::string suffix = "/" + std::to_string(count) + "/" + std::to_string(alpha);
            auto p = reporter.seconds.find("pipeline" + suffix);
            auto b = reporter.seconds.find("blits" + suffix);
            auto k = reporter.seconds.find("kernels" + suffix);
            if (p == reporter.seconds.end() || k == reporter.seconds.end() ||
                b == reporter.seconds.end())
                continue;
            // The count 0 stands for the full window here as in Scene, so pixels and nodes both
            // need their own case; dividing by the raw count would divide by zero.
            const double pixels = count ? count * double(kNode * kNode) : double(kWidth) * kHeight;
            const int nodes = count ? count : 1;
            // With 1.5 ms for the pipeline, 1.2 ms for the blits and 1000 nodes, the last column
            // shows 0.3 us. The temporary string lives until printf returns, so its c_str stays
            // valid.
            std::printf("%-6d %-14s %10.3f %10.3f %10.3f %9.1f%% %9.1f%% %12.3f\n", alpha,
                        count ? std::to_string(count).append(" x 32x32").c_str() : "1 x 1920x1080",
                        p->second * 1e9 / pixels, b->second * 1e9 / pixels,
                        k->second * 1e9 / pixels, (p->second / k->second - 1.0) * 100.0,
                        (p->second / b->second - 1.0) * 100.0,
                        (p->second - b->second) * 1e6 / nodes);
        }
    std::printf("pipeline: one flush of a registered surface; blits: the same copies through the "
                "platform calls; kernels: the bare row kernels.\n");
    std::printf("\nper-node cost of a flush, one-pixel nodes:\n");
    for (int count : kTinyCounts) {
        auto t = reporter.seconds.find("tiny_nodes/" + std::to_string(count));
        if (t != reporter.seconds.end())
            std::printf("%6d nodes %8.3f us/node\n", count, t->second * 1e6 / count);
    }
    std::printf("target: at most 10%% over the kernels for the full-window node; extra/node flat "
                "as nodes grow\n");
    std::printf("\none flush on 1 thread and on every compose thread (%d here), wall and CPU of "
                "every thread:\n",
                vyrel::sys::machine_threads());
    std::printf("%-6s %-14s %10s %10s %10s %10s %10s %10s\n", "alpha", "nodes", "split at",
                "wall 1T", "wall NT", "1T/NT", "cpu NT", "cpuNT/1T");
    std::printf("%-6s %-14s %10s %10s %10s %10s %10s %10s\n", "", "", "pixels", "us", "us", "",
                "us", "");
    for (int alpha : {255, 128})
        for (const auto& c : kThreadCases) {
            // Thread argument 1 is the single-thread run and 0 the run on every compose thread.
            auto key = [&](int threads) {
                return "pipeline_threads/" + std::to_string(c.count) + "/" + std::to_string(alpha) +
                       "/" + std::to_string(threads) + "/" + std::to_string(c.split);
            };
            auto one = reporter.seconds.find(key(1)), all = reporter.seconds.find(key(0));
            if (one == reporter.seconds.end() || all == reporter.seconds.end())
                continue;
            const double cpu1 = reporter.cpu[key(1)], cpun = reporter.cpu[key(0)];
            // Wall times of 800 us on one thread and 200 us on all give 4.00x; CPU times of 800 us
            // and 1000 us for the same pair give 1.25x, the price of that gain.
            std::printf("%-6d %-14s %10lld %10.1f %10.1f %9.2fx %10.1f %9.2fx\n", alpha,
                        c.count ? (std::to_string(c.count) + " x 32x32").c_str() : "1 x 1920x1080",
                        static_cast<long long>(c.split), one->second * 1e6, all->second * 1e6,
                        one->second / all->second, cpun * 1e6, cpun / cpu1);
        }
    std::printf("1T/NT above 1: the threads pay in wall time; cpuNT/1T: what they cost in CPU.\n");
    benchmark::Shutdown();
    return 0;
}
