// Image widgets (layout text, tiling, masks), message widgets with markup, background widgets.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "widget_scene.h"
#include "vyrel/decorwidgets.h"

using widget_test::Rect;

TEST(ImageWidget, SetImageStoresLayoutWithItsLastCharacterMadeAComma) {
    // The last character is overwritten, not followed, by a comma: a layout ending in "30,1" loses
    // its digit and becomes "30,,". One that already ends in a comma stays as it was, and an empty
    // one has no character to replace.
    struct Case {
        const char* layout;
        const char* stored;
    } cases[] = {
        {"H:1,0,0,40,30,1,", "H:1,0,0,40,30,1,"},
        {"H:1,0,0,40,30,1", "H:1,0,0,40,30,,"},
        {"", ""},
        {"V", ","},
    };
    for (const Case& c : cases) {
        CImageWidget w;
        // An array rather than a literal, because setImage takes a non-const pointer.
        char name[] = "a.bmp";
        w.setImage(name, const_cast<char*>(c.layout));
        EXPECT_STREQ(w.GetLayout(), c.stored) << c.layout;
        EXPECT_STREQ(w.GetImageName(), "a.bmp");
        EXPECT_EQ(w.GetWidgetType(), WIDGET_TYPE_IMAGE);
    }
}

TEST(ImageWidget, OverlongNameAndLayoutAreCutInsideTheirBuffers) {
    std::string name(300, 'n');
    // The prefix is 14 characters long, which is the length compared below, and the nines push the
    // total to 1014.
    std::string layout = "H:1,0,0,1,1,1," + std::string(1000, '9');
    CImageWidget w;
    w.setImage(name.data(), layout.data());
    // One place in each buffer is left for the terminating zero.
    EXPECT_EQ(std::strlen(w.GetImageName()), CImageWidget::IMAGE_NAME_SIZE - 1u);
    const std::string stored = w.GetLayout();
    ASSERT_EQ(stored.size(), CImageWidget::LAYOUT_SIZE - 1u);
    // The text at the cut is a nine, so a comma here shows that the replacement happens after
    // cutting, on the last character kept.
    EXPECT_EQ(stored.back(), ',');
    EXPECT_EQ(stored.substr(0, 14), "H:1,0,0,1,1,1,");

    // A shorter name later leaves no tail of the longer one behind.
    char shortName[] = "b.bmp";
    char shortLayout[] = "H:1,";
    w.setImage(shortName, shortLayout);
    EXPECT_STREQ(w.GetImageName(), "b.bmp");
    EXPECT_STREQ(w.GetLayout(), "H:1,");
    // Null pointers are accepted, and the name becomes empty.
    w.setImage(nullptr, nullptr);
    EXPECT_STREQ(w.GetImageName(), "");
}

// A scene with generated pictures:
//  tiles.bmp 15 x 10: red {0..9}, green {10..14}
//  sprite.bmp 60 x 20: a blue 10 x 10 square at (5, 5) on yellow; then the first mask (white
//  around, black in the square) and the second mask (black around, white in the square)
//  self.bmp 20 x 20: black with a magenta 10 x 10 square at (5, 5)
class ImageScene : public ::testing::Test {
  protected:
    static constexpr COLORREF kGrey = RGB(128, 128, 128);
    static constexpr COLORREF kRed = RGB(255, 0, 0);
    static constexpr COLORREF kGreen = RGB(0, 255, 0);
    static constexpr COLORREF kBlue = RGB(0, 0, 255);
    static constexpr COLORREF kMagenta = RGB(255, 0, 255);

    // The right and bottom edges are excluded, giving 100 pixels. The picture generators and the
    // pixel checks share this test, so both agree on the shape.
    static bool InSquare(int x, int y) { return x >= 5 && x < 15 && y >= 5 && y < 15; }

    ImageScene() : scene(120, 80, kGrey) {
        tiles = widget_test::TempPath("tiles.bmp");
        sprite = widget_test::TempPath("sprite.bmp");
        self = widget_test::TempPath("self.bmp");
        widget_test::WriteBmp(tiles, 15, 10, [](int x, int) { return x < 10 ? kRed : kGreen; });
        widget_test::WriteBmp(sprite, 60, 20, [](int x, int y) {
            // The modulo repeats the square in all three 20-pixel panels: x = 25 and x = 45 both
            // map to 5, the square's first column.
            const bool in = InSquare(x % 20, y);
            if (x < 20)
                return in ? kBlue : RGB(255, 255, 0);
            if (x < 40)
                return in ? RGB(0, 0, 0) : RGB(255, 255, 255);
            return in ? RGB(255, 255, 255) : RGB(0, 0, 0);
        });
        widget_test::WriteBmp(
            self, 20, 20, [](int x, int y) { return InSquare(x, y) ? kMagenta : RGB(0, 0, 0); });
    }

    // The widgets live in the test bodies; destroying them takes them out of the root.
    void Add(CImageWidget& w, const std::string& image, const std::string& layout, _WRect r) {
        w.setImage(const_cast<char*>(image.c_str()), const_cast<char*>(layout.c_str()));
        w.SetRect(&r, true);
        scene.root.InsertWidget(&w, 1u);
    }

    widget_test::Scene scene;
    std::string tiles, sprite, self;
};

TEST_F(ImageScene, TiledPiecesRepeatAlongTheDirection) {
    CImageWidget across, down;
    // Two pieces across: the red 10 x 10 area once, then the green 5 x 10 area three times. That
    // is 10 + 3 * 5 = 25 columns, from x = 5 to 29, and the rest of the 40-pixel widget stays
    // background.
    Add(across, tiles, "H,2,0,0,10,10,1,10,0,5,10,3,", Rect(5, 5, 40, 10));
    // The green area twice downwards covers rows 5 to 24 of a widget that reaches row 34.
    Add(down, tiles, "V,1,10,0,5,10,2,", Rect(60, 5, 5, 30));
    scene.Paint();
    for (int x = 5; x < 15; ++x)
        EXPECT_EQ(scene.Pixel(x, 9), kRed) << x;
    for (int x = 15; x < 30; ++x)
        EXPECT_EQ(scene.Pixel(x, 9), kGreen) << x;
    EXPECT_EQ(scene.Pixel(30, 9), kGrey) << "four pieces span 25 columns";
    EXPECT_EQ(scene.Pixel(62, 5), kGreen);
    EXPECT_EQ(scene.Pixel(62, 24), kGreen);
    EXPECT_EQ(scene.Pixel(62, 25), kGrey) << "two pieces down span 20 rows";
}

TEST_F(ImageScene, BitmapMaskAndSelfMaskLetTheBackgroundThrough) {
    CImageWidget masked, selfMasked;
    // The two mask rectangles lie in the same file as the picture, at x = 20 and x = 40.
    Add(masked, sprite, "H,1,0,0,20,20,1,BMP_MASK:2,20,0,20,20,40,0,20,20,", Rect(10, 10, 20, 20));
    Add(selfMasked, self, "H,1,0,0,20,20,1,SELF_MASK,", Rect(50, 10, 20, 20));
    scene.Paint();
    // Mismatches are counted over 100 inner and 300 outer pixels per widget, so a failure tells
    // how far off the picture is instead of reporting every pixel.
    int wrongInside = 0, wrongOutside = 0, wrongSelfInside = 0, wrongSelfOutside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // The coordinates are relative to the widget, so they match those used to generate the
            // pictures.
            const bool in = InSquare(x, y);
            const COLORREF m = scene.Pixel(10 + x, 10 + y), s = scene.Pixel(50 + x, 10 + y);
            (in ? wrongInside : wrongOutside) += m != (in ? kBlue : kGrey);
            (in ? wrongSelfInside : wrongSelfOutside) += s != (in ? kMagenta : kGrey);
        }
    EXPECT_EQ(wrongInside, 0);
    EXPECT_EQ(wrongOutside, 0) << "the yellow surround is masked out";
    EXPECT_EQ(wrongSelfInside, 0);
    EXPECT_EQ(wrongSelfOutside, 0) << "the image's own corner colour is transparent";
}

TEST_F(ImageScene, ResourcesAreSharedAndTheFirstImageStays) {
    CImageWidget a, b;
    Add(a, tiles, "H,1,0,0,10,10,1,", Rect(0, 0, 10, 10));
    Add(b, tiles, "H,1,0,0,10,10,1,", Rect(20, 0, 10, 10));
    scene.Paint();
    // Checked first because two null resources would also compare equal.
    ASSERT_NE(a.GetResource(), nullptr);
    EXPECT_EQ(a.GetResource(), b.GetResource());

    // Another name after the first draw changes the layout, not the picture.
    a.setImage(const_cast<char*>(self.c_str()), const_cast<char*>("H,1,10,0,5,10,1,"));
    // The new layout takes its source from x = 10, which is green in tiles.bmp but magenta or
    // black in self.bmp, so the colour tells which picture is in use.
    a.InvalidateContent(nullptr);
    EXPECT_EQ(scene.Pixel(2, 5), kGreen);
    // Column 7 was red after the first draw. The new piece is only five wide, so grey here means
    // the background was painted again underneath.
    EXPECT_EQ(scene.Pixel(7, 5), kGrey);
}

TEST_F(ImageScene, WithoutANameOrADisplayManagerNothingIsLoaded) {
    CImageWidget unnamed;
    Add(unnamed, "", "H,1,0,0,10,10,1,", Rect(0, 0, 10, 10));
    scene.Paint();
    EXPECT_EQ(unnamed.GetResource(), nullptr);
    EXPECT_EQ(scene.Pixel(5, 5), kGrey);
    // An empty name doesn't even leave an entry behind in the manager.
    EXPECT_EQ(scene.Display()->GetResourceCount(), 0);

    // A file that cannot be loaded: a resource without pixels, drawn as nothing.
    CImageWidget missing;
    Add(missing, widget_test::TempPath("no_such_file.bmp"), "H,1,0,0,10,10,1,",
        Rect(20, 0, 10, 10));
    missing.InvalidateContent(nullptr);
    EXPECT_EQ(scene.Pixel(25, 5), kGrey);

    // Drawn straight onto a surface with no display manager of its own: the image, which only
    // a display manager can load, is left out; a message's text is still drawn.
    CImageWidget loose;
    CMessageWidget note;
    CString text("<b>Wide words</b>");
    note.SetMessage(text);
    // Neither widget is ever inserted into a container, so neither receives a display manager.
    // Both are given the same picture, and only the message has text.
    struct Case {
        CImageWidget* widget;
        _WRect rect;
        bool inked;
    } cases[] = {{&loose, Rect(0, 30, 30, 20), false}, {&note, Rect(40, 30, 80, 20), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inked ? "message" : "image");
        _WRect r = c.rect;
        // Three repeats of the red area make 30 columns, so a picture drawn by mistake would show
        // up as plenty of red in either case.
        c.widget->setImage(const_cast<char*>(tiles.c_str()), const_cast<char*>("H,1,0,0,10,10,3,"));
        c.widget->SetRect(&r, true);
        CFrameSurface* surface = scene.Display()->BeginPaint(&r);
        surface->SetClipRect(&r);
        // Draw is called directly, since without a container no repaint of the scene would reach
        // these widgets.
        EXPECT_EQ(c.widget->Draw(surface), 0);
        scene.Display()->EndPaint(surface);
        EXPECT_EQ(c.widget->GetResource(), nullptr);
        EXPECT_EQ(scene.Count(r, [](COLORREF p) { return p == kRed; }), 0);
        // The comparison with 20 is evaluated first, and its result must equal the expected flag.
        // The threshold asks for real glyphs, not a few stray pixels.
        EXPECT_EQ(scene.Count(r, [](COLORREF p) { return p != kGrey; }) > 20, c.inked);
    }
}

class MessageScene : public ::testing::Test {
  protected:
    MessageScene() : scene(240, 120) {}
    // Likewise taken out of the root by their destructors.
    void Show(CMessageWidget& w, const char* text, _WRect r) {
        CString message(text);
        w.SetMessage(message);
        w.SetRect(&r, true);
        scene.root.InsertWidget(&w, 1u);
    }
    static bool Ink(COLORREF c) { return c != RGB(255, 255, 255); }
    // Black and grey text fail the limits, as do pale tints: (255, 200, 200) has too much green.
    static bool Reddish(COLORREF c) {
        return GetRValue(c) > 128 && GetGValue(c) < 100 && GetBValue(c) < 100;
    }
    // Counts pixel rows holding any ink, not lines of text, so one line of glyphs adds several.
    int InkRows(const _WRect& r) {
        int rows = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            rows += scene.Count(Rect(r.x, y, r.w, 1), Ink) > 0;
        return rows;
    }
    widget_test::Scene scene;
};

TEST_F(MessageScene, MarkupColoursBoldAndWrapping) {
    CMessageWidget plain, bold, red, wrapped;
    // The first two rectangles have the same size, so their ink counts can be compared directly.
    // The last is only 90 wide, to force the paragraph to break.
    const _WRect a{0, 0, 120, 20}, b{120, 0, 120, 20}, c{0, 30, 120, 20}, d{0, 60, 90, 60};
    Show(plain, "Wide words", a);
    Show(bold, "<b>Wide words</b>", b);
    Show(red, "<font color=#FF0000>red</font> black", c);
    Show(wrapped, "<p>one two three four five six seven eight", d);
    scene.Paint();

    const int plainInk = scene.Count(a, Ink), boldInk = scene.Count(b, Ink);
    EXPECT_GT(plainInk, 20);
    EXPECT_GT(boldInk, plainInk) << "bold strokes cover more pixels";
    EXPECT_GT(scene.Count(c, Reddish), 5);
    EXPECT_EQ(scene.Count(a, Reddish), 0);
    // The top 20 rows are skipped to leave out the first line, so ink further down must come from
    // a later one.
    EXPECT_GT(InkRows(Rect(d.x, d.y + 20, d.w, d.h - 20)), 3) << "the paragraph wraps";
    // This is the empty band between the upper rectangles and the third one, across the full
    // window. The next check takes the area right of the wrapped paragraph.
    EXPECT_EQ(scene.Count(Rect(0, 20, 240, 10), Ink), 0) << "text stays in its rectangles";
    EXPECT_EQ(scene.Count(Rect(90, 50, 150, 70), Ink), 0);
}

TEST_F(MessageScene, SuperscriptSitsHigherThanTheBaseText) {
    CMessageWidget base, raised;
    const _WRect a{0, 0, 60, 30}, b{100, 0, 60, 30};
    Show(base, "x", a);
    Show(raised, "<sup>x</sup>", b);
    scene.Paint();
    // Scans downwards and keeps the last row with ink, or -1 if there is none.
    auto lowestInk = [&](const _WRect& r) {
        int lowest = -1;
        for (int y = r.y; y < r.y + r.h; ++y)
            if (scene.Count(Rect(r.x, y, r.w, 1), Ink))
                lowest = y;
        return lowest;
    };
    // Without these two checks an undrawn superscript would return -1 and pass as higher than the
    // base text.
    ASSERT_GE(lowestInk(a), 0);
    ASSERT_GE(lowestInk(b), 0);
    EXPECT_LT(lowestInk(b), lowestInk(a));
    EXPECT_LT(scene.Count(b, Ink), scene.Count(a, Ink)) << "the reduced font";
}

TEST_F(MessageScene, BackgroundColourOfAMessageIsNotDrawn) {
    CMessageWidget w;
    // Black would count as ink, so a filled background would give 2500 pixels where none are
    // expected.
    w.SetBKColor(RGB(0, 0, 0));
    Show(w, "", Rect(10, 10, 50, 50));
    scene.Paint();
    EXPECT_EQ(scene.Count(Rect(10, 10, 50, 50), Ink), 0);
}

TEST(BackGroundWidget, CoversTheContainersVisibleArea) {
    widget_test::Scene scene(240, 160);
    CContainerWidget panel;
    _WRect pr{20, 10, 200, 120};
    panel.SetRect(&pr, true);
    scene.root.InsertWidget(&panel, 1u);
    // The view starts 20 rows into the panel's content and is 100 high, shorter than the panel's
    // 120.
    _WRect viewport{0, 20, 200, 100};
    ASSERT_TRUE(panel.SetViewPort(&viewport));
    CBackGroundWidget fill;
    // Inside a container the widget answers with the container's view, whatever rectangle it was
    // given.
    _WRect ignored{3, 3, 4, 4};
    fill.SetRect(&ignored, true);
    fill.SetBackgroundColor(RGB(10, 20, 30));
    panel.InsertWidget(&fill, 0u);

    _WRect got{};
    fill.GetRect(&got);
    EXPECT_EQ(got, viewport);
    fill.GetRectAsScreen(&got);
    // The view's own offset cancels out on screen: 10 + 20 - 20 = 10, so the fill starts at the
    // panel's top left corner.
    EXPECT_EQ(got, Rect(20, 10, 200, 100));
    scene.Paint();
    EXPECT_EQ(scene.Count(Rect(20, 10, 200, 100), [](COLORREF c) { return c == RGB(10, 20, 30); }),
              200 * 100);
    // Row 110 is the first below the view though still within the panel's height, and column 19 is
    // the last one left of it.
    EXPECT_EQ(scene.Pixel(20, 110), RGB(255, 255, 255));
    EXPECT_EQ(scene.Pixel(19, 50), RGB(255, 255, 255));
    panel.RemoveWidget(&fill);
    scene.root.RemoveWidget(&panel);
}

TEST(BackGroundWidget, WithoutAContainerItKeepsItsOwnRectangleAndDrawsNothing) {
    widget_test::Scene scene(40, 40);
    CBackGroundWidget loose;
    _WRect r{1, 2, 3, 4};
    loose.SetRect(&r, true);
    _WRect got{};
    loose.GetRect(&got);
    EXPECT_EQ(got, r);
    loose.GetRectAsScreen(&got);
    EXPECT_EQ(got, r);
    loose.SetBackgroundColor(RGB(9, 9, 9));
    _WRect all{0, 0, 40, 40};
    CFrameSurface* surface = scene.Display()->BeginPaint(&all);
    surface->SetClipRect(&all);
    // Called directly, as no container would pass a paint on to this widget.
    loose.CustDraw(surface);
    scene.Display()->EndPaint(surface);
    // The point lies inside the widget's rectangle, so a fill would have left (9, 9, 9) here.
    EXPECT_EQ(scene.Pixel(2, 3), 0u) << "the window was never painted";
}
