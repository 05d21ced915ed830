// Paint cycles from several threads on one tree; meant to run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "widget_scene.h"

using namespace widget_test;

namespace {

constexpr int kRounds = 300;

// One column of widgets per painting thread, each repainted with a colour that names the
// round, so the final picture shows every thread's last paint reached the window.
struct Column {
    ColourContainer box;
    std::vector<std::unique_ptr<ColourWidget>> cells;
};

COLORREF CellColour(int column, int cell, int round) {
    return RGB(40 * column + 10, (cell * 37) & 0xFF, round & 0xFF);
}

} // namespace

TEST(WidgetThreads, TwoThreadsInvalidatingOneTree) {
    Scene scene(160, 120);
    Column columns[2];
    for (int c = 0; c < 2; ++c) {
        _WRect r = Rect(10 + 80 * c, 10, 60, 100);
        columns[c].box.SetRect(&r, true);
        scene.root.InsertWidget(-1, &columns[c].box);
        for (int i = 0; i < 4; ++i) {
            columns[c].cells.push_back(
                std::make_unique<ColourWidget>(CellColour(c, i, 0), Rect(5, 5 + 24 * i, 50, 20)));
            columns[c].box.InsertWidget(-1, columns[c].cells.back().get());
        }
    }
    // One translucent cell, so the paint also makes and frees bitmaps of its own.
    columns[1].cells[2]->SetAlpha(160);
    scene.Paint();

    std::atomic<bool> stop{false};
    std::thread flusher([&] {
        // Stands in for the timer thread's flush after each tick.
        while (!stop.load())
            FlushDisplay();
    });
    auto painter = [&](int c) {
        for (int round = 1; round <= kRounds; ++round)
            for (int i = 0; i < 4; ++i) {
                ColourWidget& cell = *columns[c].cells[size_t(i)];
                // Setters are not guarded by the library; the paint lock guards the cycle, so
                // a thread changes only what it alone paints, under the same lock.
                {
                    std::lock_guard<std::recursive_mutex> guard(scene.Display()->GetSurfaceLock());
                    cell.SetBackgroundColor(int(CellColour(c, i, round)));
                }
                cell.InvalidateContent(nullptr);
            }
    };
    std::thread first(painter, 0), second(painter, 1);
    first.join();
    second.join();
    stop.store(true);
    flusher.join();

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i) {
            const COLORREF expected = CellColour(c, i, kRounds);
            const _WRect cell = Rect(15 + 80 * c, 15 + 24 * i, 50, 20);
            if (c == 1 && i == 2)
                EXPECT_NE(scene.Pixel(cell.x, cell.y), expected); // blended, not copied
            else
                EXPECT_TRUE(scene.Filled(cell, expected)) << c << "," << i;
        }
    EXPECT_EQ(scene.Display()->GetSurfaceCount(), 0);
    for (Column& column : columns) {
        for (auto& cell : column.cells)
            column.box.RemoveWidget(cell.get());
        scene.root.RemoveWidget(&column.box);
    }
}

TEST(WidgetThreads, MemoryPicturesWhileAnotherThreadPaints) {
    Scene scene(100, 60);
    ColourWidget left(RGB(200, 0, 0), Rect(0, 0, 40, 40)),
        right(RGB(0, 0, 200), Rect(50, 0, 40, 40));
    scene.root.InsertWidget(-1, &left);
    scene.root.InsertWidget(-1, &right);
    scene.Paint();
    std::thread pictures([&] {
        for (int i = 0; i < kRounds; ++i)
            delete left.CreateMemoryFrameSurface(nullptr);
    });
    for (int i = 0; i < kRounds; ++i)
        right.InvalidateContent(nullptr);
    pictures.join();
    EXPECT_TRUE(scene.Filled(Rect(50, 0, 40, 40), RGB(0, 0, 200)));
    scene.root.RemoveWidget(&left);
    scene.root.RemoveWidget(&right);
}
