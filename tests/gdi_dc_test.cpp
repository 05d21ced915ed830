// DC state, selection and deletion rules, saved states, clip, origin and capabilities.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "gdi_fixture.h"
#include "vyrel/gdi.h"

using gdi_test::Canvas;

namespace {

// Checks device contexts through the public GDI calls: what a new memory DC contains, when objects
// may be deleted, how saved states unwind, how clip and window origin turn logical into device
// coordinates, and how the wrapper classes own their handles. Most tests change state on a DC, or
// on a Canvas that pairs a DC with a bitmap, and read it back through the matching getter.
// Clean-up order matters: the previous object is selected back first, because a bitmap still
// selected refuses deletion. Table-driven tests stream the case value into their messages so that
// a failure names its row.
TEST(GdiDc, FreshMemoryDcHasGdiDefaults) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetTextColor(dc), 0x000000u);
    EXPECT_EQ(GetBkColor(dc), 0xFFFFFFu);
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));

    BITMAP record{};
    ASSERT_EQ(GetObjectA(GetCurrentObject(dc, OBJ_BITMAP), sizeof record, &record),
              static_cast<int>(sizeof record));
    EXPECT_EQ(record.bmWidth, 1);
    EXPECT_EQ(record.bmHeight, 1);
    EXPECT_EQ(record.bmBitsPixel, 1);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc)) << "a deleted DC is no longer a handle";
    EXPECT_EQ(GetTextColor(dc), CLR_INVALID);
}

TEST(GdiDc, SelectionAndDeletionFollowGdi) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP a = CreateCompatibleBitmap(dc, 4, 4);
    HBITMAP b = CreateBitmap(3, 2, 1, 1, nullptr);
    // The object that was selected before is kept, since putting it back is the only way here to
    // release the last test bitmap.
    HGDIOBJ original = SelectObject(dc, a);
    ASSERT_NE(original, nullptr);
    EXPECT_FALSE(DeleteObject(a)) << "selected bitmaps stay";
    // Selecting b releases a. That is why the same DeleteObject call that failed a moment ago
    // succeeds on the next line.
    EXPECT_EQ(SelectObject(dc, b), a);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_EQ(SelectObject(dc, a), nullptr) << "deleted handles are rejected";
    // A null buffer normally asks GetObjectA for the record size, so 0 here means that the handle
    // itself is no longer known.
    EXPECT_EQ(GetObjectA(a, sizeof(BITMAP), nullptr), 0);
    EXPECT_EQ(SelectObject(dc, original), b);
    EXPECT_TRUE(DeleteObject(b));

    // Stock objects belong to the library: deletion reports failure, and asking again must return
    // the same handle, not a replacement.
    for (int stock : {WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH, WHITE_PEN, BLACK_PEN, SYSTEM_FONT,
                      DEFAULT_GUI_FONT}) {
        HGDIOBJ object = GetStockObject(stock);
        ASSERT_NE(object, nullptr) << stock;
        EXPECT_FALSE(DeleteObject(object)) << stock;
        EXPECT_EQ(GetStockObject(stock), object);
    }
    EXPECT_FALSE(DeleteObject(original)) << "the default bitmap is stock";
    EXPECT_EQ(GetStockObject(12345), nullptr);
    // A DC is a valid handle but not something that can be selected, so the type is checked and
    // not just whether the handle exists.
    EXPECT_EQ(SelectObject(dc, dc), nullptr);
    DeleteDC(dc);
}

// Pens differ from bitmaps here: DeleteObject succeeds while the pen is selected, but the pen must
// keep drawing until another takes its place. Only then does the handle lose its type.
TEST(GdiDc, PenDeletedWhileSelectedLivesUntilDeselected) {
    Canvas canvas(8, 1);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(10, 20, 30));
    HGDIOBJ old_pen = SelectObject(canvas.dc, pen);
    EXPECT_TRUE(DeleteObject(pen));
    MoveToEx(canvas.dc, 0, 0, nullptr);
    // The end point is not drawn, so this covers x = 0, 1 and 2. The pixel read back at x = 1 lies
    // inside the line and can only get its colour from the deleted pen.
    LineTo(canvas.dc, 3, 0);
    EXPECT_EQ(GetPixel(canvas.dc, 1, 0), RGB(10, 20, 30));
    EXPECT_EQ(SelectObject(canvas.dc, old_pen), pen) << "the old handle is returned once more";
    EXPECT_EQ(GetObjectType(pen), 0u);
}

// Objects of one thread are created, used and deleted while other threads do the same with
// theirs and all share the stock objects and one read-only bitmap (ThreadSanitizer watches).
TEST(GdiDc, RegistryServesSeveralThreadsAtOnce) {
    HBITMAP shared = CreateCompatibleBitmap(nullptr, 5, 3);
    // Workers add their failures to one counter, which the main thread checks after joining them,
    // so a single number covers 4 threads of 300 rounds.
    std::atomic<int> wrong{0};
    auto work = [&](COLORREF colour) {
        for (int i = 0; i < 300; ++i) {
            HDC dc = CreateCompatibleDC(nullptr);
            HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
            HBITMAP mask = CreateBitmap(4, 4, 1, 1, nullptr);
            HPEN pen = CreatePen(PS_SOLID, 1, colour);
            HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
            HGDIOBJ old_pen = SelectObject(dc, pen);
            // The old font is not kept: a stock font is never deleted, so nothing here has to wait
            // for it to be deselected.
            SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            MoveToEx(dc, 0, 1, nullptr);
            // The line runs from x = 0 up to but not including 4, so x = 3, tested below, is the
            // last pixel drawn.
            LineTo(dc, 4, 1);
            BITMAP record{};
            // The exact pen colour survives only in a colour bitmap. The check therefore also
            // relies on CreateCompatibleBitmap giving one, although the DC still held its 1-bit
            // default bitmap at that moment.
            if (GetPixel(dc, 3, 1) != colour || GetObjectA(shared, sizeof record, &record) == 0 ||
                record.bmWidth != 5 || GetObjectType(mask) != OBJ_BITMAP)
                wrong.fetch_add(1);
            // Both old objects go back before the deletions below; the bitmap would otherwise
            // still be selected and its DeleteObject would fail.
            SelectObject(dc, old_pen);
            SelectObject(dc, old_bitmap);
            if (!DeleteObject(pen) || !DeleteObject(bitmap) || !DeleteObject(mask) || !DeleteDC(dc))
                wrong.fetch_add(1);
        }
    };
    std::vector<std::thread> threads;
    // Each thread draws in its own colour, so a pixel that came from another thread's pen or
    // bitmap shows up as a mismatch.
    for (COLORREF colour : {RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9), RGB(10, 11, 12)})
        threads.emplace_back(work, colour);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    // No worker selects the shared bitmap, and all have been joined by now, so nothing can hold it
    // back from deletion.
    EXPECT_TRUE(DeleteObject(shared));
}

TEST(GdiDc, StockFontsDescribeThemselves) {
    struct Case {
        int stock;
        LONG height;
        LONG weight;
        // A positive height is that of the character cell, a negative one that of the characters
        // alone. At 96 DPI, 8 points are 8 * 96 / 72 = 10.67 pixels, which rounds to the 11 in the
        // second row.
        const char* face;
    } cases[] = {{SYSTEM_FONT, 16, FW_BOLD, "System"}, {DEFAULT_GUI_FONT, -11, 400, "Tahoma"}};
    for (const Case& c : cases) {
        LOGFONTA font{};
        ASSERT_EQ(GetObjectA(GetStockObject(c.stock), sizeof font, &font),
                  static_cast<int>(sizeof font));
        EXPECT_EQ(font.lfHeight, c.height);
        EXPECT_EQ(font.lfWeight, c.weight);
        EXPECT_STREQ(font.lfFaceName, c.face);
        EXPECT_EQ(GetObjectType(GetStockObject(c.stock)), static_cast<DWORD>(OBJ_FONT));
    }
}

TEST(GdiDc, BitmapRecordsDescribeTheBitmap) {
    struct Case {
        // Rows of a BITMAP are padded to 16 bits: 17 one-bit pixels need 3 bytes and take 4, 16
        // need exactly 2, and 1 pixel still takes 2. At 32 bits, 5 pixels are 20 bytes with no
        // padding.
        int width, height, bits, width_bytes;
    } cases[] = {{5, 3, 32, 20}, {17, 2, 1, 4}, {16, 1, 1, 2}, {1, 1, 1, 2}};
    for (const Case& c : cases) {
        HBITMAP b = CreateBitmap(c.width, c.height, 1, c.bits, nullptr);
        BITMAP record;
        // The record starts with a non-zero pattern, so a field that GetObjectA leaves unwritten,
        // such as bmType with its expected 0, cannot pass by luck.
        std::memset(&record, 0x55, sizeof record);
        ASSERT_EQ(GetObjectA(b, sizeof record, &record), static_cast<int>(sizeof record));
        EXPECT_EQ(record.bmType, 0);
        EXPECT_EQ(record.bmWidth, c.width);
        EXPECT_EQ(record.bmHeight, c.height);
        EXPECT_EQ(record.bmWidthBytes, c.width_bytes);
        EXPECT_EQ(record.bmPlanes, 1);
        EXPECT_EQ(record.bmBitsPixel, c.bits);
        DeleteObject(b);
    }
    // Refused in turn: an empty width, a negative height, two planes, an unsupported depth, and a
    // size whose sides each fit an int while the pixels need 2^20 * 2^20 * 4 = 2^42 bytes.
    for (auto [w, h, planes, bits] : {std::tuple{0, 4, 1, 1},
                                      {4, -1, 1, 32},
                                      {4, 4, 2, 1},
                                      {4, 4, 1, 8},
                                      {1 << 20, 1 << 20, 1, 32}})
        EXPECT_EQ(CreateBitmap(w, h, planes, bits, nullptr), nullptr) << w << "x" << h;
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, -5, 5), nullptr);
}

TEST(GdiDc, CreateBitmapTakesWordAlignedMaskRows) {
    // Nine pixels take two bytes a row, so the rows are 80 01, 00 00 and 40 00. The 01 is bit 15
    // of row 0, beyond the width, and must be ignored. If rows were read four bytes apart, the
    // 0x40 would land in row 1 instead of row 2.
    const uint8_t rows[] = {0x80, 0x01, 0x00, 0x00, 0x40, 0x00};
    HBITMAP mask = CreateBitmap(9, 3, 1, 1, rows);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, mask);
    EXPECT_EQ(GetPixel(dc, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(dc, 1, 0), 0u);
    EXPECT_EQ(GetPixel(dc, 7, 0), 0u);
    EXPECT_EQ(GetPixel(dc, 8, 0), 0u) << "bit 8 is the second byte's MSB, which is clear";
    EXPECT_EQ(GetPixel(dc, 1, 2), 0xFFFFFFu);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(mask);
}

// Saved states stack: positive numbers name a save, negative ones count back from the last.
TEST(GdiDc, SaveAndRestoreFollowGdiNumbering) {
    // Three saves hold colours 1, 2 and 3, and colour 4 is set without saving. Restoring -2 picks
    // save 2: the colour becomes 2, saves 2 and 3 are dropped, and one is left. Numbers 0, 4 and
    // -4 name no save, so the call must leave colour 4 and all three saves alone.
    struct Case {
        int restore;
        bool ok;
        COLORREF text_after;
        int saves_left; // how many further RestoreDC(-1) succeed
    } cases[] = {
        {-1, true, 3, 2}, {-2, true, 2, 1}, {-3, true, 1, 0}, {1, true, 1, 0},   {2, true, 2, 1},
        {3, true, 3, 2},  {0, false, 4, 3}, {4, false, 4, 3}, {-4, false, 4, 3},
    };
    for (const Case& c : cases) {
        HDC dc = CreateCompatibleDC(nullptr);
        for (COLORREF colour = 1; colour <= 3; ++colour) {
            SetTextColor(dc, colour);
            // The number SaveDC returns equals the colour stored in that save, so text_after also
            // tells which save was restored.
            EXPECT_EQ(SaveDC(dc), static_cast<int>(colour));
        }
        SetTextColor(dc, 4);
        EXPECT_EQ(RestoreDC(dc, c.restore), c.ok ? TRUE : FALSE) << c.restore;
        EXPECT_EQ(GetTextColor(dc), c.text_after) << c.restore;
        int left = 0;
        // Emptying the stack measures its depth; the loop ends because RestoreDC fails once no
        // save is left.
        while (RestoreDC(dc, -1))
            ++left;
        EXPECT_EQ(left, c.saves_left) << c.restore;
        DeleteDC(dc);
    }
}

TEST(GdiDc, SavedStateRestoresObjectsColoursClipAndOrigin) {
    Canvas canvas(10, 10);
    SetBkColor(canvas.dc, RGB(1, 2, 3));
    SetBkMode(canvas.dc, TRANSPARENT);
    // From here on the canvas bitmap is held twice, by the DC and by the saved state, so selecting
    // another one is not enough to make it deletable.
    const int saved = SaveDC(canvas.dc);
    HBITMAP other = CreateCompatibleBitmap(canvas.dc, 2, 2);
    EXPECT_EQ(SelectObject(canvas.dc, other), canvas.bitmap);
    SetBkColor(canvas.dc, 0);
    SetBkMode(canvas.dc, OPAQUE);
    // The clip is set before the origin moves, so it covers device pixel (0, 0) alone. Both
    // changes must be undone by the restore.
    IntersectClipRect(canvas.dc, 0, 0, 1, 1);
    SetWindowOrgEx(canvas.dc, 5, 5, nullptr);
    EXPECT_FALSE(DeleteObject(canvas.bitmap)) << "the saved state still holds it";

    ASSERT_TRUE(RestoreDC(canvas.dc, saved));
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_BITMAP), canvas.bitmap);
    EXPECT_EQ(GetBkColor(canvas.dc), RGB(1, 2, 3));
    EXPECT_EQ(GetBkMode(canvas.dc), TRANSPARENT);
    RECT box;
    EXPECT_EQ(GetClipBox(canvas.dc, &box), SIMPLEREGION);
    // One edge checks two things: a clip left in place would pull it in from 10, and an origin
    // left at 5 would push a full-size box out to 15.
    EXPECT_EQ(box.right, 10);
    // The restore consumes the save together with its hold on the bitmap, which leaves just the
    // DC's own selection.
    EXPECT_EQ(canvas.raw()->selected_count, 1);
    EXPECT_TRUE(DeleteObject(other)) << "nothing holds the other bitmap any more";
}

TEST(GdiDc, ClipBoxAndWindowOriginWorkInLogicalUnits) {
    Canvas canvas(100, 50);
    RECT box;
    EXPECT_EQ(GetClipBox(canvas.dc, &box), SIMPLEREGION);
    EXPECT_EQ((std::tuple{box.left, box.top, box.right, box.bottom}), std::tuple(0, 0, 100, 50));

    // Starting at -1 shows that the old origin was really written, since the expected value is 0.
    POINT previous{-1, -1};
    EXPECT_TRUE(SetWindowOrgEx(canvas.dc, 10, 20, &previous));
    EXPECT_EQ(previous.x, 0);
    GetClipBox(canvas.dc, &box);
    // The clip has not moved on the device; a logical coordinate is the device one plus the
    // origin, so 0..100 reads as 10..110 and 0..50 as 20..70.
    EXPECT_EQ((std::tuple{box.left, box.top, box.right, box.bottom}), std::tuple(10, 20, 110, 70));

    // Logical (15, 25)-(30, 40) is device (5, 5)-(20, 20).
    EXPECT_EQ(IntersectClipRect(canvas.dc, 15, 25, 30, 40), SIMPLEREGION);
    GetClipBox(canvas.dc, &box);
    EXPECT_EQ((std::tuple{box.left, box.top, box.right, box.bottom}), std::tuple(15, 25, 30, 40));
    EXPECT_EQ(IntersectClipRect(canvas.dc, 0, 0, 16, 26), SIMPLEREGION) << "intersects";
    GetClipBox(canvas.dc, &box);
    EXPECT_EQ((std::tuple{box.left, box.top, box.right, box.bottom}), std::tuple(15, 25, 16, 26));
    // The new rectangle does not overlap the single pixel that is left, so the clip becomes empty,
    // which is reported as NULLREGION and not as an error.
    EXPECT_EQ(IntersectClipRect(canvas.dc, 500, 500, 600, 600), NULLREGION);

    // A null rectangle removes the clip. Without this the empty region would persist, and an
    // intersection could never grow it again.
    EXPECT_EQ(SelectClipRect(canvas.dc, nullptr), SIMPLEREGION);
    const RECT wanted{12, 22, 14, 24};
    EXPECT_EQ(SelectClipRect(canvas.dc, &wanted), SIMPLEREGION);
    GetClipBox(canvas.dc, &box);
    EXPECT_EQ((std::tuple{box.left, box.top, box.right, box.bottom}), std::tuple(12, 22, 14, 24));

    POINT origin;
    EXPECT_TRUE(GetWindowOrgEx(canvas.dc, &origin));
    EXPECT_EQ((std::pair{origin.x, origin.y}), std::pair(10, 20));

    // Extreme origins and clip corners saturate instead of overflowing.
    SetWindowOrgEx(canvas.dc, INT32_MAX, INT32_MIN, nullptr);
    EXPECT_EQ(IntersectClipRect(canvas.dc, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX), NULLREGION);
    EXPECT_EQ(GetClipBox(canvas.dc, &box), NULLREGION);
}

TEST(GdiDc, PixelsReadAndWriteThroughTheOriginAndClip) {
    Canvas canvas(4, 4);
    // A COLORREF keeps red in its lowest byte, so this colour is 0x563412, while the bitmap word
    // has blue lowest and is 0x00123456. Reading the memory directly catches a swap that SetPixel
    // and GetPixel would cancel out between them.
    EXPECT_EQ(SetPixel(canvas.dc, 1, 2, RGB(0x12, 0x34, 0x56)), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(canvas.at(1, 2), 0x00123456u) << "BGRX in memory";
    EXPECT_EQ(GetPixel(canvas.dc, 1, 2), RGB(0x12, 0x34, 0x56));
    canvas.at(0, 0) = 0xAB102030u;
    EXPECT_EQ(GetPixel(canvas.dc, 0, 0), RGB(0x10, 0x20, 0x30)) << "the X byte is not colour";

    // Right and bottom edges are exclusive, so 4 is the first coordinate outside a 4x4 bitmap. The
    // last pair checks that extreme values are turned away too.
    for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, 4}, {INT32_MIN, INT32_MAX}}) {
        EXPECT_EQ(GetPixel(canvas.dc, x, y), CLR_INVALID);
        EXPECT_EQ(SetPixel(canvas.dc, x, y, 0), CLR_INVALID);
    }
    // With the origin at -2, logical (-1, 0) is device (1, 2), the pixel written at the start.
    SetWindowOrgEx(canvas.dc, -2, -2, nullptr);
    EXPECT_EQ(GetPixel(canvas.dc, -1, 0), RGB(0x12, 0x34, 0x56));
    // On the device this clip is (0, 0)-(1, 1), a single pixel that does not include (1, 2).
    IntersectClipRect(canvas.dc, -2, -2, -1, -1);
    EXPECT_EQ(GetPixel(canvas.dc, -1, 0), CLR_INVALID) << "outside the clip";

    // A mask stores black or white, so SetPixel returns the colour it kept, not the one it was
    // given: grey 200 becomes white and grey 100 black. Columns 7 and 8 lie on either side of a
    // byte boundary.
    Canvas mask(9, 1, 1);
    EXPECT_EQ(SetPixel(mask.dc, 8, 0, RGB(200, 200, 200)), 0xFFFFFFu);
    EXPECT_EQ(SetPixel(mask.dc, 7, 0, RGB(100, 100, 100)), 0u);
    EXPECT_TRUE(mask.bit(8, 0));
    EXPECT_FALSE(mask.bit(7, 0));
}

TEST(GdiDc, DeviceCapsDescribeA96DpiTrueColourScreen) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1920);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 1080);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
    EXPECT_EQ(GetObjectType(screen), static_cast<DWORD>(OBJ_DC));
    // The screen is a reference only: drawing on it does nothing.
    EXPECT_TRUE(VyFillSolidRect(screen, 0, 0, 10, 10, 0));
    EXPECT_EQ(GetPixel(screen, 0, 0), CLR_INVALID);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

    HWND window = VyCreateWindowSurface(320, 200);
    HDC dc = GetWindowDC(window);
    // For a window DC the resolution is the size of its surface, not that of the screen.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 320);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 200);
    ReleaseDC(window, dc);
    VyDestroyWindowSurface(window);
}

TEST(GdiDc, ClassesWrapTheHandles) {
    CDC screen;
    // The wrapper takes over a DC that must end in ReleaseDC, hence the Detach further down, which
    // takes the handle back out first.
    ASSERT_TRUE(screen.Attach(GetDC(nullptr)));
    {
        // Locals are destroyed in reverse order, so the pen and bitmap go before the DC. Both must
        // be deselected by the end of the scope, or the bitmap could not be deleted.
        CDC memory;
        ASSERT_TRUE(memory.CreateCompatibleDC(&screen));
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 6, 4));
        BITMAP record;
        EXPECT_EQ(bitmap.GetBitmap(&record), static_cast<int>(sizeof record));
        EXPECT_EQ(record.bmWidth, 6);
        CBitmap* old = memory.SelectObject(&bitmap);
        ASSERT_NE(old, nullptr);
        // This overload takes a position and a size: columns and rows 1 and 2 are filled, which
        // makes (2, 2) the last pixel. The CRect used next holds edges instead, so 4..6 covers
        // columns 4 and 5.
        memory.FillSolidRect(1, 1, 2, 2, RGB(9, 8, 7));
        EXPECT_EQ(memory.GetBkColor(), RGB(9, 8, 7)) << "the fill colour stays the background";
        CRect r(4, 0, 6, 1);
        memory.FillSolidRect(&r, RGB(1, 1, 1));
        EXPECT_EQ(memory.GetBkColor(), RGB(1, 1, 1));
        EXPECT_EQ(memory.GetPixel(2, 2), RGB(9, 8, 7));
        EXPECT_EQ(memory.GetPixel(5, 0), RGB(1, 1, 1));
        // SetWindowOrg returns the origin it replaces, here still 0; the new one comes from
        // GetWindowOrg.
        EXPECT_EQ(memory.SetWindowOrg(3, 3).x, 0);
        EXPECT_EQ(memory.GetWindowOrg().y, 3);
        memory.MoveTo(4, 5);
        EXPECT_EQ(memory.GetCurrentPosition().x, 4);
        CPen pen(PS_SOLID, 1, RGB(5, 5, 5));
        CPen* old_pen = memory.SelectObject(&pen);
        ASSERT_NE(old_pen, nullptr);
        // The pen that was selected by default has no CPen in this test, yet the wrapper returned
        // for it must carry the stock handle.
        EXPECT_EQ(old_pen->GetSafeHandle(), GetStockObject(BLACK_PEN));
        memory.SelectObject(old_pen);
        memory.SelectObject(old);
    } // the DC it created and the bitmap are freed here (ASan reports leaks otherwise)
    HDC handle = screen.Detach();
    EXPECT_EQ(ReleaseDC(nullptr, handle), 1);

    CString s;
    s.Format("%d-%s", 42, "x");
    EXPECT_TRUE(s == "42-x");
    EXPECT_EQ(s.GetLength(), 4);
    char* buffer = s.GetBuffer(16);
    // The text and its terminator take 4 bytes of the 16 requested. ReleaseBuffer then finds the
    // length from the terminator, so it drops from 4 to 3.
    std::strcpy(buffer, "abc");
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_STREQ(static_cast<const char*>(s), "abc");
}

} // namespace
