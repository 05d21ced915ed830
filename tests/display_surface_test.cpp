// Memory bitmaps, the screen buffer and the dirty-node bookkeeping of frame surfaces.
#include <cstdlib>

#include "display_fixture.h"
#include "src/display/number_reader.h"

using namespace display_test;

namespace {

// The plain scene, whose back buffer shares the window's memory. Apart from the flush test, these
// tests build surfaces on the stack over the manager's screen buffer and never register them, so
// the manager neither composes nor deletes them and their node lists can be inspected step by
// step.
class SurfaceTest : public Scene {};

// A window wider than the screen buffer: the buffer keeps pixels of its own and copies.
class CopyingSurfaceTest : public Scene {
  protected:
    // Runs before SetUp, so the margin of 8 is in place in time and the buffer cannot share the
    // window's memory.
    CopyingSurfaceTest() { windowMargin = 8; }
};

TEST(MemBitmap, ScreenToClientSubtractsThePlace) {
    // No pixels are needed, since the conversion uses the place alone. Results are not clamped to
    // the size either: 3, 1 becomes -7, -4, and 40, 40 becomes 30, 35 although the bitmap is 20
    // wide and high.
    CMemBitmap bmp(nullptr, nullptr);
    bmp.x = 10, bmp.y = 5, bmp.w = 20, bmp.h = 20;
    struct Case {
        int x, y, ex, ey;
    } cases[] = {{12, 7, 2, 2}, {10, 5, 0, 0}, {3, 1, -7, -4}, {40, 40, 30, 35}};
    for (const Case& c : cases) {
        int x = c.x, y = c.y;
        bmp.ScreenToClient(x, y);
        EXPECT_EQ(x, c.ex);
        EXPECT_EQ(y, c.ey);
        _WRect r{c.x, c.y, 7, 9};
        // The overload for rectangles moves the origin and leaves width and height as they are.
        bmp.ScreenToClient(&r);
        EXPECT_EQ(r, (_WRect{c.ex, c.ey, 7, 9}));
    }
}

TEST_F(SurfaceTest, MemBitmapHoldsPixelsOfItsSizeAndClonesAnArea) {
    _WRect r{10, 5, 20, 10};
    // The place belongs to the screen; the bitmap's own pixels start at 0, 0, which is how the
    // fills below count.
    CMemBitmap bmp(manager->GetWindowDC(), &r);
    BITMAP info{};
    ASSERT_TRUE(GetObjectA(bmp.GetBMP()->GetSafeHandle(), sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 20);
    EXPECT_EQ(info.bmHeight, 10);
    fill_bitmap(&bmp, 0, 0, 20, 10, RGB(1, 2, 3));
    fill_bitmap(&bmp, 4, 2, 3, 3, RGB(200, 0, 0));

    // The red square covers 4 to 6 across and 2 to 4 down, and the clone starts at its corner.
    // Hence the clone is red from 0 to 2 both ways and shows the base colour at 3, 0 and 0, 3. The
    // clone belongs to the caller.
    CVyBitmap* clone = bmp.CloneBmp(4, 2, 5, 4);
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(GetObjectA(clone->GetSafeHandle(), sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_EQ(info.bmHeight, 4);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(clone);
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(200, 0, 0));
    EXPECT_EQ(dc.GetPixel(2, 2), RGB(200, 0, 0));
    EXPECT_EQ(dc.GetPixel(3, 0), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(0, 3), RGB(1, 2, 3));
    // The context goes first, as GDI does not delete a bitmap that is still selected into one.
    dc.DeleteDC();
    delete clone;

    bmp.FlipBmp(3);
    EXPECT_EQ((_WRect{bmp.x, bmp.y, bmp.w, bmp.h}), (_WRect{10, 5, 20, 10}));
}

TEST(MemBitmap, PixelLessBitmapGivesAHarmlessDC) {
    CMemBitmap bmp;
    EXPECT_EQ(bmp.GetBMP()->GetSafeHandle(), nullptr);
    CDC* dc = bmp.CreateMemDC();
    ASSERT_NE(dc, nullptr);
    dc->FillSolidRect(0, 0, 50, 50, RGB(9, 9, 9)); // lands nowhere
    // Pairs with CreateMemDC, and drawing in between must not have given the bitmap any pixels.
    bmp.ReleaseMemDC(dc);
    EXPECT_EQ(bmp.GetBMP()->GetSafeHandle(), nullptr);
}

TEST_F(CopyingSurfaceTest, FlushToScreenCopiesMergedAreasOnly) {
    CScreenBuffer* sb = manager->GetScreenBuffer();
    take_presented();
    sb->FlushToScreen(); // empty: nothing reaches the window
    EXPECT_TRUE(take_presented().empty());

    // Colours the whole back buffer but adds only three areas below, so any pixel copied beyond
    // them would show up against the black window.
    fill_bitmap(sb->GetBackBuffer(), 0, 0, kWidth, kHeight, RGB(0, 128, 255));
    _WRect a{0, 0, 10, 10}, b{0, 10, 10, 10}, c{50, 50, 4, 4};
    sb->AddDirtyRect(&a);
    sb->AddDirtyRect(&b);
    sb->AddDirtyRect(&c);
    // A node of the screen buffer refers to the buffer's own back bitmap at full alpha; there is
    // no blending left to do on the way to the window.
    EXPECT_EQ(sb->GetDirtyTable()->GetFirst()->bitmap, sb->GetBackBuffer());
    EXPECT_EQ(sb->GetDirtyTable()->GetFirst()->alpha, 255);
    sb->FlushToScreen();
    // The first two areas have the same x and width and meet at y 10, so they go out as one of 10
    // by 20. The third stands apart.
    EXPECT_EQ(take_presented(), (std::vector<_WRect>{{0, 0, 10, 20}, {50, 50, 4, 4}}));
    EXPECT_EQ(sb->GetDirtyTable()->GetCount(), 0);
    EXPECT_EQ(window_pixel(5, 19), RGB(0, 128, 255));
    EXPECT_EQ(window_pixel(53, 53), RGB(0, 128, 255));
    EXPECT_EQ(window_pixel(5, 20), RGB(0, 0, 0)); // never added
    EXPECT_EQ(window_pixel(11, 0), RGB(0, 0, 0));
}

// Same size: the back buffer is the window's memory, and flushing reports the same merged,
// disjoint areas without copying anything.
TEST_F(SurfaceTest, FlushToScreenOfASharedBufferReportsMergedAreasOnly) {
    CScreenBuffer* sb = manager->GetScreenBuffer();
    int w = 0, h = 0;
    // Kept to compare the address at the end: reporting areas must not exchange the window's
    // memory for another block.
    const uint32_t* window_words = VyWindowPixels(window, &w, &h);
    take_presented();
    sb->FlushToScreen();
    EXPECT_TRUE(take_presented().empty());

    fill_bitmap(sb->GetBackBuffer(), 0, 0, kWidth, kHeight, RGB(0, 128, 255));
    EXPECT_TRUE(take_presented().empty()) << "drawing on the back buffer is not yet shown";
    EXPECT_EQ(window_pixel(5, 20), RGB(0, 128, 255)) << "one memory";
    // The last area runs across the first two and on down to y 31, so adding all four covers some
    // pixels twice.
    _WRect a{0, 0, 10, 10}, b{0, 10, 10, 10}, c{50, 50, 4, 4}, overlap{2, 2, 4, 30};
    for (_WRect* r : {&a, &b, &c, &overlap})
        sb->AddDirtyRect(r);
    sb->FlushToScreen();
    std::vector<_WRect> shown = take_presented();
    EXPECT_EQ(sb->GetDirtyTable()->GetCount(), 0);
    // Disjoint pieces covering exactly the union.
    std::vector<int> covered(size_t(kWidth) * kHeight, 0);
    for (const _WRect& r : shown)
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                ++covered[size_t(y) * kWidth + x];
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = (x < 10 && y < 20) || (x >= 50 && x < 54 && y >= 50 && y < 54) ||
                                (x >= 2 && x < 6 && y >= 2 && y < 32);
            ASSERT_EQ(covered[size_t(y) * kWidth + x], inside ? 1 : 0) << x << "," << y;
        }
    EXPECT_EQ(VyWindowPixels(window, nullptr, nullptr), window_words) << "pixels never moved";
}

// The window kind or size decides: only a window DC of the buffer's size is shared.
TEST(ScreenBufferSharing, OnlyAWindowOfTheSameSizeIsShared) {
    HWND window = VyCreateWindowSurface(30, 20);
    CDC windowDC;
    // The CDC only borrows the window's handle. It is detached before ReleaseDC at the end, so the
    // destructor does not act on it a second time.
    windowDC.Attach(GetWindowDC(window));
    CDC memory;
    memory.CreateCompatibleDC(&windowDC);
    struct Case {
        const char* name;
        CDC* dc;
        int w, h;
        bool shared;
    } cases[] = {{"same size", &windowDC, 30, 20, true},
                 {"narrower", &windowDC, 29, 20, false},
                 {"taller", &windowDC, 30, 21, false},
                 {"a memory DC", &memory, 30, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer lives for one round of the loop, so each case decides anew whether it shares.
        CScreenBuffer sb(c.dc, c.w, c.h);
        fill_bitmap(sb.GetBackBuffer(), 0, 0, c.w, c.h, RGB(9, 8, 7));
        BITMAP info{};
        // The back bitmap has the size asked for in both modes, even where the window is larger or
        // smaller.
        ASSERT_TRUE(GetObjectA(sb.GetBackBuffer()->GetBMP()->GetSafeHandle(), sizeof info, &info));
        EXPECT_EQ(info.bmWidth, c.w);
        EXPECT_EQ(info.bmHeight, c.h);
        const uint32_t* words = VyWindowPixels(window, nullptr, nullptr);
        // The fill goes to the back buffer and nothing is flushed, so the window's first pixel
        // changes only if both are the same memory.
        EXPECT_EQ(colour_of_word(words[0]), c.shared ? RGB(9, 8, 7) : RGB(0, 0, 0));
        HDC dc = windowDC.GetSafeHdc();
        // Blackens the window again, since a shared case has left its colour there and the next
        // case would seem shared too.
        VyFillSolidRect(dc, 0, 0, 30, 20, RGB(0, 0, 0));
    }
    memory.DeleteDC();
    ReleaseDC(window, windowDC.Detach());
    VyDestroyWindowSurface(window);
}

// Destroying the window first leaves a shared back buffer drawing into memory nobody shows.
TEST(ScreenBufferSharing, BufferOutlivingItsWindowStaysUsable) {
    HWND window = VyCreateWindowSurface(16, 16);
    // Both objects are on the heap so that the test fixes the order: the window goes first, then
    // the buffer, and last the context the buffer was built on.
    auto* windowDC = new CDC;
    windowDC->Attach(GetWindowDC(window));
    auto* sb = new CScreenBuffer(windowDC, 16, 16);
    VyDestroyWindowSurface(window);
    fill_bitmap(sb->GetBackBuffer(), 0, 0, 16, 16, RGB(1, 2, 3));
    EXPECT_EQ(pixel_of(sb->GetBackBuffer(), 3, 3), RGB(1, 2, 3));
    _WRect all{0, 0, 16, 16};
    sb->AddDirtyRect(&all);
    // The node is reported for a window that no longer exists; the flush has to come through that.
    sb->FlushToScreen();
    delete sb;
    ReleaseDC(nullptr, windowDC->Detach());
    delete windowDC;
}

TEST_F(SurfaceTest, AddDirtyRectTakesSurfaceDefaultsAtThatMoment) {
    _WRect r{0, 0, 40, 40};
    CFrameSurface s(manager->GetScreenBuffer(), &r);
    CMemBitmap other(manager->GetWindowDC(), &r);
    // The first node takes its alpha while the surface stands at 128. Raising the surface to 255
    // afterwards must not reach back into a node already made.
    s.SetAlpha(128);
    _WRect a{1, 1, 5, 5}, b{2, 2, 5, 5}, c{3, 3, 5, 5};
    s.AddDirtyRect(&a, -1, nullptr, false, true, false);
    s.SetAlpha(255);
    s.AddDirtyRect(&b, 64, &other, false, false, false);
    s.AddDirtyRect(&c, 255, &other, true, false, true);
    CDirtyTable* t = s.GetDirtyTable();
    ASSERT_EQ(t->GetCount(), 3);
    // The background was added last and still comes first, so it is composed beneath the content.
    // The content nodes keep the order in which they were added.
    SDL_Rect* head = t->GetFirst();
    EXPECT_EQ(area_of(head), c);
    EXPECT_TRUE(head->IsBackGround());
    EXPECT_FALSE(head->IsPlusOffset());
    SDL_Rect* content = head->next;
    EXPECT_EQ(area_of(content), a);
    EXPECT_EQ(content->alpha, 128);
    EXPECT_EQ(content->bitmap, s.GetSurfaceBitmap());
    EXPECT_TRUE(content->IsPlusOffset());
    EXPECT_EQ(content->GetDrawOp(), 2u);
    EXPECT_EQ(content->next->alpha, 64);
    EXPECT_EQ(content->next->bitmap, &other);

    // Removes the nodes that draw from this bitmap, content and background alike, which leaves the
    // one using the surface's own.
    s.RemoveRect(&other);
    ASSERT_EQ(t->GetCount(), 1);
    EXPECT_EQ(t->GetFirst(), t->GetLast());
    s.AddDirtyRect(&c, 255, &other, true, false, true);
    s.RemoveBackGroundDirtyRect();
    ASSERT_EQ(t->GetCount(), 1);
    EXPECT_EQ(area_of(t->GetFirst()), a);
}

// The pieces CalDirty gives for an area, the order the clones must follow.
std::vector<_WRect> pieces_of(_WRect area, _WRect excl) {
    // CalDirty allocates the array and hands it back through this pointer, to be released with
    // free. A count of 0 or less gives an empty list.
    _WRect* pieces = nullptr;
    const int n = CRectOp::CalDirty(&area, &excl, pieces);
    std::vector<_WRect> out(pieces, pieces + (n > 0 ? n : 0));
    std::free(pieces);
    return out;
}

TEST_F(SurfaceTest, ExcludeRectCutsPersistentAndOneShotNodes) {
    _WRect r{0, 0, 100, 100};
    // Each case puts one node in the list and cuts it once. The third exclusion reaches past the
    // node on three sides, and the last two miss it altogether.
    struct Case {
        const char* name;
        unsigned int op;
        _WRect node, excl;
    } cases[] = {
        {"persistent, centre cut", DRAWOP_EVERY, {0, 0, 100, 100}, {25, 25, 50, 50}},
        {"one-shot, centre cut", DRAWOP_ONCE, {0, 0, 100, 100}, {25, 25, 50, 50}},
        {"persistent, edge cut", DRAWOP_EVERY, {0, 0, 100, 100}, {50, -10, 80, 200}},
        {"persistent, untouched", DRAWOP_EVERY, {0, 0, 30, 30}, {50, 50, 10, 10}},
        {"one-shot, untouched", DRAWOP_ONCE, {0, 0, 30, 30}, {50, 50, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFrameSurface s(manager->GetScreenBuffer(), &r);
        _WRect node = c.node;
        s.AddDirtyRect(&node, 200, nullptr, false, true, false);
        SDL_Rect* original = s.GetDirtyTable()->GetFirst();
        original->SetDrawOp(c.op);
        _WRect excl = c.excl;
        s.ReCalSurfaceByExcludeRect(&excl);

        const std::vector<_WRect> expected = pieces_of(c.node, c.excl);
        CDirtyTable* t = s.GetDirtyTable();
        SDL_Rect* n = t->GetFirst();
        // A persistent node stays at the head but is suspended, and its one-shot clones follow it.
        // That holds even when the exclusion misses it. A one-shot node is replaced by its pieces
        // and disappears.
        if (c.op == DRAWOP_EVERY) {
            ASSERT_EQ(n, original);
            EXPECT_EQ(n->GetDrawOp(), 1u);
            n = n->next;
        }
        ASSERT_EQ(t->GetCount(), int(expected.size()) + (c.op == DRAWOP_EVERY ? 1 : 0));
        for (const _WRect& piece : expected) {
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(area_of(n), piece);
            // Each clone is drawn once, with the alpha and the bitmap of the node it came from.
            // The alpha of 200 was set on the node, so it cannot have come from the surface.
            EXPECT_EQ(n->GetDrawOp(), 0u);
            EXPECT_EQ(n->alpha, 200);
            EXPECT_EQ(n->bitmap, s.GetSurfaceBitmap());
            EXPECT_TRUE(n->IsPlusOffset());
            n = n->next;
        }
        EXPECT_EQ(n, nullptr);
    }
}

TEST_F(SurfaceTest, ExcludeRectCoveringNodes) {
    _WRect r{0, 0, 100, 100};
    CFrameSurface s(manager->GetScreenBuffer(), &r);
    _WRect a{10, 10, 10, 10}, b{30, 10, 10, 10}, c{60, 60, 10, 10};
    s.AddDirtyRect(&a, -1, nullptr, false, true, false);
    s.AddDirtyRect(&b, -1, nullptr, false, true, false);
    s.AddDirtyRect(&c, -1, nullptr, false, true, false);
    CDirtyTable* t = s.GetDirtyTable();
    SDL_Rect* first = t->GetFirst();
    SDL_Rect* third = t->GetLast();
    first->SetDrawOp(DRAWOP_EVERY);
    first->next->SetDrawOp(DRAWOP_ONCE);
    third->SetDrawOp(DRAWOP_SUSPENDED);
    // Covers all three nodes completely, so there is nothing left to clone and the result depends
    // on the draw op alone.
    _WRect excl{0, 0, 100, 100};
    s.ReCalSurfaceByExcludeRect(&excl);
    // The persistent node sits out, the one-shot node goes, the suspended one is passed over.
    ASSERT_EQ(t->GetCount(), 2);
    EXPECT_EQ(t->GetFirst(), first);
    EXPECT_EQ(first->GetDrawOp(), 1u);
    // The middle node is gone, so its neighbours must be linked to each other in both directions.
    EXPECT_EQ(first->next, third);
    EXPECT_EQ(third->prev, first);
    EXPECT_EQ(t->GetLast(), third);
    EXPECT_EQ(third->GetDrawOp(), 1u);
}

TEST_F(SurfaceTest, OneShotNodeReplacedByItsChainKeepsTheList) {
    _WRect r{0, 0, 200, 200};
    CFrameSurface s(manager->GetScreenBuffer(), &r);
    _WRect a{0, 0, 100, 100}, b{150, 0, 10, 10}, c{150, 50, 10, 10};
    s.AddDirtyRect(&a, -1, nullptr, false, true, false);
    s.AddDirtyRect(&b, -1, nullptr, false, true, false);
    s.AddDirtyRect(&c, -1, nullptr, false, true, false);
    CDirtyTable* t = s.GetDirtyTable();
    t->GetFirst()->SetDrawOp(DRAWOP_ONCE);
    SDL_Rect* second = t->GetFirst()->next;
    SDL_Rect* third = t->GetLast();
    // Suspended, so the pass leaves them as they are and the tail stays put.
    second->SetDrawOp(DRAWOP_SUSPENDED);
    third->SetDrawOp(DRAWOP_SUSPENDED);
    _WRect excl{25, 25, 50, 50};
    s.ReCalSurfaceByExcludeRect(&excl);
    // Cutting the centre out of the first node leaves eight pieces, and with the two suspended
    // nodes that makes ten.
    EXPECT_EQ(t->GetCount(), 10);
    EXPECT_EQ(t->GetLast(), third);
    std::vector<_WRect> expected = pieces_of(a, excl);
    expected.push_back(b);
    expected.push_back(c);
    EXPECT_EQ(areas_of(t), expected);
    // The replaced node was the head, so the first piece takes over that place and must have
    // nothing before it.
    EXPECT_EQ(t->GetFirst()->prev, nullptr);
    // Links agree both ways.
    int count = 0;
    for (SDL_Rect* n = t->GetLast(); n; n = n->prev)
        ++count;
    EXPECT_EQ(count, 10);
    // The node before the second one is now the last piece of the chain, recognised by its
    // one-shot op of 0.
    EXPECT_EQ(second->prev->GetDrawOp(), 0u);
}

TEST_F(SurfaceTest, AggregateLeavesBackgroundsAndOneWholeNode) {
    _WRect r{20, 30, 40, 50};
    CFrameSurface s(manager->GetScreenBuffer(), &r);
    CMemBitmap background(manager->GetWindowDC(), &r);
    for (int i = 0; i < 5; ++i) {
        _WRect piece{20 + i, 30, 3, 3};
        s.AddDirtyRect(&piece, -1, nullptr, false, true, false);
    }
    _WRect bg{0, 0, 20, 20};
    s.AddDirtyRect(&bg, 255, &background, true, false, true);
    // Five overlapping pieces give way to a single node over the whole surface, drawn from the
    // surface's own bitmap. The background is kept, because it comes from another bitmap.
    s.Aggregate();
    CDirtyTable* t = s.GetDirtyTable();
    ASSERT_EQ(t->GetCount(), 2);
    EXPECT_TRUE(t->GetFirst()->IsBackGround());
    EXPECT_EQ(area_of(t->GetLast()), r);
    EXPECT_EQ(t->GetLast()->bitmap, s.GetSurfaceBitmap());
    EXPECT_FALSE(t->GetLast()->IsBackGround());
}

TEST_F(SurfaceTest, PaintFlagsOfBothKinds) {
    _WRect r{0, 0, 10, 10};
    CFrameSurface plain(manager->GetScreenBuffer(), &r);
    CMemoryFrameSurface memory(manager->GetScreenBuffer(), &r);
    EXPECT_FALSE(plain.IsMemorySurface());
    EXPECT_TRUE(memory.IsMemorySurface());

    // Ending the paint only marks an ordinary surface as updated. Finishing it is what sets remove
    // and destroy, and with these the manager drops it after one flush.
    plain.EndPaint();
    EXPECT_FALSE(plain.IsPaintFinished());
    EXPECT_FALSE(plain.IsRemove());
    EXPECT_FALSE(plain.IsDestroy());
    EXPECT_TRUE(plain.IsUpdated());
    plain.SetPainFinish(true);
    EXPECT_TRUE(plain.IsPaintFinished());
    EXPECT_TRUE(plain.IsRemove());
    EXPECT_TRUE(plain.IsDestroy());

    memory.SetUpdated(true);
    memory.SetRemoveFlag(true);
    // On a memory surface EndPaint clears the updated and remove flags, so updated has to be set
    // after the paint, not before it. Finishing does not mark it for removal either, and so it
    // lasts from flush to flush.
    memory.EndPaint();
    EXPECT_FALSE(memory.IsUpdated());
    EXPECT_FALSE(memory.IsRemove());
    memory.SetPainFinish(true);
    EXPECT_TRUE(memory.IsPaintFinished());
    EXPECT_FALSE(memory.IsRemove());
    EXPECT_FALSE(memory.IsDestroy());
}

TEST_F(SurfaceTest, SurfaceBitmapCanBeLentAndTakenBack) {
    _WRect r{0, 0, 10, 10};
    CFrameSurface s(manager->GetScreenBuffer(), &r);
    CMemBitmap* own = s.GetSurfaceBitmap();
    CMemBitmap lent(manager->GetWindowDC(), &r);
    // Returns the bitmap held so far, which the caller needs in order to put it back. From here on
    // both the drawing and the new nodes use the lent one.
    EXPECT_EQ(s.SetSurfaceBitmap(&lent), own);
    s.FillRect(&r, RGB(1, 1, 1));
    EXPECT_EQ(s.GetDirtyTable()->GetLast()->bitmap, &lent);
    EXPECT_EQ(s.SetSurfaceBitmap(nullptr), &lent); // refused: the bitmap stays
    // lent is a local that is destroyed before s, so the surface must hold its own bitmap again by
    // then.
    EXPECT_EQ(s.SetSurfaceBitmap(own), &lent);
    EXPECT_EQ(s.GetSurfaceMemBitmap(), own);
}

TEST_F(SurfaceTest, BackgroundsBestFitAndNestedMerge) {
    _WRect r{0, 0, 100, 100};
    // When one background contains another, the larger leaves the list and the smaller stays. Of
    // two equal ones the later stays. In the chain the rule applies twice, and just the innermost
    // is left.
    struct Case {
        const char* name;
        std::vector<_WRect> backgrounds;
        std::vector<int> kept; // indexes left in the list
    } cases[] = {
        {"container first", {{0, 0, 100, 100}, {10, 10, 20, 20}}, {1}},
        {"container second", {{10, 10, 20, 20}, {0, 0, 100, 100}}, {0}},
        {"disjoint", {{0, 0, 10, 10}, {50, 50, 10, 10}}, {0, 1}},
        {"equal", {{5, 5, 10, 10}, {5, 5, 10, 10}}, {1}},
        {"chain", {{0, 0, 100, 100}, {10, 10, 50, 50}, {20, 20, 10, 10}}, {2}},
        {"reference stays", {{0, 0, 50, 50}, {60, 60, 5, 5}, {10, 10, 5, 5}}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFrameSurface s(manager->GetScreenBuffer(), &r);
        std::vector<CMemBitmap*> owned;
        for (_WRect b : c.backgrounds)
            owned.push_back(s.AddBackGround(&b, nullptr));
        EXPECT_EQ(s.GetBackGroundCount(), int(owned.size()));
        s.MergeBackGroundBmp();
        std::vector<CMemBitmap*> left;
        for (CMemBitmap* b = s.GetFirstBackGround(); b; b = b->next)
            left.push_back(b);
        std::vector<CMemBitmap*> expected;
        for (int i : c.kept)
            expected.push_back(owned[i]);
        EXPECT_EQ(left, expected);
        EXPECT_EQ(s.GetBackGroundCount(), int(expected.size()));
        // Goes through owned and not through the list, because merging merely unlinks a bitmap.
        // Those dropped from the list still have to be deleted here.
        for (CMemBitmap* b : owned)
            delete b;
    }

    CFrameSurface s(manager->GetScreenBuffer(), &r);
    _WRect big{0, 0, 50, 50}, small{60, 0, 10, 10};
    CMemBitmap* first = s.AddBackGround(&big, nullptr);
    CMemBitmap* second = s.AddBackGround(&small, nullptr);
    // inside lies within the large background. outside runs from 45 to 54 and so crosses its edge
    // at 50, which is not enough. same equals the small background and fits.
    _WRect inside{10, 10, 5, 5}, outside{45, 45, 10, 10}, same{60, 0, 10, 10};
    EXPECT_EQ(s.GetBestFitBackGround(&inside), first);
    EXPECT_EQ(s.GetBestFitBackGround(&outside), nullptr);
    EXPECT_EQ(s.GetBestFitBackGround(&same), second);
    // A background lying inside the rectangle cannot restore all of it.
    _WRect around{55, -5, 20, 20};
    EXPECT_EQ(s.GetBestFitBackGround(&around), nullptr);
    delete first;
    delete second;
}

TEST_F(SurfaceTest, BackgroundAddedAgainIsListedOnce) {
    _WRect r{0, 0, 100, 100};
    // Adds the first, the middle and the last entry again in turn. The last is the awkward one:
    // its next pointer is null, just like that of a bitmap that is in no list.
    for (int again = 0; again < 3; ++again) {
        SCOPED_TRACE(again);
        CFrameSurface s(manager->GetScreenBuffer(), &r);
        _WRect areas[3] = {{0, 0, 10, 10}, {20, 0, 10, 10}, {40, 0, 10, 10}};
        std::vector<CMemBitmap*> owned;
        for (_WRect& a : areas)
            owned.push_back(s.AddBackGround(&a, nullptr));
        EXPECT_EQ(s.AddBackGround(&areas[again], owned[again]), owned[again]);
        EXPECT_EQ(s.GetBackGroundCount(), 3);
        // Bounded walk: a bitmap linked to itself must fail here, not hang.
        std::vector<CMemBitmap*> listed;
        for (CMemBitmap* b = s.GetFirstBackGround(); b && listed.size() < 10; b = b->next)
            listed.push_back(b);
        EXPECT_EQ(listed, owned);
        // The search follows the same links without a bound and finds no match for a place outside
        // all three, so on a list with a loop it would never return. It runs only once the list
        // has proved sound.
        if (listed == owned) {
            _WRect nowhere{200, 200, 5, 5};
            EXPECT_EQ(s.GetBestFitBackGround(&nowhere), nullptr);
        }
        for (CMemBitmap* b : owned)
            delete b;
    }
}

TEST_F(SurfaceTest, BackgroundCapturesTheWindow) {
    CDC* window_dc = manager->GetWindowDC();
    // The block covers 30 to 39 across and 20 to 29 down. The capture starts at 25, 15, so in the
    // bitmap the block lies from 5 to 14 both ways.
    window_dc->FillSolidRect(30, 20, 10, 10, RGB(7, 77, 177));
    _WRect r{0, 0, 100, 100}, capture{25, 15, 20, 20};
    CFrameSurface s(manager->GetScreenBuffer(), &r);
    // With no bitmap given, a new one is made and filled from the screen at the moment of the
    // call. It belongs to the caller, who deletes it below.
    CMemBitmap* bg = s.AddBackGround(&capture, nullptr);
    EXPECT_EQ(pixel_of(bg, 5, 5), RGB(7, 77, 177));
    EXPECT_EQ(pixel_of(bg, 4, 4), RGB(0, 0, 0));
    EXPECT_EQ(pixel_of(bg, 14, 14), RGB(7, 77, 177));
    EXPECT_EQ(pixel_of(bg, 15, 15), RGB(0, 0, 0));
    EXPECT_EQ((_WRect{bg->x, bg->y, bg->w, bg->h}), capture);
    delete bg;
}

TEST_F(SurfaceTest, TransparentBlendTakesAlphaModulo256) {
    _WRect r{0, 0, 10, 10};
    CFrameSurface s(manager->GetScreenBuffer(), &r);
    fill_bitmap(s.GetSurfaceBitmap(), 0, 0, 10, 10, RGB(200, 100, 0));
    // The alpha is cut to its low eight bits: 256 acts as 0 and draws nothing, and 384 acts as
    // 128. At 128 the colours are 100, 50 and 100, each sum rounded by adding 127 before the
    // division by 255.
    struct Case {
        int alpha;
        COLORREF expected;
    } cases[] = {
        {0, RGB(0, 0, 200)},
        {255, RGB(200, 100, 0)},
        {256, RGB(0, 0, 200)},
        {128, RGB((200 * 128 + 0 * 127 + 127) / 255, (100 * 128 + 127) / 255,
                  (0 * 128 + 200 * 127 + 127) / 255)},
        {384, RGB((200 * 128 + 127) / 255, (100 * 128 + 127) / 255, (200 * 127 + 127) / 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        fill_bitmap(manager->GetScreenBuffer()->GetBackBuffer(), 0, 0, 20, 20, RGB(0, 0, 200));
        // Draws straight into the back buffer, from 5 to 8 both ways, and adds no node, so the
        // surface's table stays empty.
        s.DrawTransparentBmp(s.GetSurfaceBitmap(), 5, 5, 4, 4, 0, 0, 4, 4, c.alpha);
        EXPECT_EQ(back_pixel(5, 5), c.expected);
        EXPECT_EQ(back_pixel(8, 8), c.expected);
        EXPECT_EQ(back_pixel(9, 9), RGB(0, 0, 200));
        EXPECT_EQ(s.GetDirtyTable()->GetCount(), 0);
    }
}

TEST(NumberReader, CommaTerminatedNumbersAndWhereTheListEnds) {
    // A number counts once its comma is found, with an optional sign, and reading stops at the
    // first character that is not a digit. Up to 15 characters are accepted and clamped to the
    // range of int. A longer one ends the list for good, so the 5 behind it in the last case is
    // not read.
    struct Case {
        const char* text;
        std::vector<int> values;
    } cases[] = {
        {"2,0,0,32,32,", {2, 0, 0, 32, 32}},
        {"1,2,3", {1, 2}}, // the last one lacks its comma
        {"", {}},
        {",5,", {0, 5}}, // an empty number reads as 0
        {"-7,+8,12abc,", {-7, 8, 12}},
        {"123456789012345,1,", {2147483647, 1}}, // 15 characters: read, clamped
        {"1234567890123456,1,", {}},             // 16 characters: ends the list
        {"-99999999999999,", {-2147483647 - 1}},
        {"4,0000000000000000000009,5,", {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        vyrel::display::NumberReader reader(c.text);
        std::vector<int> got;
        int v = 0;
        // Next stores a number and returns true, or returns false at the end of the list. Each
        // value is therefore taken only after a successful call.
        while (reader.Next(v))
            got.push_back(v);
        EXPECT_EQ(got, c.values);
        EXPECT_FALSE(reader.Next(v)); // stays ended
    }
    // A null text reads like an empty list, so callers may pass on a specification that is
    // missing.
    vyrel::display::NumberReader none(nullptr);
    int v = 0;
    EXPECT_FALSE(none.Next(v));
}

} // namespace
