// The flush's composition plan against the plain form of the same rule, worked out with the
// region code alone: every later opaque copy hides what it writes of the nodes before it. The
// plan takes short cuts (pairwise checks, one hidden box without a region); the pieces must be
// the same rectangles in the same order, since they are composed and reported as they are.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "src/display/compose_plan.h"
#include "src/display/region.h"

namespace vyrel::display {
namespace {

using Node = ComposePlan::Node;

// Pixman's regions directly, as the plain form of the rule uses them.
struct PixmanRegion {
    pixman_region32_t r;
    PixmanRegion() { pixman_region32_init(&r); }
    ~PixmanRegion() { pixman_region32_fini(&r); }
    // Grows the region by one rectangle; one that box_of refuses adds nothing.
    void unite(const _WRect& a) {
        pixman_box32_t b;
        if (box_of(a, b))
            pixman_region32_union_rect(&r, &r, b.x1, b.y1, unsigned(b.x2 - b.x1),
                                       unsigned(b.y2 - b.y1));
    }
    // Appends to `out` the parts of `a` that the region does not cover, leaving the region itself
    // unchanged. The rectangles keep Pixman's order, top to bottom and then left to right, which
    // the tests compare too.
    void outside(const _WRect& a, std::vector<_WRect>& out) {
        pixman_box32_t b;
        if (!box_of(a, b))
            return;
        pixman_region32_t piece, rest;
        pixman_region32_init_with_extents(&piece, &b);
        pixman_region32_init(&rest);
        pixman_region32_subtract(&rest, &piece, &r);
        int count = 0;
        const pixman_box32_t* boxes = pixman_region32_rectangles(&rest, &count);
        for (int i = 0; i < count; ++i)
            out.push_back(
                {boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1});
        // Only now, since `boxes` points into memory that `rest` owns.
        pixman_region32_fini(&rest);
        pixman_region32_fini(&piece);
    }
    // A region's rectangles never overlap, so adding them up counts each pixel once.
    int64_t area() {
        int count = 0;
        const pixman_box32_t* boxes = pixman_region32_rectangles(&r, &count);
        int64_t total = 0;
        for (int i = 0; i < count; ++i)
            total += int64_t(boxes[i].x2 - boxes[i].x1) * (boxes[i].y2 - boxes[i].y1);
        return total;
    }
};

// Each node's pieces; `whole` when every node is composed whole.
std::vector<std::vector<_WRect>> reference(const std::vector<Node>& nodes, bool& whole) {
    whole = true;
    std::vector<std::vector<_WRect>> pieces(nodes.size());
    if (nodes.size() < 2 || nodes.size() > ComposePlan::kMaxNodes)
        return pieces;
    std::vector<_WRect> areas;
    int64_t sum = 0;
    PixmanRegion all;
    for (const Node& n : nodes)
        if (n.area.w > 0 && n.area.h > 0) {
            areas.push_back(n.area);
            all.unite(n.area);
            sum += int64_t(n.area.w) * n.area.h;
        }
    // The summed areas exceed the area of their union when nodes overlap: two 10x10 nodes sharing
    // a 5x10 strip sum to 200 but cover 150. Without overlap nothing can be hidden, and every node
    // stays whole.
    std::vector<_WRect> sorted = areas;
    if (plainly_disjoint(sorted) || all.area() == sum)
        return pieces;
    whole = false;
    PixmanRegion hidden;
    // Last node first, so `hidden` holds just what later nodes write when a node is cut.
    for (size_t i = nodes.size(); i-- > 0;) {
        const Node& n = nodes[i];
        if (n.area.w <= 0 || n.area.h <= 0)
            continue;
        // Cut before the node's own area is added below, or an opaque node would hide itself.
        hidden.outside(n.area, pieces[i]);
        // An opaque node hides only where its source reaches: area {0, 0, 10, 10} with source {4,
        // 4, 8, 8} hides {4, 4, 6, 6}.
        _WRect written;
        if (n.opaque && IntersectRect(&written, &n.area, &n.source))
            hidden.unite(written);
    }
    return pieces;
}

bool same(const _WRect& a, const _WRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Builds the plan and compares it with the reference node by node. `got` is reused throughout, so
// Pieces has to replace its contents, not append to them.
void expect_plan(const std::vector<Node>& nodes, const char* what, int round) {
    bool whole = false;
    const std::vector<std::vector<_WRect>> expected = reference(nodes, whole);
    ComposePlan plan;
    plan.Build(nodes);
    ASSERT_EQ(plan.Whole(), whole) << what << " round " << round;
    // A whole plan must hand back the rectangle it was given. No generated node area starts at -7,
    // -7, so a match cannot come from the nodes.
    const _WRect marker{-7, -7, 3, 3};
    std::vector<_WRect> got;
    for (size_t i = 0; i < nodes.size(); ++i) {
        plan.Pieces(i, marker, got);
        if (whole) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_TRUE(same(got[0], marker));
            continue;
        }
        ASSERT_EQ(got.size(), expected[i].size()) << what << " round " << round << " node " << i;
        for (size_t j = 0; j < got.size(); ++j)
            EXPECT_TRUE(same(got[j], expected[i][j]))
                << what << " round " << round << " node " << i << " piece " << j;
    }
}

TEST(ComposePlan, CutsAsTheRegionRuleDoes) {
    // A fixed seed, so a reported round can be reproduced.
    std::mt19937 random(2024);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    struct Shape {
        const char* what;
        int origin, span, size; // coordinates origin + [0, span), sizes [-1, size)
    };
    // Near the far edge x reaches at most INT_MAX - 11 while widths go up to 59, so the right edge
    // can pass INT_MAX although each stored value fits.
    const Shape shapes[] = {
        {"small grid", 0, 12, 10},
        {"sprite sized", 100, 80, 70},
        {"near the far edge", INT_MAX - 40, 30, 60},
        {"negative", -50, 40, 30},
    };
    for (const Shape& shape : shapes) {
        for (int round = 0; round < 3000; ++round) {
            // Every fifth round draws up to 24 nodes, the others up to 8. A single node is
            // possible and must stay whole.
            std::vector<Node> nodes(static_cast<size_t>(1 + pick(round % 5 == 0 ? 24 : 8)));
            for (Node& n : nodes) {
                // Sizes of -1 and 0 are drawn on purpose: such nodes are empty, get no pieces and
                // hide nothing.
                n.area = {shape.origin + pick(shape.span), shape.origin + pick(shape.span),
                          pick(shape.size + 1) - 1, pick(shape.size + 1) - 1};
                // Mostly a bitmap around the area, as surfaces have; sometimes a smaller one.
                n.source = pick(3)
                               ? _WRect{n.area.x - pick(3), n.area.y - pick(3), n.area.w + pick(6),
                                        n.area.h + pick(6)}
                               : _WRect{n.area.x + pick(4), n.area.y + pick(4), pick(8), pick(8)};
                n.opaque = pick(4) != 0;
            }
            expect_plan(nodes, shape.what, round);
        }
    }
}

TEST(ComposePlan, SpriteOverItsBackgroundLeavesTheFrameAround) {
    const std::vector<Node> nodes{{{10, 20, 66, 67}, {10, 20, 66, 67}, true},
                                  {{11, 22, 64, 64}, {10, 20, 66, 67}, true}};
    ComposePlan plan;
    plan.Build(nodes);
    ASSERT_FALSE(plan.Whole());
    std::vector<_WRect> pieces;
    plan.Pieces(0, nodes[0].area, pieces);
    // The background spans x 10 to 76 and y 20 to 87, the sprite x 11 to 75 and y 22 to 86. That
    // leaves 2 rows above, 1 column on each side and 1 row below.
    const _WRect frame[] = {{10, 20, 66, 2}, {10, 22, 1, 64}, {75, 22, 1, 64}, {10, 86, 66, 1}};
    ASSERT_EQ(pieces.size(), std::size(frame));
    for (size_t i = 0; i < pieces.size(); ++i)
        EXPECT_TRUE(same(pieces[i], frame[i])) << i;
    // Nothing comes after the sprite, so it stays in one piece.
    plan.Pieces(1, nodes[1].area, pieces);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(same(pieces[0], nodes[1].area));
}

} // namespace
} // namespace vyrel::display
