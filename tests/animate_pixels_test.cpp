// What the window shows after every tick of a move, slip, flip and zoom over a patterned
// background, opaque and at alpha 128, against an expectation computed here.
#include "animate_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "vyrel/vybitmap.h"

using animate_test::AnimateScene;
using animate_test::move_record;
using animate_test::new_record;

namespace {

// Checks the window pixel by pixel while an animation runs. patterned() makes a surface, a record
// hands it to a thread with one frame, VyAnimateTick advances it, and expect_window compares the
// window with colours computed here. placed() supplies the expectation where the picture only
// shifts, transformed() where it is turned or scaled. Position, angle or scale is read from the
// surface or the controller after the tick, and no test touches a controller again once it has
// ticked past the thread's end. Cases that share one window repaint the pattern between them.
COLORREF pattern(int x, int y) {
    const int bx = x / 4, by = y / 3;
    return RGB((bx * 37 + 11) & 0xFF, (by * 53 + 7) & 0xFF, ((bx + by) * 19) & 0xFF);
}

// Multiplication binds before &, so red and green lose 0 to 127 from 255 and blue starts at 128:
// no channel falls below 128. At (5, 3) the result is RGB(209, 214, 136). Coordinates count from
// the picture's own corner, not the window's.
COLORREF picture_colour(int x, int y) {
    return RGB(255 - ((x / 2) * 23 & 0x7F), 255 - ((y / 2) * 41 & 0x7F), 128 + (x + y) % 100);
}

// Adding 127 before the division rounds to the nearest value: 200 over 100 at alpha 128 gives
// (25600 + 12700 + 127) / 255 = 150. Two equal inputs come back unchanged at any alpha, so
// blending pattern over pattern does no harm.
BYTE blend_channel(int source, int target, int alpha) {
    return static_cast<BYTE>((source * alpha + target * (255 - alpha) + 127) / 255);
}

COLORREF blend(COLORREF source, COLORREF target, int alpha) {
    return RGB(blend_channel(GetRValue(source), GetRValue(target), alpha),
               blend_channel(GetGValue(source), GetGValue(target), alpha),
               blend_channel(GetBValue(source), GetBValue(target), alpha));
}

// The right and bottom edges lie outside: {6, 20, 24, 16} covers x 6 to 29 and y 20 to 35. A zero
// width or height covers nothing.
bool inside(const _WRect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

// The int parameter is the alpha that patterned() gives its surface and expect_window blends with,
// so the same expectations serve both runs.
class AnimatePixels : public AnimateScene, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        AnimateScene::SetUp();
        SetUpPattern();
    }
    // The pattern in the window and in the back buffer behind it.
    void SetUpPattern() {
        CDC* window = manager->GetWindowDC();
        CMemBitmap* back = manager->GetScreenBuffer()->GetBackBuffer();
        CDC* buffer = back->CreateMemDC();
        // The steps match the 4 by 3 cells of pattern(), so the colour at a cell's corner holds
        // for the whole cell. At (8, 6) both bx and by are 2, which gives RGB(85, 113, 76).
        for (int y = 0; y < kHeight; y += 3)
            for (int x = 0; x < kWidth; x += 4) {
                window->FillSolidRect(x, y, 4, 3, pattern(x, y));
                buffer->FillSolidRect(x, y, 4, 3, pattern(x, y));
            }
        back->ReleaseMemDC(buffer);
    }

    int alpha() const { return GetParam(); }

    // The widget's off-screen picture: a surface at r showing picture_colour, one content node.
    CMemoryFrameSurface* patterned(_WRect r) {
        CMemoryFrameSurface* s = manager->BeginMemoryPaint(&r);
        // The picture is painted from (0, 0) at full strength; r only places the surface, and the
        // alpha is set on the surface afterwards.
        paint_picture(s->GetSurfaceBitmap(), r.w, r.h);
        s->Aggregate();
        s->SetAlpha(alpha());
        manager->EndMemoryPaint(s);
        return s;
    }
    static void paint_picture(CMemBitmap* bmp, int w, int h) {
        CDC* dc = bmp->CreateMemDC();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                dc->SetPixel(x, y, picture_colour(x, y));
        bmp->ReleaseMemDC(dc);
    }

    // Every window pixel: `shown` gives the picture's colour where it covers the pixel.
    void expect_window(const std::function<bool(int, int, COLORREF&)>& shown,
                       const std::string& when) {
        int wrong = 0;
        std::string first;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                COLORREF colour = pattern(x, y);
                // Left unset on purpose of speed in the loop: it is read only when shown returns
                // true, so a callable must fill it before doing so.
                COLORREF top;
                if (shown(x, y, top))
                    colour = alpha() == 255 ? top : blend(top, colour, alpha());
                // The short circuit counts mismatches only, and the post-increment lets just the
                // first one record its position.
                if (window_pixel(x, y) != colour && wrong++ == 0)
                    first = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
            }
        EXPECT_EQ(wrong, 0) << when << ", first at " << first;
        // For looking at the frames: VYREL_ANIMATE_FRAMES=<directory>.
        if (const char* directory = std::getenv("VYREL_ANIMATE_FRAMES")) {
            // The number runs on across tests and both alphas within one process, so later frames
            // do not overwrite earlier ones. A frame is saved even when its comparison failed.
            static int frame = 0;
            char name[64];
            std::snprintf(name, sizeof name, "/frame%03d.png", frame++);
            VySavePNG(window, (std::string(directory) + name).c_str());
        }
    }

    // The picture, unmoved, lying at place and clipped to the view.
    std::function<bool(int, int, COLORREF&)> placed(_WRect place, _WRect view) {
        // Both rectangles are captured by value because the function outlives the call. The view
        // hides pixels without shifting the picture: with place {6, 20, 24, 16}, window pixel (10,
        // 25) still takes picture_colour(4, 5).
        return [place, view](int x, int y, COLORREF& c) {
            if (!inside(place, x, y) || !inside(view, x, y))
                return false;
            c = picture_colour(x - place.x, y - place.y);
            return true;
        };
    }

    // The kernel result of a transform over the pattern, composed over area.
    std::function<bool(int, int, COLORREF&)>
    transformed(_WRect area, const std::function<void(CVyBitmap*, CVyBitmap*)>& transform,
                _WRect picture) {
        auto* source = new CMemBitmap(manager->GetScreenBuffer()->GetScreenCDC(), &picture);
        paint_picture(source, picture.w, picture.h);
        // Holds the pattern as it looks under area, with area's corner at (0, 0). The offsets
        // passed to SetBackGround are therefore relative to area.
        auto* under = new CMemBitmap(manager->GetScreenBuffer()->GetScreenCDC(), &area);
        CDC* dc = under->CreateMemDC();
        for (int y = 0; y < area.h; ++y)
            for (int x = 0; x < area.w; ++x)
                dc->SetPixel(x, y, pattern(area.x + x, area.y + y));
        under->ReleaseMemDC(dc);
        // The transform runs before this method returns, so callers may capture their locals by
        // reference.
        transform(source->GetBMP(), under->GetBMP());
        auto pixels = std::make_shared<std::vector<COLORREF>>(size_t(area.w) * area.h);
        for (int y = 0; y < area.h; ++y)
            for (int x = 0; x < area.w; ++x)
                (*pixels)[size_t(y) * area.w + x] = display_test::pixel_of(source, x, y);
        // source was given under as its background, so that link is cleared before the two are
        // deleted.
        source->GetBMP()->SetBackGround(nullptr, 0, 0);
        delete source;
        delete under;
        // Copies of the returned function share one pixel vector. The index is row times area.w
        // plus column: for an area at (60, 50) that is 60 wide, window pixel (62, 51) reads entry
        // 62.
        return [area, pixels](int x, int y, COLORREF& c) {
            if (!inside(area, x, y))
                return false;
            c = (*pixels)[size_t(y - area.y) * area.w + (x - area.x)];
            return true;
        };
    }
};

// Spans -100000 to 99999 on both axes, so as a view it clips nothing. The move test also
// recognises it by its width and then sets no view port.
const _WRect kAll{-100000, -100000, 200000, 200000};

TEST_P(AnimatePixels, MoveShowsThePictureAtEachPlaceAndNothingBehind) {
    // The second view covers x 20 to 129 and y 10 to 99. It cuts 14 columns off the picture at its
    // start, x 6 to 29, and 14 again at its end, x 120 to 143.
    for (const _WRect view : {kAll, _WRect{20, 10, 110, 90}}) {
        CMemoryFrameSurface* s = patterned({6, 20, 24, 16});
        if (view.w != kAll.w)
            s->SetViewPort(const_cast<_WRect*>(&view));
        CAnimateThread* t = CreateNewAnimateThread(nullptr);
        AddMoveFrame(move_record(t, s, 6, 20, 120, 77, 3, 2));
        StartThread(t);
        for (int tick = 1;; ++tick) {
            // Bounds the loop, so a thread that does not end fails the test instead of hanging it.
            // TearDown still empties the engine after this early return.
            ASSERT_LT(tick, 100);
            VyAnimateTick();
            // This test comes before rect_of(s), because the surface no longer exists after the
            // tick that ends the thread.
            if (t->IsDelete())
                break;
            expect_window(placed(rect_of(s), view), "tick " + std::to_string(tick));
        }
        // The last tick: the picture at its end, the surface gone, no trail.
        auto* move = static_cast<CAnimateMoveController*>(t->GetFirstFrame()->m_pController);
        // Copied out before the next tick, after which neither t nor move is used.
        const _WRect end = move->m_rcCurrent;
        EXPECT_EQ(end.x, 120);
        expect_window(placed(end, view), "after the last tick");
        VyAnimateTick();
        expect_window(placed(end, view), "a tick later");
        SetUpPattern();
    }
}

TEST_P(AnimatePixels, SlipSlidesThePictureAndRestoresWhatItUncovers) {
    for (int direction : {0, 1}) {
        const _WRect r{30, 40, 50, 20};
        CMemoryFrameSurface* s = patterned(r);
        CAnimateThread* t = CreateNewAnimateThread(nullptr);
        auto* slip = new_record<ANIMATE_SLIP_PARAM_T>(t, s, 3, 1);
        slip->distance = 25;
        slip->direction = direction;
        AddSlipFrame(slip);
        StartThread(t);
        auto* controller = static_cast<CAnimateSlipController*>(t->GetFirstFrame()->m_pController);
        for (int tick = 1; t->IsDelete() == 0; ++tick) {
            ASSERT_LT(tick, 100);
            VyAnimateTick();
            const int offset = direction == 0 ? controller->m_nOffset : -controller->m_nOffset;
            // The last step may pass the distance, so the magnitude is capped at 25 before the
            // direction's sign is applied. An m_nOffset of 27 in direction 1 gives -25 and puts
            // the picture at y 15.
            const int shown = std::min(std::abs(offset), 25) * (direction == 0 ? 1 : -1);
            expect_window(placed({r.x, r.y + shown, r.w, r.h}, kAll),
                          "direction " + std::to_string(direction) + " tick " +
                              std::to_string(tick));
        }
        VyAnimateTick();
        expect_window(placed({r.x, r.y + (direction == 0 ? 25 : -25), r.w, r.h}, kAll),
                      "a tick after the end");
        // The next case starts from the pattern again.
        SetUpPattern();
    }
}

TEST_P(AnimatePixels, FlipShowsTheTurnedPictureInsideItsBox) {
    const _WRect r{50, 40, 40, 30};
    CMemoryFrameSurface* s = patterned(r);
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    auto* flip = new_record<ANIMATE_FLIP_PARAM_T>(t, s, 20, 10);
    flip->startAngle = 0;
    flip->endAngle = 180;
    flip->viewDistance = 120;
    AddFlipFrame(flip);
    StartThread(t);
    auto* controller = static_cast<CAnimateFlipController*>(t->GetFirstFrame()->m_pController);
    // Read once, before the first tick, so the loop never needs the surface after the thread has
    // ended.
    const _WRect box = rect_of(s);
    for (int tick = 1; t->IsDelete() == 0; ++tick) {
        ASSERT_LT(tick, 100);
        VyAnimateTick();
        const int angle = controller->m_nCurrentAngle;
        const _WRect at = controller->m_rcAngle;
        expect_window(transformed(
                          box,
                          [&](CVyBitmap* image, CVyBitmap* under) {
                              image->SetBackGround(under, at.x - box.x, at.y - box.y);
                              // The angle and the viewing distance of 120 match the record. Alpha
                              // stays 255 here because expect_window applies the test's alpha
                              // afterwards; anything less would blend twice.
                              image->Rotate_y(angle, 120, 255);
                          },
                          r),
                      "angle " + std::to_string(angle));
    }
}

TEST_P(AnimatePixels, ZoomGrowsOrShrinksThePictureAndRestoresTheRing) {
    for (int in : {1, 0}) {
        const _WRect r{60, 50, 30, 20};
        CMemoryFrameSurface* s = patterned(r);
        CAnimateThread* t = CreateNewAnimateThread(nullptr);
        auto* zoom = new_record<ANIMATE_ZOOM_PARAM_T>(t, s, 0.25f, 0);
        zoom->factor = in ? 1.0f : 2.0f;
        zoom->endScale = 2;
        zoom->zoomIn = static_cast<uint8_t>(in);
        AddZoomFrame(zoom);
        StartThread(t);
        auto* controller = static_cast<CAnimateZoomController*>(t->GetFirstFrame()->m_pController);
        _WRect previous = controller->m_rcZoom;
        for (int tick = 1; t->IsDelete() == 0; ++tick) {
            ASSERT_LT(tick, 100);
            VyAnimateTick();
            const float scale = controller->m_fCurrentScale;
            // Zooming out runs the scale backwards: a scale of 1.25 gives f = 2 / 1.25 = 1.6, so
            // the 30 by 20 picture measures 48 by 32, and scale 2 brings it back to its own size.
            const float f = in ? scale : 2.0f / scale;
            _WRect zoomed;
            CRectOp::ZoomRect(const_cast<_WRect*>(&r), &zoomed, f);
            // A growing picture covers its previous rectangle. A shrinking one uncovers a ring of
            // it, so the comparison spans the previous, larger rectangle with the pattern around
            // the picture.
            const _WRect area = in ? zoomed : previous;
            expect_window(transformed(
                              area,
                              [&](CVyBitmap* image, CVyBitmap* under) {
                                  image->SetBackGround(under, zoomed.x - area.x, zoomed.y - area.y);
                                  image->ZoomIn(f);
                              },
                              r),
                          std::string(in ? "in" : "out") + " scale " + std::to_string(scale));
            previous = zoomed;
        }
        SetUpPattern();
    }
}

INSTANTIATE_TEST_SUITE_P(Alpha, AnimatePixels, ::testing::Values(255, 128),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Test names must be unique within the suite, so a third alpha would
                             // need its own name here: everything except 255 maps to Alpha128.
                             return info.param == 255 ? std::string("Opaque")
                                                      : std::string("Alpha128");
                         });

} // namespace
