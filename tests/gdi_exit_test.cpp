// Bitmaps freed by other objects' destructors as a thread or the process ends (a host's global
// image cache) find the thread's spare pixel storage already gone, and must not write to it.
// Meant for AddressSanitizer, which reports such a write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "vyrel/platform.h"

namespace {

// Holds a bitmap and frees it when destroyed.
struct ImageCache {
    HBITMAP bitmap = nullptr;
    void Fill() {
        HDC screen = GetDC(nullptr);
        bitmap = CreateCompatibleBitmap(screen, 64, 64);
        ReleaseDC(nullptr, screen);
    }
    ~ImageCache() {
        if (bitmap)
            DeleteObject(bitmap);
    }
};

// A bitmap made and freed, so the thread keeps spare storage from then on.
void free_one_bitmap() {
    ImageCache passing;
    passing.Fill();
}

TEST(GdiExit, BitmapsFreedAsTheirThreadEnds) {
    std::thread thread([] {
        thread_local ImageCache cache; // made first, destroyed after the spare storage
        free_one_bitmap();
        cache.Fill();
    });
    thread.join();
    SUCCEED();
}

TEST(GdiExitDeathTest, BitmapsFreedByStaticDestructorsAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static ImageCache cache; // destroyed after the main thread's spare storage
            cache.Fill();
            free_one_bitmap();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
