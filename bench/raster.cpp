// Raster kernels against their peers (memcpy, pixman) on Full-HD and 256x256 BGRX images,
// single thread. Ends with one line per kernel: ours, peer, peer time / our time.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/raster/raster.h"
#include "platform/raster/shapes.h"
#include "platform/raster/stretch.h"

namespace {

// A tightly packed image of 32-bit pixels that owns its memory. It is filled with pseudo-random
// colours that depend only on the size, so every run works on the same data.
struct Image {
    int width, height;
    std::vector<uint32_t> pixels;
    // One factor is widened to size_t first, so the pixel count is not computed in int.
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {
        // Each pixel is the next step of a linear congruential generator that wraps at 32 bits;
        // the mask clears the unused top byte. For 256x256 the seed is 256 * 31 + 256 = 8192.
        uint32_t seed = static_cast<uint32_t>(w * 31 + h);
        for (auto& p : pixels)
            p = (seed = seed * 1664525u + 1013904223u) & 0x00FFFFFFu;
    }
    // Rows follow each other without padding: in a 256 px wide image, row 2 starts at pixel 512.
    uint32_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
    // The pixman image borrows the pixels, so it must not be used after this Image is gone; the
    // caller releases it with pixman_image_unref. The stride is given in bytes, hence width * 4.
    pixman_image_t* wrap() {
        return pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, pixels.data(), width * 4);
    }
};

// Used both to register the kernel benchmarks and to rebuild their names in main's table.
const std::pair<int, int> kSizes[] = {{1920, 1080}, {256, 256}};

// One set of buffers per size, shared by our side and the peer's, so both meet the same
// addresses (alignment, cache-set aliasing between source and destination).
struct Buffers {
    // `half` is the stretch source, 960x540 for the Full-HD destination and 128x128 for the small
    // one.
    Image src, dst, half;
    Buffers(int w, int h) : src(w, h), dst(w, h), half(w / 2, h / 2) {}
};

// Reads width and height from the benchmark's two arguments and returns the buffers for that size,
// made on the first request and kept until the program ends. Callers fetch them before the timed
// loop, so allocation and filling are not measured. The contents are not reset: a benchmark finds
// in dst what the previous one left there.
Buffers& buffers(benchmark::State& state) {
    static std::map<std::pair<int, int>, std::unique_ptr<Buffers>> cache;
    auto& slot = cache[{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))}];
    if (!slot)
        slot = std::make_unique<Buffers>(state.range(0), state.range(1));
    return *slot;
}

// Counts destination bytes only, 4 per pixel. The 64-bit iteration count comes first so that the
// whole product is 64-bit: a Full-HD image is 8,294,400 bytes, and 300 iterations already exceed a
// 32-bit int.
void set_bytes(benchmark::State& state, const Image& image) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.width * image.height *
                            4);
}

// --- copy -----------------------------------------------------------------------------------

void ours_copy(benchmark::State& state) {
    Image& src = buffers(state).src;
    Image& dst = buffers(state).dst;
    // The kernel table is fetched once, outside the loop, so the lookup is not timed.
    const auto& k = vyrel::raster::kernels();
    for (auto _ : state) {
        for (int y = 0; y < dst.height; ++y)
            k.copy_bgrx(dst.row(y), src.row(y), dst.width);
        // Makes the compiler assume that memory is read here, so it cannot drop the pixel writes
        // as unused.
        benchmark::ClobberMemory();
    }
    set_bytes(state, dst);
}

void peer_copy(benchmark::State& state) {
    Image& src = buffers(state).src;
    Image& dst = buffers(state).dst;
    for (auto _ : state) {
        // Copies row by row like our side, although the rows are contiguous, so both sides make
        // the same number of calls.
        for (int y = 0; y < dst.height; ++y)
            std::memcpy(dst.row(y), src.row(y), static_cast<size_t>(dst.width) * 4);
        benchmark::ClobberMemory();
    }
    set_bytes(state, dst);
}

// --- constant-alpha blend -------------------------------------------------------------------

void ours_blend(benchmark::State& state) {
    Image& src = buffers(state).src;
    Image& dst = buffers(state).dst;
    const auto& k = vyrel::raster::kernels();
    // dst is both input and output: each iteration blends over the result of the one before.
    for (auto _ : state) {
        for (int y = 0; y < dst.height; ++y)
            k.blend_const_bgrx(dst.row(y), src.row(y), dst.width, 128);
        benchmark::ClobberMemory();
    }
    set_bytes(state, dst);
}

void peer_blend(benchmark::State& state) {
    Image& src = buffers(state).src;
    Image& dst = buffers(state).dst;
    pixman_image_t* s = src.wrap();
    pixman_image_t* d = dst.wrap();
    // pixman colours have 16 bits per channel. Multiplying by 257 widens an 8-bit value exactly:
    // 255 becomes 65535 and 128 becomes 32896. Only alpha is set, as the mask just scales the
    // source.
    const pixman_color_t half = {0, 0, 0, 128 * 257};
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    for (auto _ : state) {
        // The source format has no alpha and counts as opaque, so OVER with this mask amounts to
        // source * a + destination * (1 - a), the constant-alpha blend.
        pixman_image_composite32(PIXMAN_OP_OVER, s, mask, d, 0, 0, 0, 0, 0, 0, dst.width,
                                 dst.height);
        benchmark::ClobberMemory();
    }
    // Releases the pixman wrappers only; the pixels stay with the cached Images for the next
    // benchmark.
    pixman_image_unref(mask);
    pixman_image_unref(d);
    pixman_image_unref(s);
    set_bytes(state, dst);
}

// --- solid fill -----------------------------------------------------------------------------

void ours_fill(benchmark::State& state) {
    Image& dst = buffers(state).dst;
    const auto& k = vyrel::raster::kernels();
    for (auto _ : state) {
        k.fill_rect_bgrx(dst.pixels.data(), dst.width, dst.width, dst.height, 0x00336699u);
        benchmark::ClobberMemory();
    }
    set_bytes(state, dst);
}

void peer_fill(benchmark::State& state) {
    Image& dst = buffers(state).dst;
    for (auto _ : state) {
        // pixman_fill takes its stride in 32-bit units, not in bytes as pixman_image_create_bits
        // does, so the plain width is right here. 32 is the bits per pixel.
        pixman_fill(dst.pixels.data(), dst.width, 32, 0, 0, dst.width, dst.height, 0x00336699u);
        benchmark::ClobberMemory();
    }
    set_bytes(state, dst);
}

// --- nearest 2x stretch (destination of the given size, source half of it) ------------------

void ours_stretch(benchmark::State& state) {
    Image& src = buffers(state).half;
    Image& dst = buffers(state).dst;
    for (auto _ : state) {
        vyrel::raster::stretch_nearest(dst.pixels.data(), dst.width, dst.height, dst.width,
                                       src.pixels.data(), src.width, src.height, src.width);
        benchmark::ClobberMemory();
    }
    set_bytes(state, dst);
}

void peer_stretch(benchmark::State& state) {
    Image& src = buffers(state).half;
    Image& dst = buffers(state).dst;
    pixman_image_t* s = src.wrap();
    pixman_image_t* d = dst.wrap();
    pixman_transform_t half;
    // The transform maps destination to source coordinates, so enlarging twice takes a scale of
    // 0.5: the centre of destination pixel 100, at 100.5, samples 50.25, which lies in source
    // pixel 50.
    pixman_transform_init_scale(&half, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(s, &half);
    pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        // SRC replaces the destination without blending, which matches a plain stretch. The size
        // given is the destination's.
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dst.width,
                                 dst.height);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(d);
    pixman_image_unref(s);
    set_bytes(state, dst);
}

// --- shapes: each at the scalar level and at the best one, so the ratio shows what SIMD buys ---

struct ShapeCase {
    // Only the printed table shows this label; the benchmark itself is registered under the
    // shape's index.
    const char* name;
    void (*draw)(const vyrel::raster::PixelTarget& target);
};

// The position in this array is the shape's identity: register_shapes puts it into the name and
// arguments, shape_bench picks the shape by it and main finds the result with it. All coordinates
// have to suit the 480x360 canvas of shape_bench.
const ShapeCase kShapes[] = {
    {"card 400x300 r16",
     [](const vyrel::raster::PixelTarget& t) {
         // One radius per corner. The box is given by its edges, not its size: 20 to 420 and 20 to
         // 320 make 400x300.
         const double r[4] = {16, 16, 16, 16};
         vyrel::raster::fill_round_rect(t, vyrel::raster::fit_round_rect(20, 20, 420, 320, r),
                                        0xF4F4F4, 255);
     }},
    {"translucent card 400x300",
     [](const vyrel::raster::PixelTarget& t) {
         // Same geometry as the first card, but with alpha 160 instead of 255, so the two rows
         // differ by the blending.
         const double r[4] = {16, 16, 16, 16};
         vyrel::raster::fill_round_rect(t, vyrel::raster::fit_round_rect(20, 20, 420, 320, r),
                                        0x3366CC, 160);
     }},
    {"outline 400x300 w2",
     [](const vyrel::raster::PixelTarget& t) {
         const double r[4] = {16, 16, 16, 16};
         vyrel::raster::stroke_round_rect(t, vyrel::raster::fit_round_rect(20, 20, 420, 320, r), 2,
                                          0x202020, 255);
     }},
    {"circle r60",
     [](const vyrel::raster::PixelTarget& t) {
         // The radius is half of the 120 px side, which turns the rounded box into a circle.
         const double r[4] = {60, 60, 60, 60};
         vyrel::raster::fill_round_rect(t, vyrel::raster::fit_round_rect(100, 100, 220, 220, r),
                                        0x2080F0, 255);
     }},
    {"line 400px w1.5",
     [](const vyrel::raster::PixelTarget& t) {
         // The endpoints lie off the pixel grid. The label's 400 is the horizontal extent; with
         // 280.25 px of height the line is about 489 px long.
         vyrel::raster::draw_line(t, 10.5, 20.25, 410.75, 300.5, 1.5, 0x101010, 255);
     }},
    {"shadow 300x100 r12 blur16",
     [](const vyrel::raster::PixelTarget& t) {
         // The 300x100 box stands 60 px from the left and top edges of the canvas, which leaves
         // room around it for the blur.
         const double r[4] = {12, 12, 12, 12};
         vyrel::raster::draw_shadow(t, vyrel::raster::fit_round_rect(60, 60, 360, 160, r), 16,
                                    0x000000, 90);
     }},
};

// Arguments are the index into kShapes and the level as an int. The selected level is shared state
// of the raster library, so it is switched before the timed loop and put back after it.
void shape_bench(benchmark::State& state) {
    const ShapeCase& shape = kShapes[state.range(0)];
    const auto level = static_cast<vyrel::raster::Level>(state.range(1));
    // One canvas for all shapes and levels, made on the first call and not cleared between draws,
    // so translucent shapes are drawn over their own earlier results.
    static Image canvas(480, 360);
    const vyrel::raster::Level before = vyrel::raster::kernels().level;
    vyrel::raster::select_level(level);
    const vyrel::raster::PixelTarget target{canvas.pixels.data(), canvas.width, 0, 0,
                                            canvas.width,         canvas.height};
    for (auto _ : state) {
        shape.draw(target);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    // Without this, kernel benchmarks interleaved with the shapes would run at the level left
    // behind, and main would print that level's name.
    vyrel::raster::select_level(before);
}

void register_shapes() {
    // Takes the last available level as the best one; main makes the same choice when it looks the
    // results up.
    const vyrel::raster::Level best = vyrel::raster::available_levels().back();
    // The index goes into the name and again into the arguments, so shape 3 at level 0 is reported
    // as "shape/3/3/0". If Scalar is the only level, both passes register the same name and main
    // compares that result with itself.
    for (int i = 0; i < int(sizeof kShapes / sizeof kShapes[0]); ++i)
        for (auto level : {vyrel::raster::Level::Scalar, best})
            benchmark::RegisterBenchmark((std::string("shape/") + std::to_string(i)).c_str(),
                                         shape_bench)
                ->Args({i, int(level)})
                ->Unit(benchmark::kMicrosecond)
                ->ComputeStatistics("min", [](const std::vector<double>& v) {
                    // RatioReporter picks this statistic by its name, "min". It is how the fastest
                    // repetition reaches the reporter when only aggregates are reported.
                    return *std::min_element(v.begin(), v.end());
                });
}

// Registers 4 kernels at 2 sizes for 2 sides, 16 benchmarks with names such as
// "ours/copy/1920/1080". The kernel strings must match those in main, where a name that is not
// found is left out of the table.
void register_all() {
    struct Pair {
        const char* kernel;
        void (*ours)(benchmark::State&);
        void (*peer)(benchmark::State&);
    } pairs[] = {{"copy", ours_copy, peer_copy},
                 {"blend", ours_blend, peer_blend},
                 {"fill", ours_fill, peer_fill},
                 {"stretch", ours_stretch, peer_stretch}};
    for (const Pair& p : pairs)
        for (auto [w, h] : kSizes) {
            for (auto [side, function] : {std::pair{"ours/", p.ours}, {"peer/", p.peer}})
                benchmark::RegisterBenchmark((std::string(side) + p.kernel).c_str(), function)
                    ->Args({w, h})
                    ->Unit(benchmark::kMicrosecond)
                    ->ComputeStatistics("min", [](const std::vector<double>& v) {
                        return *std::min_element(v.begin(), v.end());
                    });
        }
}

// Keeps the console output and remembers each benchmark's time per iteration: the fastest
// repetition when there are several (the machine may be shared; others only ever slow a run
// down), else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds; // "ours/copy/1920/1080" -> s per iteration

    // Takes results before passing them on to the console output, which stays unchanged.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            // The library gives the time per iteration in the benchmark's own unit, so 250 becomes
            // 0.00025 s. A benchmark registered without kMicrosecond would be scaled wrongly here.
            const double s = run.GetAdjustedRealTime() * 1e-6; // every run is in microseconds
            // The "min" aggregate is stored and its name noted, so a plain run reported later
            // cannot overwrite it. Without an aggregate, the latest plain run stands.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
                seconds[name] = s, medians.insert(name);
            else if (run.run_type == Run::RT_Iteration && !medians.count(name))
                seconds[name] = s;
        }
        ConsoleReporter::ReportRuns(runs);
    }

  private:
    // Holds the names whose "min" aggregate has been stored, not medians.
    std::set<std::string> medians;
};

} // namespace

int main(int argc, char** argv) {
    // Defaults: repetitions interleaved across benchmarks, so that ours and the peer's meet
    // the same moments of a busy machine. Flags given on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    // Writable arrays, because Initialize takes char**. `args` keeps pointers into them, so they
    // must live as long as it does.
    char repetitions[] = "--benchmark_repetitions=7";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    // Inserted right after the program name, ahead of the user's own flags.
    args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    register_all();
    register_shapes();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Parallel to `kernels` below: entry i names the peer of kernel i, and the loop's bound of 4
    // is the length of both.
    const char* peers[] = {"memcpy", "pixman OVER + solid mask 128", "pixman_fill",
                           "pixman nearest transform"};
    const char* kernels[] = {"copy", "blend", "fill", "stretch"};
    // Names the level that the copy, blend and fill kernels ran at, because shape_bench restores
    // it after each run.
    std::printf("\nkernel level: %s\n", vyrel::raster::kernels().name);
    std::printf("%-8s %-10s %12s %12s %8s  peer\n", "kernel", "size", "ours (us)", "peer (us)",
                "ratio");
    for (int i = 0; i < 4; ++i) {
        for (auto [w, h] : kSizes) {
            const std::string suffix =
                std::string(kernels[i]) + "/" + std::to_string(w) + "/" + std::to_string(h);
            // Uses find, so a benchmark excluded by a filter drops its row instead of adding a
            // zero and dividing by it.
            auto ours = reporter.seconds.find("ours/" + suffix);
            auto peer = reporter.seconds.find("peer/" + suffix);
            if (ours == reporter.seconds.end() || peer == reporter.seconds.end())
                continue;
            // Above 1 our side is faster: 100 us against the peer's 150 us prints 1.50.
            std::printf("%-8s %4dx%-5d %12.1f %12.1f %8.2f  %s\n", kernels[i], w, h,
                        ours->second * 1e6, peer->second * 1e6, peer->second / ours->second,
                        peers[i]);
        }
    }
    const int best = int(vyrel::raster::available_levels().back());
    std::printf("\n%-28s %12s %12s %8s\n", "shape", "scalar (us)", "best (us)", "ratio");
    for (int i = 0; i < int(sizeof kShapes / sizeof kShapes[0]); ++i) {
        // The index appears twice, once from the registered name and once from the first argument;
        // the level follows as the last part.
        const std::string base = "shape/" + std::to_string(i) + "/" + std::to_string(i) + "/";
        // The key relies on Level::Scalar having the value 0, as register_shapes writes the level
        // as an int.
        auto scalar = reporter.seconds.find(base + "0");
        auto fast = reporter.seconds.find(base + std::to_string(best));
        if (scalar == reporter.seconds.end() || fast == reporter.seconds.end())
            continue;
        // Scalar time over best-level time: 900 us against 300 us prints 3.00.
        std::printf("%-28s %12.1f %12.1f %8.2f\n", kShapes[i].name, scalar->second * 1e6,
                    fast->second * 1e6, scalar->second / fast->second);
    }
    benchmark::Shutdown();
    return 0;
}
