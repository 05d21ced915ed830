// BitBlt, AlphaBlend, fills and lines: exact pixels, mono/colour conversion and clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <set>
#include <thread>
#include <vector>

#include "gdi_fixture.h"

using gdi_test::Canvas;

namespace {

// The operations work on the whole 32-bit word, top byte included. For SRCAND, 0x12 & 0x7F = 0x12,
// 0xF0 & 0x0F = 0, 0xF0 & 0xF0 = 0xF0 and 0x0F & 0xFC = 0x0C, which gives 0x1200F00C. WHITENESS is
// the odd one: it leaves the top byte 0.
TEST(GdiBlit, ColourRasterOpsCombineWords) {
    struct Case {
        DWORD rop;
        uint32_t expected;
    } cases[] = {
        {SRCCOPY, 0x12F0F00Fu},   {SRCAND, 0x1200F00Cu},    {SRCPAINT, 0x7FFFF0FFu},
        {SRCINVERT, 0x6DFF00F3u}, {BLACKNESS, 0x00000000u}, {WHITENESS, 0x00FFFFFFu},
    };
    for (const Case& c : cases) {
        Canvas src(3, 2), dst(3, 2);
        src.at(1, 1) = 0x12F0F00Fu;
        dst.at(1, 1) = 0x7F0FF0FCu;
        dst.at(0, 0) = 0x55555555u;
        EXPECT_TRUE(BitBlt(dst.dc, 1, 1, 2, 1, src.dc, 1, 1, c.rop)) << std::hex << c.rop;
        EXPECT_EQ(dst.at(1, 1), c.expected) << std::hex << c.rop;
        EXPECT_EQ(dst.at(0, 0), 0x55555555u) << "outside the rectangle";
    }
    Canvas a(2, 2), b(2, 2);
    EXPECT_FALSE(BitBlt(a.dc, 0, 0, 2, 2, b.dc, 0, 0, 0x00BB0226u)) << "unsupported op";
    // A null source fails only where the operation reads one; WHITENESS below succeeds with the
    // same null.
    EXPECT_FALSE(BitBlt(a.dc, 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY)) << "needs a source";
    EXPECT_TRUE(BitBlt(a.dc, 0, 0, 2, 2, nullptr, 0, 0, WHITENESS)) << "needs none";
}

// Going from colour to mono, a pixel equal to the source DC's background colour becomes a 1 bit
// and any other a 0 bit. The comparison leaves out the top byte, so 0xEEFF00FF matches the key,
// but it is exact on the colour, so 0x00FF00FE does not.
TEST(GdiBlit, ColourToMonoKeysOnTheSourceBackground) {
    Canvas colour(11, 2), mask(11, 2, 1);
    colour.pattern(3);
    const COLORREF key = RGB(255, 0, 255);
    for (int x : {0, 3, 8, 10})
        colour.at(x, 1) = 0xEE000000u | 0x00FF00FFu; // key colour with a stray X byte
    colour.at(4, 1) = 0x00FF00FEu;                   // one off
    SetBkColor(colour.dc, key);
    SetBkColor(mask.dc, 0x123456); // the destination's colours play no part
    SetTextColor(mask.dc, 0x654321);
    ASSERT_TRUE(BitBlt(mask.dc, 0, 0, 11, 2, colour.dc, 0, 0, SRCCOPY));
    for (int x = 0; x < 11; ++x)
        EXPECT_EQ(mask.bit(x, 1), x == 0 || x == 3 || x == 8 || x == 10) << x;

    // Unaligned destination and source offsets, and a boolean op on the mask.
    Canvas target(20, 1, 1);
    for (int x = 0; x < 20; ++x)
        target.set_bit(x, 0, true);
    // Target x reads source x - 5 + 2, so the keys at source 3, 8 and 10 land at 6, 11 and 13. The
    // target starts as all ones, so the AND leaves the source's bit inside the rectangle and a one
    // everywhere outside it.
    ASSERT_TRUE(BitBlt(target.dc, 5, 0, 9, 1, colour.dc, 2, 1, SRCAND));
    for (int x = 0; x < 20; ++x) {
        const bool inside = x >= 5 && x < 14;
        const int source = x - 5 + 2;
        const bool expected = !inside || source == 3 || source == 8 || source == 10;
        EXPECT_EQ(target.bit(x, 0), expected) << x;
    }
}

// In this direction the colours come from the destination DC: 0 bits take its text colour, 1 bits
// its background. The mask's own text colour is set to something else to show that it has no
// effect.
TEST(GdiBlit, MonoToColourUsesTheDestinationTextAndBackground) {
    Canvas mask(13, 1, 1), colour(13, 1);
    for (int x : {0, 2, 9, 12})
        mask.set_bit(x, 0, true);
    SetTextColor(colour.dc, RGB(1, 2, 3)); // 0 bits
    SetBkColor(colour.dc, RGB(4, 5, 6));   // 1 bits
    SetTextColor(mask.dc, RGB(99, 99, 99));
    ASSERT_TRUE(BitBlt(colour.dc, 0, 0, 13, 1, mask.dc, 0, 0, SRCCOPY));
    for (int x = 0; x < 13; ++x)
        EXPECT_EQ(GetPixel(colour.dc, x, 0),
                  (x == 0 || x == 2 || x == 9 || x == 12) ? RGB(4, 5, 6) : RGB(1, 2, 3))
            << x;

    // Source offset inside a byte: bits 2.. of the mask land at 0..
    Canvas shifted(5, 1);
    SetBkColor(shifted.dc, 0xFFFFFF);
    SetTextColor(shifted.dc, 0);
    // Source bits 7 to 11 are read, which starts at the last bit of the first byte and runs on
    // into the second. Of the set bits only 9 falls in that range and lands at 9 - 7 = 2; bit 12
    // is just past the end.
    ASSERT_TRUE(BitBlt(shifted.dc, 0, 0, 5, 1, mask.dc, 7, 0, SRCCOPY));
    const COLORREF expected[] = {0, 0, 0xFFFFFF, 0, 0};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(GetPixel(shifted.dc, x, 0), expected[x]) << x;
}

TEST(GdiBlit, MonoToMonoCopiesBitsAtAnyOffset) {
    Canvas src(30, 2, 1), dst(30, 2, 1);
    for (int x = 0; x < 30; ++x)
        src.set_bit(x, 1, (x * 7) % 3 == 0);
    // Source and destination start at different places within a byte (5 and 3), so the bits have
    // to be shifted and not just copied bytewise. Destination x reads source x + 2: x = 4 reads
    // bit 6, which is set because 42 divides by 3.
    ASSERT_TRUE(BitBlt(dst.dc, 3, 0, 20, 1, src.dc, 5, 1, SRCCOPY));
    for (int x = 0; x < 30; ++x)
        EXPECT_EQ(dst.bit(x, 0), x >= 3 && x < 23 && ((x - 3 + 5) * 7) % 3 == 0) << x;
    // XOR with the unshifted source row leaves a one just where the earlier copy and the source
    // differ, which is what the != in the expectation says.
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 30, 1, src.dc, 0, 1, SRCINVERT));
    for (int x = 0; x < 30; ++x)
        EXPECT_EQ(dst.bit(x, 0), (x >= 3 && x < 23 && ((x + 2) * 7) % 3 == 0) != ((x * 7) % 3 == 0))
            << x;
}

// The colour-keyed mask of image loading: a mask from the key colour, then the key pixels of
// the image blackened by XOR with the mask expanded in the key colour; drawn with AND + OR.
TEST(GdiBlit, ColourKeyedMaskRoundTrip) {
    const COLORREF magenta = RGB(255, 0, 255);
    Canvas image(6, 3), mask(6, 3, 1), screen(6, 3);
    image.pattern(9);
    for (auto [x, y] : {std::pair{0, 0}, {3, 1}, {5, 2}})
        image.at(x, y) = 0x00FF00FFu;
    const std::vector<uint32_t> before = image.words();
    // Pixel (0, 0) is one of the key pixels planted above, so the background becomes the key and
    // the next blit turns key pixels into ones. The mask has to be taken before the image is
    // altered.
    SetBkColor(image.dc, GetPixel(image.dc, 0, 0));
    ASSERT_TRUE(BitBlt(mask.dc, 0, 0, 6, 3, image.dc, 0, 0, SRCCOPY));
    // The mask expands in the image DC's colours: ones become the key and zeros the default black
    // text colour. Key ^ key is 0, and a pixel ^ 0 stays as it was, so only the key pixels turn
    // black.
    ASSERT_TRUE(BitBlt(image.dc, 0, 0, 6, 3, mask.dc, 0, 0, SRCINVERT));
    screen.pattern(4);
    const std::vector<uint32_t> backdrop = screen.words();
    // On the screen the mask's ones expand to the default white and keep the backdrop, its zeros
    // to black and clear the place for the image. The OR must come second: its black key pixels
    // then leave the backdrop alone.
    ASSERT_TRUE(BitBlt(screen.dc, 0, 0, 6, 3, mask.dc, 0, 0, SRCAND));
    ASSERT_TRUE(BitBlt(screen.dc, 0, 0, 6, 3, image.dc, 0, 0, SRCPAINT));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool key = (before[y * 6 + x] & 0xFFFFFF) == 0xFF00FF;
            EXPECT_EQ(mask.bit(x, y), key);
            EXPECT_EQ(image.at(x, y) & 0xFFFFFF, key ? 0u : before[y * 6 + x] & 0xFFFFFF);
            // Key pixels show the backdrop; the others show the image (colour bits).
            const uint32_t expected = key ? backdrop[y * 6 + x] : before[y * 6 + x];
            EXPECT_EQ(screen.at(x, y) & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y;
        }
    }
    EXPECT_EQ(GetBkColor(image.dc), magenta);
}

// The one-pass keyed blit draws what the piece, mask, AND and OR of the long way draw: key taken
// from the area's top-left pixel or from a pixel named apart (black past the image), black past
// the image's edges, the destination's clip, origin and colours obeyed, X bytes included.
TEST(GdiBlit, KeyedBlitMatchesThePieceAndMaskItReplaces) {
    // Positions and clip are logical, and the key pixel is counted in the image. An all-zero clip
    // has right equal to left, so the setup below skips it.
    struct Case {
        int x, y, w, h, sx, sy;
        POINT origin;
        RECT clip; // empty: none
        COLORREF text, bk;
        POINT key{-100, -100}; // (-100, -100): the area's own top-left pixel
    };
    const Case cases[] = {
        {2, 3, 10, 8, 1, 1, {0, 0}, {}, RGB(0, 0, 0), RGB(255, 255, 255)},
        {-3, -2, 14, 9, 0, 0, {0, 0}, {}, RGB(0, 0, 0), RGB(255, 255, 255)},
        {5, 4, 12, 12, 9, 7, {0, 0}, {}, RGB(0, 0, 0), RGB(255, 255, 255)}, // past the image
        {5, 4, 6, 6, -3, -2, {0, 0}, {}, RGB(0, 0, 0), RGB(255, 255, 255)}, // before it
        {1, 1, 5, 5, 40, 40, {0, 0}, {}, RGB(0, 0, 0), RGB(255, 255, 255)}, // wholly outside
        {4, 4, 16, 16, 2, 0, {3, -2}, {6, 5, 15, 13}, RGB(0, 0, 0), RGB(255, 255, 255)},
        {0, 0, 20, 20, 0, 0, {0, 0}, {}, RGB(12, 200, 77), RGB(90, 255, 3)},
        {2, 3, 8, 6, 3, 2, {0, 0}, {}, RGB(0, 0, 0), RGB(255, 255, 255), {1, 1}},
        {2, 3, 8, 6, 3, 2, {1, 2}, {3, 3, 9, 8}, RGB(0, 0, 0), RGB(255, 255, 255), {11, 9}},
        {2, 3, 14, 9, 3, 2, {0, 0}, {}, RGB(0, 0, 0), RGB(255, 255, 255), {12, 0}}, // key black
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " from " << c.sx << "," << c.sy);
        Canvas image(12, 10), fast(20, 18), slow(20, 18);
        image.pattern(5);
        // One coordinate is enough to tell the default apart, as the cases that name a key pixel
        // use none at x = -100.
        const bool ownKey = c.key.x == -100;
        const bool keyInside = c.key.x >= 0 && c.key.x < 12 && c.key.y >= 0 && c.key.y < 10;
        // Key matches on the colour channels whatever the X byte.
        const uint32_t key = ownKey ? image.at(std::clamp(c.sx, 0, 11), std::clamp(c.sy, 0, 9))
                             : keyInside ? image.at(c.key.x, c.key.y)
                                         : 0u;
        // The two strides give 30 different pixels out of 120, each in the key's colour but with
        // its own top byte, from 0 up to 29 * 4 = 116. A pixel that was the key already keeps its
        // colour, so the key itself does not change.
        for (int i = 0; i < 30; ++i)
            image.at((i * 7) % 12, (i * 3) % 10) = (key & 0xFFFFFF) | (uint32_t(i) << 26);
        fast.pattern(8);
        slow.pattern(8);
        for (const Canvas* t : {&fast, &slow}) {
            // The origin goes first because IntersectClipRect takes logical coordinates. With
            // origin (3, -2) the clip {6, 5, 15, 13} covers device columns 3 to 11 and rows 7 to
            // 14.
            SetWindowOrgEx(t->dc, c.origin.x, c.origin.y, nullptr);
            if (c.clip.right > c.clip.left)
                IntersectClipRect(t->dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
            SetTextColor(t->dc, c.text);
            SetBkColor(t->dc, c.bk);
        }
        if (ownKey)
            ASSERT_TRUE(
                vyrel::gdi::keyed_blit(fast.dc, c.x, c.y, c.w, c.h, image.bitmap, c.sx, c.sy));
        else
            ASSERT_TRUE(vyrel::gdi::keyed_blit(fast.dc, c.x, c.y, c.w, c.h, image.bitmap, c.sx,
                                               c.sy, c.key.x, c.key.y));

        // A new piece is black, and the copy fills only what the image covers, so whatever lies
        // past the image's edges stays black. That also makes black the key when the area's own
        // top-left pixel falls outside.
        Canvas piece(c.w, c.h), mask(c.w, c.h, 1);
        BitBlt(piece.dc, 0, 0, c.w, c.h, image.dc, c.sx, c.sy, SRCCOPY);
        SetBkColor(piece.dc, ownKey      ? GetPixel(piece.dc, 0, 0)
                             : keyInside ? GetPixel(image.dc, c.key.x, c.key.y)
                                         : RGB(0, 0, 0));
        BitBlt(mask.dc, 0, 0, c.w, c.h, piece.dc, 0, 0, SRCCOPY);
        // Blackens the key pixels of the piece, as the mask expands in the key just set as the
        // background and the default black text colour.
        BitBlt(piece.dc, 0, 0, c.w, c.h, mask.dc, 0, 0, SRCINVERT);
        // Here the mask expands in the case's own colours. In the colour bits a key pixel ends as
        // dst & bk, any other as (dst & text) | image. With black and white that is plain
        // transparency, but the case with RGB(12, 200, 77) and RGB(90, 255, 3) shows whether the
        // fast blit follows the same formula.
        BitBlt(slow.dc, c.x, c.y, c.w, c.h, mask.dc, 0, 0, SRCAND);
        BitBlt(slow.dc, c.x, c.y, c.w, c.h, piece.dc, 0, 0, SRCPAINT);
        EXPECT_EQ(fast.words(), slow.words());
    }
    // Mono bitmaps and a DC drawing on the image itself are left to the long way.
    Canvas image(4, 4), mono(4, 4, 1);
    EXPECT_FALSE(vyrel::gdi::keyed_blit(image.dc, 0, 0, 4, 4, mono.bitmap, 0, 0));
    EXPECT_FALSE(vyrel::gdi::keyed_blit(mono.dc, 0, 0, 4, 4, image.bitmap, 0, 0));
    EXPECT_FALSE(vyrel::gdi::keyed_blit(image.dc, 0, 0, 4, 4, image.bitmap, 0, 0));
}

// A new bitmap is black however it is first reached; a fill or copy over all of it writes its
// pixels once, any smaller one leaves the rest black. Two threads may read a fresh picture.
TEST(GdiBlit, FreshBitmapsAreBlackWhateverTouchesThemFirst) {
    // A new bitmap for every pass, so that the operation in the switch is the first to touch it.
    for (int first = 0; first < 6; ++first) {
        SCOPED_TRACE(first);
        Canvas fresh(9, 7), other(9, 7);
        other.pattern(3);
        std::vector<uint32_t> expected(9 * 7, 0);
        switch (first) {
        case 0: // a fill of everything, beyond the edges too
            // The rectangle runs from -2 to 18 and from -1 to 19, so clipping leaves all of the
            // 9x7 bitmap. RGB(1, 2, 3) is stored as 0x00010203, red in the third byte and blue in
            // the lowest.
            VyFillSolidRect(fresh.dc, -2, -1, 20, 20, RGB(1, 2, 3));
            expected.assign(expected.size(), 0x00010203u);
            break;
        case 1: // a fill of part
            VyFillSolidRect(fresh.dc, 1, 1, 8, 6, RGB(1, 2, 3));
            for (int y = 1; y < 7; ++y)
                for (int x = 1; x < 9; ++x)
                    expected[y * 9 + x] = 0x00010203u;
            break;
        case 2: // a copy of everything
            BitBlt(fresh.dc, 0, 0, 9, 7, other.dc, 0, 0, SRCCOPY);
            expected = other.words();
            break;
        case 3: // a copy from a source too small to cover it
            // Starting at source column 1 leaves 8 of the 9 columns to copy; the last destination
            // column has no source and has to read as black.
            BitBlt(fresh.dc, 0, 0, 9, 7, other.dc, 1, 0, SRCCOPY);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 8; ++x)
                    expected[y * 9 + x] = other.at(x + 1, y);
            break;
        case 4: // a rop that reads what is there
            // OR with black gives the source itself, so anything but black in the fresh bitmap
            // would show in the result.
            BitBlt(fresh.dc, 0, 0, 9, 7, other.dc, 0, 0, SRCPAINT);
            expected = other.words();
            break;
        case 5: // read before anything is drawn
            EXPECT_EQ(GetPixel(fresh.dc, 4, 4), 0u);
            break;
        }
        EXPECT_EQ(fresh.words(), expected);
    }
    // Nothing draws on the picture before the threads start, so both may be the first to reach its
    // pixels. Each thread has its own target and its own slot in seen, which leaves the picture as
    // the one thing they share.
    Canvas picture(64, 64);
    std::vector<uint32_t> seen[2];
    auto read = [&](int i) {
        Canvas copy(64, 64);
        copy.pattern(7);
        BitBlt(copy.dc, 0, 0, 64, 64, picture.dc, 0, 0, SRCAND);
        seen[i] = copy.words();
    };
    std::thread a(read, 0), b(read, 1);
    // Both joins come before seen is read, as the threads write to it.
    a.join();
    b.join();
    EXPECT_EQ(seen[0], std::vector<uint32_t>(64 * 64, 0));
    EXPECT_EQ(seen[1], seen[0]);
}

// Every pixel of the result checked against a per-pixel model of the clipping rules.
TEST(GdiBlit, AbsurdRectanglesNeverReachOutsideEitherBitmap) {
    // The coordinates near INT_MIN and INT_MAX make sums such as x + w or x - origin overflow an
    // int, and the zero or negative sizes must draw nothing.
    struct Case {
        int x, y, w, h, sx, sy;
        POINT dst_origin, src_origin;
        RECT clip; // logical, of the destination; right < left means none
    } cases[] = {
        {0, 0, 8, 6, 0, 0, {0, 0}, {0, 0}, {1, 0, 0, 0}},
        {-3, -2, 8, 6, 0, 0, {0, 0}, {0, 0}, {1, 0, 0, 0}},
        {4, 3, 100, 100, -5, -5, {0, 0}, {0, 0}, {1, 0, 0, 0}},
        {0, 0, INT_MAX, INT_MAX, 0, 0, {0, 0}, {0, 0}, {1, 0, 0, 0}},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN, {0, 0}, {0, 0}, {1, 0, 0, 0}},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 0, {0, 0}, {0, 0}, {1, 0, 0, 0}},
        {0, 0, 5, 5, INT_MAX, INT_MIN, {0, 0}, {0, 0}, {1, 0, 0, 0}},
        {2, 1, 5, 4, 1, 1, {INT_MAX, INT_MIN}, {INT_MAX, INT_MIN}, {1, 0, 0, 0}},
        {INT_MIN, 0, INT_MAX, 5, 0, 0, {INT_MIN, 0}, {0, 0}, {1, 0, 0, 0}},
        {1, 1, 6, 4, 0, 0, {-2, 3}, {4, -1}, {1, 0, 0, 0}},
        {0, 0, 8, 6, 0, 0, {0, 0}, {0, 0}, {2, 1, 5, 4}},
        {0, 0, 8, 6, 3, 2, {1, 1}, {0, 0}, {-100, -100, 100, 3}},
        {0, 0, 8, 6, 0, 0, {0, 0}, {0, 0}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
        {0, 0, 0, 6, 0, 0, {0, 0}, {0, 0}, {1, 0, 0, 0}},
        {0, 0, -4, 6, 0, 0, {0, 0}, {0, 0}, {1, 0, 0, 0}},
        {0, 0, 8, -1, 0, 0, {0, 0}, {0, 0}, {1, 0, 0, 0}},
    };
    // Word (or bit, as 0 / 0xFFFFFF) results of each operation.
    auto apply = [](DWORD rop, uint32_t d, uint32_t s) -> uint32_t {
        switch (rop) {
        case SRCCOPY:
            return s;
        case SRCAND:
            return d & s;
        case SRCPAINT:
            return d | s;
        case SRCINVERT:
            return d ^ s;
        case BLACKNESS:
            return 0;
        default:
            return 0x00FFFFFFu;
        }
    };
    // 21 bits fill two bytes and five bits of a third, so mono rows have a whole middle byte as
    // well as partly covered ones.
    constexpr int W = 21, H = 6; // the destination: masks span three bytes
    for (DWORD rop : {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, BLACKNESS, WHITENESS}) {
        const bool sourced = rop != BLACKNESS && rop != WHITENESS;
        for (const Case& c : cases) {
            // colour->colour, mono->colour, colour->mono, mono->mono
            for (int kind = 0; kind < 4; ++kind) {
                const bool mono_source = kind == 1 || kind == 3, mono_target = kind >= 2;
                SCOPED_TRACE(::testing::Message()
                             << std::hex << "rop " << rop << std::dec << " case x=" << c.x
                             << " y=" << c.y << " w=" << c.w << " kind " << kind);
                Canvas src(7, 5, mono_source ? 1 : 32), dst(W, H, mono_target ? 1 : 32);
                src.pattern(1);
                dst.pattern(2);
                // A key pixel needs the source's default white background. It is written with the
                // top byte set, which the comparison has to ignore, and it sits on every other
                // pixel so that neighbouring bits differ.
                if (kind == 2) // half the source in the key colour (the source's background)
                    for (int y = 0; y < 5; ++y)
                        for (int x = 0; x < 7; ++x)
                            if ((x + y) % 2)
                                src.at(x, y) = 0xFFFFFFFFu;
                // The value each destination pixel had, as a word (mono: 0 or 0xFFFFFF).
                std::vector<uint32_t> before;
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        before.push_back(mono_target ? (dst.bit(x, y) ? 0x00FFFFFFu : 0u)
                                                     : dst.at(x, y));
                // Both origins are set before the clip, which is given in logical coordinates of
                // the destination.
                SetWindowOrgEx(dst.dc, c.dst_origin.x, c.dst_origin.y, nullptr);
                SetWindowOrgEx(src.dc, c.src_origin.x, c.src_origin.y, nullptr);
                if (c.clip.right >= c.clip.left)
                    IntersectClipRect(dst.dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
                RECT clip;
                // The box comes back in logical coordinates and already includes the bitmap's
                // bounds. The clip here is a single rectangle, so the box describes it fully and
                // the model can test against it directly.
                GetClipBox(dst.dc, &clip);
                BitBlt(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, rop);
                for (int y = 0; y < H; ++y) {
                    for (int x = 0; x < W; ++x) {
                        // The model goes backwards from each device pixel to the source, in 64
                        // bits because an origin of INT_MAX plus x does not fit an int. With
                        // destination origin (-2, 3), source origin (4, -1) and a rectangle at (1,
                        // 1), pixel (7, 0) is logical (5, 3), offset (4, 2), and so source pixel
                        // (0, 3).
                        const int64_t lx = int64_t(x) + c.dst_origin.x,
                                      ly = int64_t(y) + c.dst_origin.y;
                        const int64_t u = lx - c.x, v = ly - c.y; // offset in the rectangle
                        const int64_t sx = int64_t(c.sx) + u - c.src_origin.x;
                        const int64_t sy = int64_t(c.sy) + v - c.src_origin.y;
                        const bool in_source = sx >= 0 && sy >= 0 && sx < 7 && sy < 5;
                        // A pixel changes only inside the rectangle, the clip and, if the
                        // operation reads a source, the source bitmap. Fills take no account of
                        // the source's bounds.
                        const bool hit = c.w > 0 && c.h > 0 && u >= 0 && v >= 0 && u < c.w &&
                                         v < c.h && lx >= clip.left && lx < clip.right &&
                                         ly >= clip.top && ly < clip.bottom &&
                                         (in_source || !sourced);
                        uint32_t expected = before[y * W + x];
                        if (hit) {
                            // A colour source going to colour keeps its full word. A mono source
                            // expands to the default black and white, and a colour source going to
                            // mono is reduced to whether it matches white. Without a source the
                            // value stays 0 and apply does not look at it.
                            uint32_t source = 0;
                            if (sourced && kind == 0)
                                source = src.at(int(sx), int(sy));
                            else if (sourced && mono_source)
                                source = src.bit(int(sx), int(sy)) ? 0x00FFFFFFu : 0u;
                            else if (sourced)
                                source = (src.at(int(sx), int(sy)) & 0xFFFFFF) == 0xFFFFFF
                                             ? 0x00FFFFFFu
                                             : 0u;
                            expected = apply(rop, expected, source);
                        }
                        // ASSERT stops at the first wrong pixel, as one bad case could otherwise
                        // print a message for each of its 126 pixels.
                        if (mono_target)
                            ASSERT_EQ(dst.bit(x, y), expected != 0) << x << "," << y;
                        else
                            ASSERT_EQ(dst.at(x, y), expected) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Bits 6 to 9 straddle a byte boundary, so two bytes are each written in part. The checkerboard
// around them shows whether the neighbouring bits in those bytes are kept.
TEST(GdiBlit, MonoDestinationOutsideTheBlitIsUntouched) {
    Canvas src(4, 4), dst(20, 3, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 20; ++x)
            dst.set_bit(x, y, (x + y) % 2 == 0);
    BitBlt(dst.dc, 6, 1, 4, 1, src.dc, 0, 0, SRCCOPY); // black source: no key match, bits 0
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(dst.bit(x, y), (y == 1 && x >= 6 && x < 10) ? false : (x + y) % 2 == 0)
                << x << "," << y;
}

TEST(GdiBlit, OverlappingBlitWithinOneBitmapReadsTheOriginal) {
    // The shifts go both ways because a plain forward copy would go wrong for some: with (1, 0),
    // writing x = 5 destroys the pixel that is read next. (-3, -2) overlaps in the single pixel
    // (4, 4), while (2, 3) moves rows 4 to 6 onto 7 to 9 and does not overlap.
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {2, 3}, {-3, -2}}) {
        Canvas canvas(12, 10);
        canvas.pattern(5);
        const std::vector<uint32_t> before = canvas.words();
        BitBlt(canvas.dc, 4 + dx, 4 + dy, 4, 3, canvas.dc, 4, 4, SRCCOPY);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(canvas.at(4 + dx + x, 4 + dy + y), before[(4 + y) * 12 + 4 + x])
                    << dx << "," << dy;
        Canvas blended(12, 10);
        blended.pattern(5);
        // The constant alpha is 255, so the blend amounts to a copy and the same original pixels
        // are expected. The top byte is left out of the comparison because a blend keeps the
        // destination's.
        BLENDFUNCTION half{AC_SRC_OVER, 0, 255, 0};
        AlphaBlend(blended.dc, 4 + dx, 4 + dy, 4, 3, blended.dc, 4, 4, 4, 3, half);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(blended.at(4 + dx + x, 4 + dy + y) & 0xFFFFFF,
                          before[(4 + y) * 12 + 4 + x] & 0xFFFFFF)
                    << dx << "," << dy;
    }
}

// Through the whole AlphaBlend path: for each alpha, a 256x256 source/destination pair holds
// every (src, dst) channel pair once.
TEST(GdiBlit, AlphaBlendRoundsExactlyForEveryTriple) {
    Canvas src(256, 256), dst(256, 256);
    for (int alpha = 0; alpha < 256; ++alpha) {
        // Both pictures are filled again for every alpha, as the blend overwrites the destination.
        // Column gives s and row gives d; the inverted channels carry different values, so
        // mixed-up channels would show.
        for (int d = 0; d < 256; ++d)
            for (int s = 0; s < 256; ++s) {
                src.at(s, d) =
                    uint32_t(s) | uint32_t(255 - s) << 8 | uint32_t(s) << 16 | 0x77000000u;
                dst.at(s, d) =
                    uint32_t(d) | uint32_t(d) << 8 | uint32_t(255 - d) << 16 | 0x99000000u;
            }
        BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha), 0};
        ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 256, 256, src.dc, 0, 0, 256, 256, blend));
        for (int d = 0; d < 256; ++d)
            for (int s = 0; s < 256; ++s) {
                auto mix = [&](uint32_t sc, uint32_t dc) {
                    // Adding 127 before dividing rounds to the nearest value; 255 is odd, so an
                    // exact half cannot occur. With alpha 1 over d = 0, s = 127 gives 254 / 255 =
                    // 0 and s = 128 gives 255 / 255 = 1.
                    return (sc * alpha + dc * (255 - alpha) + 127) / 255;
                };
                // The top byte must still be the destination's 0x99: the source's 0x77 neither
                // replaces it nor is blended in.
                const uint32_t expected =
                    mix(s, d) | mix(255 - s, d) << 8 | mix(s, 255 - d) << 16 | 0x99000000u;
                ASSERT_EQ(dst.at(s, d), expected) << "alpha " << alpha << " s " << s << " d " << d;
            }
    }
}

TEST(GdiBlit, AlphaBlendRefusesWhatItCannotDo) {
    Canvas a(4, 4), b(4, 4), mask(4, 4, 1);
    BLENDFUNCTION ok{AC_SRC_OVER, 0, 128, 0};
    EXPECT_FALSE(AlphaBlend(a.dc, 0, 0, 4, 4, b.dc, 0, 0, 2, 4, ok)) << "stretching";
    EXPECT_FALSE(AlphaBlend(a.dc, 0, 0, 4, 4, b.dc, 0, 0, 4, 3, ok));
    BLENDFUNCTION per_pixel{AC_SRC_OVER, 0, 128, AC_SRC_ALPHA};
    // Only the constant alpha is supported; asking for the source's own alpha channel makes the
    // call fail, as do a mono source and a missing one below.
    EXPECT_FALSE(AlphaBlend(a.dc, 0, 0, 4, 4, b.dc, 0, 0, 4, 4, per_pixel));
    EXPECT_FALSE(AlphaBlend(a.dc, 0, 0, 4, 4, mask.dc, 0, 0, 4, 4, ok));
    EXPECT_FALSE(AlphaBlend(a.dc, 0, 0, 4, 4, nullptr, 0, 0, 4, 4, ok));
    // Clipped to both bitmaps like BitBlt.
    b.pattern(1);
    a.pattern(2);
    const std::vector<uint32_t> before = a.words();
    BLENDFUNCTION full{AC_SRC_OVER, 0, 255, 0};
    // A source area wholly outside its bitmap is not an error: the call succeeds and draws
    // nothing.
    EXPECT_TRUE(AlphaBlend(a.dc, 2, -1, 4, 4, b.dc, INT_MIN, 0, 4, 4, full));
    EXPECT_EQ(a.words(), before);
    EXPECT_TRUE(AlphaBlend(a.dc, 2, -1, 4, 4, b.dc, 0, 0, 4, 4, full));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The rectangle starts one row above the bitmap, so row 0 shows source row 1 and (2,
            // 0) takes b's (0, 1). Rows 0 to 2 and columns 2 to 3 are hit. Full alpha replaces the
            // colour but leaves the destination's top byte.
            const bool hit = x >= 2 && y <= 2;
            const uint32_t expected =
                hit ? (b.at(x - 2, y + 1) & 0xFFFFFF) | (before[y * 4 + x] & 0xFF000000u)
                    : before[y * 4 + x];
            EXPECT_EQ(a.at(x, y), expected) << x << "," << y;
        }
}

TEST(GdiFill, TakesTheColourExactlyInsideTheClip) {
    Canvas canvas(10, 10);
    canvas.pattern(7);
    const std::vector<uint32_t> before = canvas.words();
    SetWindowOrgEx(canvas.dc, 1, 1, nullptr);
    // In logical units, with origin (1, 1): the right edge 6 is device column 5. The fill at (2,
    // 3) starts at device (1, 2), so its width of 100 is cut to columns 1 to 4 and its two rows
    // are 2 and 3.
    IntersectClipRect(canvas.dc, 0, 0, 6, 100);
    EXPECT_TRUE(VyFillSolidRect(canvas.dc, 2, 3, 100, 2, RGB(0x10, 0x20, 0x30)));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool hit = x >= 1 && x < 5 && y >= 2 && y < 4;
            EXPECT_EQ(canvas.at(x, y), hit ? 0x00102030u : before[y * 10 + x]) << x << "," << y;
        }
    // None of these may draw. The first has its right edge at INT_MIN + INT_MAX = -1, left of the
    // bitmap, the second starts far to the right, and the third has a negative width.
    for (auto [x, y, w, h] :
         {std::tuple{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, 0, INT_MAX, 1}, {0, 0, -1, 5}})
        VyFillSolidRect(canvas.dc, x, y, w, h, 0);
    EXPECT_EQ(canvas.at(1, 2), 0x00102030u);

    Canvas mask(20, 2, 1);
    // White sets bits in a mono bitmap. Columns 3 to 12 end inside the second byte, so the bits on
    // either side show whether the ends are masked properly.
    VyFillSolidRect(mask.dc, 3, 1, 10, 1, RGB(255, 255, 255));
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(mask.bit(x, 1), x >= 3 && x < 13) << x;
        EXPECT_FALSE(mask.bit(x, 0));
    }
}

// Reference line: walk every step, no clipping shortcuts.
std::set<std::pair<int, int>> reference_line(int x0, int y0, int x1, int y1, int w, int h) {
    std::set<std::pair<int, int>> points;
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const int64_t adx = std::abs(dx), ady = std::abs(dy);
    const int64_t major = std::max(adx, ady), minor = std::min(adx, ady);
    // Stopping short of major leaves out the end point. A line of no length makes no step at all,
    // so the division by 2 * major is not reached with zero.
    for (int64_t i = 0; i < major; ++i) {
        // Round half away from the start point.
        const int64_t offset = (2 * i * minor + major) / (2 * major);
        int64_t x, y;
        if (adx >= ady) {
            x = x0 + (dx < 0 ? -i : i);
            y = y0 + (dy < 0 ? -offset : offset);
        } else {
            y = y0 + (dy < 0 ? -i : i);
            x = x0 + (dx < 0 ? -offset : offset);
        }
        if (x >= 0 && y >= 0 && x < w && y < h)
            points.insert({int(x), int(y)});
    }
    return points;
}

// Compares the whole word, top byte included, and counts on the canvas being black before the line
// is drawn.
std::set<std::pair<int, int>> drawn(const Canvas& canvas, uint32_t colour) {
    std::set<std::pair<int, int>> points;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.at(x, y) == colour)
                points.insert({x, y});
    return points;
}

// Direction matters: from 1 to 5 the line sets columns 1 to 4, from 5 back to 1 it sets 5 to 2.
// The last case starts where it ends and sets nothing.
TEST(GdiLine, ExcludesTheEndPoint) {
    using Points = std::set<std::pair<int, int>>;
    struct Case {
        int x0, y0, x1, y1;
        Points expected;
    } cases[] = {
        {1, 1, 5, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {5, 1, 1, 1, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}}},
        {2, 3, 2, 0, {{2, 3}, {2, 2}, {2, 1}}},
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {4, 0, 0, 4, {{4, 0}, {3, 1}, {2, 2}, {1, 3}}},
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {3, 3, 3, 3, {}},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 8);
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
        HGDIOBJ old = SelectObject(canvas.dc, pen);
        MoveToEx(canvas.dc, c.x0, c.y0, nullptr);
        EXPECT_TRUE(LineTo(canvas.dc, c.x1, c.y1));
        EXPECT_EQ(drawn(canvas, 0x000000FFu), c.expected)
            << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
        // The current position moves on to the end point although that pixel is not drawn, so a
        // following LineTo starts there and sets it.
        POINT at;
        GetCurrentPositionEx(canvas.dc, &at);
        EXPECT_EQ((std::pair{at.x, at.y}), (std::pair{c.x1, c.y1}));
        // The old pen goes back in first, as a pen must not be deleted while it is selected into a
        // DC.
        SelectObject(canvas.dc, old);
        DeleteObject(pen);
    }
}

TEST(GdiLine, ClippedLinesMatchTheUnclippedWalk) {
    std::vector<std::array<int, 4>> lines;
    for (int i = 0; i < 300; ++i) {
        // The products are fixed, so every run draws the same 300 lines. Start x runs from -20 to
        // 40 and start y from -15 to 31 around a 20x16 canvas, which mixes lines inside, crossing
        // and missing it.
        const int v = i * 7919;
        lines.push_back({v % 61 - 20, (v / 61) % 47 - 15, (v / 7) % 67 - 25, (v / 13) % 53 - 20});
    }
    for (auto [x0, y0, x1, y1] : lines) {
        Canvas canvas(20, 16);
        SelectObject(canvas.dc, GetStockObject(WHITE_PEN));
        SetWindowOrgEx(canvas.dc, -2, 1, nullptr); // logical = device + origin
        // Adding the origin (-2, 1) to the ends cancels it again, so the device pixels can be
        // compared with the walk over the plain coordinates.
        MoveToEx(canvas.dc, x0 - 2, y0 + 1, nullptr);
        LineTo(canvas.dc, x1 - 2, y1 + 1);
        EXPECT_EQ(drawn(canvas, 0x00FFFFFFu), reference_line(x0, y0, x1, y1, 20, 16))
            << x0 << "," << y0 << " -> " << x1 << "," << y1;
    }
}

TEST(GdiLine, FarEndPointsAreClippedWithoutWalking) {
    Canvas canvas(16, 4);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    SelectObject(canvas.dc, pen);
    // The line spans 2^32 - 1 columns, more than an int can hold, and stepping through them all
    // would take far too long for the 16 that show.
    MoveToEx(canvas.dc, INT_MIN, 2, nullptr);
    LineTo(canvas.dc, INT_MAX, 2);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(canvas.at(x, 2), 0x00FFFFFFu) << x;
        EXPECT_EQ(canvas.at(x, 1), 0u) << x;
    }
    MoveToEx(canvas.dc, 5, INT_MIN, nullptr);
    LineTo(canvas.dc, 5, INT_MAX);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(canvas.at(5, y), 0x00FFFFFFu);
    MoveToEx(canvas.dc, INT_MIN, INT_MIN, nullptr);
    LineTo(canvas.dc, INT_MAX, INT_MAX); // diagonal far from the bitmap's corner: nothing there
    // A stock pen takes the place of the created one so that the latter can be deleted; stock
    // objects themselves need no deleting.
    SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

} // namespace
