// The SDL host kit's upload logic without SDL: damaged areas gathered from several threads into
// one pending set, one wake per set, and uploads that rebuild the window surface exactly.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "host/sdl/surface_presenter.h"
#include "vyrel/platform.h"

using vyrel::host::FrameSink;
using vyrel::host::PendingDamage;
using vyrel::host::SurfacePresenter;

// At global scope, where argument-dependent lookup finds them for RECT.
inline bool operator<(const RECT& a, const RECT& b) {
    // The fields are compared in turn, left first, which gives the strict ordering std::set needs;
    // two rectangles count as equivalent only when all four edges match.
    return std::tie(a.left, a.top, a.right, a.bottom) < std::tie(b.left, b.top, b.right, b.bottom);
}
inline bool operator==(const RECT& a, const RECT& b) {
    // Derived from the ordering, so what a set treats as a repeat and what EXPECT_EQ treats as
    // equal cannot drift apart.
    return !(a < b) && !(b < a);
}
// GoogleTest finds this by argument-dependent lookup and uses it to print rectangles when a
// comparison fails, in place of their raw bytes.
inline void PrintTo(const RECT& r, std::ostream* os) {
    *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

// Take promises no order that these tests rely on, so both sides are compared as sets; order and
// repeats drop out of the comparison.
std::set<RECT> AsSet(const std::vector<RECT>& areas) {
    return std::set<RECT>(areas.begin(), areas.end());
}

// One row: the areas go in through Add in the order listed, while the order of the expected areas
// does not matter.
struct CoalesceCase {
    const char* name;
    std::vector<RECT> added;
    std::vector<RECT> expected;
};

TEST(HostSdlPendingDamage, CoalescesAsTheCasesSay) {
    // The window is 100 x 100, so {-5, 90, 20, 130} is cut to {0, 90, 20, 100}. The overlapping
    // pair covers 1600 + 1600 - 35 * 35 = 1975 pixels and its bounding box 45 * 45 = 2025, so
    // merging adds only 50 undamaged pixels. In the last row the third area fills the gap from 10
    // to 40 between two areas that did not touch before.
    const CoalesceCase cases[] = {
        {"one area", {{10, 10, 20, 30}}, {{10, 10, 20, 30}}},
        {"clipped to the window", {{-5, 90, 20, 130}}, {{0, 90, 20, 100}}},
        {"outside and empty areas are dropped", {{200, 0, 210, 10}, {5, 5, 5, 9}}, {}},
        {"repeats and contained areas add nothing",
         {{0, 0, 50, 50}, {0, 0, 50, 50}, {10, 10, 20, 20}},
         {{0, 0, 50, 50}}},
        {"stacked stripes of one width become one",
         {{0, 0, 100, 10}, {0, 10, 100, 20}, {0, 20, 100, 30}},
         {{0, 0, 100, 30}}},
        {"distant small areas stay apart",
         {{0, 0, 4, 4}, {90, 90, 100, 100}},
         {{0, 0, 4, 4}, {90, 90, 100, 100}}},
        {"heavily overlapping areas merge", {{0, 0, 40, 40}, {5, 5, 45, 45}}, {{0, 0, 45, 45}}},
        {"a merge that makes a new overlap merges again",
         {{0, 0, 10, 50}, {40, 0, 50, 50}, {10, 0, 40, 50}},
         {{0, 0, 50, 50}}},
    };
    for (const CoalesceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set for each row, so areas of one case cannot merge with those of the next.
        PendingDamage damage(100, 100);
        for (const RECT& r : c.added)
            damage.Add(r);
        EXPECT_EQ(AsSet(damage.Take()), AsSet(c.expected));
        // Take must also empty the set, or the same damage would be uploaded again.
        EXPECT_FALSE(damage.HasPending());
    }
}

// Add returns true when its caller has to wake the UI thread: for the first area of a set, and
// again after Take or WakeLost. Further areas join the set under the wake already asked for.
TEST(HostSdlPendingDamage, WakesOncePerPendingSet) {
    PendingDamage damage(100, 100);
    EXPECT_FALSE(damage.Add(RECT{0, 0, 0, 0})) << "nothing to show, nobody to wake";
    EXPECT_TRUE(damage.Add(RECT{0, 0, 10, 10}));
    EXPECT_FALSE(damage.Add(RECT{50, 50, 60, 60}));
    EXPECT_FALSE(damage.Add(RECT{0, 0, 10, 10}));
    // The repeat of {0, 0, 10, 10} added nothing, so two of the three accepted areas are left.
    EXPECT_EQ(damage.Take().size(), 2u);
    EXPECT_TRUE(damage.Add(RECT{1, 1, 2, 2}));
    damage.WakeLost(); // the wake event was refused: the next area must ask again
    // {1, 1, 2, 2} is still pending here; without WakeLost this call would return false and nobody
    // would come for either area.
    EXPECT_TRUE(damage.Add(RECT{3, 3, 4, 4}));
    EXPECT_FALSE(damage.Add(RECT{5, 5, 6, 6}));
}

// Scattered areas: the set stays small and still covers every damaged pixel inside the window.
TEST(HostSdlPendingDamage, ManyScatteredAreasStayFewAndCoverAll) {
    constexpr int kWidth = 320, kHeight = 200;
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random(13);
    // Corners reach 20 pixels beyond the window on each side, so some areas are clipped and others
    // lie wholly outside.
    std::uniform_int_distribution<int> x(-20, kWidth + 20), y(-20, kHeight + 20), size(1, 12);
    PendingDamage damage(kWidth, kHeight);
    std::vector<bool> damaged(size_t(kWidth) * kHeight, false);
    for (int i = 0; i < 400; ++i) {
        // The corner is drawn first because the right and bottom edges are computed from it; the
        // braces fix the order of the random calls.
        const RECT r{x(random), y(random), 0, 0};
        const RECT area{r.left, r.top, r.left + size(random), r.top + size(random)};
        damage.Add(area);
        // The expected pixels are clipped here independently of PendingDamage, so an error in its
        // own clipping shows up as a lost pixel.
        for (int py = std::max<int>(area.top, 0); py < std::min<int>(area.bottom, kHeight); ++py)
            for (int px = std::max<int>(area.left, 0); px < std::min<int>(area.right, kWidth); ++px)
                damaged[py * kWidth + px] = true;
    }
    const std::vector<RECT> areas = damage.Take();
    EXPECT_LE(areas.size(), PendingDamage::kMaxAreas);
    std::vector<bool> covered(size_t(kWidth) * kHeight, false);
    for (const RECT& r : areas) {
        // These are assertions that stop the test, since an area outside the window would index
        // beyond the covered bitmap below.
        ASSERT_GE(r.left, 0);
        ASSERT_GE(r.top, 0);
        ASSERT_LE(r.right, kWidth);
        ASSERT_LE(r.bottom, kHeight);
        for (int py = r.top; py < r.bottom; ++py)
            for (int px = r.left; px < r.right; ++px)
                covered[py * kWidth + px] = true;
    }
    // Only lost pixels count. The opposite is allowed: a merged rectangle may cover pixels that
    // were never damaged.
    for (int i = 0; i < kWidth * kHeight; ++i)
        if (damaged[i]) {
            ASSERT_TRUE(covered[i]) << "pixel " << i % kWidth << "," << i / kWidth << " lost";
        }
}

// Keeps a copy of the window as the uploads rebuild it, and who uploaded.
class MirrorSink : public FrameSink {
  public:
    // The fill value marks pixels no upload has reached, so a test can tell an untouched pixel
    // from an uploaded one.
    MirrorSink(int width, int height) : width(width), pixels(size_t(width) * height, 0xDEADBEEF) {}
    // The input starts at the area's top left pixel, not at the window's, and the stride is
    // counted in pixels. For an area at (8, 4), in[0] lands at row 4, column 8.
    void Upload(const RECT& area, const uint32_t* in, int stride) override {
        threads.insert(std::this_thread::get_id());
        ++uploads;
        for (LONG y = area.top; y < area.bottom; ++y)
            for (LONG x = area.left; x < area.right; ++x)
                pixels[size_t(y) * width + x] = in[(y - area.top) * stride + (x - area.left)];
    }
    int width;
    std::vector<uint32_t> pixels;
    std::set<std::thread::id> threads;
    int uploads = 0;
};

// A window surface and a DC on it; draws as a painter does (each drawing call holds the window's
// pixel lock) and reads inside the pixel bracket, as hosts do.
class Window {
  public:
    Window(int width, int height) : width(width), height(height) {
        handle = VyCreateWindowSurface(width, height);
    }
    ~Window() { VyDestroyWindowSurface(handle); }
    // Takes and releases its own DC in each call, so painters on several threads share only the
    // window handle.
    void Fill(int x, int y, int w, int h, COLORREF colour) {
        HDC dc = GetWindowDC(handle);
        VyFillSolidRect(dc, x, y, w, h, colour);
        ReleaseDC(handle, dc);
    }
    std::vector<uint32_t> Pixels() {
        // The pointer is used only between lock and unlock; the copy is what callers may keep.
        // Rows are read as exactly width pixels with no padding.
        const uint32_t* p = VyLockWindowPixels(handle, nullptr, nullptr);
        std::vector<uint32_t> copy(p, p + size_t(width) * height);
        VyUnlockWindowPixels(handle);
        return copy;
    }
    int width, height;
    HWND handle = nullptr;
};

TEST(HostSdlPresenter, UploadsOnlyTheDamagedAreaOnThePumpingThread) {
    // Declared before the presenter, so it is destroyed after it and the handle outlives the
    // presenter's use of it.
    Window window(64, 48);
    std::atomic<int> wakes{0};
    SurfacePresenter presenter(window.handle, [&] { return ++wakes, true; });
    MirrorSink sink(64, 48);
    EXPECT_EQ(presenter.Pump(sink), 0) << "nothing drawn, nothing uploaded";
    EXPECT_EQ(sink.uploads, 0);

    // Painting happens on a second thread and the join comes before the checks, so the wake count
    // is final and the uploading thread can be told from the painting one.
    std::thread painter([&] { window.Fill(8, 4, 10, 6, RGB(200, 10, 10)); });
    painter.join();
    EXPECT_EQ(wakes.load(), 1);
    int areas = 0;
    // Pump returns the number of pixels uploaded and stores the number of areas through the
    // optional pointer.
    EXPECT_EQ(presenter.Pump(sink, &areas), 10 * 6);
    EXPECT_EQ(areas, 1);
    ASSERT_EQ(sink.threads.size(), 1u);
    EXPECT_EQ(*sink.threads.begin(), std::this_thread::get_id());
    const std::vector<uint32_t> pixels = window.Pixels();
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 8 && x < 18 && y >= 4 && y < 10;
            // Outside the filled rectangle the mirror must still hold its fill value, which proves
            // that nothing beyond the damage was uploaded.
            ASSERT_EQ(sink.pixels[y * 64 + x], inside ? pixels[y * 64 + x] : 0xDEADBEEF)
                << x << "," << y;
        }
}

// Four painters draw while the UI thread pumps whenever woken: each pending set costs one
// wake, and the last pump leaves the mirror equal to the surface.
TEST(HostSdlPresenter, PaintersOnOtherThreadsAreShownByTheUiThread) {
    constexpr int kWidth = 96, kHeight = 64, kPainters = 4, kFills = 300;
    Window window(kWidth, kHeight);
    std::mutex wakeMutex;
    std::condition_variable woken;
    int wakes = 0;
    SurfacePresenter presenter(window.handle, [&] {
        // The counter is shared with the waiting loop, so it changes under the mutex; otherwise a
        // wake could slip in between the loop's check and its sleep.
        std::lock_guard<std::mutex> guard(wakeMutex);
        ++wakes;
        woken.notify_one();
        return true;
    });
    MirrorSink sink(kWidth, kHeight);
    presenter.AddArea(RECT{0, 0, kWidth, kHeight}); // the first frame shows the whole surface

    std::atomic<int> running{kPainters};
    std::vector<std::thread> painters;
    painters.reserve(kPainters);
    for (int t = 0; t < kPainters; ++t)
        painters.emplace_back([&, t] {
            std::mt19937 random(t + 1);
            std::uniform_int_distribution<int> x(0, kWidth - 1), y(0, kHeight - 1), size(1, 20);
            // The order in which the arguments draw from the generator is unspecified, so the
            // fills may differ between compilers. The test holds anyway, as it compares with the
            // surface and not with fixed pixels.
            for (int i = 0; i < kFills; ++i)
                window.Fill(x(random), y(random), size(random), size(random),
                            RGB(t * 60, i % 256, 255 - i % 256));
            --running;
        });
    int pumps = 0, handled = 0;
    // The running count is read first: once it is zero all fills are done, so a following false
    // from HasPending means nothing is left.
    while (running.load() > 0 || presenter.HasPending()) {
        {
            std::unique_lock<std::mutex> guard(wakeMutex);
            // The timeout lets the loop look at the running count again when the last painter ends
            // without a new wake. Wakes that came before the wait satisfy the condition at once.
            woken.wait_for(guard, std::chrono::milliseconds(20), [&] { return wakes > handled; });
            handled = wakes;
        }
        // Pumps that found nothing are not counted, as no pending set belongs to them.
        if (presenter.Pump(sink) > 0)
            ++pumps;
    }
    for (std::thread& t : painters)
        t.join();
    presenter.Pump(sink);
    EXPECT_EQ(sink.pixels, window.Pixels());
    EXPECT_EQ(sink.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    std::lock_guard<std::mutex> guard(wakeMutex);
    // The one extra wake allows for the final pump after the joins, which is not counted in pumps.
    EXPECT_LE(wakes, pumps + 1) << "a wake per pending set, not per painted area";
    EXPECT_GE(wakes, 1);
}

} // namespace
