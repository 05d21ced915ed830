// Handles checked on one thread while others create and delete objects by the thousand (so
// the registry grows and rebuilds under the readers), and deleted DCs, which a thread keeps for
// its next one, refused until then.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vyrel/platform.h"

namespace {

TEST(GdiRegistry, LiveHandlesStayValidWhileOtherThreadsChurn) {
    std::vector<HGDIOBJ> kept;
    for (int i = 0; i < 64; ++i)
        kept.push_back(CreatePen(PS_SOLID, 1, RGB(i, 0, 0)));
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!stop.load())
                for (HGDIOBJ h : kept)
                    if (GetObjectType(h) != OBJ_PEN)
                        misses.fetch_add(1);
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&] {
            for (int round = 0; round < 6; ++round) {
                // Enough at once to grow the table, then all gone again: tombstones to clear.
                std::vector<HDC> dcs;
                std::vector<HBITMAP> bitmaps;
                for (int i = 0; i < 1500; ++i) {
                    dcs.push_back(CreateCompatibleDC(nullptr));
                    bitmaps.push_back(CreateCompatibleBitmap(nullptr, 2, 2));
                }
                for (HDC dc : dcs)
                    EXPECT_TRUE(DeleteDC(dc));
                for (HBITMAP b : bitmaps)
                    EXPECT_TRUE(DeleteObject(b));
            }
        });
    for (std::thread& t : writers)
        t.join();
    stop.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(misses.load(), 0);
    for (HGDIOBJ h : kept)
        EXPECT_TRUE(DeleteObject(h));
}

TEST(GdiRegistry, DeletedDCIsRefusedUntilAnotherTakesItsPlace) {
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 4, 4);
    std::vector<HDC> deleted;
    for (int i = 0; i < 20; ++i) {
        HDC dc = CreateCompatibleDC(nullptr);
        ASSERT_NE(dc, nullptr);
        SelectObject(dc, bitmap);
        SetTextColor(dc, RGB(1, 2, 3));
        SaveDC(dc);
        deleted.push_back(dc);
    }
    for (HDC dc : deleted)
        ASSERT_TRUE(DeleteDC(dc));
    for (HDC dc : deleted) {
        EXPECT_EQ(GetObjectType(dc), 0u);
        EXPECT_FALSE(DeleteDC(dc));
        EXPECT_EQ(SelectObject(dc, bitmap), nullptr);
    }
    // The bitmap was let go by every DC: it can be deleted.
    EXPECT_TRUE(DeleteObject(bitmap));
    // A new DC starts from the defaults, whatever its predecessor at that address held.
    HDC fresh = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetObjectType(fresh), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(GetTextColor(fresh), RGB(0, 0, 0));
    EXPECT_FALSE(RestoreDC(fresh, -1));
    BITMAP info{};
    ASSERT_NE(GetObjectA(GetCurrentObject(fresh, OBJ_BITMAP), sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 1);
    EXPECT_EQ(info.bmBitsPixel, 1);
    EXPECT_TRUE(DeleteDC(fresh));
}

// Freed pixel storage is reused for the next bitmaps of about its size: they still start black,
// whether the first drawing covers them or not.
TEST(GdiRegistry, BitmapsOnReusedStorageStartBlack) {
    HDC dc = CreateCompatibleDC(nullptr);
    for (int round = 0; round < 6; ++round) {
        const int side = 100 - round * 8; // each a little smaller: the last storage fits
        HBITMAP bitmap = CreateCompatibleBitmap(nullptr, side, side);
        HGDIOBJ previous = SelectObject(dc, bitmap);
        EXPECT_EQ(GetPixel(dc, side - 1, side - 1), RGB(0, 0, 0)) << side;
        EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0)) << side;
        VyFillSolidRect(dc, 0, 0, side, side, RGB(255, 255, 255));
        EXPECT_EQ(GetPixel(dc, side / 2, side / 2), RGB(255, 255, 255));
        SelectObject(dc, previous);
        EXPECT_TRUE(DeleteObject(bitmap));
    }
    DeleteDC(dc);
}

} // namespace
