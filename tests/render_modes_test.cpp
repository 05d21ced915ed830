// Every way of rendering a repaint (in place or through surface bitmaps, in one cycle or in
// bands of any height, on one or several compose threads) gives the window the picture one
// unbanded cycle through surface bitmaps gives, on seeded trees of translucent, cached,
// scrolled and overflowing widgets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/sys/workers.h"
#include "src/display/paint_cycle.h"
#include "vyrel/decorwidgets.h"
#include "vyrel/vybitmap.h"
#include "render_mode_scope.h"
#include "widget_scene.h"

namespace {

using widget_test::ColourContainer;
using widget_test::ColourWidget;
using widget_test::Rect;

constexpr int kWidth = 160, kHeight = 120;

// Copies a picture over a rectangle larger than its own: the copy is not cut to the clip.
class OverflowWidget : public CWidget {
  public:
    explicit OverflowWidget(CVyBitmap* picture) : m_pPicture(picture) {}
    int CustDraw(CFrameSurface* surface) override {
        _WRect r;
        GetRectAsScreen(&r);
        _WRect wide{r.x - 6, r.y - 9, r.w + 30, r.h + 25};
        surface->DrawBmp(m_pPicture, &wide);
        return 0;
    }

  private:
    CVyBitmap* m_pPicture;
};

// The pictures and layouts the trees share; image widgets naming one file with different
// layouts see the layout of whichever loaded it first.
struct Files {
    Files() {
        tile = widget_test::TempPath("modes_tile.bmp");
        widget_test::WriteBmp(tile, 96, 48, [](int x, int y) -> COLORREF {
            if (x >= 48)
                return (x - 72) * (x - 72) + (y - 24) * (y - 24) < 300 ? RGB(0, 0, 0)
                                                                       : RGB(255, 255, 255);
            return (x - 24) * (x - 24) + (y - 24) * (y - 24) < 400 ? RGB(200, 40 + y, 60 + x)
                                                                   : RGB(255, 255, 255);
        });
        const std::string photo = widget_test::TempPath("modes_photo.bmp");
        widget_test::WriteBmp(photo, 60, 40, [](int x, int y) { return RGB(x * 4, y * 6, 99); });
        picture.LoadImageA(photo.c_str(), DWORD(-1));
        std::remove(photo.c_str());
    }
    ~Files() { std::remove(tile.c_str()); }
    std::string tile;
    CVyBitmap picture{0xFFFFFF};
};

const char* const kLayouts[] = {"H:1,0,0,48,48,3,", "H:1,0,0,48,48,2,SELF_MASK,",
                                "H:1,0,0,48,48,2,BMP_MASK:2,48,0,48,48,48,0,48,48,"};
const char* const kTexts[] = {"<b>bold</b> and <i>italic</i> words that wrap",
                              "E = mc<sup>2</sup><p><u>under</u> <font color=#C0392B>red</font>"};

// A window, its display manager and a tree grown from a seed.
class SeededScene {
  public:
    // A tree of every kind of widget, or (bandable) one whose image widgets give the one
    // picture one layout.
    SeededScene(unsigned seed, Files& files, bool bandable)
        : m_Random(seed), m_nLayout(bandable ? int(seed % 3) : -1) {
        m_window = VyCreateWindowSurface(kWidth, kHeight);
        m_pDisplay = new CDisplayManage(m_window, kWidth, kHeight);
        root = Add<ColourContainer>(nullptr, RGB(230, 236, 240), Rect(0, 0, kWidth, kHeight));
        Grow(root, 0, files);
        root->SetDisplayManage(m_pDisplay);
        m_pDisplay->RegisterRootContainer(root);
    }
    ~SeededScene() {
        // Children first: each leaves its container's list as it goes.
        while (!m_Widgets.empty())
            m_Widgets.pop_back();
        delete m_pDisplay;
        VyDestroyWindowSurface(m_window);
    }
    SeededScene(const SeededScene&) = delete;
    SeededScene& operator=(const SeededScene&) = delete;

    int Next(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_Random); }

    std::vector<uint32_t> Pixels() const {
        int w = 0, h = 0;
        const uint32_t* p = VyWindowPixels(m_window, &w, &h);
        return std::vector<uint32_t>(p, p + size_t(w) * h);
    }

    ColourContainer* root = nullptr;
    std::vector<ColourContainer*> scrolled;

  private:
    template <typename W, typename... Args>
    W* Add(CContainerWidget* into, COLORREF colour, _WRect rect, Args... args) {
        auto widget = std::make_unique<W>(args...);
        widget->SetBackgroundColor(int(colour));
        widget->SetRect(&rect, true);
        W* raw = widget.get();
        m_Widgets.push_back(std::move(widget));
        if (into)
            into->InsertWidget(raw, unsigned(Next(1, 3)));
        return raw;
    }

    COLORREF Colour() { return RGB(Next(0, 255), Next(0, 255), Next(0, 255)); }

    void Grow(ColourContainer* parent, int depth, Files& files) {
        _WRect box;
        parent->GetRect(&box);
        const int count = Next(2, depth == 0 ? 7 : 4);
        for (int i = 0; i < count; ++i) {
            const int w = Next(10, std::max(12, box.w * 2 / 3)),
                      h = Next(8, std::max(10, box.h * 2 / 3));
            const _WRect r = Rect(Next(-10, box.w - 5), Next(-10, box.h - 5), w, h);
            CWidget* made = nullptr;
            switch (Next(0, depth < 2 ? 5 : 4)) {
            case 0:
            case 1: {
                auto* block = Add<ColourWidget>(parent, Colour(), r);
                block->cache = Next(0, 2) == 0;
                made = block;
                break;
            }
            case 2:
                made = Add<OverflowWidget>(parent, 0, r, &files.picture);
                break;
            case 3: {
                auto* image = Add<CMessageWidget>(parent, 0, r);
                const int pick = Next(0, 2);
                const char* layout = kLayouts[m_nLayout < 0 ? pick : m_nLayout];
                image->setImage(const_cast<char*>(files.tile.c_str()), const_cast<char*>(layout));
                if (Next(0, 1)) {
                    CString text(kTexts[Next(0, 1)]);
                    image->SetMessage(text);
                }
                made = image;
                break;
            }
            case 4: {
                CMessageWidget* text = Add<CMessageWidget>(parent, 0, r);
                CString message(kTexts[Next(0, 1)]);
                text->SetMessage(message);
                made = text;
                break;
            }
            default: {
                auto* inner = Add<ColourContainer>(parent, Colour(), r);
                Grow(inner, depth + 1, files);
                if (Next(0, 1)) {
                    // A viewport inside the container: its children are cut to it and moved.
                    _WRect view = Rect(Next(0, w / 3), Next(0, h / 3), 0, 0);
                    view.w = Next(1, w - view.x);
                    view.h = Next(1, h - view.y);
                    inner->SetViewPort(&view);
                    scrolled.push_back(inner);
                }
                made = inner;
                break;
            }
            }
            if (Next(0, 3) == 0)
                made->SetAlpha(Next(40, 220));
        }
    }

    std::mt19937 m_Random;
    int m_nLayout; // -1: any
    HWND m_window = nullptr;
    CDisplayManage* m_pDisplay = nullptr;
    std::vector<std::unique_ptr<CWidget>> m_Widgets;
};

// A first paint, a repaint (cached widgets are not drawn again), a part of the window and a
// scroll of one container, each followed by the picture it left.
std::vector<std::vector<uint32_t>> Paint(unsigned seed, Files& files, bool bandable) {
    SeededScene scene(seed, files, bandable);
    std::vector<std::vector<uint32_t>> pictures;
    scene.root->InvalidateContent(nullptr);
    pictures.push_back(scene.Pixels());
    scene.root->InvalidateContent(nullptr);
    pictures.push_back(scene.Pixels());
    _WRect part = Rect(scene.Next(0, kWidth / 2), scene.Next(0, kHeight / 2), 0, 0);
    part.w = scene.Next(1, kWidth - part.x);
    part.h = scene.Next(1, kHeight - part.y);
    scene.root->InvalidateScreenArea(&part);
    pictures.push_back(scene.Pixels());
    if (!scene.scrolled.empty()) {
        scene.scrolled.front()->Scroll(1, 2);
        pictures.push_back(scene.Pixels());
    }
    return pictures;
}

// Image widgets giving one picture different layouts see the masks of whichever loaded it first,
// and bands may load in another order: such trees are painted only unbanded.
TEST(RenderModes, EveryModeGivesThePictureOfOneCycle) {
    Files files;
    const Mode reference{"one cycle through bitmaps", false, 0, 1};
    const Mode modes[] = {
        {"in place", true, 0, 1},
        {"in place, 4 threads", true, 0, 4},
        {"bitmaps, 4 threads", false, 0, 4},
        {"bands of 7 rows", false, 7, 1},
        {"bands of 13 rows", false, 13, 1},
        {"bands of 40 rows", false, 40, 1},
        {"in place where it pays, else bands of 7 rows", true, 7, 1},
        {"bands of 13 rows, 4 threads", false, 13, 4},
    };
    // More seeds for a search: RENDER_MODES_SEEDS=200.
    const char* wanted = std::getenv("RENDER_MODES_SEEDS");
    const unsigned seeds = wanted && std::atoi(wanted) > 0 ? unsigned(std::atoi(wanted)) : 30;
    for (unsigned seed = 1; seed <= seeds; ++seed)
        for (bool bandable : {false, true}) {
            std::vector<std::vector<uint32_t>> expected;
            {
                ModeScope scope(reference, kWidth);
                expected = Paint(seed, files, bandable);
            }
            for (const Mode& mode : modes) {
                if (mode.bandRows > 0 && !bandable)
                    continue;
                ModeScope scope(mode, kWidth);
                const std::vector<std::vector<uint32_t>> got = Paint(seed, files, bandable);
                ASSERT_EQ(got.size(), expected.size());
                for (size_t step = 0; step < got.size(); ++step) {
                    size_t first = 0;
                    while (first < got[step].size() && got[step][first] == expected[step][first])
                        ++first;
                    EXPECT_EQ(first, got[step].size())
                        << mode.name << ", seed " << seed << (bandable ? " (bandable)" : "")
                        << ", step " << step << ": pixel (" << first % kWidth << ","
                        << first / kWidth << ") is " << std::hex
                        << (first < got[step].size() ? got[step][first] : 0) << " against "
                        << (first < got[step].size() ? expected[step][first] : 0);
                }
            }
        }
}

} // namespace

namespace {

// A cached widget cut by its container's viewport above a band edge is cached in the band that
// holds the bottom of what can be seen of it, so a repaint shows it as one cycle does.
TEST(RenderModes, CachedWidgetCutByViewportIsCachedInItsLastBand) {
    COLORREF shown[2] = {0, 0};
    for (int banded = 0; banded < 2; ++banded) {
        ModeScope scope(Mode{"", false, banded ? 7 : 0, 1}, kWidth);
        widget_test::Scene scene(kWidth, kHeight);
        ColourContainer box(RGB(0, 0, 200), Rect(0, 0, 100, 60));
        _WRect view = Rect(0, 0, 100, 30);
        box.SetViewPort(&view);
        ColourWidget cached(RGB(200, 0, 0), Rect(10, 10, 50, 40));
        cached.cache = true;
        box.InsertWidget(&cached, 1u);
        scene.root.InsertWidget(&box, 1u);
        scene.Paint();
        const int drawn = cached.draws;
        scene.Paint();
        shown[banded] = scene.Pixel(20, 20);
        EXPECT_EQ(cached.draws, drawn)
            << "drawn again after caching, " << (banded ? "bands" : "one cycle");
        box.RemoveWidget(&cached);
        scene.root.RemoveWidget(&box);
    }
    EXPECT_EQ(shown[0], shown[1]);
}

} // namespace
