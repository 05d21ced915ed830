// Two threads on one display manager: the host's paint cycles and an animation-like thread that
// moves and flushes a registered memory surface. Run under ThreadSanitizer as well.
#include <atomic>
#include <thread>

#include "display_fixture.h"

using namespace display_test;

namespace {

class ConcurrentTest : public Scene {};

TEST_F(ConcurrentTest, PaintCyclesAndMemorySurfaceFlushesInterleave) {
    constexpr int kRounds = 200;
    std::atomic<bool> go{false};

    std::thread painter([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            _WRect r{0, 0, 60, 60};
            CFrameSurface* s = begin(r);
            _WRect fill{i % 40, i % 40, 20, 20};
            s->FillRect(&fill, static_cast<int>(RGB(255, i % 256, 0)));
            s->DrawLine(0, 59, 59, 59);
            manager->EndPaint(s); // registers and flushes: the surface is gone afterwards
        }
        // A last paint with a known picture.
        CFrameSurface* s = begin({0, 0, 60, 60});
        _WRect all{0, 0, 60, 60};
        s->FillRect(&all, static_cast<int>(RGB(10, 20, 30)));
        manager->EndPaint(s);
    });

    std::thread animator([&] {
        _WRect start{80, 10, 20, 20};
        CMemoryFrameSurface* m = manager->BeginMemoryPaint(&start);
        m->SetClipRect(&start);
        m->FillRect(&start, static_cast<int>(RGB(0, 0, 255)));
        manager->EndMemoryPaint(m);
        CMemBitmap* background = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(manager->GetSurfaceLock());
            _WRect area{80, 10, 80, 20};
            background = m->AddBackGround(&area, nullptr);
            AddFrameSurfaceToDisplay(m);
        }
        go.store(true);
        for (int i = 0; i < kRounds; ++i) {
            {
                // Changes to a registered surface happen under the lock the flush holds.
                std::lock_guard<std::recursive_mutex> guard(manager->GetSurfaceLock());
                _WRect old;
                m->GetRect(&old);
                m->RemoveBackGroundDirtyRect();
                m->AddDirtyRect(&old, 255, background, true, false, true);
                m->Move(80 + (i % 40), 10);
                m->SetUpdated(true);
            }
            FlushDisplay();
        }
        {
            std::lock_guard<std::recursive_mutex> guard(manager->GetSurfaceLock());
            m->SetRemoveFlag(true);
            m->SetDestroyFlag(true);
            m->SetUpdated(true);
        }
        FlushDisplay();
        delete background;
    });

    painter.join();
    animator.join();
    EXPECT_EQ(manager->GetSurfaceCount(), 0);
    EXPECT_EQ(window_pixel(30, 30), RGB(10, 20, 30));
    // The picture's last place: moved to 80 + 199 % 40 = 119.
    EXPECT_EQ(window_pixel(119, 15), RGB(0, 0, 255));
    EXPECT_EQ(window_pixel(138, 29), RGB(0, 0, 255));
    EXPECT_EQ(window_pixel(139, 29), RGB(0, 0, 0));
    EXPECT_EQ(window_pixel(118, 15), RGB(0, 0, 0)); // restored from the background
    EXPECT_FALSE(take_presented().empty());
}

} // namespace
