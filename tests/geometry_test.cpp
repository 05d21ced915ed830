/*
 * Checks rectangle arithmetic on {x, y, w, h} values and a linked list of dirty rectangles that
 * merges neighbours. The rectangle tests run fixed cases through CRectOp and the free functions,
 * then compare random CalDirty results cell by cell with the true difference. The list tests add
 * heap nodes to a CDirtyTable, merge them and read the list back in order. A node taken out with
 * Remove is deleted by the test, while nodes still linked are not.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "vyrel/geometry.h"

namespace {

bool same(const _WRect& a, const _WRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

std::vector<_WRect> cal_dirty(_WRect a, _WRect b, bool* allocated = nullptr) {
    _WRect* out = reinterpret_cast<_WRect*>(0x1); // must be reset to null
    const int n = CRectOp::CalDirty(&a, &b, out);
    if (allocated)
        *allocated = out != nullptr;
    // With no pieces out is null, and the range collapses to an empty one whatever n says. The
    // array is released with free, so CalDirty has to allocate it with malloc, not new.
    std::vector<_WRect> pieces(out, out + (out ? n : 0));
    std::free(out);
    return pieces;
}

MATCHER_P(RectEq, r, "") {
    return same(arg, r);
}

} // namespace

TEST(Rect, IntersectEdgesAndAliasing) {
    struct Case {
        _WRect a, b;
        bool hit;
        _WRect out;
    } cases[] = {
        {{0, 0, 10, 10}, {10, 0, 10, 10}, false, {0, 0, 0, 0}}, // touching edges
        {{0, 0, 10, 10}, {9, 9, 10, 10}, true, {9, 9, 1, 1}},
        {{0, 0, 10, 10}, {3, 3, 0, 4}, true, {3, 3, 0, 4}}, // zero width inside stays
        {{-5, -5, 10, 10}, {-20, 0, 30, 2}, true, {-5, 0, 10, 2}},
    };
    for (const Case& c : cases) {
        _WRect out{7, 7, 7, 7};
        EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.hit);
        EXPECT_TRUE(same(out, c.out)) << out.x << "," << out.y << "," << out.w << "," << out.h;
        EXPECT_EQ(IntersectRect(nullptr, &c.a, &c.b), c.hit);
    }
    _WRect a{0, 0, 10, 10}, b{5, 5, 10, 10};
    // The edges have to be worked out before the output is written. Storing x = 5 into a first
    // would make its right edge 15 and the width 10 instead of 5.
    IntersectRect(&a, &a, &b); // out aliases an input
    EXPECT_TRUE(same(a, {5, 5, 5, 5}));
}

TEST(Rect, UnionKeepsEmptyRectangles) {
    // An empty rectangle still counts by its position: the one at the origin pulls the union's
    // corner from (10, 10) to (0, 0).
    _WRect a{0, 0, 0, 0}, b{10, 10, 5, 5}, out;
    UnionRect(&out, &a, &b);
    EXPECT_TRUE(same(out, {0, 0, 15, 15}));
    UnionRect(&b, &a, &b);
    EXPECT_TRUE(same(b, {0, 0, 15, 15}));
}

TEST(Rect, PredicatesAndContainment) {
    _WRect r{0, 0, 10, 10};
    EXPECT_TRUE(CRectOp::IsPtIn(10, 5, &r)); // column x + w counts
    EXPECT_FALSE(CRectOp::IsPtIn(11, 5, &r));
    _WPoint p{0, 10};
    EXPECT_TRUE(CRectOp::IsPtIn(&p, &r));

    _WRect below{0, 10, 10, 10}, gap{0, 11, 10, 10};
    EXPECT_FALSE(CRectOp::BottomOverTop(&r, &below)); // touching is not a gap
    EXPECT_TRUE(CRectOp::BottomOverTop(&r, &gap));
    EXPECT_TRUE(CRectOp::TopLowBottom(&gap, &r));
    _WRect right{11, 0, 5, 5};
    EXPECT_TRUE(CRectOp::RightBeforeLeft(&r, &right));
    EXPECT_TRUE(CRectOp::LeftAfterRight(&right, &r));

    // The position tests compare centres, and strictly: both centres are (5, 5) here, so neither
    // lies up and left of the other.
    _WRect same_centre{2, 2, 6, 6};
    EXPECT_FALSE(CRectOp::TopLeft(&r, &same_centre));
    _WRect far{20, 20, 10, 10}, above{0, -20, 10, 10}, beside{-20, 0, 10, 10};
    EXPECT_TRUE(CRectOp::TopLeft(&r, &far));
    EXPECT_TRUE(CRectOp::BottomRight(&far, &r));
    EXPECT_TRUE(CRectOp::Top(&above, &r));
    EXPECT_TRUE(CRectOp::Bottom(&r, &above));
    EXPECT_TRUE(CRectOp::Left(&beside, &r));
    EXPECT_TRUE(CRectOp::Right(&r, &beside));
    _WRect off_by_one{1, -20, 10, 10};
    EXPECT_FALSE(CRectOp::Top(&off_by_one, &r)); // needs exactly equal horizontal centres
    _WRect odd{-1, 0, -3, 2}; // centre -1 + (-3 / 2) = -2: truncation toward zero, not -3
    _WRect odd_other{-2, 5, 0, 2};
    EXPECT_TRUE(CRectOp::Top(&odd, &odd_other));

    _WRect eq{0, 0, 10, 10};
    EXPECT_EQ(CRectOp::IsRectContain(&r, &eq), &r); // equal: the first argument
    // The containing rectangle is returned whichever argument it is, and a shared edge still
    // counts as inside: both end at 10.
    _WRect inner{2, 2, 8, 8};
    EXPECT_EQ(CRectOp::IsRectContain(&inner, &r), &r);
    _WRect overlap{5, 5, 10, 10};
    EXPECT_EQ(CRectOp::IsRectContain(&r, &overlap), nullptr);
    EXPECT_TRUE(CRectOp::IsRectSame(&r, &eq));
}

TEST(Rect, ZoomTruncatesTowardZero) {
    // Zooming keeps the centre. At 0.5 the 100 by 50 case becomes 50 by 25, x moves by 25 to 35
    // and y by 12.5 to 22.5, stored as 22. In the last case x falls between -9 and -8 and is
    // stored as -8; rounding down would give -9.
    struct Case {
        _WRect src;
        float scale;
        _WRect dst;
    } cases[] = {
        {{10, 10, 100, 50}, 0.5f, {35, 22, 50, 25}},
        {{10, 10, 100, 50}, 1.0f, {10, 10, 100, 50}},
        {{-10, 0, 5, 5}, 0.5f, {-8, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        _WRect r = c.src;
        CRectOp::ZoomRect(&r, &r, c.scale); // src and dst may be the same
        EXPECT_TRUE(same(r, c.dst)) << r.x << "," << r.y << "," << r.w << "," << r.h;
    }
}

TEST(Rect, CalDirtyPiecesInOrder) {
    using ::testing::ElementsAre;
    // The hole leaves eight pieces: the left column from top to bottom, the piece above the hole,
    // the right column from top to bottom, then the piece below. ElementsAre makes that order part
    // of what is checked.
    EXPECT_THAT(cal_dirty({0, 0, 100, 100}, {25, 25, 50, 50}),
                ElementsAre(RectEq(_WRect{0, 0, 25, 25}), RectEq(_WRect{0, 25, 25, 50}),
                            RectEq(_WRect{0, 75, 25, 25}), RectEq(_WRect{25, 0, 50, 25}),
                            RectEq(_WRect{75, 0, 25, 25}), RectEq(_WRect{75, 25, 25, 50}),
                            RectEq(_WRect{75, 75, 25, 25}), RectEq(_WRect{25, 75, 50, 25})));
    EXPECT_THAT(cal_dirty({0, 0, 100, 100}, {-10, -10, 60, 200}),
                ElementsAre(RectEq(_WRect{50, 0, 50, 100})));
    EXPECT_THAT(cal_dirty({0, 0, 10, 10}, {20, 20, 5, 5}),
                ElementsAre(RectEq(_WRect{0, 0, 10, 10})));

    bool allocated = true;
    EXPECT_TRUE(cal_dirty({0, 0, 10, 10}, {0, 0, 10, 10}, &allocated).empty());
    EXPECT_FALSE(allocated);
    EXPECT_TRUE(cal_dirty({5, 5, 10, 10}, {0, 0, 20, 20}, &allocated).empty());
    EXPECT_FALSE(allocated);
}

TEST(Rect, CalDirtyPiecesTileTheDifference) {
    // Random pairs: the pieces never overlap and cover exactly a minus b.
    std::srand(7);
    for (int iter = 0; iter < 500; ++iter) {
        // Sizes are at least 1. b starts anywhere from -5 to 24, which allows misses, partial
        // overlap and full cover; the farthest possible edge is 44, inside the grid scanned below.
        _WRect a{std::rand() % 20, std::rand() % 20, 1 + std::rand() % 20, 1 + std::rand() % 20};
        _WRect b{std::rand() % 30 - 5, std::rand() % 30 - 5, 1 + std::rand() % 20,
                 1 + std::rand() % 20};
        std::vector<_WRect> pieces = cal_dirty(a, b);
        for (int y = -10; y < 50; ++y)
            for (int x = -10; x < 50; ++x) {
                auto in = [&](const _WRect& r) {
                    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                };
                int hits = 0;
                for (const _WRect& p : pieces)
                    hits += in(p);
                ASSERT_EQ(hits, (in(a) && !in(b)) ? 1 : 0) << "iteration " << iter;
            }
    }
}

namespace {

// The defaults, no bitmap and alpha 255, make nodes alike, so those given by position alone are
// free to merge.
SDL_Rect* node(int x, int y, int w, int h, CMemBitmap* bitmap = nullptr, int alpha = 255) {
    auto* n = new SDL_Rect;
    n->x = x, n->y = y, n->w = w, n->h = h;
    n->alpha = alpha;
    n->bitmap = bitmap;
    return n;
}

std::vector<_WRect> areas(CDirtyTable& t) {
    std::vector<_WRect> out;
    for (SDL_Rect* n = t.GetFirst(); n; n = n->next)
        out.push_back({n->x, n->y, n->w, n->h});
    return out;
}

} // namespace

TEST(DirtyTable, MergeNeighbours) {
    // Made-up addresses: merging may compare bitmap pointers but must not follow them.
    auto* bmpA = reinterpret_cast<CMemBitmap*>(0x10);
    auto* bmpB = reinterpret_cast<CMemBitmap*>(0x20);
    struct Case {
        const char* name;
        std::vector<SDL_Rect*> nodes;
        std::vector<_WRect> expect;
    };
    std::vector<Case> cases;
    cases.push_back({"touching below", {node(0, 0, 10, 10), node(0, 10, 10, 5)}, {{0, 0, 10, 15}}});
    cases.push_back({"one-row gap",
                     {node(0, 0, 10, 10), node(0, 11, 10, 5)},
                     {{0, 0, 10, 10}, {0, 11, 10, 5}}});
    cases.push_back({"second above", {node(0, 10, 10, 5), node(0, 0, 10, 10)}, {{0, 0, 10, 15}}});
    cases.push_back({"same rows", {node(0, 0, 5, 10), node(5, 0, 7, 10)}, {{0, 0, 12, 10}}});
    cases.push_back({"different bitmap",
                     {node(0, 0, 10, 10, bmpA), node(0, 10, 10, 5, bmpB)},
                     {{0, 0, 10, 10}, {0, 10, 10, 5}}});
    cases.push_back({"different alpha",
                     {node(0, 0, 10, 10, bmpA, 255), node(0, 10, 10, 5, bmpA, 128)},
                     {{0, 0, 10, 10}, {0, 10, 10, 5}}});
    // Only nodes next to each other in the list are merged. The first and third touch on screen,
    // but the one between keeps them apart.
    cases.push_back({"not neighbours",
                     {node(0, 0, 10, 10), node(20, 20, 5, 5), node(0, 10, 10, 5)},
                     {{0, 0, 10, 10}, {20, 20, 5, 5}, {0, 10, 10, 5}}});
    cases.push_back({"three rows collapse",
                     {node(0, 0, 10, 5), node(0, 5, 10, 5), node(0, 10, 10, 5)},
                     {{0, 0, 10, 15}}});
    for (Case& c : cases) {
        CDirtyTable t;
        for (SDL_Rect* n : c.nodes)
            t.Add(n);
        t.MergeNeighborRect();
        std::vector<_WRect> got = areas(t);
        ASSERT_EQ(got.size(), c.expect.size()) << c.name;
        EXPECT_EQ(t.GetCount(), int(c.expect.size())) << c.name;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(same(got[i], c.expect[i])) << c.name << " #" << i;
        EXPECT_EQ(t.GetFirst()->prev, nullptr);
        EXPECT_EQ(t.GetLast()->next, nullptr);
    }
}

TEST(DirtyTable, MergedNodeKeepsItsOwnDrawOpAndFlags) {
    CDirtyTable t;
    SDL_Rect* first = node(0, 0, 10, 10);
    first->SetDrawOp(DRAWOP_ONCE);
    SDL_Rect* second = node(0, 10, 10, 10);
    // A differing background flag does not stop the merge as a differing alpha does. The first
    // node survives with its own settings and the second's flag is lost.
    second->m_bBackGround = true;
    t.Add(first);
    t.Add(second);
    t.MergeNeighborRect();
    ASSERT_EQ(t.GetCount(), 1);
    EXPECT_EQ(t.GetFirst(), first);
    EXPECT_EQ(first->GetDrawOp(), DRAWOP_ONCE);
    EXPECT_FALSE(first->IsBackGround());
}

TEST(DirtyTable, AddRemoveAndClone) {
    CDirtyTable t;
    SDL_Rect* a = node(0, 0, 1, 1);
    SDL_Rect* b = node(1, 1, 1, 1);
    t.Add(a);
    t.AddToHead(b);
    EXPECT_EQ(t.GetFirst(), b);
    EXPECT_EQ(t.GetLast(), a);

    SDL_Rect stranger;
    EXPECT_EQ(t.Remove(&stranger), 0);
    EXPECT_EQ(t.GetCount(), 2);
    // Remove only unlinks, so the caller has the node to delete, and a can be used again further
    // down.
    EXPECT_EQ(t.Remove(b), 1);
    delete b;
    EXPECT_EQ(t.Remove(a), 1);
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_EQ(t.GetFirst(), nullptr);
    EXPECT_EQ(t.GetLast(), nullptr);

    a->SetDrawOp(DRAWOP_ONCE);
    a->m_bBackGround = true;
    a->m_bPlusOffset = true;
    a->next = a->prev = nullptr;
    // Clone copies the rectangle and both flags but not the draw operation, which goes back to
    // DRAWOP_EVERY.
    SDL_Rect* c = a->Clone();
    EXPECT_EQ(c->GetDrawOp(), DRAWOP_EVERY);
    EXPECT_TRUE(c->IsBackGround());
    EXPECT_TRUE(c->IsPlusOffset());
    EXPECT_EQ(c->next, nullptr);
    EXPECT_TRUE(same({c->x, c->y, c->w, c->h}, {a->x, a->y, a->w, a->h}));
    delete a;
    delete c;
}

TEST(DirtyTable, IntersectAndMergeArithmetic) {
    CDirtyTable t;
    SDL_Rect a, b;
    a.x = 0, a.y = 0, a.w = 10, a.h = 10;
    b.x = 20, b.y = 5, b.w = 5, b.h = 10;
    // The result goes into the second argument. Columns run from max(0, 20) = 20 to min(10, 25) =
    // 10, which gives -10 and is clamped to 0; rows 5 to 10 give height 5.
    t.IntersectRect(&a, &b); // disjoint: zero width, never negative
    EXPECT_EQ(b.w, 0);
    EXPECT_EQ(b.h, 5);
    b.x = 5, b.y = 5, b.w = 10, b.h = 10;
    t.MergeRect(&a, &b);
    EXPECT_TRUE(same({b.x, b.y, b.w, b.h}, {0, 0, 15, 15}));
}

TEST(DirtyTable, LongRunMergesInOnePass) {
    CDirtyTable t;
    // Each merged rectangle has to be tried against its next neighbour again; joining pairs just
    // once would leave 5000 nodes.
    for (int i = 0; i < 10000; ++i)
        t.Add(node(0, i, 4, 1));
    t.MergeNeighborRect();
    ASSERT_EQ(t.GetCount(), 1);
    EXPECT_EQ(t.GetFirst()->h, 10000);
}
