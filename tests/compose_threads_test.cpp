// Large compositions shared out over the compose threads (std::thread workers) give exactly the
// pixels of one thread, composing in place or copying; each split runs every row once and returns
// only when all are done, however the thread count changes meanwhile. Run under ThreadSanitizer
// as well.
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "display_fixture.h"
#include "platform/sys/workers.h"

using namespace display_test;

namespace {

// Large enough that one node's copy or blend is shared out.
constexpr int kWidth = 1600, kHeight = 1400;
// The largest piece of the large nodes: the rows below the small copy.
static_assert(int64_t(kWidth) * (kHeight - 211) >= vyrel::sys::kSplitPixels);

void fill_random(CMemBitmap& bitmap, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> words(size_t(bitmap.w) * bitmap.h);
    for (uint32_t& w : words)
        w = random() & 0x00FFFFFFu;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), bitmap.w, -bitmap.h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    ASSERT_EQ(SetDIBits(nullptr, static_cast<HBITMAP>(bitmap.GetBMP()->GetSafeHandle()), 0,
                        static_cast<UINT>(bitmap.h), words.data(), &info, DIB_RGB_COLORS),
              bitmap.h);
}

// Composes two large nodes (an opaque copy and a blend at 100) and a small copy over them, which
// cuts the large ones into pieces, the largest still shared out,
// and returns the window's pixels.
std::vector<uint32_t> compose(int threads, int margin) {
    VySetComposeThreads(threads);
    HWND window = VyCreateWindowSurface(kWidth + margin, kHeight);
    std::vector<uint32_t> out;
    {
        CDisplayManage manager(window, kWidth, kHeight);
        _WRect all{0, 0, kWidth, kHeight}, part{37, 11, 300, 200};
        CMemBitmap first(manager.GetWindowDC(), &all), second(manager.GetWindowDC(), &all);
        fill_random(first, 1);
        fill_random(second, 2);
        CFrameSurface* s = manager.BeginPaint(&all);
        s->AddDirtyRect(&all, 255, &first, false, false, false);
        s->AddDirtyRect(&all, 100, &second, false, false, false);
        s->AddDirtyRect(&part, 255, &second, false, false, false);
        manager.EndPaint(s);
        int w = 0, h = 0;
        const uint32_t* pixels = VyLockWindowPixels(window, &w, &h);
        out.assign(pixels, pixels + size_t(w) * h);
        VyUnlockWindowPixels(window);
    }
    VyDestroyWindowSurface(window);
    VySetComposeThreads(0);
    return out;
}

TEST(ComposeThreads, SharedOutCompositionGivesTheSinglePixels) {
    for (int margin : {0, 8}) {
        SCOPED_TRACE(margin ? "copied to the window" : "composed in the window's memory");
        const std::vector<uint32_t> single = compose(1, margin);
        for (int threads : {2, 3, 4}) {
            SCOPED_TRACE(threads);
            EXPECT_TRUE(compose(threads, margin) == single);
        }
        // Not trivially equal: the blend and the copies left varied pixels.
        EXPECT_NE(single[0], single[size_t(kHeight / 2) * (kWidth + margin) + kWidth / 2]);
    }
}

TEST(ComposeThreads, SettingIsClampedAndSplittingIsOffByDefault) {
    VySetComposeThreads(100);
    EXPECT_EQ(VyGetComposeThreads(), 8);
    VySetComposeThreads(1);
    EXPECT_EQ(VyGetComposeThreads(), 1);
    VySetComposeThreads(0);
    EXPECT_EQ(VyGetComposeThreads(), 1) << "off unless a host turns it on";
    const int cores = int(std::thread::hardware_concurrency());
    EXPECT_GE(vyrel::sys::machine_threads(), 1);
    EXPECT_LE(vyrel::sys::machine_threads(), std::max(1, std::min(cores, 8)));
}

// Splitting happens only inside a flush: rows drawn elsewhere stay on the calling thread.
TEST(ComposeThreads, OutsideAFlushEveryRowStaysOnTheCaller) {
    VySetComposeThreads(4);
    std::vector<std::thread::id> ran(4096);
    auto rows = [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            ran[size_t(i)] = std::this_thread::get_id();
    };
    vyrel::sys::split_rows(4096, int64_t(1) << 30, rows);
    for (const std::thread::id& id : ran)
        ASSERT_EQ(id, std::this_thread::get_id());
    {
        vyrel::sys::SplitScope scope;
        vyrel::sys::split_rows(4096, int64_t(1) << 30, rows);
    }
    for (const std::thread::id& id : ran)
        ASSERT_NE(id, std::thread::id()) << "every row done";
    VySetComposeThreads(0);
}

// Many short splits in a row, of sizes that give different numbers of parts, each part recording
// which split ran it: a worker that wakes late must not take a part of the next split under the
// old one, nor may a split return while one of its parts is still being written.
TEST(ComposeThreads, EverySplitRunsEachRowOnceAndIsDoneWhenItReturns) {
    constexpr int kSplits = 6000;
    struct Split {
        int rows = 0;
        std::unique_ptr<std::atomic<int>[]> runs;
    };
    std::vector<Split> splits(kSplits);
    vyrel::sys::set_split_pixels(0);
    vyrel::sys::SplitScope scope;
    for (int threads : {8, 3}) {
        VySetComposeThreads(threads);
        for (int n = 0; n < kSplits; ++n) {
            Split& split = splits[size_t(n)];
            split.rows = 8 + (n * 7) % 29; // 2 to 8 parts
            split.runs.reset(new std::atomic<int>[size_t(split.rows)]());
            auto rows = [&split](int begin, int end) {
                for (int i = begin; i < end; ++i)
                    split.runs[size_t(i)].fetch_add(1, std::memory_order_relaxed);
            };
            vyrel::sys::split_rows(split.rows, 1, rows);
            for (int i = 0; i < split.rows; ++i)
                ASSERT_EQ(split.runs[size_t(i)].load(), 1) << "split " << n << " row " << i;
        }
        // Nothing ran afterwards either.
        for (int n = 0; n < kSplits; ++n)
            for (int i = 0; i < splits[size_t(n)].rows; ++i)
                ASSERT_EQ(splits[size_t(n)].runs[size_t(i)].load(), 1) << "split " << n;
    }
    VySetComposeThreads(0);
    vyrel::sys::set_split_pixels(-1);
}

// The same through the public interface: frames blended over an opaque copy while another thread
// keeps changing the thread count give the pixels of one thread every time.
TEST(ComposeThreads, ChangingTheThreadCountWhileFramesComposeGivesTheSinglePixels) {
    constexpr int kSide = 128;
    HWND window = VyCreateWindowSurface(kSide, kSide);
    vyrel::sys::set_split_pixels(0);
    {
        CDisplayManage manager(window, kSide, kSide);
        _WRect all{0, 0, kSide, kSide};
        CMemBitmap first(manager.GetWindowDC(), &all), second(manager.GetWindowDC(), &all);
        fill_random(first, 3);
        fill_random(second, 4);
        auto frame = [&] {
            CFrameSurface* s = manager.BeginPaint(&all);
            s->AddDirtyRect(&all, 255, &first, false, false, false);
            s->AddDirtyRect(&all, 100, &second, false, false, false);
            manager.EndPaint(s);
            int w = 0, h = 0;
            const uint32_t* pixels = VyLockWindowPixels(window, &w, &h);
            std::vector<uint32_t> out(pixels, pixels + size_t(w) * h);
            VyUnlockWindowPixels(window);
            return out;
        };
        VySetComposeThreads(1);
        const std::vector<uint32_t> single = frame();
        std::atomic<bool> stop{false};
        std::thread flipper([&] {
            for (int n = 0; !stop.load(); ++n) {
                VySetComposeThreads(n % 2 ? 2 : 8);
                std::this_thread::yield();
            }
        });
        int wrong = 0;
        for (int n = 0; n < 1000; ++n)
            wrong += frame() != single;
        stop.store(true);
        flipper.join();
        EXPECT_EQ(wrong, 0) << "frames that differ from one thread's";
    }
    VyDestroyWindowSurface(window);
    VySetComposeThreads(0);
    vyrel::sys::set_split_pixels(-1);
}

} // namespace
