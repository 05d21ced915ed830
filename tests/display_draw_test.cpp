// Drawing primitives and transforms of frame surfaces, and the hosts' double-buffering DC.
#include <cstring>
#include <string>

#include "display_fixture.h"
#include "vyrel/memdc.h"

using namespace display_test;

namespace {

// Draws on frame surfaces made directly over the manager's screen buffer and checks two results:
// the pixels in the surface's own bitmap and the rectangles left in its dirty table. The surfaces
// are not added to the manager, so no flush composes them and each test deletes what it made.
// Drawing calls take screen coordinates, while the bitmap counts from its own origin; the pixel
// helper converts between the two. Pictures are generated with colours that tell where a pixel
// came from, so a copied pixel reveals its source column or mask. The last two tests draw through
// CMemDC, first on a window DC and then on one marked as printing.
class DrawTest : public Scene {
  protected:
    // A surface at r, cleared to black, with clip and no nodes yet.
    CFrameSurface* surface(_WRect r, _WRect clip) {
        // The caller owns the result and must delete it.
        auto* s = new CFrameSurface(manager->GetScreenBuffer(), &r);
        // The fill is in the bitmap's own coordinates, so it starts at 0,0 even for a surface at
        // 100,40. It goes past the surface's drawing calls and so leaves no node in the dirty
        // table.
        fill_bitmap(s->GetSurfaceBitmap(), 0, 0, r.w, r.h, RGB(0, 0, 0));
        s->SetClipRect(&clip);
        return s;
    }
    // Pixel at a screen point of the surface.
    static COLORREF at(CFrameSurface* s, int x, int y) {
        // The bitmap carries its screen position in x and y. For a surface at 20,10 the screen
        // point 30,15 is read at 10,5 of the bitmap.
        CMemBitmap* b = s->GetSurfaceBitmap();
        return pixel_of(b, x - b->x, y - b->y);
    }
    // A resource made of a picture drawn by a function; masks optional.
    template <typename Colour> CBitmap* picture(int w, int h, Colour colour) {
        // A test that hands the picture to AddResource leaves it to the manager; a test that draws
        // it directly frees it itself.
        auto* b = new CVyBitmap(0xFFFFFF);
        b->CreateCompatibleBitmap(manager->GetWindowDC(), w, h);
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        // A GDI bitmap can be selected into one DC at a time, so the previous object must go back
        // before dc is destroyed; otherwise the picture could not be selected elsewhere for
        // drawing.
        HGDIOBJ previous = ::SelectObject(dc.GetSafeHdc(), b->GetSafeHandle());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                dc.SetPixel(x, y, colour(x, y));
        ::SelectObject(dc.GetSafeHdc(), previous);
        return b;
    }
};

// What lies outside the clip must stay as it was: a later node of the same paint (a sibling's
// text over it) would show it.
TEST_F(DrawTest, FillsTextAndLinesDrawAndReportOnlyInsideTheClip) {
    CFrameSurface* s = surface({0, 0, 60, 60}, {10, 10, 20, 20});
    // The fill spans 0 to 49 and the clip 10 to 29 on both axes, so 29 is the last painted
    // coordinate and 30 the first one left black.
    _WRect fill{0, 0, 50, 50};
    s->FillRect(&fill, RGB(40, 50, 60));
    EXPECT_EQ(at(s, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(at(s, 9, 15), RGB(0, 0, 0));
    EXPECT_EQ(at(s, 10, 10), RGB(40, 50, 60));
    EXPECT_EQ(at(s, 29, 29), RGB(40, 50, 60));
    EXPECT_EQ(at(s, 30, 29), RGB(0, 0, 0));
    EXPECT_EQ(at(s, 49, 49), RGB(0, 0, 0));
    ASSERT_EQ(s->GetDirtyTable()->GetCount(), 1);
    EXPECT_EQ(area_of(s->GetDirtyTable()->GetFirst()), (_WRect{10, 10, 20, 20}));

    // This area starts at 40, past the clip's last pixel at 29. The call still reports, but with
    // an all-zero rectangle.
    _WRect away{40, 40, 10, 10};
    s->FillRect(&away, RGB(1, 1, 1));
    EXPECT_EQ(area_of(s->GetDirtyTable()->GetLast()), (_WRect{0, 0, 0, 0}));

    // A surface away from the origin, with a clip over its upper 20 rows out of 40, shows that
    // text is cut in screen coordinates.
    CFrameSurface* t = surface({100, 0, 60, 40}, {100, 0, 60, 20});
    fill_bitmap(t->GetSurfaceBitmap(), 0, 0, 60, 40, RGB(255, 255, 255)); // text is black
    _WRect text{100, 0, 60, 40};
    char markup[] = "<b>Hello</b> world";
    t->DrawTextA(markup, -1, &text, DT_LEFT | DT_TOP);
    int inked = 0, below = 0;
    // The conditional picks the counter to add to: rows 0 to 19 lie in the clip, rows 20 to 39
    // below it. The comparison adds 1 for a pixel that is no longer white.
    for (int y = 0; y < 40; ++y)
        for (int x = 100; x < 160; ++x)
            (y < 20 ? inked : below) += at(t, x, y) != RGB(255, 255, 255);
    // Glyph shapes depend on the font, so a lower bound is checked instead of an exact count.
    EXPECT_GT(inked, 20);
    EXPECT_EQ(below, 0);
    EXPECT_EQ(area_of(t->GetDirtyTable()->GetFirst()), (_WRect{100, 0, 60, 20}));

    // A line across the clip leaves its ends outside untouched; so does a rectangle's outline.
    s->MoveTo(0, 20);
    // From x 0 to 50 the clip leaves columns 10 to 29, which gives a reported box 20 wide and one
    // row high.
    s->LineTo(50, 20, RGB(255, 0, 0));
    EXPECT_EQ(at(s, 5, 20), RGB(0, 0, 0));
    EXPECT_EQ(at(s, 15, 20), RGB(255, 0, 0));
    EXPECT_EQ(at(s, 35, 20), RGB(0, 0, 0));
    EXPECT_EQ(area_of(s->GetDirtyTable()->GetLast()), (_WRect{10, 20, 20, 1}));
    // The outline's edges run along x 0 and 20 and y 0 and 20. The left edge misses the clip, and
    // the right edge is inside it from y 10 down, hence black at 20,5 and green at 20,15.
    _WRect outline{0, 0, 20, 20};
    s->DrawRectangle(&outline, RGB(0, 255, 0));
    EXPECT_EQ(at(s, 0, 5), RGB(0, 0, 0));
    EXPECT_EQ(at(s, 20, 5), RGB(0, 0, 0));
    EXPECT_EQ(at(s, 20, 15), RGB(0, 255, 0));
    delete s;
    delete t;
}

TEST_F(DrawTest, LinesReportTheirBoundingBoxWithBothEnds) {
    // The box counts both end coordinates, whichever way the line runs. From 20,20 to 10,30 the
    // columns 10 to 20 make a width of 11. From -5 to 3 the clip removes everything left of 0, so
    // columns 0 to 3 make a width of 4.
    struct Case {
        int x0, y0, x1, y1;
        _WRect reported;
    } cases[] = {
        {0, 0, 10, 0, {0, 0, 11, 1}},
        {5, 5, 5, 1, {5, 1, 1, 5}},
        {20, 20, 10, 30, {10, 20, 11, 11}},
        {-5, 3, 3, 3, {0, 3, 4, 1}}, // cut by the clip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        CFrameSurface* s = surface({0, 0, 40, 40}, {0, 0, 40, 40});
        s->MoveTo(c.x0, c.y0);
        // Moving the pen reports nothing; the node comes with the line.
        EXPECT_EQ(s->GetDirtyTable()->GetCount(), 0);
        s->LineTo(c.x1, c.y1, RGB(255, 255, 0));
        ASSERT_EQ(s->GetDirtyTable()->GetCount(), 1);
        EXPECT_EQ(area_of(s->GetDirtyTable()->GetFirst()), c.reported);
        // A start at x -5 lies outside the bitmap, so there is no pixel to compare.
        if (c.x0 >= 0) {
            EXPECT_EQ(at(s, c.x0, c.y0), RGB(255, 255, 0));
        }
        EXPECT_EQ(at(s, c.x1, c.y1), RGB(0, 0, 0)); // the end point is not drawn
        delete s;
    }

    CFrameSurface* s = surface({0, 0, 40, 40}, {0, 0, 40, 40});
    s->DrawLine(2, 2, 2, 9);
    // DrawLine takes no colour here and paints in its own grey.
    EXPECT_EQ(at(s, 2, 5), RGB(0x55, 0x55, 0x55));
    s->LineTo(9, 9, RGB(0, 255, 0)); // from where the grey line ended
    // The pen was left at 2,9, so the line to 9,9 covers columns 2 to 9, a width of 8.
    EXPECT_EQ(area_of(s->GetDirtyTable()->GetLast()), (_WRect{2, 9, 8, 1}));
    EXPECT_EQ(at(s, 5, 9), RGB(0, 255, 0));
    delete s;
}

TEST_F(DrawTest, RectangleOutlineCoversOneMoreThanItsExtent) {
    CFrameSurface* s = surface({0, 0, 20, 20}, {0, 0, 20, 20});
    // The edges run from 0 to 10, not to 9, so column 10 and row 10 are painted as well and 11 is
    // the first coordinate outside.
    _WRect r{0, 0, 10, 10};
    s->DrawRectangle(&r, RGB(255, 0, 0));
    // The four corners matter because a line leaves its end point unpainted: each corner has to be
    // painted as the start of the following edge.
    for (auto [x, y] : {std::pair{0, 0}, {0, 10}, {10, 10}, {10, 0}, {5, 0}, {0, 5}, {10, 5}})
        EXPECT_EQ(at(s, x, y), RGB(255, 0, 0)) << x << "," << y;
    EXPECT_EQ(at(s, 5, 5), RGB(0, 0, 0));
    EXPECT_EQ(at(s, 11, 11), RGB(0, 0, 0));
    // One node for each edge, in drawing order: down the left side, along the bottom, up the right
    // side and back along the top. Each is 11 long because it includes both ends.
    EXPECT_EQ(areas_of(s->GetDirtyTable()),
              (std::vector<_WRect>{{0, 0, 1, 11}, {0, 10, 11, 1}, {10, 0, 1, 11}, {0, 0, 11, 1}}));
    // The pen is back at the start: the next line begins there.
    s->LineTo(0, 3, RGB(0, 0, 255));
    // From 0,0 to 0,3 both ends count, so the box is 4 high.
    EXPECT_EQ(area_of(s->GetDirtyTable()->GetLast()), (_WRect{0, 0, 1, 4}));
    delete s;
}

TEST_F(DrawTest, DrawBmpReportsItsWholeRectangle) {
    // The clip is a 5 by 5 corner that does not touch the target at 20,20. Unlike the fills and
    // lines, DrawBmp is expected to paint and report the whole target all the same.
    CFrameSurface* s = surface({0, 0, 40, 40}, {0, 0, 5, 5});
    CBitmap* image =
        picture(30, 30, [](int x, int) { return x < 10 ? RGB(9, 9, 9) : RGB(99, 0, 0); });
    _WRect r{20, 20, 15, 10};
    // The cast is valid because picture() creates a CVyBitmap and returns it through its base
    // type.
    s->DrawBmp(static_cast<CVyBitmap*>(image), &r);
    EXPECT_EQ(area_of(s->GetDirtyTable()->GetFirst()), r);
    EXPECT_EQ(at(s, 20, 20), RGB(9, 9, 9));
    EXPECT_EQ(at(s, 34, 29), RGB(99, 0, 0));
    EXPECT_EQ(at(s, 35, 29), RGB(0, 0, 0));
    // The bitmap was not given to the manager, so its GDI handle and the object are released here.
    image->DeleteObject();
    delete image;
    delete s;
}

TEST_F(DrawTest, TilingLayoutPlacesEachRepetition) {
    // Columns of the picture are numbered by their red value.
    CBitmap* image = picture(20, 20, [](int x, int y) { return RGB(10 * x + 5, y, 0); });
    CWidgetResource* res =
        manager->AddResource(const_cast<char*>("strip"), image, nullptr, nullptr);

    struct Case {
        // A direction letter and the number of entries come first, then for each entry source x,
        // source y, width, height and repeat count. In the first layout 10 columns from source 0
        // are placed once at 100, then 5 columns from source 10 three times at 110, 115 and 120.
        const char* layout;
        // The clip trims single tiles. With tiles of 10 from x 100 and a clip over 112 to 126, the
        // tile at 110 shows its columns 2 to 9 and the tile at 120 its columns 0 to 6; those at
        // 100 and 130 are skipped without a node.
        _WRect rect, clip;
        // One node per visible tile, in placing order. An incomplete entry ends the layout but
        // keeps the tiles before it, and a repeat count of two thousand million stops at the
        // rectangle's edge after three tiles of one pixel.
        std::vector<_WRect> reported;
        // Empty where no tile is placed or where the source position is too large to hold pixels;
        // in the latter case the visible tile is still reported.
        std::vector<std::pair<int, int>> columnAt; // screen x -> source column at row 0
    } cases[] = {
        {"H,2,0,0,10,20,1,10,0,5,20,3,",
         {100, 0, 40, 20},
         {0, 0, 160, 120},
         {{100, 0, 10, 20}, {110, 0, 5, 20}, {115, 0, 5, 20}, {120, 0, 5, 20}},
         {{100, 0}, {109, 9}, {110, 10}, {114, 14}, {115, 10}, {120, 10}, {124, 14}}},
        {"V,1,0,0,20,5,2,",
         {0, 50, 20, 20},
         {0, 0, 160, 120},
         {{0, 50, 20, 5}, {0, 55, 20, 5}},
         {{0, 0}, {19, 19}}},
        {"H,1,0,0,10,20,4,",
         {100, 0, 40, 20},
         {112, 0, 15, 10}, // clip cuts tiles
         {{112, 0, 8, 10}, {120, 0, 7, 10}},
         {{112, 2}, {119, 9}, {120, 0}, {126, 6}}},
        {"X,1,5,0,5,20,3,",
         {100, 0, 40, 20},
         {0, 0, 160, 120}, // no direction: one place
         {{100, 0, 5, 20}},
         {{100, 5}, {104, 9}}},
        {"H,0,0,0,10,20,1,", {100, 0, 40, 20}, {0, 0, 160, 120}, {}, {}},
        {"H,1,0,0,10,20,1,", {100, 0, 40, 20}, {0, 60, 10, 10}, {}, {}}, // outside the clip
        {"H,2,0,0,10,20,1,10,0,5",
         {100, 0, 40, 20},
         {0, 0, 160, 120}, // broken second entry
         {{100, 0, 10, 20}},
         {{100, 0}}},
        {"H", {100, 0, 40, 20}, {0, 0, 160, 120}, {}, {}},
        // Sources beyond the int range once the visible offset is added: nothing to copy.
        {"H,1,2147483647,0,10,20,1,", {100, 0, 40, 20}, {105, 0, 55, 120}, {{105, 0, 5, 20}}, {}},
        {"V,1,0,2147483647,20,10,1,SELF_MASK",
         {0, 50, 20, 20},
         {0, 55, 160, 65},
         {{0, 55, 20, 5}},
         {}},
        {"H,1,2147483647,2147483647,10,20,1,BMP_MASK:",
         {100, 0, 40, 20},
         {105, 5, 55, 115},
         {{105, 5, 5, 15}},
         {}},
        {"H,1,0,0,1,20,2000000000,",
         {100, 0, 3, 20},
         {0, 0, 160, 120}, // huge repeat
         {{100, 0, 1, 20}, {101, 0, 1, 20}, {102, 0, 1, 20}},
         {{101, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        _WRect whole{0, 0, kWidth, kHeight};
        CFrameSurface* s = surface(whole, c.clip);
        _WRect rect = c.rect;
        s->DrawImage(res, &rect, false, const_cast<char*>(c.layout));
        // Comparing the whole list checks the number and order of the nodes along with their
        // areas.
        EXPECT_EQ(areas_of(s->GetDirtyTable()), c.reported);
        // Source column n was painted with red 10 * n + 5, so column 14 must read 145. Green holds
        // the source row and is 0 on the top row of a tile.
        for (auto [x, column] : c.columnAt)
            EXPECT_EQ(at(s, x, c.rect.y), RGB(10 * column + 5, 0, 0)) << "x " << x;
        delete s;
    }
}

TEST_F(DrawTest, SelfMaskLeavesKeyColouredPixelsTransparent) {
    constexpr COLORREF key = RGB(255, 0, 255);
    // Key colour at the corner and a ring; black and grey pixels inside must cover.
    CBitmap* image = picture(10, 10, [](int x, int y) -> COLORREF {
        if (x == 0 || y == 0)
            return key;
        return x < 5 ? RGB(0, 0, 0) : RGB(120, 130, 140);
    });
    CWidgetResource* res =
        manager->AddResource(const_cast<char*>("keyed"), image, nullptr, nullptr);
    // Both rounds draw the same resource, so a first draw that altered the picture would show up
    // in the second.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round); // the resource must look the same at its second draw
        CFrameSurface* s = surface({0, 0, 30, 30}, {0, 0, 30, 30});
        // Green does not occur in the picture, so a green pixel inside the target proves that the
        // background shows through.
        fill_bitmap(s->GetSurfaceBitmap(), 0, 0, 30, 30, RGB(0, 200, 0));
        // The target starts at 10,10, so screen 15,10 is picture pixel 5,0 on the key-coloured
        // ring, 12,12 is black pixel 2,2 and 17,17 is grey pixel 7,7.
        _WRect r{10, 10, 10, 10};
        char layout[] = "H,1,0,0,10,10,1,SELF_MASK";
        s->DrawImage(res, &r, false, layout);
        EXPECT_EQ(at(s, 10, 10), RGB(0, 200, 0));
        EXPECT_EQ(at(s, 15, 10), RGB(0, 200, 0));
        EXPECT_EQ(at(s, 12, 12), RGB(0, 0, 0));
        EXPECT_EQ(at(s, 17, 17), RGB(120, 130, 140));
        EXPECT_EQ(area_of(s->GetDirtyTable()->GetFirst()), r);
        delete s;
    }
}

TEST_F(DrawTest, BitmapMasksCombineImageAndBackground) {
    // Opaque where x >= 4. The first mask keeps the background there it is white; the second
    // clears the image where it is black.
    CBitmap* image = picture(8, 4, [](int, int) { return RGB(200, 100, 50); });
    CBitmap* keep =
        picture(8, 4, [](int x, int) { return x < 4 ? RGB(255, 255, 255) : RGB(0, 0, 0); });
    CBitmap* clear =
        picture(8, 4, [](int x, int) { return x < 4 ? RGB(0, 0, 0) : RGB(255, 255, 255); });
    // At x 3 the white keep mask leaves the blue background and the black clear mask removes the
    // image, so blue remains. At x 4 the masks swap roles and the image colour 200,100,50 remains.
    CWidgetResource* res = manager->AddResource(const_cast<char*>("masked"), image, keep, clear);
    // The second piece is wider than any bitmap may be: only its part under the visible area
    // is needed, and that part is the same picture.
    for (const char* text : {"H,1,0,0,8,4,1,BMP_MASK:", "H,1,0,0,40000,4,1,BMP_MASK:"}) {
        SCOPED_TRACE(text);
        // The clip starts at x 2, so the 8 wide target is reported as 6 wide from 2. The masks
        // must be shifted by the same 2 pixels, or the boundary at x 4 would move.
        CFrameSurface* s = surface({0, 0, 20, 20}, {2, 0, 18, 20});
        fill_bitmap(s->GetSurfaceBitmap(), 0, 0, 20, 20, RGB(0, 0, 255));
        _WRect r{0, 0, 8, 4};
        std::string layout = text;
        s->DrawImage(res, &r, false, layout.data());
        EXPECT_EQ(area_of(s->GetDirtyTable()->GetFirst()), (_WRect{2, 0, 6, 4}));
        EXPECT_EQ(at(s, 0, 0), RGB(0, 0, 255)); // outside the clip: untouched
        EXPECT_EQ(at(s, 3, 1), RGB(0, 0, 255));
        EXPECT_EQ(at(s, 4, 1), RGB(200, 100, 50));
        EXPECT_EQ(at(s, 7, 3), RGB(200, 100, 50));
        EXPECT_EQ(at(s, 8, 3), RGB(0, 0, 255));
        delete s;
    }
}

TEST_F(DrawTest, CacheOperationsAndNormalBmpLeaveEverythingAlone) {
    CFrameSurface* s = surface({0, 0, 10, 10}, {0, 0, 10, 10});
    _WRect r{0, 0, 10, 10};
    // The returned cache has neither a bitmap handle nor a size, and it belongs to the caller, who
    // deletes it below.
    CMemBitmap* cache = s->GetMemBitmap(&r);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetBMP()->GetSafeHandle(), nullptr);
    EXPECT_EQ(cache->w, 0);
    s->BitBlt(cache, &r);
    // The DC is released before the pixel check, which makes a DC of its own on the same bitmap.
    CDC* dc = s->GetSurfaceBitmap()->CreateMemDC();
    s->DrawNormalBmp(dc, 0, 0, 5, 5, 0, 0, 5, 5);
    s->GetSurfaceBitmap()->ReleaseMemDC(dc);
    EXPECT_EQ(at(s, 2, 2), RGB(0, 0, 0));
    EXPECT_EQ(s->GetDirtyTable()->GetCount(), 0);
    delete cache;
    delete s;
}

// --- Transforms -------------------------------------------------------------------------------

TEST_F(DrawTest, MoveShiftsContentAndLeavesBackgrounds) {
    struct Case {
        // The position is passed unsigned, so -20 arrives as a huge number and has to come out as
        // -20 again in the surface's rectangle and its content node.
        unsigned int x, y;
        _WRect surface, content;
    } cases[] = {
        {110, 50, {110, 50, 30, 30}, {110, 50, 30, 30}},
        {100, 40, {100, 40, 30, 30}, {100, 40, 30, 30}},
        {static_cast<unsigned int>(-20), 0, {-20, 0, 30, 30}, {-20, 0, 30, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        CFrameSurface* s = surface({100, 40, 30, 30}, {100, 40, 30, 30});
        // The node added below refers to this bitmap; the surface is deleted before the bitmap
        // goes out of scope.
        CMemBitmap background(manager->GetWindowDC(), nullptr);
        _WRect content{100, 40, 30, 30}, bg{90, 40, 10, 30};
        s->AddDirtyRect(&content, -1, nullptr, false, true, false);
        s->AddDirtyRect(&bg, 255, &background, true, false, true);
        s->Move(c.x, c.y);
        _WRect now;
        s->GetRect(&now);
        EXPECT_EQ(now, c.surface);
        // The background node was added second but stands first, so the table puts backgrounds
        // ahead of content. It also keeps its place while the content node moves with the surface.
        EXPECT_EQ(area_of(s->GetDirtyTable()->GetFirst()), bg);
        EXPECT_EQ(area_of(s->GetDirtyTable()->GetLast()), c.content);
        delete s;
    }
}

TEST_F(DrawTest, CopySurfaceRoundTrip) {
    CFrameSurface* s = surface({20, 10, 30, 20}, {20, 10, 30, 20});
    // Six bands of 5 pixels in distinct colours fill the 30 wide surface, so a copy shifted
    // sideways across a band edge would not match.
    for (int i = 0; i < 6; ++i) {
        _WRect band{20 + i * 5, 10, 5, 20};
        s->FillRect(&band, RGB(40 * i, 255 - 40 * i, i));
    }
    _WRect whole{20, 10, 30, 20};
    CMemBitmap* copy = s->CopySurface(&whole);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ((_WRect{copy->x, copy->y, copy->w, copy->h}), whole);
    for (int y = 0; y < 20; y += 3)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(pixel_of(copy, x, y), at(s, 20 + x, 10 + y)) << x << "," << y;

    // The part starts 10 columns and 5 rows into the surface. Its pixel 0,0 must come from screen
    // 30,15 and its last one, 9,4, from 39,19.
    _WRect part{30, 15, 10, 5};
    CMemBitmap* piece = s->CopySurface(&part);
    EXPECT_EQ(pixel_of(piece, 0, 0), at(s, 30, 15));
    EXPECT_EQ(pixel_of(piece, 9, 4), at(s, 39, 19));
    delete piece;
    delete copy;
    delete s;
}

TEST_F(DrawTest, PixelTransformsTouchContentNodesOnly) {
    CFrameSurface* s = surface({0, 0, 30, 20}, {0, 0, 30, 20});
    CMemBitmap background(manager->GetWindowDC(), nullptr);
    _WRect bg{0, 0, 5, 5};
    s->AddDirtyRect(&bg, 255, &background, true, false, true);

    // Only a background node: nothing changes.
    HGDIOBJ before = s->GetSurfaceBitmap()->GetBMP()->GetSafeHandle();
    s->Stretch(2.0f, 2.0f);
    s->Rotate(0.5f, 300.0f);
    s->Zoom(1, 1.5f);
    EXPECT_EQ(s->FilpSurface(2.9f), nullptr);
    EXPECT_EQ(s->GetSurfaceBitmap()->GetBMP()->GetSafeHandle(), before);
    EXPECT_EQ(area_of(s->GetDirtyTable()->GetFirst()), bg);
    EXPECT_EQ(background.GetBMP()->GetSafeHandle(), nullptr);

    _WRect all{0, 0, 30, 20};
    s->FillRect(&all, RGB(10, 20, 30));
    // Save has to come before Stretch, since Restore below must bring back the 30 wide picture.
    s->Save();
    s->Stretch(2.0f, 1.5f);
    // The pointer is used again after Restore, so it also relies on the node staying in the table.
    SDL_Rect* content = s->GetDirtyTable()->GetLast();
    BITMAP info{};
    ASSERT_TRUE(GetObjectA(s->GetSurfaceBitmap()->GetBMP()->GetSafeHandle(), sizeof info, &info));
    // The node must follow the real size of the new bitmap, read from GDI, whatever the stretch
    // factors come to exactly.
    EXPECT_EQ(content->w, info.bmWidth);
    EXPECT_EQ(content->h, info.bmHeight);
    EXPECT_NE(info.bmWidth, 30);
    EXPECT_EQ(s->GetSurfaceBitmap()->w, 30); // the bitmap's own size fields stay
    EXPECT_EQ(s->GetSurfaceBitmap()->h, 20);
    EXPECT_EQ(area_of(s->GetDirtyTable()->GetFirst()), bg);

    s->Restore();
    ASSERT_TRUE(GetObjectA(s->GetSurfaceBitmap()->GetBMP()->GetSafeHandle(), sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 30);
    EXPECT_EQ(at(s, 29, 19), RGB(10, 20, 30));

    // The call returns null with a content node too, but leaves that node with the bitmap's size
    // fields.
    EXPECT_EQ(s->FilpSurface(-2.9f), nullptr);
    EXPECT_EQ(content->w, s->GetSurfaceBitmap()->w);
    EXPECT_EQ(content->h, s->GetSurfaceBitmap()->h);
    delete s;
}

// --- Double buffering for hosts ---------------------------------------------------------------

TEST_F(DrawTest, MemDCCopiesToItsTargetWhenDone) {
    CDC* target = manager->GetWindowDC();
    target->SetBkColor(RGB(0, 0, 80));
    // CRect takes left, top, right and bottom, so this is columns 10 to 29 and rows 10 to 19, not
    // a 30 by 20 area.
    CRect area(10, 10, 30, 20);
    {
        // The inner block sets the moment of the copy: the buffer reaches the target when mem is
        // destroyed at the closing brace.
        CMemDC mem(target, &area);
        EXPECT_TRUE(mem.m_bMemDC);
        EXPECT_NE(mem.GetSafeHdc(), target->GetSafeHdc());
        // The buffer is addressed in the target's coordinates, so 12,12 here is 12,12 in the
        // window although the area starts at 10,10.
        mem->FillSolidRect(12, 12, 4, 4, RGB(250, 0, 0));
        EXPECT_EQ(window_pixel(12, 12), RGB(0, 0, 0)); // not yet
    }
    EXPECT_EQ(window_pixel(12, 12), RGB(250, 0, 0));
    EXPECT_EQ(window_pixel(10, 10), RGB(0, 0, 80)); // filled with the background colour
    EXPECT_EQ(window_pixel(29, 19), RGB(0, 0, 80));
    EXPECT_EQ(window_pixel(30, 20), RGB(0, 0, 0));
}

TEST_F(DrawTest, MemDCOnAPrintingDCDrawsStraightIntoIt) {
    _WRect r{0, 0, 20, 20};
    CMemBitmap page(manager->GetWindowDC(), &r);
    CDC* printer = page.CreateMemDC();
    // This flag makes CMemDC skip its buffer: it then shares the printer's handle, and drawing is
    // visible at once, while mem still exists.
    printer->m_bPrinting = true;
    printer->SetBkColor(RGB(255, 255, 255));
    {
        CRect area(0, 0, 10, 10);
        CMemDC mem(printer, &area);
        EXPECT_FALSE(mem.m_bMemDC);
        EXPECT_EQ(mem.GetSafeHdc(), printer->GetSafeHdc());
        mem.FillSolidRect(2, 2, 2, 2, RGB(1, 2, 3));
        EXPECT_EQ(printer->GetPixel(2, 2), RGB(1, 2, 3));
    }
    // The printer's DC survives the buffer and still draws.
    EXPECT_EQ(printer->GetPixel(0, 0), RGB(255, 255, 255));
    printer->FillSolidRect(5, 5, 1, 1, RGB(7, 7, 7));
    EXPECT_EQ(printer->GetPixel(5, 5), RGB(7, 7, 7));
    page.ReleaseMemDC(printer);
}

} // namespace
