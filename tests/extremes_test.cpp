// Coordinates at the ends of the int range: every family sums them in 64 bits, tests the true
// values and wraps what it keeps; only the pen saturates. Under the sanitizers, any overflow left
// aborts here.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "display_fixture.h"
#include "vyrel/gridmenu.h"
#include "src/display/dirty_node.h"

using namespace display_test;

namespace {

// Each table below writes its inputs and results as offsets that stay inside the range, such as
// kMax - 5 or kMin + 4. A constant like kMax + 5 would overflow in the test itself before the code
// under test ran.
constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;

// The functions share one signature, so a table of function pointers can drive them all. In the
// first row a's true bottom is kMax + 5. Wrapped to 32 bits it would be kMin + 4, which lies
// before b's top at kMin + 10 and would turn the expected false into true.
TEST(Extremes, RelationsCompareTrueEdges) {
    using Relation = bool (*)(_WRect*, _WRect*);
    // The centre rows depend on sums past the range too. In "centres equal at the end" both x
    // centres are kMax + 3 (kMax - 2 + 5 and kMax + 3), so only the y centres, kMin against kMax,
    // decide the answer.
    struct Case {
        const char* name;
        Relation relation;
        _WRect a, b;
        bool expected;
    } cases[] = {
        // A wrapped edge would put a rectangle near the top end before one near the bottom end.
        {"below the top end",
         &CRectOp::BottomOverTop,
         {0, kMax - 5, 10, 10},
         {0, kMin + 10, 5, 5},
         false},
        {"above with a gap",
         &CRectOp::BottomOverTop,
         {0, kMin, 10, 10},
         {0, kMin + 11, 5, 5},
         true},
        {"low past the end",
         &CRectOp::TopLowBottom,
         {0, kMin + 10, 5, 5},
         {0, kMax - 5, 10, 10},
         false},
        {"right past the end",
         &CRectOp::RightBeforeLeft,
         {kMax - 5, 0, 10, 10},
         {kMin + 10, 0, 5, 5},
         false},
        {"left past the end",
         &CRectOp::LeftAfterRight,
         {kMin + 10, 0, 5, 5},
         {kMax - 5, 0, 10, 10},
         false},
        {"negative width at the start",
         &CRectOp::RightBeforeLeft,
         {kMin, 0, -10, 5},
         {kMin, 0, 5, 5},
         true},
        // Centres beyond the int range still order correctly.
        {"centre past the end",
         &CRectOp::BottomRight,
         {kMax - 10, kMax - 10, 30, 30},
         {0, 0, 10, 10},
         true},
        {"centre past the end, mirrored",
         &CRectOp::TopLeft,
         {0, 0, 10, 10},
         {kMax - 10, kMax - 10, 30, 30},
         true},
        {"centre before the start", &CRectOp::Left, {kMin, 0, -10, 10}, {0, 0, 10, 10}, true},
        {"centres equal at the end",
         &CRectOp::Top,
         {kMax - 2, kMin, 10, 0},
         {kMax, kMax - 1, 6, 2},
         true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.relation(&c.a, &c.b), c.expected);
    }
}

// The far edge counts as inside for points: an empty rectangle at (kMin, kMin) still holds its own
// corner. With width -1 the right edge falls to kMin - 1, left of the point, so that row expects
// false.
TEST(Extremes, PointsAndContainment) {
    struct Point {
        int x, y;
        _WRect r;
        bool inside;
    } points[] = {
        {kMax, 5, {kMax - 5, 0, 10, 10}, true},
        {kMin, 5, {kMax - 5, 0, 10, 10}, false}, // the edge does not come round to the start
        {kMax, kMax, {kMax, kMax, kMax, kMax}, true},
        {kMin, kMin, {kMin, kMin, -1, 0}, false},
        {kMin, kMin, {kMin, kMin, 0, 0}, true},
    };
    for (Point& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y << " in " << p.r);
        EXPECT_EQ(CRectOp::IsPtIn(p.x, p.y, &p.r), p.inside);
        // The overload taking a point must agree with the one taking two coordinates, so both are
        // held to the same expected value.
        _WPoint q{p.x, p.y};
        EXPECT_EQ(CRectOp::IsPtIn(&q, &p.r), p.inside);
    }

    // IsRectContain answers with the address of the containing argument, so the result is compared
    // by identity, not by value. When the two are equal the first one wins, as the last row shows.
    struct Containment {
        _WRect a, b;
        int expected; // 0: a, 1: b, -1: null
    } containments[] = {
        {{kMax - 5, 0, 10, 10}, {kMax - 1, 0, 1, 1}, 0},
        {{kMax - 1, 0, 1, 1}, {kMax - 5, 0, 10, 10}, 1},
        {{0, 0, kMax, kMax}, {kMax - 5, kMax - 5, 10, 10}, -1}, // sticks out past the end
        {{kMin, kMin, kMax, kMax}, {kMin, kMin, kMax, kMax}, 0},
    };
    for (Containment& c : containments) {
        SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
        _WRect* expected = c.expected == 0 ? &c.a : c.expected == 1 ? &c.b : nullptr;
        EXPECT_EQ(CRectOp::IsRectContain(&c.a, &c.b), expected);
    }
}

// In the first row the union runs from kMin to kMax, a width of 2^32 - 1 that is stored as -1. The
// second spans 0 to kMax + 5, which is 2^31 + 4 and is stored as kMin + 4. Disjoint inputs
// intersect to size 0, placed at the larger left and top.
TEST(Extremes, UnionsAndIntersectionsWrapWhatTheyKeep) {
    struct Case {
        _WRect a, b;
        _WRect unite;     // UnionRect and CDirtyTable::MergeRect
        _WRect intersect; // CDirtyTable::IntersectRect (exclusive edges, sizes never below 0)
    } cases[] = {
        {{kMin, 0, 1, 1}, {kMax - 1, 0, 1, 1}, {kMin, 0, -1, 1}, {kMax - 1, 0, 0, 1}},
        {{kMax - 5, kMax - 5, 10, 10},
         {0, 0, 1, 1},
         {0, 0, kMin + 4, kMin + 4},
         {kMax - 5, kMax - 5, 0, 0}},
        {{kMax - 5, 0, 10, 10}, {kMax - 2, 0, 10, 10}, {kMax - 5, 0, 13, 10}, {kMax - 2, 0, 7, 10}},
        {{kMin, kMin, kMax, kMax},
         {kMin, kMin, kMax, kMax},
         {kMin, kMin, kMax, kMax},
         {kMin, kMin, kMax, kMax}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
        _WRect out;
        UnionRect(&out, &c.a, &c.b);
        EXPECT_EQ(out, c.unite);

        CDirtyTable table;
        SDL_Rect a, b;
        auto load = [](SDL_Rect& n, const _WRect& r) {
            n.x = r.x, n.y = r.y, n.w = r.w, n.h = r.h;
        };
        load(a, c.a);
        load(b, c.b);
        // The result is written over the second argument, so b is read back here and has to be
        // loaded again before IntersectRect; otherwise that call would work on the union.
        table.MergeRect(&a, &b);
        EXPECT_EQ(area_of(&b), c.unite);
        load(b, c.b);
        table.IntersectRect(&a, &b);
        EXPECT_EQ(area_of(&b), c.intersect);
    }
}

// A piece is kept when its origin can be represented, even if its far edge cannot. In the first
// row b ends at kMax - 3 and a at kMax + 5, leaving a piece 8 wide. In the third, b ends at kMax +
// 1, so the remainder would start outside the range and is dropped.
TEST(Extremes, CutsKeepOnlyPiecesInsideTheRange) {
    struct Case {
        _WRect a, b;
        std::vector<_WRect> pieces;
    } cases[] = {
        {{kMax - 5, 0, 10, 10}, {kMax - 8, 0, 5, 20}, {{kMax - 3, 0, 8, 10}}},
        {{kMax - 5, kMax - 5, 10, 10},
         {kMax - 3, kMax - 3, 2, 2},
         {{kMax - 5, kMax - 5, 2, 2},
          {kMax - 5, kMax - 3, 2, 2},
          {kMax - 5, kMax - 1, 2, 6},
          {kMax - 3, kMax - 5, 2, 2},
          {kMax - 1, kMax - 5, 6, 2},
          {kMax - 1, kMax - 3, 6, 2},
          {kMax - 1, kMax - 1, 6, 6},
          {kMax - 3, kMax - 1, 2, 6}}},
        // What b leaves of a lies wholly past the last column: no piece.
        {{kMax - 5, 0, 20, 10}, {kMax - 10, 0, 11, 10}, {}},
        {{kMin, kMin, 10, 10}, {kMin, kMin + 5, 10, 10}, {{kMin, kMin, 10, 5}}},
    };
    // The order of the pieces is part of the expectation, because the vectors are compared element
    // by element. In the second row the hole in the middle leaves eight pieces: the left column
    // first, then the one above the hole, the right column, and the one below.
    for (Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " minus " << c.b);
        _WRect* out = nullptr;
        const int count = CRectOp::CalDirty(&c.a, &c.b, out);
        EXPECT_EQ(std::vector<_WRect>(out, out + count), c.pieces);
        EXPECT_EQ(out == nullptr, count == 0);
        // CalDirty allocates the array and the caller must release it with free. With no pieces
        // the pointer stays null, which free accepts.
        std::free(out);
    }
}

// Rectangles that overlap or just touch along one axis, and match on the other, become one: 10
// wide at kMax - 10 meets 10 wide at kMax, giving 20. In the second row the first bottom, kMax +
// 5, would wrap to kMin + 4 and seem to overlap the rectangle at kMin, so both must survive.
TEST(Extremes, NeighboursMergeOnTrueSpans) {
    struct Case {
        _WRect first, second;
        std::vector<_WRect> left;
    } cases[] = {
        {{0, kMax - 5, 10, 10}, {0, kMax - 1, 10, 10}, {{0, kMax - 5, 10, 14}}},
        {{0, kMax - 5, 10, 10}, {0, kMin, 10, 10}, {{0, kMax - 5, 10, 10}, {0, kMin, 10, 10}}},
        {{kMin, 0, 10, 10}, {kMax - 5, 0, 10, 10}, {{kMin, 0, 10, 10}, {kMax - 5, 0, 10, 10}}},
        {{kMax - 10, 0, 10, 10}, {kMax, 0, 10, 10}, {{kMax - 10, 0, 20, 10}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        CDirtyTable table;
        for (const _WRect& r : {c.first, c.second})
            table.Add(vyrel::display::new_node(r, 255, nullptr));
        table.MergeNeighborRect();
        EXPECT_EQ(areas_of(&table), c.left);
    }
}

// Scaling keeps the centre: width 100 at 0.5 becomes 50 and x moves from 10 to 10 + 25 = 35, while
// y is 10 + 12.5, cut to 22. NaN and infinity give zeros throughout.
TEST(Extremes, ZoomTruncatesAndWraps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // In the 67108864 row the width is 6710886400, which wraps to -1879048192. The expected left
    // edge is -3355443200 wrapped to 939524096: the original 100 is lost to float rounding, and
    // exact arithmetic would end in 939524146 instead.
    struct Case {
        _WRect src;
        float scale;
        _WRect expected;
    } cases[] = {
        {{10, 10, 100, 50}, 0.5f, {35, 22, 50, 25}},
        // 2^31 times 4 is 2^33, which wraps to 0; its left edge -3 * 2^30 wraps to 2^30.
        {{0, 0, kMax, kMax}, 4.0f, {1 << 30, 1 << 30, 0, 0}},
        {{0, 0, 100, 100}, 67108864.0f, {939524096, 939524096, -1879048192, -1879048192}},
        {{0, 0, 100, 100}, -1e30f, {0, 0, 0, 0}}, // a multiple of 2^32 far beyond 64 bits
        {{0, 0, 100, 100}, nan, {0, 0, 0, 0}},
        {{0, 0, 100, 100}, inf, {0, 0, 0, 0}},
        {{kMin, kMin, 1 << 30, 1 << 30}, 1.0f, {kMin, kMin, 1 << 30, 1 << 30}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src << " by " << c.scale);
        _WRect dst;
        CRectOp::ZoomRect(&c.src, &dst, c.scale);
        EXPECT_EQ(dst, c.expected);
    }
}

// Conversion subtracts the bitmap's origin modulo 2^32: kMax - kMin is 2^32 - 1, kept as -1, and
// kMin - kMax comes out as 1. The rectangle overload moves only the origin, so 7 by 9 must come
// back unchanged.
TEST(Extremes, BitmapCoordinatesWrap) {
    struct Case {
        _WRect place;
        int px, py;
        int ex, ey;
    } cases[] = {
        {{kMin, kMax, 0, 0}, kMax, kMin, -1, 1},
        {{kMax, kMin, 0, 0}, kMin, kMax, 1, -1},
        {{-10, 10, 0, 0}, kMax - 5, kMin + 5, kMin + 4, kMax - 4},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << "," << c.py << " on " << c.place);
        CMemBitmap bmp(nullptr, &c.place);
        int x = c.px, y = c.py;
        bmp.ScreenToClient(x, y);
        EXPECT_EQ(x, c.ex);
        EXPECT_EQ(y, c.ey);
        _WRect r{c.px, c.py, 7, 9};
        bmp.ScreenToClient(&r);
        EXPECT_EQ(r, (_WRect{c.ex, c.ey, 7, 9}));
    }
}

// The gap is the space left over divided by the count plus one: (100 - 1 * 10) / 2 = 45. With kMax
// columns that divisor no longer fits in 32 bits, and with kMin columns of width -1 the true
// product is 2^31, far more than 100, so the grid is refused and the gaps read 0.
TEST(Extremes, GridGapsWithExtremeCounts) {
    struct Case {
        int columns, rows, cellW, cellH;
        bool fits;
        int hGap, vGap;
    } cases[] = {
        {kMax, kMax, 0, 0, true, 0, 0},
        {kMax, 1, 0, 10, true, 0, 45},
        // -2 columns of the widest cells: (100 + 2 * kMax) / -1 wraps to -98.
        {-2, 1, kMax, 10, true, -98, 45},
        {kMin, kMin, -1, -1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
        CGridContainer grid;
        _WRect r{0, 0, 100, 100};
        grid.SetRect(&r, true);
        EXPECT_EQ(grid.SetGridProperty(c.columns, c.rows, c.cellW, c.cellH), c.fits);
        EXPECT_EQ(grid.GetHorizontalGap(), c.hGap);
        EXPECT_EQ(grid.GetVerticalGap(), c.vGap);
    }
}

// GoogleTest does not allow TEST and TEST_F to share a suite name, so the tests that need a window
// get a fixture with a name of its own.
class ExtremesScene : public Scene {};

TEST_F(ExtremesScene, RectangleOutlinesAtTheEnds) {
    const _WRect rects[] = {
        {kMax - 5, kMax - 5, 10, 10}, {kMin, kMin, -10, -10}, {kMin, kMax, kMax, kMin},
        {kMax, kMin, kMax, kMax},     {10, kMax - 5, 10, 10},
    };
    // Each rectangle is copied because DrawRectangle takes a non-const pointer. The pen must
    // finish on the starting corner, which shows the outline was closed.
    for (_WRect r : rects) {
        SCOPED_TRACE(testing::Message() << r);
        CFrameSurface* s = begin({0, 0, kWidth, kHeight});
        EXPECT_EQ(s->DrawRectangle(&r, RGB(255, 255, 255)), 0);
        EXPECT_EQ(s->m_nPenX, r.x);
        EXPECT_EQ(s->m_nPenY, r.y);
        manager->EndPaint(s);
        // Every outline lies far off the window: none of it may cross it.
        int lit = 0;
        // The rectangle at x = 10 is the telling one: its columns are on the window, so a bottom
        // edge wrapped from kMax + 5 to the negative end would draw its sides straight through the
        // visible rows.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                lit += window_pixel(x, y) != RGB(0, 0, 0);
        EXPECT_EQ(lit, 0);
    }
}

// No pixels are compared here. Once the bitmap is created, the test passes if the drawing calls
// finish without an abort, for tiles and clip areas at opposite ends, a source width of kMin and a
// text box whose right edge is 10 + kMax.
TEST_F(ExtremesScene, TextAndImagePiecesAtTheEnds) {
    auto* image = new CVyBitmap(0xFFFFFF);
    ASSERT_TRUE(image->CreateCompatibleBitmap(manager->GetWindowDC(), 8, 8));
    CWidgetResource* res = manager->AddResource(const_cast<char*>("ends"), image, nullptr, nullptr);
    struct Case {
        _WRect tile, visible;
        int sw;
    } cases[] = {
        {{kMin, kMin, 10, 10}, {0, 0, 10, 10}, 8},
        {{kMax, kMax, 10, 10}, {kMin, kMin, 10, 10}, 8},
        {{0, 0, 10, 10}, {0, 0, 10, 10}, kMin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tile << " " << c.visible << " " << c.sw);
        CFrameSurface* s = begin({0, 0, kWidth, kHeight});
        _WRect tile = c.tile, visible = c.visible;
        for (bool mask : {false, true})
            s->DrawImage(res, &tile, &visible, mask, false, false, 0, 0, c.sw, 8);
        _WRect text{10, 10, kMax, kMax};
        s->DrawTextA("ends", -1, &text, DT_LEFT | DT_TOP);
        manager->EndPaint(s);
    }
}

// A flush hands the window only what lies on it, whatever the edges of the areas it recorded;
// the plain path (areas seen at once to be disjoint) and the region path both, on a window that
// shares the back buffer and on a wider one that is copied to.
class FlushAtTheEnds : public Scene {
  protected:
    // Both fixtures run this same table. The window is 160 by 120, so an area at (150, 110) is cut
    // to 10 by 10. In the last row the overlapping areas come out as disjoint bands: rows 0 to 5
    // are 10 wide, 5 to 10 span all 160, and 10 to 15 run from x = 5, 155 wide.
    void Check() {
        struct Case {
            std::vector<_WRect> areas, presented;
        } cases[] = {
            {{{0, kMax - 5, 30, 20}}, {}},
            {{{kMax - 5, 0, 30, 20}}, {}},
            {{{150, 110, kMax, kMax}}, {{150, 110, 10, 10}}},
            {{{kMin, kMin, kMax, kMax}}, {}},
            {{{0, 0, 10, 10}, {20, kMax - 5, 30, 20}}, {{0, 0, 10, 10}}},
            {{{0, 0, 10, 10}, {5, 5, kMax, 10}}, {{0, 0, 10, 5}, {0, 5, 160, 5}, {5, 10, 155, 5}}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.areas[0] << " and " << c.areas.size() - 1
                                            << " more");
            // Discards whatever was presented earlier, so the comparison after the flush sees only
            // this case's rectangles.
            take_presented();
            for (_WRect r : c.areas)
                manager->GetScreenBuffer()->AddDirtyRect(&r);
            manager->GetScreenBuffer()->FlushToScreen();
            EXPECT_EQ(take_presented(), c.presented);
        }
    }
};
class FlushAtTheEndsCopying : public FlushAtTheEnds {
  protected:
    // Set in the constructor because GoogleTest runs it before SetUp, so the margin is already in
    // place when setup begins.
    FlushAtTheEndsCopying() { windowMargin = 8; }
};

TEST_F(FlushAtTheEnds, OnlyWhatLiesOnTheWindowIsHandedOn) {
    Check();
}

TEST_F(FlushAtTheEndsCopying, OnlyWhatLiesOnTheWindowIsHandedOn) {
    Check();
}

} // namespace
