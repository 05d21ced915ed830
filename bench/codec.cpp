// PNG pictures in one run: our decode against libpng's own simple reader on the same file, and
// drawing a translucent picture blended against pixman's OVER and against a plain copy of the
// same area. Ratios are printed at the end; nothing is asserted.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <png.h>

#include <cstdio>
#include <vector>

#include "../tests/codec_fixtures.h"
#include "fastest_reporter.h"
#include "platform/codec/decoders.h"
#include "platform/gdi/gdi_internal.h"

namespace {

constexpr int kSide = 512;

// A translucent gradient with clear and opaque parts, as icons and badges are.
std::vector<uint32_t> picture_pixels() {
    // Vertical bars 64 pixels wide repeat as clear, opaque and graded; in a graded bar alpha is y
    // / 2, so x 130, y 200 has alpha 100. The colours are not multiplied by alpha and stay set
    // even where it is 0.
    std::vector<uint32_t> p(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const uint32_t a = (x / 64) % 3 == 0 ? 0 : (x / 64) % 3 == 1 ? 255 : uint32_t(y / 2);
            p[size_t(y) * kSide + x] =
                a << 24 | uint32_t(x / 2) << 16 | uint32_t(y / 2) << 8 | 0x40;
        }
    return p;
}

struct Scene {
    // The members are initialised in the order they are declared, so file has to stay ahead of
    // image, which is decoded from it.
    fixtures::Bytes file = fixtures::encode_png(kSide, kSide, picture_pixels());
    vyrel::codec::Image image = vyrel::codec::decode_png(file.data(), file.size()).value();
    // The same picture premultiplied, as pixman takes it.
    std::vector<uint32_t> premultiplied;
    HDC dc = nullptr;
    HBITMAP target = nullptr, source = nullptr;
    HDC source_dc = nullptr;

    Scene() {
        // Each colour byte is scaled by alpha and rounded: 200 at alpha 128 gives (25600 + 127) /
        // 255 = 100. The division comes before the shift, so a channel cannot spill into the next.
        for (uint32_t p : image.pixels) {
            const uint32_t a = p >> 24;
            uint32_t out = a << 24;
            for (int shift = 0; shift < 24; shift += 8)
                out |= (((p >> shift) & 0xFF) * a + 127) / 255 << shift;
            premultiplied.push_back(out);
        }
        dc = ::CreateCompatibleDC(nullptr);
        source_dc = ::CreateCompatibleDC(nullptr);
        target = ::CreateBitmap(kSide, kSide, 1, 32, nullptr);
        source = ::CreateBitmap(kSide, kSide, 1, 32, image.pixels.data());
        ::SelectObject(dc, target);
        ::SelectObject(source_dc, source);
    }
};

// Built on the first call, which each benchmark makes ahead of its loop, so encoding and setup
// stay out of the timings.
Scene& scene() {
    static Scene s;
    return s;
}

void Decode_Ours(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        auto image = vyrel::codec::decode_png(s.file.data(), s.file.size());
        benchmark::DoNotOptimize(image.value().pixels.data());
    }
}

void Decode_Libpng(benchmark::State& state) {
    Scene& s = scene();
    std::vector<uint32_t> pixels(size_t(kSide) * kSide);
    for (auto _ : state) {
        // Begin fills in the format found in the file, so the wanted one is set between the two
        // calls. A row stride of 0 means tightly packed rows, which is how pixels is sized.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, s.file.data(), s.file.size());
        image.format = PNG_FORMAT_BGRA;
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void Blend_Ours(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state)
        vyrel::codec::draw_image_blended(s.dc, s.image, 0, 0, kSide, kSide, 0, 0);
}

void Blend_Pixman(benchmark::State& state) {
    Scene& s = scene();
    // The x8r8g8b8 target ignores its top byte, and strides are in bytes, hence kSide * 4. The
    // pixman images only wrap this memory, so both buffers must outlive them.
    std::vector<uint32_t> canvas(size_t(kSide) * kSide, 0x00336699);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, s.premultiplied.data(), kSide * 4);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kSide, kSide, canvas.data(), kSide * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kSide, kSide);
        benchmark::DoNotOptimize(canvas.data());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

// The baseline: it moves the same area without looking at alpha.
void Blend_PlainCopy(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state)
        ::BitBlt(s.dc, 0, 0, kSide, kSide, s.source_dc, 0, 0, SRCCOPY);
}

BENCHMARK(Decode_Ours);
BENCHMARK(Decode_Libpng);
BENCHMARK(Blend_Ours);
BENCHMARK(Blend_Pixman);
BENCHMARK(Blend_PlainCopy);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Indexing adds a zero for a benchmark that did not run; the ratio then prints as 0.00 instead
    // of dividing by zero. The strings have to match the function names registered above.
    auto ratio = [&](const char* a, const char* b) {
        const double x = reporter.seconds[a], y = reporter.seconds[b];
        return y > 0 ? x / y : 0.0;
    };
    std::printf("\n%dx%d RGBA PNG, time ratios in this run:\n", kSide, kSide);
    std::printf("  decode, ours / libpng's simple reader:   %.2f\n",
                ratio("Decode_Ours", "Decode_Libpng"));
    std::printf("  blended draw, ours / pixman OVER:        %.2f\n",
                ratio("Blend_Ours", "Blend_Pixman"));
    std::printf("  blended draw, ours / plain copy:         %.2f\n",
                ratio("Blend_Ours", "Blend_PlainCopy"));
    benchmark::Shutdown();
    return 0;
}
