// Why a picture does not appear is told on the trace channel, once for each reason and name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vyrel/decorwidgets.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

// Before anything asks whether tracing is on.
const bool kTraceOn = (setenv("VYREL_TRACE", "1", 1), true);

// Resumes one character after the start of each hit, so overlapping hits count too: aa occurs
// twice in aaa.
int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Paints twice and returns what the trace channel said meanwhile.
std::string TraceOfTwoPaints(Scene& scene) {
    // The second paint meets the same trouble again, which is what would reveal a repeated
    // message.
    testing::internal::CaptureStderr();
    scene.Paint();
    scene.Paint();
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(TraceReasons, AMissingFileIsReportedOnce) {
    ASSERT_TRUE(kTraceOn);
    Scene scene(40, 40);
    // Nothing creates this file, so loading has to fail. The message contains the path, which
    // makes it countable.
    const std::string path = TempPath("no-such-picture.bmp");
    CImageWidget image;
    _WRect r = Rect(0, 0, 20, 20);
    image.SetRect(&r, true);
    image.setImage(path.c_str(), "H,1,0,0,20,20,1,");
    scene.root.InsertWidget(-1, &image);
    const std::string said = TraceOfTwoPaints(scene);
    EXPECT_EQ(Occurrences(said, path), 1) << said;
    EXPECT_NE(said.find("could not be loaded"), std::string::npos) << said;
}

TEST(TraceReasons, ALayoutWithoutPiecesIsReportedOnce) {
    Scene scene(40, 40);
    const std::string path = TempPath("layout.bmp");
    // The picture itself must load, so that the layout is the only reason left for drawing
    // nothing.
    ASSERT_TRUE(WriteBmp(path, 4, 4, [](int, int) { return RGB(1, 2, 3); }));
    CImageWidget empty, zero;
    _WRect r = Rect(0, 0, 20, 20);
    empty.SetRect(&r, true);
    zero.SetRect(&r, true);
    empty.setImage(path.c_str(), "");
    zero.setImage(path.c_str(), "H,0,");
    scene.root.InsertWidget(-1, &empty);
    scene.root.InsertWidget(-1, &zero);
    const std::string said = TraceOfTwoPaints(scene);
    // Both widgets use the same file and differ only in layout. Each layout text must be reported
    // once over the two paints, so one report may not silence the other.
    EXPECT_EQ(Occurrences(said, "image layout \"\" names no piece"), 1) << said;
    EXPECT_EQ(Occurrences(said, "image layout \"H,0,\" names no piece"), 1) << said;
    std::remove(path.c_str());
}

TEST(TraceReasons, PaintingATreeWithoutADisplayManagerIsReported) {
    // A bare root, without the Scene the other tests use, has no display manager. The second call
    // checks that the message is not repeated.
    CContainerWidget root;
    _WRect r = Rect(0, 0, 20, 20);
    root.SetRect(&r, true);
    testing::internal::CaptureStderr();
    root.InvalidateContent(nullptr);
    root.InvalidateContent(nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(said, "without a display manager"), 1) << said;
}
