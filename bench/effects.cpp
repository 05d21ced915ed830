// The image effects on a 400x300 picture against the per-pixel reference: how much the
// hoisted, span-clipped kernels gain. Ratios are printed at the end; nothing is asserted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "../tests/pixeleffects_reference.h"
#include "src/imaging/vybitmap_internal.h"

namespace {

using reference::Image;
using reference::random_image;
namespace im = vyrel::imaging;

// Times each image effect twice on the same pictures, once through the imaging kernel and once
// through the reference routine. Both sides of a pair get the same sizes and parameters, so the
// quotient of their times is the speed-up. One more benchmark times the whole Stretch member to
// show how much of it the kernel takes. RatioReporter collects the times by name while the usual
// table prints, and main looks the pairs up afterwards.
constexpr int kWidth = 400, kHeight = 300;

struct Scene {
    Image source = random_image(kWidth, kHeight, 1);
    // 600x450, exactly the size of the source stretched by 1.5, so the result fills the canvas.
    Image stretchCanvas = random_image(kWidth * 3 / 2, kHeight * 3 / 2, 2);
    Image canvas = random_image(kWidth, kHeight, 3);
    Image target = random_image(kWidth, kHeight / 2, 4);
};

// Built at the first call, which each benchmark makes before its timed loop. The canvases are
// shared and keep what the last benchmark drew.
Scene& scene() {
    static Scene s;
    return s;
}

// The views borrow the pixels, so the Image must outlive them and must not be resized while one is
// in use.
im::ConstView cview(const Image& i) {
    return {i.pixels.data(), i.width, i.height};
}
im::View view(Image& i) {
    return {i.pixels.data(), i.width, i.height};
}

constexpr double kRotateDistance = 800;

void Stretch_Kernel(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        im::stretch(cview(s.source), view(s.stretchCanvas), 0, 0, 1.5, 1.5);
        // Makes the result count as used, so the compiler cannot drop the work.
        benchmark::DoNotOptimize(s.stretchCanvas.pixels.data());
    }
}
void Stretch_Reference(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        reference::stretch(s.source, s.stretchCanvas, 0, 0, 1.5, 1.5);
        benchmark::DoNotOptimize(s.stretchCanvas.pixels.data());
    }
}

void Rotate_y_Kernel(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        im::rotate_y(cview(s.source), view(s.canvas), 0, 0, 45, kRotateDistance, 255);
        benchmark::DoNotOptimize(s.canvas.pixels.data());
    }
}
void Rotate_y_Reference(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        reference::rotate_y(s.source, s.canvas, 0, 0, 45, kRotateDistance, 255);
        benchmark::DoNotOptimize(s.canvas.pixels.data());
    }
}

void DaoYin_Kernel(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        im::dao_yin(cview(s.source), view(s.target));
        benchmark::DoNotOptimize(s.target.pixels.data());
    }
}
void DaoYin_Reference(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        reference::dao_yin(s.source, s.target);
        benchmark::DoNotOptimize(s.target.pixels.data());
    }
}

void AlphaBlend_Kernel(benchmark::State& state) {
    Scene& s = scene();
    // The blend writes into the picture itself, so it gets a copy and the shared source stays as
    // it was for the other benchmarks. Each iteration blends over the previous result.
    Image picture = s.source;
    for (auto _ : state) {
        im::alpha_blend(view(picture), cview(s.canvas), 0, 0, 0.5);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}
void AlphaBlend_Reference(benchmark::State& state) {
    Scene& s = scene();
    Image picture = s.source;
    for (auto _ : state) {
        reference::alpha_blend(picture, s.canvas, 0, 0, 0.5);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}

// Whole alphas, the common request: 128 shares no factor with 255; 100 does (5), so many of
// its byte pairs mix to a whole number and the kernel takes its table.
void AlphaBlendWhole_Kernel(benchmark::State& state) {
    Scene& s = scene();
    Image picture = s.source;
    for (auto _ : state) {
        // With a mix that divides by 255, alpha 100 reduces to 20/51, so a byte difference of 51
        // gives exactly 20. With 128, only a difference of 0 or 255 comes out whole.
        im::alpha_blend(view(picture), cview(s.canvas), 0, 0, double(state.range(0)));
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}
void AlphaBlendWhole_Reference(benchmark::State& state) {
    Scene& s = scene();
    Image picture = s.source;
    for (auto _ : state) {
        reference::alpha_blend(picture, s.canvas, 0, 0, double(state.range(0)));
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}

// The whole member: views read from the bitmaps, the kernel, the commit of a new bitmap.
void Stretch_Member(benchmark::State& state) {
    Scene& s = scene();
    CVyBitmap image, background;
    im::commit_pixels(background, s.stretchCanvas.pixels.data(), s.stretchCanvas.width,
                      s.stretchCanvas.height);
    for (auto _ : state) {
        state.PauseTiming();
        // Stretch replaces the image's bitmap, so the source is put back each time. Otherwise the
        // picture would grow by 1.5 with every iteration.
        im::commit_pixels(image, s.source.pixels.data(), kWidth, kHeight);
        image.SetBackGround(&background, 0, 0);
        state.ResumeTiming();
        image.Stretch(1.5, 1.5);
    }
}

BENCHMARK(Stretch_Kernel);
BENCHMARK(Stretch_Reference);
BENCHMARK(Rotate_y_Kernel);
BENCHMARK(Rotate_y_Reference);
BENCHMARK(DaoYin_Kernel);
BENCHMARK(DaoYin_Reference);
BENCHMARK(AlphaBlend_Kernel);
BENCHMARK(AlphaBlend_Reference);
BENCHMARK(AlphaBlendWhole_Kernel)->Arg(128)->Arg(100);
BENCHMARK(AlphaBlendWhole_Reference)->Arg(128)->Arg(100);
BENCHMARK(Stretch_Member);

// Keeps each run's time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Skips aggregate rows such as mean and median. If a benchmark is repeated, the last run's
        // time stays. The base class still prints the table.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSpeed-up of the kernels over the per-pixel reference (400x300 picture):\n");
    const char* effects[] = {"Stretch",    "Rotate_y",        "DaoYin",
                             "AlphaBlend", "AlphaBlendWhole", "AlphaBlendWhole"};
    const char* args[] = {"", "", "", "", "/128", "/100"};
    const char* what[] = {"Stretch 1.5x onto 600x450",   "Rotate_y 45 deg, distance 800",
                          "DaoYin onto 400x150",         "AlphaBlend 0.5 over 400x300",
                          "AlphaBlend 128 over 400x300", "AlphaBlend 100 over 400x300"};
    // The three arrays run in parallel, so a new entry goes into each of them and into this bound.
    // Entry 4 looks up AlphaBlendWhole_Kernel/128.
    for (int n = 0; n < 6; ++n) {
        const std::string e = effects[n];
        const auto k = reporter.times.find(e + "_Kernel" + args[n]);
        const auto r = reporter.times.find(e + "_Reference" + args[n]);
        if (k == reporter.times.end() || r == reporter.times.end() || k->second <= 0)
            continue;
        std::printf("  %-32s reference / kernel = %6.2fx\n", what[n], r->second / k->second);
    }
    const auto member = reporter.times.find("Stretch_Member");
    const auto kernel = reporter.times.find("Stretch_Kernel");
    // Both benchmarks stretch the same picture by 1.5, so the quotient is a share: 0.80 means a
    // fifth of the member's time goes to the views and the commit.
    if (member != reporter.times.end() && kernel != reporter.times.end() && member->second > 0)
        std::printf("  Stretch kernel share of the whole member (views, kernel, commit) = %.2f\n",
                    kernel->second / member->second);
    benchmark::Shutdown();
    return 0;
}
