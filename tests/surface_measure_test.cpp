// A frame surface asked to measure text (DT_CALCRECT) writes the text's size back into the
// caller's rectangle, keeps its corner, and draws nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vyrel/platform.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

struct Measured {
    _WRect given;
    _WRect box;
};

// Measures each text on every paint, as a widget that sizes itself to its text would.
class Measurer : public CWidget {
  public:
    struct Ask {
        std::string text;
        int width;
        unsigned format;
    };
    std::vector<Ask> asks;
    std::vector<Measured> seen;

    int CustDraw(CFrameSurface* surface) override {
        if (!surface)
            return 0;
        seen.clear();
        for (const Ask& a : asks) {
            _WRect r{20, 30, a.width, 500};
            const _WRect given = r;
            surface->DrawTextA(a.text.c_str(), int(a.text.size()), &r, a.format | DT_CALCRECT);
            seen.push_back({given, r});
        }
        return 0;
    }
};

TEST(SurfaceMeasure, CalcRectGivesTheTextsSizeAndDrawsNothing) {
    Scene scene(400, 300, RGB(255, 255, 255));
    Measurer m;
    _WRect r = Rect(0, 0, 400, 300);
    m.SetRect(&r, true);
    const std::string words = "one two three four five six seven eight nine ten";
    m.asks = {
        {"x", 300, 0},                             // one line: its height is the line's
        {words, 60, DT_WORDBREAK},                 // wrapped into several lines
        {words, 60, DT_WORDBREAK | DT_SINGLELINE}, // kept to one line however narrow
        {"<b>wide</b> <font size=30>big</font>", 300, 0},
        {"", 300, 0},
    };
    scene.root.InsertWidget(&m, 0u);
    scene.Paint();
    ASSERT_EQ(m.seen.size(), m.asks.size());
    const _WRect line = m.seen[0].box;
    EXPECT_GT(line.h, 0);
    for (const Measured& s : m.seen) {
        EXPECT_EQ(s.box.x, s.given.x) << "the corner stays";
        EXPECT_EQ(s.box.y, s.given.y);
    }
    EXPECT_GT(m.seen[0].box.w, 0);
    EXPECT_LT(m.seen[0].box.w, 30);
    EXPECT_LE(m.seen[1].box.w, 60) << "wrapped within the width";
    EXPECT_GE(m.seen[1].box.h, 4 * line.h) << "ten words in a narrow box take several lines";
    EXPECT_EQ(m.seen[1].box.h % line.h, 0);
    EXPECT_EQ(m.seen[2].box.h, line.h);
    EXPECT_GT(m.seen[2].box.w, 60) << "one line as wide as its words";
    EXPECT_GT(m.seen[3].box.h, line.h) << "a larger font makes the line taller";
    EXPECT_EQ(m.seen[4].box.w, 0);
    EXPECT_TRUE(scene.Filled(Rect(0, 0, 400, 300), RGB(255, 255, 255))) << "nothing is drawn";
    scene.root.RemoveWidget(&m);
}

} // namespace
