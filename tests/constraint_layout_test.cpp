// Constraint layout: rule kinds, overrides, chaining, wrapping, growth and constraint lifetime.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "widget_scene.h"
#include "vyrel/cmaskwidget.h"
#include "vyrel/constraint.h"
#include "vyrel/decorwidgets.h"

using widget_test::Rect;

namespace {

// Takes kind and value pairs for x, width, y and height. The record starts zeroed, so flag stays
// zero unless a test sets it.
WidgetConstraint Rules(int xk, int xv, int wk, int wv, int yk, int yv, int hk, int hv) {
    WidgetConstraint c{};
    c.xKind = xk, c.xValue = xv, c.widthKind = wk, c.widthValue = wv;
    c.yKind = yk, c.yValue = yv, c.heightKind = hk, c.heightValue = hv;
    return c;
}

// Counts a widget's rect-set events. The listener carries the counter's address as its context, so
// the counter must outlive the registration.
struct RectCounter {
    static void Callback(void* context, ModelEvent* e) {
        if (e->code == WIDGET_EVENT_RECT_SET)
            ++static_cast<RectCounter*>(context)->count;
    }
    int count = 0;
};

} // namespace

// Calls the rule evaluation directly, without a layout. In the 200 by 100 container, kind 0x107
// with 5 gives 100 / 2 + 5 = 55. Against the previous rectangle, 0x201 with 5 gives its right edge
// plus the value, 10 + 30 + 5 = 45; with no previous rectangle the value alone is the result.
TEST(ConstraintRule, EveryKindAgainstContainerAndPrevious) {
    const _WRect k{0, 0, 200, 100};
    const _WRect p{10, 20, 30, 40};
    struct Case {
        int kind, value;
        bool withPrevious;
        int expected;
    } cases[] = {
        {0x100, 7, false, 7},       {0x101, -50, false, 150},
        {0x102, -3, false, -3},     {0x103, -10, false, 90},
        {0x104, 25, false, 50},     {0x104, -33, false, -66}, // truncates toward zero
        {0x105, 33, false, 33},     {0x106, -10, false, 90},
        {0x107, 5, false, 55},      {0x108, 99, false, 0},
        {0x200, 5, true, 15},       {0x200, 5, false, 5},
        {0x201, 5, true, 45},       {0x201, 5, false, 5},
        {0x202, 1, true, 21},       {0x203, 2, true, 62},
        {0x203, 2, false, 2},       {0x109, 5, false, 0}, // unknown kind
        {0x300, 5, true, 0},                              // unknown kind
        {0x10101, -50, false, 150},                       // only the low 16 bits select the rule
        {0x100, 0x10007, false, 7},                       // only the low 16 bits of the value count
        {0x100, 0xFFFF, false, -1},                       // ...read as signed
    };
    for (const Case& c : cases) {
        const int got =
            CConstraintContainer::EvaluateRule(c.kind, c.value, k, c.withPrevious ? &p : nullptr);
        EXPECT_EQ(got, c.expected)
            << "kind 0x" << std::hex << c.kind << std::dec << " value " << c.value;
    }
}

TEST(ConstraintRule, ResultsWrapToSixteenBits) {
    const _WRect k{0, 0, 32000, 20000};
    // 32000 / 2 + 24000 = 40000 = 0x9C40, read as signed 16 bits.
    EXPECT_EQ(CConstraintContainer::EvaluateRule(0x106, 24000, k, nullptr), 40000 - 65536);
    // A percentage of a wide container: 300 * 32000 / 100 = 96000 keeps 96000 - 65536.
    EXPECT_EQ(CConstraintContainer::EvaluateRule(0x104, 300, k, nullptr), 96000 - 65536);
    // The product wraps in 32 bits before the division: 30000 * 100000 = 3e9 -> -1294967296.
    const _WRect huge{0, 0, 100000, 0};
    // -1294967296 / 100 truncates to -12949672, whose low 16 bits are 26456, so the wrapped result
    // is positive here.
    EXPECT_EQ(CConstraintContainer::EvaluateRule(0x104, 30000, huge, nullptr),
              static_cast<int16_t>(static_cast<uint16_t>(-1294967296 / 100 & 0xFFFF)));
    const _WRect p{30000, 0, 10000, 0};
    // The previous right edge, 30000 + 10000 = 40000, passes 32767 and comes back as -25536.
    EXPECT_EQ(CConstraintContainer::EvaluateRule(0x201, 0, k, &p), 40000 - 65536);
}

class ConstraintScene : public ::testing::Test {
  protected:
    ConstraintScene() {
        container.SetRect(&size, true);
        for (auto& w : children)
            w = std::make_unique<CWidget>();
    }
    // Members die in reverse order, children before the container, so they are unlinked first.
    // Tests that inserted one child still pass the other two here, so RemoveWidget has to accept a
    // widget that was never inserted.
    ~ConstraintScene() override {
        for (auto& w : children)
            container.RemoveWidget(w.get());
    }
    void Insert(int n) {
        for (int i = 0; i < n; ++i)
            container.InsertWidget(children[i].get(), 1u);
    }
    _WRect RectOf(int i) {
        _WRect r{};
        children[i]->GetRect(&r);
        return r;
    }

    _WRect size{0, 0, 200, 100};
    CConstraintContainer container;
    std::unique_ptr<CWidget> children[3];
};

// Covers the kinds that use the child's current size. Centring subtracts that size before halving:
// 51 wide in 200 gives (200 - 51) / 2 = 74. When only the x kind is 0x106, the plain rule holds
// instead, 200 / 2 - 10 = 90.
TEST_F(ConstraintScene, OverridesOfTheExamples) {
    struct Case {
        WidgetConstraint rules;
        _WRect current, expected;
    } cases[] = {
        // From the right edge, vertically centred with the current height.
        {Rules(0x101, -50, 0x100, 40, 0x107, 0, 0x100, 30), {0, 0, 10, 30}, {150, 35, 40, 30}},
        // Both horizontal kinds centre: keeps the current width.
        {Rules(0x106, 0, 0x106, 0, 0x100, 0, 0x100, 10), {0, 0, 51, 9}, {74, 0, 51, 10}},
        // Only the x kind centres: no override.
        {Rules(0x106, -10, 0x100, 40, 0x100, 0, 0x100, 10), {0, 0, 51, 9}, {90, 0, 40, 10}},
        // Keep-size kinds keep the current width and height.
        {Rules(0x100, 3, 0x108, 0, 0x100, 4, 0x108, 0), {9, 9, 33, 44}, {3, 4, 33, 44}},
        // A centred height kind alone centres vertically.
        {Rules(0x100, 0, 0x100, 5, 0x100, 0, 0x107, 0), {0, 0, 5, 20}, {0, 40, 5, 20}},
        {Rules(0x100, 0, 0x104, 25, 0x100, 0, 0x105, 50), {0, 0, 1, 1}, {0, 0, 50, 50}},
    };
    Insert(1);
    for (const Case& c : cases) {
        _WRect current = c.current;
        // The current rectangle must be in place first, because setting the constraint lays the
        // child out at once. Neighbouring cases need different rules, since an equal constraint
        // would not lay out again.
        children[0]->SetRect(&current, true);
        container.SetConstraint(children[0].get(), &c.rules, nullptr);
        EXPECT_EQ(RectOf(0), c.expected);
        EXPECT_FALSE(children[0]->m_bLayoutPending);
    }
}

// The first child has no previous sibling, so it takes the plain values 5 and 1. The second starts
// at 5 + 20 + 5 = 30 and 1 + 10 + 1 = 12, the third at 30 + 20 + 5 = 55 and 12 + 10 + 1 = 23.
TEST_F(ConstraintScene, ChainsFollowThePreviousSibling) {
    Insert(3);
    const WidgetConstraint chain = Rules(0x201, 5, 0x100, 20, 0x203, 1, 0x100, 10);
    for (auto& w : children)
        container.SetConstraint(w.get(), &chain, nullptr);
    EXPECT_EQ(RectOf(0), Rect(5, 1, 20, 10));
    EXPECT_EQ(RectOf(1), Rect(30, 12, 20, 10));
    EXPECT_EQ(RectOf(2), Rect(55, 23, 20, 10));

    // Laying out the first child again re-places the whole chain after it.
    const WidgetConstraint moved = Rules(0x100, 100, 0x100, 20, 0x100, 0, 0x100, 10);
    container.SetConstraint(children[0].get(), &moved, nullptr);
    // The followers keep their chain rules and are measured from the new place: 100 + 20 + 5 = 125
    // across and 0 + 10 + 1 = 11 down.
    EXPECT_EQ(RectOf(1), Rect(125, 11, 20, 10));
    EXPECT_EQ(RectOf(2), Rect(150, 22, 20, 10));
}

TEST_F(ConstraintScene, LayoutStartsAtTheGivenChildAndSkipsUnconstrained) {
    Insert(3);
    const WidgetConstraint place = Rules(0x100, 1, 0x100, 2, 0x100, 3, 0x100, 4);
    container.SetConstraint(children[0].get(), &place, nullptr);
    container.SetConstraint(children[2].get(), &place, nullptr);
    _WRect far{90, 90, 5, 5};
    children[0]->SetRect(&far, true);
    children[2]->SetRect(&far, true);
    children[1]->SetRect(&far, true); // no constraint: never moved

    container.DoLayout(children[2].get(), nullptr);
    EXPECT_EQ(RectOf(0), far) << "children before the start keep their place";
    EXPECT_EQ(RectOf(1), far);
    EXPECT_EQ(RectOf(2), Rect(1, 3, 2, 4));

    container.DoLayout(children[0].get(), nullptr);
    EXPECT_EQ(RectOf(0), Rect(1, 3, 2, 4));
    EXPECT_EQ(RectOf(1), far);
    for (auto& w : children)
        EXPECT_FALSE(w->m_bLayoutPending);
}

TEST_F(ConstraintScene, AnEqualConstraintDoesNotLayOutAgain) {
    Insert(1);
    RectCounter counter;
    ModelListener listener{};
    listener.callback = &RectCounter::Callback;
    listener.context = &counter;
    listener.enabled = 1;
    children[0]->GetEventModel()->AddListener(&listener);

    WidgetConstraint c = Rules(0x100, 1, 0x100, 2, 0x100, 3, 0x100, 4);
    container.SetConstraint(children[0].get(), &c, nullptr);
    EXPECT_EQ(counter.count, 1);
    container.SetConstraint(children[0].get(), &c, nullptr);
    EXPECT_EQ(counter.count, 1);
    c.flag = 1; // the flag takes part in the comparison
    container.SetConstraint(children[0].get(), &c, nullptr);
    // The child ends at the same rectangle as before, yet the changed flag brings another layout
    // and one more event.
    EXPECT_EQ(counter.count, 2);
    c.heightValue = 9;
    container.SetConstraint(children[0].get(), &c, nullptr);
    EXPECT_EQ(counter.count, 3);
    EXPECT_EQ(RectOf(0).h, 9);
    // The listener and the counter are locals that die before the fixture's children, so the child
    // must let go of them here.
    children[0]->GetEventModel()->RemoveListener(&listener);
}

// Width and height grow separately. The first rectangle ends at 150 + 100 = 250 and widens the
// container, while its 20 rows fit. The second needs 120 rows, so the height grows and the width
// stays 250.
TEST_F(ConstraintScene, ContainerGrowsButNeverShrinks) {
    Insert(1);
    const WidgetConstraint outside = Rules(0x100, 150, 0x100, 100, 0x100, 0, 0x100, 20);
    container.SetConstraint(children[0].get(), &outside, nullptr);
    _WRect r{};
    container.GetRect(&r);
    EXPECT_EQ(r, Rect(0, 0, 250, 100));

    const WidgetConstraint inside = Rules(0x100, 0, 0x100, 10, 0x100, 0, 0x100, 120);
    container.SetConstraint(children[0].get(), &inside, nullptr);
    container.GetRect(&r);
    EXPECT_EQ(r, Rect(0, 0, 250, 120));

    _WRect small{0, 0, 10, 10};
    container.ExtendBoundary(&small);
    container.GetRect(&r);
    EXPECT_EQ(r, Rect(0, 0, 250, 120));
}

// An edge is position plus size and can leave the 32-bit range. INT32_MAX - 5 + 10 lies past the
// largest value, so the width stops at INT32_MAX. INT32_MIN - 1 would wrap round to INT32_MAX, but
// must count as lying before the container.
TEST_F(ConstraintScene, EdgesPastTheIntRangeNeverShrinkTheContainer) {
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    struct Case {
        _WRect rect;
        _WRect expected;
    } cases[] = {
        // Edges past the last column grow the container as far as a width reaches.
        {{kMax - 5, 0, 10, 10}, Rect(0, 0, kMax, 120)},
        {{0, kMax - 5, 10, 10}, Rect(0, 0, 250, kMax)},
        {{kMax, kMax, kMax, kMax}, Rect(0, 0, kMax, kMax)},
        {{kMax - 10, 0, 10, 130}, Rect(0, 0, kMax, 130)},
        // Edges before the first column are no growth, though their 32-bit forms would be.
        {{kMin, kMin, -1, -1}, Rect(0, 0, 250, 120)},
        {{kMin, 0, -kMax, 5}, Rect(0, 0, 250, 120)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect);
        _WRect start{0, 0, 250, 120};
        // Growth lasts, so each case starts again from 250 by 120.
        container.SetRect(&start, true);
        EXPECT_EQ(container.ExtendBoundary(&c.rect), 0);
        _WRect r{};
        container.GetRect(&r);
        EXPECT_EQ(r, c.expected);
    }
}

// The container hangs its own copy of the record on the child and stays responsible for it after
// removal. The survivor is declared outside the block so that it can be inspected once the
// container is gone.
TEST(ConstraintLifetime, CopyIsPrivateAndFreedWithContainerOrChild) {
    WidgetConstraint c = Rules(0x100, 1, 0x100, 2, 0x100, 3, 0x100, 4);
    CWidget survivor;
    auto doomed = std::make_unique<CWidget>();
    {
        CConstraintContainer container;
        _WRect r{0, 0, 50, 50};
        container.SetRect(&r, true);
        container.InsertWidget(&survivor, 1u);
        container.InsertWidget(doomed.get(), 1u);
        container.SetConstraint(&survivor, &c, nullptr);
        container.SetConstraint(doomed.get(), &c, nullptr);
        ASSERT_NE(survivor.m_pConstraint, nullptr);
        EXPECT_NE(survivor.m_pConstraint, &c);
        c.xValue = 40; // the caller's record is not read again
        // Lays out from the copy, where x is still 1; reading the caller's record would give 40.
        container.DoLayout(&survivor, nullptr);
        _WRect placed{};
        survivor.GetRect(&placed);
        EXPECT_EQ(placed.x, 1);

        // A child destroyed first frees its own copy; the container must forget it.
        container.RemoveWidget(doomed.get());
        doomed.reset();
        container.RemoveWidget(&survivor);
        EXPECT_NE(survivor.m_pConstraint, nullptr) << "removal keeps the copy";
    }
    EXPECT_EQ(survivor.m_pConstraint, nullptr) << "the container frees what it made";
    EXPECT_EQ(survivor.GetGarbageCount(), 0);
}

// Setting a constraint through the second container hands the copy over to it. The first is
// destroyed while the child carries that copy and must leave it alone; the pointer becomes null
// when the second one goes.
TEST(ConstraintLifetime, ChildMovedToAnotherContainerKeepsItsCopy) {
    const WidgetConstraint c = Rules(0x100, 1, 0x100, 2, 0x100, 3, 0x100, 4);
    const WidgetConstraint d = Rules(0x100, 5, 0x100, 6, 0x100, 7, 0x100, 8);
    CWidget child;
    auto second = std::make_unique<CConstraintContainer>();
    {
        CConstraintContainer first;
        first.InsertWidget(&child, 1u);
        first.SetConstraint(&child, &c, nullptr);
        first.RemoveWidget(&child);
        second->InsertWidget(&child, 1u);
        second->SetConstraint(&child, &d, nullptr);
    }
    ASSERT_NE(child.m_pConstraint, nullptr) << "the second container now holds the copy";
    EXPECT_EQ(child.m_pConstraint->xValue, 5);
    second->RemoveWidget(&child);
    second.reset();
    EXPECT_EQ(child.m_pConstraint, nullptr);
}

// The badge lands at x = 120 - 30 = 90 and y = (30 - 10) / 2 = 10, so it covers columns 90 to 109
// and rows 10 to 19. The probes take its first and last pixel and neighbours just outside.
TEST(ConstraintScenePixels, LaidOutHeaderIsPaintedWhereTheRulesPutIt) {
    widget_test::Scene scene(120, 80);
    CConstraintContainer header;
    _WRect hr{0, 0, 120, 30};
    header.SetRect(&hr, true);
    scene.root.InsertWidget(&header, 1u);
    CBackGroundWidget headerFill;
    headerFill.SetBackgroundColor(RGB(0, 0, 128));
    header.InsertWidget(&headerFill, WIDGET_LEVEL_BOTTOM);

    CMaskWidget badge; // any widget that fills itself: a mask with a target paints its colour
    badge.SetBackgroundColor(RGB(255, 0, 0));
    header.InsertWidget(&badge, 1u);
    CWidget dummyTarget;
    _WRect somewhere{0, 0, 1, 1};
    dummyTarget.SetRect(&somewhere, true);
    header.InsertWidget(&dummyTarget, 0u);
    badge.Mask(&dummyTarget, 255);

    const WidgetConstraint right = Rules(0x101, -30, 0x100, 20, 0x107, 0, 0x100, 10);
    // The centred y is worked out from the current height, so the badge has to be 10 rows high
    // before the constraint is set.
    _WRect sized{0, 0, 20, 10};
    badge.SetRect(&sized, true);
    header.SetConstraint(&badge, &right, nullptr);
    scene.Paint();

    EXPECT_EQ(scene.Pixel(95, 15), RGB(255, 0, 0));
    EXPECT_EQ(scene.Pixel(90, 10), RGB(255, 0, 0));
    EXPECT_EQ(scene.Pixel(109, 19), RGB(255, 0, 0));
    EXPECT_EQ(scene.Pixel(89, 15), RGB(0, 0, 128));
    EXPECT_EQ(scene.Pixel(110, 15), RGB(0, 0, 128));
    EXPECT_EQ(scene.Pixel(95, 9), RGB(0, 0, 128));
    EXPECT_EQ(scene.Pixel(50, 50), RGB(255, 255, 255));

    // The widgets are locals that die before the header and the scene, so they are unlinked while
    // both are alive.
    header.RemoveWidget(&badge);
    header.RemoveWidget(&dummyTarget);
    header.RemoveWidget(&headerFill);
    scene.root.RemoveWidget(&header);
}
