// Why a picture does not appear is told on the trace channel: once for each reason and name, and
// once for each failed image load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "codec_fixtures.h"
#include "vyrel/decorwidgets.h"
#include "vyrel/vybitmap.h"
#include "widget_scene.h"

using namespace widget_test;

namespace {

// Before anything asks whether tracing is on.
const bool kTraceOn = (setenv("VYREL_TRACE", "1", 1), true);

// Moves on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa". The counts below use it to tell one report from several.
int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Paints twice and returns what the trace channel said meanwhile.
std::string TraceOfTwoPaints(Scene& scene) {
    // The second paint gives a repeated message the chance to show up, so a count of 1 means it
    // was held back. Only one stderr capture may be open at a time, and GetCapturedStderr closes
    // this one.
    testing::internal::CaptureStderr();
    scene.Paint();
    scene.Paint();
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(TraceReasons, AMissingFileIsReportedOnce) {
    ASSERT_TRUE(kTraceOn);
    Scene scene(40, 40);
    // Nothing is ever written to this path, so the load fails at reading the file and not at
    // decoding it.
    const std::string path = TempPath("no-such-picture.bmp");
    CImageWidget image;
    _WRect r = Rect(0, 0, 20, 20);
    image.SetRect(&r, true);
    image.setImage(path.c_str(), "H,1,0,0,20,20,1,");
    scene.root.InsertWidget(-1, &image);
    const std::string said = TraceOfTwoPaints(scene);
    // Counting the bare path catches a second line about this file whatever reason it gives.
    EXPECT_EQ(Occurrences(said, path), 1) << said;
    EXPECT_NE(said.find("could not be loaded (unreadable): no such file"), std::string::npos)
        << said;
}

TEST(TraceReasons, ALayoutWithoutPiecesIsReportedOnce) {
    Scene scene(40, 40);
    const std::string path = TempPath("layout.bmp");
    // A real 4 x 4 picture lies behind both widgets, which leaves the layout text as the only
    // reason to draw nothing.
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
    // Two widgets painted twice give four chances to complain. One line is expected for each
    // layout text, although both widgets name the same file.
    EXPECT_EQ(Occurrences(said, "image layout \"\" names no piece"), 1) << said;
    EXPECT_EQ(Occurrences(said, "image layout \"H,0,\" names no piece"), 1) << said;
    std::remove(path.c_str());
}

TEST(TraceReasons, PaintingATreeWithoutADisplayManagerIsReported) {
    // The container is used alone, outside any Scene, and the same request is made twice: two
    // calls, one line.
    CContainerWidget root;
    _WRect r = Rect(0, 0, 20, 20);
    root.SetRect(&r, true);
    testing::internal::CaptureStderr();
    root.InvalidateContent(nullptr);
    root.InvalidateContent(nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(said, "without a display manager"), 1) << said;
}

// Every image load that fails says why in one line of its own, and one that works says nothing.
TEST(TraceReasons, AnImageThatFailsToLoadSaysWhyOnce) {
    ASSERT_TRUE(kTraceOn);
    fixtures::GifFrame frame;
    frame.indices.assign(16, 1);
    const fixtures::Bytes gif = fixtures::encode_gif(frame);
    // Two 24-bit pixels take 6 bytes, padded to 8 by the format, so the two rows hold 16 bytes.
    // Dropping the last 6 for cut.bmp leaves the header whole and cuts into the second row.
    const fixtures::Bytes bmp = fixtures::bmp24(2, {1, 2, 3, 4});
    const struct {
        const char* name;
        fixtures::Bytes bytes; // empty: no file is written
        const char* said;      // empty: the load works and the trace stays silent
    } cases[] = {
        {"whole.gif", gif, ""},
        {"cut.gif", fixtures::Bytes(gif.begin(), gif.end() - 6), "(truncated): truncated LZW data"},
        {"cut.bmp", fixtures::Bytes(bmp.begin(), bmp.end() - 6),
         "(truncated): pixel data cut short"},
        {"text.ico",
         {'h', 'e', 'l', 'l', 'o'},
         "(not a picture): not a BMP, PNG, GIF, JPEG or icon"},
        {"gif.tif", gif,
         "(not a picture): the name ends in none of .bmp .png .ico .jpg .jpeg .gif"},
        {"absent.jpg", {}, "(unreadable): no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath(c.name);
        if (!c.bytes.empty()) {
            ASSERT_TRUE(fixtures::write_file(path, c.bytes));
        }
        CVyBitmap image;
        // The capture encloses the load alone. The ASSERT on writing the file comes before it,
        // because returning from the test with a capture open would disturb the next one.
        testing::internal::CaptureStderr();
        const int loaded = image.LoadImageA(path.c_str(), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        std::remove(path.c_str());
        if (!*c.said) {
            EXPECT_EQ(loaded, 1);
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_EQ(loaded, 0);
        // The whole output is compared, so an extra line fails the test as surely as a wrong
        // reason.
        EXPECT_EQ(said, "vyrel: image \"" + path + "\" not loaded " + c.said + "\n");
    }

    // The handle is just a number that serves as a key for the resource. Id 7 is registered with
    // no bytes and id 8 not at all, which gives the two different reasons below.
    const HINSTANCE module = reinterpret_cast<HINSTANCE>(uintptr_t(0x7ace));
    ASSERT_TRUE(VyRegisterResource(module, MAKEINTRESOURCEA(7), "GIF", "", 0));
    for (const UINT id : {7u, 8u}) {
        CVyBitmap image;
        testing::internal::CaptureStderr();
        // This must stay an EXPECT: an ASSERT would return before the capture is closed.
        EXPECT_EQ(image.LoadImageA(id, "GIF", module, 0), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "vyrel: image resource " + std::to_string(id) + " of type \"GIF\" not loaded " +
                      (id == 7 ? "(truncated): empty resource" : "(unreadable): no such resource") +
                      "\n");
    }
}
