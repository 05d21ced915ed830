// Regions against pixman's own, operation by operation: every result must be the same rectangles
// in the same order, for few areas and for many (crossing strips make many bands), with the
// clamping of far edges and empty areas the flush relies on.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "src/display/region.h"

namespace vyrel::display {
namespace {

// The reference the tests compare with: one pixman region, changed by the same areas as the class
// under test. Each area passes through box_of first, and its answer decides whether pixman is
// called at all. The region is initialised and released with the object; copying is deleted
// because two copies would release the same storage.
class Plain {
  public:
    Plain() { pixman_region32_init(&m_r); }
    ~Plain() { pixman_region32_fini(&m_r); }
    Plain(const Plain&) = delete;
    Plain& operator=(const Plain&) = delete;

    // Starts from an empty region, so what was held before does not matter and overlapping areas
    // merge as they are added.
    void assign(const std::vector<_WRect>& areas) {
        pixman_region32_clear(&m_r);
        for (const _WRect& a : areas)
            unite(a);
    }
    void unite(const _WRect& a) {
        pixman_box32_t b;
        // An area without a box adds nothing. pixman takes a position and unsigned sizes here, so
        // the corners are turned back into width and height.
        if (box_of(a, b))
            pixman_region32_union_rect(&m_r, &m_r, b.x1, b.y1, unsigned(b.x2 - b.x1),
                                       unsigned(b.y2 - b.y1));
    }
    void intersect(const _WRect& a) {
        pixman_box32_t b;
        // Intersecting with nothing leaves nothing, so the region is cleared, whereas uniting with
        // or subtracting an area without a box leaves it as it was.
        if (!box_of(a, b)) {
            pixman_region32_clear(&m_r);
            return;
        }
        pixman_region32_intersect_rect(&m_r, &m_r, b.x1, b.y1, unsigned(b.x2 - b.x1),
                                       unsigned(b.y2 - b.y1));
    }
    void subtract(const _WRect& a) {
        pixman_box32_t b;
        if (!box_of(a, b))
            return;
        pixman_region32_t cut;
        // The subtraction works on two regions, so the area becomes a region of its own for the
        // length of the call and is released after it.
        pixman_region32_init_with_extents(&cut, &b);
        pixman_region32_subtract(&m_r, &m_r, &cut);
        pixman_region32_fini(&cut);
    }
    // The parts of `a` the region does not cover, found as `a` minus the region, which itself
    // stays unchanged. With {0, 0, 10, 10} held, {5, 0, 10, 10} gives {10, 0, 5, 10}.
    std::vector<_WRect> outside(const _WRect& a) {
        std::vector<_WRect> out;
        pixman_box32_t b;
        if (!box_of(a, b))
            return out;
        pixman_region32_t piece, rest;
        pixman_region32_init_with_extents(&piece, &b);
        pixman_region32_init(&rest);
        pixman_region32_subtract(&rest, &piece, &m_r);
        append(&rest, out);
        pixman_region32_fini(&rest);
        pixman_region32_fini(&piece);
        return out;
    }
    std::vector<_WRect> rectangles() {
        std::vector<_WRect> out;
        append(&m_r, out);
        return out;
    }

  private:
    // Turns pixman's corner pairs into position and size, in pixman's order: corners (10, 0) and
    // (15, 10) become {10, 0, 5, 10}. The boxes belong to the region, so they are copied out
    // before a caller releases it.
    static void append(pixman_region32_t* r, std::vector<_WRect>& out) {
        int count = 0;
        const pixman_box32_t* boxes = pixman_region32_rectangles(r, &count);
        for (int i = 0; i < count; ++i)
            out.push_back(
                {boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1});
    }
    pixman_region32_t m_r;
};

// Order counts: the same rectangles listed differently are not the same. Lists with no fixed order
// must first go through a Plain, which gives equal pixel sets equal lists.
bool same(const std::vector<_WRect>& a, const std::vector<_WRect>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].w != b[i].w || a[i].h != b[i].h)
            return false;
    return true;
}

// Adds up sizes without merging, so shared pixels count twice: two 10x10 squares overlapping by
// 5x10 give 200, not 150. Comparing this with a merged area reveals overlaps. The product is taken
// in 64 bits because sizes can be large.
int64_t area_of(const std::vector<_WRect>& rects) {
    int64_t total = 0;
    for (const _WRect& r : rects)
        total += int64_t(r.w) * r.h;
    return total;
}

TEST(Region, EveryOperationGivesPixmansRectangles) {
    std::mt19937 random(99);
    // Gives 0 to n - 1; n must be above zero, as it is the divisor.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    struct Shape {
        const char* what;
        int origin, span, size;
    };
    const Shape shapes[] = {
        {"grid", 0, 16, 12},                // many touching and shared edges
        {"wide", -30, 200, 90},             // overlaps of all kinds
        {"far edge", INT_MAX - 50, 40, 80}, // boxes clamped at the far edge
    };
    for (const Shape& shape : shapes) {
        auto rect = [&] {
            // Sizes run from -1 to size - 1, so empty and negative areas turn up. For the far edge
            // the position reaches at most INT_MAX - 11 and does not overflow, while a size up to
            // 79 carries the far side past INT_MAX.
            return _WRect{shape.origin + pick(shape.span), shape.origin + pick(shape.span),
                          pick(shape.size + 1) - 1, pick(shape.size + 1) - 1};
        };
        for (int round = 0; round < 2000; ++round) {
            SCOPED_TRACE(::testing::Message() << shape.what << " round " << round);
            Region region;
            Plain plain;
            // Every seventh round may start with up to 39 areas, the others with up to 9, and zero
            // is possible, which starts from an empty region.
            std::vector<_WRect> areas(static_cast<size_t>(pick(round % 7 == 0 ? 40 : 10)));
            for (_WRect& a : areas)
                a = rect();
            region.Assign(areas);
            plain.assign(areas);
            // Each step checks before it changes anything, so the first one covers the assignment
            // and later ones the operation of the step before.
            for (int step = 0; step < 12; ++step) {
                std::vector<_WRect> got;
                region.Rectangles(got);
                const std::vector<_WRect> expected = plain.rectangles();
                ASSERT_TRUE(same(got, expected)) << "step " << step;
                ASSERT_EQ(region.Area(), area_of(expected));
                ASSERT_EQ(region.Empty(), expected.empty());
                const _WRect probe = rect();
                std::vector<_WRect> pieces{{1, 2, 3, 4}}; // appended to, never replaced
                region.Outside(probe, pieces);
                std::vector<_WRect> want{{1, 2, 3, 4}};
                for (const _WRect& r : plain.outside(probe))
                    want.push_back(r);
                ASSERT_TRUE(same(pieces, want)) << "outside at step " << step;
                const _WRect other = rect();
                // Three of the five values unite, which works against the two that shrink the
                // region.
                const int op = pick(5);
                if (op == 0) {
                    region.Intersect(other);
                    plain.intersect(other);
                } else if (op == 1) {
                    region.Subtract(other);
                    plain.subtract(other);
                } else {
                    region.Unite(other);
                    plain.unite(other);
                }
            }
        }
    }
}

// A plain rectangle list holds the pixels pixman's region holds through every operation, its
// rectangles disjoint; and the quick test of disjointness never calls overlapping areas disjoint.
TEST(Region, RectListAndTheDisjointTestAgreeWithPixman) {
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto rect = [&](int origin) {
        return _WRect{origin + pick(120), origin + pick(120), pick(60) - 4, pick(60) - 4};
    };
    // The first half compares pixel sets whatever the order or cut of the list, the second finds
    // overlaps: {0, 0, 10, 10} listed twice merges to the right set but sums to 200 against 100.
    auto matches = [](const std::vector<_WRect>& rects, Plain& plain) {
        Plain from;
        for (const _WRect& r : rects)
            from.unite(r);
        // Equal pixel sets with no pixel counted twice.
        return same(from.rectangles(), plain.rectangles()) &&
               area_of(rects) == area_of(plain.rectangles());
    };
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const int origin = round % 5 == 0 ? INT_MAX - 130 : -20;
        RectList list;
        Plain plain;
        const _WRect start = rect(origin);
        list.Assign(start);
        plain.assign({start});
        for (int step = 0; step < 10; ++step) {
            ASSERT_TRUE(matches(list.Rectangles(), plain)) << "step " << step;
            ASSERT_EQ(list.Empty(), plain.rectangles().empty());
            const _WRect probe = rect(origin);
            std::vector<_WRect> within, outside, want;
            list.Within(probe, within);
            // A Plain cannot be copied, so the reference is rebuilt from its rectangles before
            // being cut to the probe; `plain` itself must stay whole for the next operation.
            Plain in;
            for (const _WRect& r : plain.rectangles())
                in.unite(r);
            in.intersect(probe);
            ASSERT_TRUE(matches(within, in));
            list.Outside(probe, outside);
            for (const _WRect& r : plain.outside(probe))
                want.push_back(r);
            Plain out;
            out.assign(want);
            ASSERT_TRUE(matches(outside, out));
            // One step in four keeps pieces, the rest subtract, so after its first area the list
            // can only shrink.
            if (pick(4) == 0) {
                // Keeping only disjoint pieces: a region's rectangles are.
                std::vector<_WRect> areas(size_t(1 + pick(5)));
                for (_WRect& a : areas)
                    a = rect(origin);
                Region region;
                region.Assign(areas);
                std::vector<_WRect> pieces;
                region.Rectangles(pieces);
                list.KeepOnly(pieces);
                Plain keep;
                keep.assign(pieces);
                std::vector<_WRect> kept;
                // Plain intersects with one rectangle at a time, so the cut with a whole region is
                // put together from each pair of rectangle and piece, then united again.
                for (const _WRect& r : plain.rectangles())
                    for (const _WRect& piece : pieces) {
                        Plain one;
                        one.assign({r});
                        one.intersect(piece);
                        for (const _WRect& k : one.rectangles())
                            kept.push_back(k);
                    }
                plain.assign(kept);
            } else {
                const _WRect cut = rect(origin);
                list.Subtract(cut);
                plain.subtract(cut);
            }
        }
        std::vector<_WRect> areas(size_t(pick(12)));
        for (_WRect& a : areas)
            a = rect(origin);
        // The test is given a copy, so `areas` stays as generated for the sums below whatever
        // happens to the argument.
        std::vector<_WRect> sorted = areas;
        // Only a yes is checked: then the merged area must equal the sum of the single ones. A no
        // proves nothing, since the quick test may miss areas that are in fact disjoint.
        if (plainly_disjoint(sorted)) {
            Plain all;
            all.assign(areas);
            int64_t each = 0; // as clamped at the far edge
            for (const _WRect& a : areas) {
                // Measured through a region because w * h would also count the part cut off at the
                // far edge, and negative sizes.
                Plain one;
                one.assign({a});
                each += area_of(one.rectangles());
            }
            ASSERT_EQ(area_of(all.rectangles()), each);
        }
    }
    // Scattered separate areas (no rows) are seen to be disjoint.
    std::vector<_WRect> scattered{{0, 0, 10, 10}, {20, 5, 10, 10}, {5, 12, 4, 4}, {40, 1, 3, 30}};
    EXPECT_TRUE(plainly_disjoint(scattered));
    // These share column 9 in rows 5 to 9: five pixels, enough to make them overlap.
    std::vector<_WRect> touching{{0, 0, 10, 10}, {9, 5, 10, 10}};
    EXPECT_FALSE(plainly_disjoint(touching));
}

// Strips crossing each other make a band per strip with a span per strip in it: many
// rectangles, by assignment and by uniting one at a time.
TEST(Region, ManyBandsCarryOnInPixman) {
    // The 12 horizontal strips give 12 bands of one span, and the 13 bands between and around them
    // hold 12 spans each: 12 + 156 = 168 rectangles, well over the 100 asked for below.
    std::vector<_WRect> strips;
    for (int i = 0; i < 12; ++i) {
        strips.push_back({i * 10, 0, 5, 200});
        strips.push_back({0, i * 10 + 2, 200, 3});
    }
    Region assigned, united;
    Plain plain;
    assigned.Assign(strips);
    for (const _WRect& s : strips) {
        united.Unite(s);
        plain.unite(s);
    }
    const std::vector<_WRect> expected = plain.rectangles();
    ASSERT_GT(expected.size(), 100u);
    std::vector<_WRect> a, u;
    assigned.Rectangles(a);
    united.Rectangles(u);
    EXPECT_TRUE(same(a, expected));
    EXPECT_TRUE(same(u, expected));
    // Cuts through the first strip each way and leaves 6 strip bands of one span and 5 bands of 6
    // spans, 36 rectangles, so a region grown large is also checked after shrinking.
    united.Intersect({3, 3, 50, 50});
    plain.intersect({3, 3, 50, 50});
    u.clear();
    united.Rectangles(u);
    EXPECT_TRUE(same(u, plain.rectangles()));
}

} // namespace
} // namespace vyrel::display
