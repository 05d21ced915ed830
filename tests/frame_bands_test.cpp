// Large repaints painted in bands, or straight into the back buffer with their large fills and
// copies shared out over the compose threads (std::thread workers), give the window one big
// cycle would give it, and no flush copies a window pixel twice or composes a surface's pixel
// more than its last opaque copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sys/workers.h"
#include "src/display/paint_cycle.h"
#include "vyrel/vybitmap.h"
#include "vyrel/cmaskwidget.h"
#include "vyrel/decorwidgets.h"
#include "widget_scene.h"

namespace {

using widget_test::ColourContainer;
using widget_test::ColourWidget;
using widget_test::Rect;

constexpr int kWidth = 640, kHeight = 460;

void Place(CWidget& w, _WRect r) {
    w.SetRect(&r, true);
}

void SetImage(CImageWidget& w, const std::string& path, const char* layout) {
    w.setImage(const_cast<char*>(path.c_str()), const_cast<char*>(layout));
}

// Compose threads, splitting work of any size, restored however a test ends.
struct Threads {
    explicit Threads(int count) {
        VySetComposeThreads(count);
        vyrel::sys::set_split_pixels(0);
    }
    ~Threads() {
        VySetComposeThreads(0);
        vyrel::sys::set_split_pixels(-1);
    }
};

// One render option changed, restored however a test ends.
template <typename Value, Value vyrel::display::RenderOptions::*field> struct Option {
    explicit Option(Value value) : saved(vyrel::display::render_options()) {
        vyrel::display::RenderOptions options = saved;
        options.*field = value;
        vyrel::display::set_render_options(options);
    }
    ~Option() { vyrel::display::set_render_options(saved); }
    vyrel::display::RenderOptions saved;
};
using Direct = Option<bool, &vyrel::display::RenderOptions::directPaint>;
using Bands = Option<int64_t, &vyrel::display::RenderOptions::bandBytes>;

// Checks each flush's presented areas for overlap: EndPaint flushes, so it brackets one flush.
class CheckedDisplay : public CDisplayManage {
  public:
    CheckedDisplay(HWND window, std::vector<RECT>& presented)
        : CDisplayManage(window, kWidth, kHeight), m_presented(presented) {}
    void EndPaint(CFrameSurface* surface) override {
        m_presented.clear();
        CDisplayManage::EndPaint(surface);
        ++flushes;
        for (size_t i = 0; i < m_presented.size(); ++i)
            for (size_t j = i + 1; j < m_presented.size(); ++j) {
                const RECT &a = m_presented[i], &b = m_presented[j];
                if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                    ++overlaps;
            }
    }
    int flushes = 0;
    int overlaps = 0;

  private:
    std::vector<RECT>& m_presented;
};

// A gallery-like tree: tiles with key and mask transparency, text, a translucent panel and a
// translucent container with children, a dimming mask, a reflection and a cached widget.
struct GalleryScene {
    explicit GalleryScene(const std::string& tag) {
        window = VyCreateWindowSurface(kWidth, kHeight);
        VySetPresenter(window, &GalleryScene::Present, this);
        display = new CheckedDisplay(window, presented);
        const std::string tile = widget_test::TempPath(tag + "_tile.bmp");
        widget_test::WriteBmp(tile, 96, 48, [](int x, int y) -> COLORREF {
            if (x >= 48) // mask half: black where the star is kept
                return (x - 48 - 24) * (x - 48 - 24) + (y - 24) * (y - 24) < 400
                           ? RGB(0, 0, 0)
                           : RGB(255, 255, 255);
            const int dx = x - 24, dy = y - 24;
            return dx * dx + dy * dy < 400 ? RGB(200, 40 + y * 3, 60 + x * 4) : RGB(255, 255, 255);
        });
        const std::string photo = widget_test::TempPath(tag + "_photo.bmp");
        widget_test::WriteBmp(photo, 160, 70,
                              [](int x, int y) { return RGB(x, y * 3, (x * y) & 0xFF); });
        files = {tile, photo};

        root.SetBackgroundColor(RGB(236, 240, 244));
        Place(root, Rect(0, 0, kWidth, kHeight));
        fill.SetBackgroundColor(RGB(222, 232, 246));
        root.InsertWidget(&fill, WIDGET_LEVEL_BOTTOM);
        SetImage(keyed, tile, "H:1,0,0,48,48,8,SELF_MASK,");
        Place(keyed, Rect(10, 20, 384, 48));
        SetImage(masked, tile, "H:1,0,0,48,48,6,BMP_MASK:2,48,0,48,48,48,0,48,48,");
        Place(masked, Rect(30, 90, 288, 48));
        SetText(title, "<b>Banded</b> and <i>unbanded</i> repaints, <u>one picture</u>: "
                       "<font color=#C0392B>red</font> <font color=#1E8449>green</font> "
                       "E = mc<sup>2</sup><p>A paragraph that wraps across several bands of the "
                       "window so that words are cut by band edges.");
        Place(title, Rect(12, 150, 300, 120));
        SetImage(photoWidget, photo, "H:1,0,0,160,70,1,");
        Place(photoWidget, Rect(420, 40, 160, 70));
        for (CWidget* w : {static_cast<CWidget*>(&keyed), static_cast<CWidget*>(&masked),
                           static_cast<CWidget*>(&title), static_cast<CWidget*>(&photoWidget)})
            root.InsertWidget(w, 2u);
        root.InsertWidget(&ghost, 2u);
        ghost.SetDistance(3);
        ghost.AttachWidget(&photoWidget);
        Place(photoWidget, Rect(420, 40, 160, 70)); // the ghost follows from here on

        panel.SetBackgroundColor(RGB(20, 60, 120));
        Place(panel, Rect(200, 180, 300, 200));
        panel.SetAlpha(128);
        inner.SetBackgroundColor(RGB(250, 200, 40));
        inner.SetAlpha(170);
        inner.Place(Rect(20, 30, 120, 90));
        panel.InsertWidget(&inner, 1u);
        SetText(caption, "<b>Inside</b> a translucent container");
        Place(caption, Rect(10, 130, 280, 40));
        panel.InsertWidget(&caption, 2u);
        root.InsertWidget(&panel, 3u);

        SetText(note, " <br> <b>Translucent note</b> <br> alpha 170");
        SetImage(note, tile, "H:1,0,0,48,48,5,");
        Place(note, Rect(380, 300, 240, 80));
        note.SetAlpha(170);
        root.InsertWidget(&note, WIDGET_LEVEL_TOP);

        cached.SetBackgroundColor(RGB(90, 160, 90));
        cached.cache = true;
        cached.Place(Rect(520, 150, 100, 300));
        root.InsertWidget(&cached, 4u);

        mask.SetBackgroundColor(RGB(20, 10, 40));
        root.InsertWidget(&mask, 5u);
        root.SetDisplayManage(display);
        display->RegisterRootContainer(&root);
        mask.Mask(&masked, 140);
    }
    ~GalleryScene() {
        photoWidget.GetEventModel()->RemoveListener(ghost.GetEventListener());
        for (CWidget* w : {static_cast<CWidget*>(&inner), static_cast<CWidget*>(&caption)})
            panel.RemoveWidget(w);
        for (CWidget* w : Children(root))
            root.RemoveWidget(w);
        VySetPresenter(window, nullptr, nullptr);
        delete display;
        VyDestroyWindowSurface(window);
        for (const std::string& f : files)
            std::remove(f.c_str());
    }
    static std::vector<CWidget*> Children(CContainerWidget& c) { return widget_test::Children(c); }
    static void SetText(CMessageWidget& w, const char* markup) {
        CString text(markup);
        w.SetMessage(text);
    }
    static void Present(void* context, HWND, const RECT* area) {
        static_cast<GalleryScene*>(context)->presented.push_back(*area);
    }
    std::vector<uint32_t> Pixels() const {
        int w = 0, h = 0;
        const uint32_t* p = VyWindowPixels(window, &w, &h);
        return std::vector<uint32_t>(p, p + size_t(w) * h);
    }

    // A colour widget whose rectangle is given in one call.
    struct Block : ColourWidget {
        void Place(_WRect r) { SetRect(&r, true); }
    };

    HWND window = nullptr;
    CheckedDisplay* display = nullptr;
    std::vector<RECT> presented;
    std::vector<std::string> files;
    ColourContainer root;
    CBackGroundWidget fill;
    CImageWidget keyed, masked, photoWidget;
    CMessageWidget title, caption, note;
    CGhostWidget ghost;
    ColourContainer panel;
    Block inner, cached;
    CMaskWidget mask;
};

int FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return int(i);
    return a.size() == b.size() ? -1 : int(std::min(a.size(), b.size()));
}

TEST(FrameBands, BandedRepaintsGiveTheWindowOneCycleGives) {
    // Bands of 8 rows (shorter than a line of text) and of 100 rows against one cycle, for a
    // first paint, a repaint (where the cached widget is not drawn again) and a smaller area.
    std::vector<std::vector<uint32_t>> pictures[3];
    const int64_t bands[3] = {0, kWidth * 4 * 8, kWidth * 4 * 100};
    for (int k = 0; k < 3; ++k) {
        Bands setting(bands[k]);
        Direct mode(false); // a paint into the back buffer is never banded
        GalleryScene scene("bands" + std::to_string(k));
        scene.display->flushes = 0;
        scene.root.InvalidateContent(nullptr);
        pictures[k].push_back(scene.Pixels());
        EXPECT_EQ(scene.display->flushes, k == 1 ? (kHeight + 7) / 8 : k == 2 ? 5 : 1);
        scene.root.InvalidateContent(nullptr);
        pictures[k].push_back(scene.Pixels());
        _WRect part = Rect(150, 100, 400, 300);
        scene.root.InvalidateScreenArea(&part);
        pictures[k].push_back(scene.Pixels());
        EXPECT_EQ(scene.display->overlaps, 0) << "a window pixel was copied twice in one flush";
    }
    for (int k = 1; k < 3; ++k)
        for (size_t step = 0; step < pictures[0].size(); ++step)
            EXPECT_EQ(FirstDifference(pictures[0][step], pictures[k][step]), -1)
                << "bands of " << bands[k] << " bytes, step " << step;
}

// Two registered surfaces whose nodes overlap each other and themselves: one flush tells the
// window of disjoint areas covering exactly their union, and the picture is the one composing
// every node in order gives.
TEST(FrameBands, OneFlushCopiesEachWindowPixelOnce) {
    HWND window = VyCreateWindowSurface(200, 100);
    std::vector<RECT> presented;
    VySetPresenter(
        window,
        [](void* context, HWND, const RECT* area) {
            static_cast<std::vector<RECT>*>(context)->push_back(*area);
        },
        &presented);
    auto* manager = new CDisplayManage(window, 200, 100);
    _WRect all = Rect(0, 0, 200, 100);
    auto paint = [&](COLORREF under, COLORREF over, int alpha) {
        CMemoryFrameSurface* s = manager->CreateNewMemorySurface(&all);
        s->SetClipRect(&all);
        _WRect a = Rect(10, 10, 100, 60), b = Rect(60, 30, 100, 60);
        s->FillRect(&a, int(under));
        s->SetAlpha(alpha);
        s->FillRect(&b, int(over));
        s->SetAlpha(255);
        s->SetUpdated(true);
        manager->AddFrameSurface(s);
        return s;
    };
    paint(RGB(200, 0, 0), RGB(0, 200, 0), 255);
    paint(RGB(0, 0, 200), RGB(250, 250, 250), 128);
    manager->FlushSurface();
    std::vector<int> copies(200 * 100, 0);
    for (const RECT& r : presented)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                ++copies[size_t(y) * 200 + x];
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool dirty = (x >= 10 && x < 110 && y >= 10 && y < 70) ||
                               (x >= 60 && x < 160 && y >= 30 && y < 90);
            ASSERT_EQ(copies[size_t(y) * 200 + x], dirty ? 1 : 0) << x << "," << y;
        }
    int w = 0, h = 0;
    const uint32_t* pixels = VyWindowPixels(window, &w, &h);
    auto at = [&](int x, int y) {
        const uint32_t p = pixels[size_t(y) * w + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    };
    // The second surface's bitmap holds its translucent fill over its opaque one: the overlap is
    // copied from there and blended with itself, the rest blended over the first surface.
    EXPECT_EQ(at(20, 20), RGB(0, 0, 200));
    EXPECT_EQ(at(100, 50), RGB(250, 250, 250));
    EXPECT_EQ(at(150, 80), widget_test::Blend(RGB(250, 250, 250), RGB(0, 200, 0), 128));
    EXPECT_EQ(at(5, 5), RGB(0, 0, 0));
    delete manager;
    VyDestroyWindowSurface(window);
}

// Draws what leaves pixels of its area untouched, over nothing: text, a frame of lines, a
// picture smaller than its area, and a fill made through the surface bitmap's own DC.
class SparseWidget : public CWidget {
  public:
    int CustDraw(CFrameSurface* surface) override {
        _WRect r;
        GetRectAsScreen(&r);
        surface->DrawTextA("<b>over</b> nothing", -1, &r, DT_WORDBREAK);
        _WRect frame{r.x + 2, r.y + 30, r.w - 4, 20};
        surface->DrawRectangle(&frame, RGB(200, 0, 0));
        if (picture) {
            _WRect wide{r.x + 10, r.y + 60, r.w, r.h - 60};
            surface->DrawBmp(picture, &wide);
        }
        if (!reachBitmap)
            return 0;
        CMemBitmap* bitmap = surface->GetSurfaceBitmap();
        CDC* dc = bitmap->CreateMemDC();
        int x = r.x + r.w - 12, y = r.y + 4;
        bitmap->ScreenToClient(x, y);
        dc->FillSolidRect(x, y, 8, 8, RGB(0, 90, 0));
        bitmap->ReleaseMemDC(dc);
        _WRect mark{r.x + r.w - 12, r.y + 4, 8, 8};
        surface->AddDirtyRect(&mark, -1, nullptr, false, true, false);
        return 0;
    }
    CVyBitmap* picture = nullptr;
    bool reachBitmap = false;
};

// The window painted straight into its back buffer equals the window painted through surface
// bitmaps of their own: in the gallery scene, banded or not, and in a scene where widgets leave
// pixels blank over a window that showed white, with a translucent widget under an opaque one.
TEST(FrameBands, DirectPaintsGiveTheWindowABitmapOfItsOwnGives) {
    const int64_t bands[2] = {0, kWidth * 4 * 100};
    for (int64_t band : bands) {
        // Own bitmaps; straight into the back buffer; the same with every fill, copy and blend
        // shared out over four threads.
        std::vector<uint32_t> pictures[3][3];
        for (int direct = 0; direct < 3; ++direct) {
            Bands setting(band);
            Direct mode(direct >= 1);
            Threads threads(direct == 2 ? 4 : 1);
            GalleryScene scene("direct" + std::to_string(direct));
            scene.root.InvalidateContent(nullptr);
            pictures[direct][0] = scene.Pixels();
            scene.root.InvalidateContent(nullptr);
            pictures[direct][1] = scene.Pixels();
            _WRect part = Rect(150, 100, 400, 300);
            scene.root.InvalidateScreenArea(&part);
            pictures[direct][2] = scene.Pixels();
            EXPECT_EQ(scene.display->overlaps, 0);
        }
        for (int direct = 1; direct < 3; ++direct)
            for (int step = 0; step < 3; ++step)
                EXPECT_EQ(FirstDifference(pictures[0][step], pictures[direct][step]), -1)
                    << "gallery, bands of " << band << " bytes, step " << step << ", mode "
                    << direct;
    }

    const std::string path = widget_test::TempPath("direct_small.bmp");
    widget_test::WriteBmp(path, 40, 20, [](int x, int y) { return RGB(x * 6, y * 12, 90); });
    for (bool reachBitmap : {false, true}) {
        std::vector<uint32_t> pictures[2];
        for (int direct = 0; direct < 2; ++direct) {
            Direct mode(direct == 1);
            HWND window = VyCreateWindowSurface(kWidth, kHeight);
            auto* display = new CDisplayManage(window, kWidth, kHeight);
            _WRect all = Rect(0, 0, kWidth, kHeight);
            display->EraseScreen(&all); // white: what a blank pixel must not keep
            CVyBitmap picture(0xFFFFFF);
            ASSERT_NE(picture.LoadImageA(path.c_str(), DWORD(-1)), 0);
            CContainerWidget root;
            Place(root, all);
            SparseWidget sparse;
            sparse.picture = &picture;
            sparse.reachBitmap = reachBitmap;
            Place(sparse, Rect(20, 20, 200, 120));
            ColourWidget under(RGB(0, 0, 250), Rect(60, 200, 200, 100));
            under.SetAlpha(100);
            ColourWidget over(RGB(250, 120, 0), Rect(120, 240, 200, 100));
            CImageWidget keyed;
            const std::string tile = widget_test::TempPath("direct_tile.bmp");
            widget_test::WriteBmp(tile, 48, 48, [](int x, int y) {
                return (x - 24) * (x - 24) + (y - 24) * (y - 24) < 300 ? RGB(10, 200, 30)
                                                                       : RGB(255, 255, 255);
            });
            SetImage(keyed, tile, "H:1,0,0,48,48,3,SELF_MASK,");
            Place(keyed, Rect(300, 30, 144, 48));
            for (CWidget* w : {static_cast<CWidget*>(&sparse), static_cast<CWidget*>(&under),
                               static_cast<CWidget*>(&over), static_cast<CWidget*>(&keyed)})
                root.InsertWidget(w, 1u);
            root.SetDisplayManage(display);
            display->RegisterRootContainer(&root);
            root.InvalidateContent(nullptr);
            _WRect part = Rect(100, 40, 300, 250);
            root.InvalidateScreenArea(&part);
            int w = 0, h = 0;
            const uint32_t* p = VyWindowPixels(window, &w, &h);
            pictures[direct].assign(p, p + size_t(w) * h);
            for (CWidget* c : widget_test::Children(root))
                root.RemoveWidget(c);
            delete display;
            VyDestroyWindowSurface(window);
            std::remove(tile.c_str());
        }
        const int first = FirstDifference(pictures[0], pictures[1]);
        EXPECT_EQ(first, -1) << "first difference at " << first % kWidth << "," << first / kWidth
                             << ": " << std::hex << (first < 0 ? 0 : pictures[0][size_t(first)])
                             << " against " << (first < 0 ? 0 : pictures[1][size_t(first)]);
        // White stays where nothing was drawn, black where a widget's area was left blank.
        EXPECT_EQ(pictures[1][size_t(400) * kWidth + 600] & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(pictures[1][size_t(130) * kWidth + 210] & 0xFFFFFF, 0u) << reachBitmap;
    }
    std::remove(path.c_str());
}

} // namespace
