// A machine without fonts: fontconfig is pointed at an empty configuration before first use,
// and text must still measure and draw with the face built into the library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/text_engine.h"
#include "text_canvas.h"

namespace {

// Runs before main, so before the engine first asks fontconfig for anything.
const bool g_configured = [] {
    std::string dir = "/tmp/vyrel-nofonts-" + std::to_string(getpid());
    std::string conf = dir + "/fonts.conf";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    FILE* f = std::fopen(conf.c_str(), "w");
    if (!f)
        return false;
    std::fprintf(f,
                 "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>%s/cache</cachedir>"
                 "</fontconfig>\n",
                 dir.c_str());
    std::fclose(f);
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    return true;
}();

TEST(TextWithoutFonts, TheEmbeddedFaceMeasuresAndDraws) {
    ASSERT_TRUE(g_configured);
    LOGFONTA lf = MakeLogFont("Tahoma", -16);
    auto font = vyrel::text::resolve_logfont(lf);
    EXPECT_EQ(vyrel::text::describe(*font).file, "(embedded)");

    TextCanvas canvas(200, 40);
    HFONT f = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(canvas.dc, f);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "Hello", 5, &size));
    EXPECT_GT(size.cx, 20);
    EXPECT_GT(size.cy, 15);
    RECT rect{5, 5, 200, 40};
    DrawTextA(canvas.dc, "Hello", 5, &rect, DT_SINGLELINE);
    RECT ink = canvas.Ink();
    EXPECT_GE(ink.left, 5);
    EXPECT_GT(ink.right - ink.left, size.cx / 2);
    // Characters the face lacks fall back to it too: drawn as its missing-glyph box, not lost.
    EXPECT_GT(vyrel::text::measure_width(*font, "\xE4\xB8\xAD", 3), 0);
    SelectObject(canvas.dc, old);
    DeleteObject(f);
}

} // namespace
