// Large compositions shared out over the compose threads (std::thread workers) give exactly the
// pixels of one thread, composing in place or copying. Run under ThreadSanitizer as well.
#include <cstdint>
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

TEST(ComposeThreads, SettingIsClampedAndOneTurnsSplittingOff) {
    VySetComposeThreads(100);
    EXPECT_EQ(VyGetComposeThreads(), 8);
    VySetComposeThreads(1);
    EXPECT_EQ(VyGetComposeThreads(), 1);
    VySetComposeThreads(0);
    const int cores = int(std::thread::hardware_concurrency());
    EXPECT_GE(VyGetComposeThreads(), 1);
    EXPECT_LE(VyGetComposeThreads(), std::max(1, std::min(cores, 8)));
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

} // namespace
