// What the trace channel says when a widget call is refused, and what it no longer says for
// ordinary work: one line that tells the host what to do, or nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "vyrel/animate.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

// Before anything asks whether tracing is on.
const bool kTraceOn = (setenv("VYREL_TRACE", "1", 1), true);

// One refused or ordinary call and what stderr may hold after it. A null `said` or `notSaid` skips
// that check, so a case can demand a line, forbid one, or do both.
struct TraceCase {
    const char* name;
    std::function<void(Scene&)> act;
    const char* said;    // a part of the line expected, or null
    const char* notSaid; // a line that must not appear, or null
};

// gtest finds this overload by argument-dependent lookup and shows a failing case by its name
// instead of dumping the bytes of the struct.
inline void PrintTo(const TraceCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusalTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(RefusalTrace, SaysWhatToDoOrNothing) {
    ASSERT_TRUE(kTraceOn);
    Scene scene(120, 100);
    // Capture starts after the scene is built, so whatever its construction prints is not counted
    // against the case.
    testing::internal::CaptureStderr();
    GetParam().act(scene);
    const std::string trace = testing::internal::GetCapturedStderr();
    if (GetParam().said) {
        const size_t at = trace.find(GetParam().said);
        // Stops here when the line is missing: `at` would be npos, npos + 1 wraps to 0, and the
        // search for a repeat would find nothing and pass.
        ASSERT_NE(at, std::string::npos) << trace;
        EXPECT_EQ(trace.find(GetParam().said, at + 1), std::string::npos)
            << "said twice: " << trace;
    }
    if (GetParam().notSaid) {
        // The newline put in front lets a pattern that begins with one, such as "\nNULL\n", match
        // the very first line of the trace too.
        EXPECT_EQ(("\n" + trace).find(GetParam().notSaid), std::string::npos) << trace;
    }
}

// The names become test name suffixes through the lambda at the end, so they must be unique and
// hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Calls, RefusalTrace,
    ::testing::Values(
        TraceCase{"SecondContainer",
                  [](Scene& scene) {
                      ColourContainer other;
                      ColourWidget child;
                      scene.root.InsertWidget(-1, &child);
                      EXPECT_EQ(other.InsertWidget(-1, &child), nullptr);
                      // The scene outlives this lambda but `child` does not, so the root must let
                      // go of it before it is destroyed.
                      scene.root.RemoveWidget(&child);
                  },
                  "already in a container; RemoveWidget it from that one first", nullptr},
        TraceCase{"LevelInsertOfItself",
                  [](Scene& scene) {
                      // The overload taking a level reports refusal as 0, where the one taking an
                      // index returns null.
                      EXPECT_EQ(scene.root.InsertWidget(&scene.root, WIDGET_LEVEL_TOP), 0);
                      EXPECT_EQ(scene.root.m_nChildCount, 0);
                  },
                  "it is this container or one above it", nullptr},
        TraceCase{"IndexOutOfRange",
                  [](Scene& scene) {
                      ColourWidget child;
                      EXPECT_EQ(scene.root.InsertWidget(3, &child), nullptr);
                  },
                  "index 3 is outside", nullptr},
        TraceCase{"RemovingTheHoveredRow",
                  [](Scene& scene) {
                      CListWidget list;
                      _WRect r = Rect(0, 0, 100, 80);
                      list.SetRect(&r, true);
                      scene.root.InsertWidget(-1, &list);
                      ColourWidget a(RGB(200, 0, 0), Rect(0, 0, 0, 20));
                      ColourWidget b(RGB(0, 200, 0), Rect(0, 0, 0, 20));
                      list.AddItem(&a, -1);
                      list.AddItem(&b, -1);
                      _WPoint p{10, 5};
                      // The event carries the point as an address, so `p` has to live through the
                      // call. At y 5 it falls in the first row, which is 20 high.
                      scene.root.HandleEvent(WEVENT_MOUSE_MOVE, reinterpret_cast<intptr_t>(&p), 0);
                      ASSERT_EQ(list.m_Mask.GetTarget(), &a);
                      list.RemoveItem(&a);
                      // Ticks until the list has no animation running, with a cap of 200 so that
                      // one which never ends cannot hang the test.
                      for (int i = 0; i < 200 && list.GetRunningAnimationCount() > 0; ++i)
                          VyAnimateTick();
                      list.m_ItemContainer.RemoveWidget(&b);
                      scene.root.RemoveWidget(&list);
                  },
                  nullptr, "\nNULL\n"}),
    [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

} // namespace
