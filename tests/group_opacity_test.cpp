// Translucent widgets as groups: a translucent widget and everything drawn inside it are blended
// once onto what lies under it, and what is drawn later lies over the blend. A straightforward
// painter here (fills, text through the markup renderer, one layer per translucent widget, the
// kernel's rounding) is the expectation for seeded trees in every way the library renders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/sys/workers.h"
#include "src/display/paint_cycle.h"
#include "vyrel/animate.h"
#include "vyrel/decorwidgets.h"
#include "vyrel/drawhtml.h"
#include "vyrel/vybitmap.h"
#include "widget_scene.h"

namespace {

using widget_test::Blend;
using widget_test::ColourContainer;
using widget_test::ColourWidget;
using widget_test::Rect;

constexpr int kWidth = 160, kHeight = 120;
constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

// No underlines: the renderer draws the gap under a space by the sign of the box's top, which
// differs between a bitmap of the whole window and one of a part.
const char* const kTexts[] = {"<b>Now</b> playing", "Artist - <i>a title that wraps</i> twice",
                              "<font color=#C0392B>red</font> and plain words",
                              "E = mc<sup>2</sup> H<sub>2</sub>O"};

// A message widget whose text the reference painter can read.
class TextWidget : public CMessageWidget {
  public:
    const CString& Message() const { return m_strMessage; }
};

// The zeroed storage leaves fields that are not set here, such as distance or endX, at 0 until the
// caller fills them in, which it must do before handing the record to AddSlipFrame or
// AddMoveFrame. Memory from calloc goes back through free, not delete.
template <typename Record>
Record* new_record(CAnimateThread* thread, CMemoryFrameSurface* surface, float speed,
                   float acceleration) {
    auto* r = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    r->thread = thread;
    r->surface = surface;
    r->speed = speed;
    r->acceleration = acceleration;
    return r;
}

// --- The reference painter --------------------------------------------------------------------

// A picture of the whole window, and which of its pixels the current layer's drawing touched.
struct Canvas {
    // The bitmap's constructor takes the address of all, and pixels then points straight into that
    // bitmap's storage, so it is good for as long as the canvas lives. What is drawn through a
    // memory DC of the bitmap can be read back through pixels.
    explicit Canvas(CDC* screen) : bitmap(screen, &all) {
        pixels = vyrel::gdi::to_bitmap(bitmap.GetBMP()->GetSafeHandle())->pixels32();
        touched.assign(size_t(kWidth) * kHeight, 0);
    }
    // Cuts the rectangle to the window before marking, so widgets that hang over an edge are fine:
    // x = -8 with w = 20 marks columns 0 to 11. A rectangle wholly outside marks nothing.
    void Mark(const _WRect& r) {
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, kHeight); ++y)
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, kWidth); ++x)
                touched[size_t(y) * kWidth + x] = 1;
    }
    // Must stay declared before bitmap: members are initialised in the order of declaration, and
    // bitmap is built from this rectangle.
    _WRect all{0, 0, kWidth, kHeight};
    CMemBitmap bitmap;
    uint32_t* pixels;
    std::vector<uint8_t> touched;
};

// Mixes the three colour channels with rounding to nearest and leaves the top byte 0. Black over
// white at alpha 128 gives (0 * 128 + 255 * 127 + 127) / 255 = 127 in each channel. Equal source
// and destination come out unchanged, whatever the alpha.
uint32_t blend_pixel(uint32_t src, uint32_t dst, int alpha) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int s = int(src >> shift) & 0xFF, d = int(dst >> shift) & 0xFF;
        out |= uint32_t((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

// Draws widget w as the library's containers and widgets do, clipped to clip.
void reference_draw(CWidget* w, Canvas& c, const _WRect& clip, CDisplayManage* display) {
    // A widget that is neither a ColourContainer nor a TextWidget draws nothing here, so a new
    // kind of widget in Tree needs its own branch.
    if (auto* box = dynamic_cast<ColourContainer*>(w)) {
        _WRect view, fill;
        box->GetViewPort(&view);
        box->ClientToScreen(&view);
        // The container's own fill covers its viewport, not its whole rectangle, and is cut to the
        // clip handed down from its ancestors.
        if (IntersectRect(&fill, &view, &clip)) {
            CDC* dc = c.bitmap.CreateMemDC();
            dc->FillSolidRect(fill.x, fill.y, fill.w, fill.h, COLORREF(box->m_nBackgroundColor));
            c.bitmap.ReleaseMemDC(dc);
            c.Mark(fill);
        }
        // Siblings are drawn in list order, so a later one lies over an earlier one, and over the
        // finished blend if the earlier one is translucent.
        for (CWidget* child = box->m_pFirstChild; child; child = child->m_pNextSibling) {
            _WRect screen, area;
            child->GetRectAsScreen(&screen);
            if (!child->m_bVisible || !IntersectRect(&area, &screen, &clip))
                continue;
            // An opaque child is cut to the viewport as well. A translucent one keeps the area cut
            // by clip alone, so it can show outside its container's viewport.
            if (!child->m_bTranslucent && !IntersectRect(&area, &area, &view))
                continue;
            // An opaque child draws straight into the current canvas, so what it marks belongs to
            // the layer around it and is blended together with that layer.
            if (child->GetAlpha() >= 255) {
                reference_draw(child, c, area, display);
                continue;
            }
            // The layer starts as what lies under it; what its drawing touched is blended back.
            Canvas layer(display->GetScreenBuffer()->GetScreenCDC());
            // Only the pixels are copied; the layer's touched map starts at 0, so that it records
            // the child's drawing and not what lay there before.
            std::copy(c.pixels, c.pixels + size_t(kWidth) * kHeight, layer.pixels);
            reference_draw(child, layer, area, display);
            for (size_t i = 0; i < layer.touched.size(); ++i)
                if (layer.touched[i]) {
                    // c still holds the picture from before the child, because the child drew into
                    // the layer alone. That makes this a single blend for the child and everything
                    // inside it.
                    c.pixels[i] = blend_pixel(layer.pixels[i], c.pixels[i], child->GetAlpha());
                    // Passes the mark up, so that if c is itself the layer of a translucent
                    // ancestor, this pixel is blended again one level further out.
                    c.touched[i] = 1;
                }
        }
    } else if (auto* text = dynamic_cast<TextWidget*>(w)) {
        _WRect r, drawn;
        text->GetRectAsScreen(&r);
        CDC* dc = c.bitmap.CreateMemDC();
        // Uses the font of the library's own screen buffer, since another font would change both
        // the glyphs and the places where lines wrap.
        dc->SelectObject(display->GetScreenBuffer()->GetFont());
        // The clip cuts the output while the text is laid out in the widget's full rectangle
        // below, so the line breaks do not depend on how much of the widget is visible.
        dc->IntersectClipRect(clip.x, clip.y, clip.x + clip.w, clip.y + clip.h);
        RECT box{r.x, r.y, r.x + r.w, r.y + r.h};
        const char* message = text->Message();
        ::DrawHTML(dc->GetSafeHdc(), message, text->Message().GetLength(), &box,
                   DT_WORDBREAK); // as the widget draws it
        c.bitmap.ReleaseMemDC(dc);
        // Marks the whole text box rather than the glyphs. That does no harm: a pixel no glyph
        // covered is the same in the layer and under it, and blends to itself, as 200 over 200 at
        // alpha 60 gives (12000 + 39000 + 127) / 255 = 200.
        if (IntersectRect(&drawn, &r, &clip))
            c.Mark(drawn);
    }
}

// --- Seeded trees -----------------------------------------------------------------------------

struct Config {
    bool direct;
    int bandRows; // 0: one cycle
    int threads;
    int margin; // the window is this much larger than the display manager on each axis
    std::string Name() const {
        return std::string(direct ? "in place" : "bitmaps") +
               (bandRows ? ", bands of " + std::to_string(bandRows) + " rows" : "") + ", " +
               std::to_string(threads) + " thread(s)" + (margin ? ", larger window" : "");
    }
};

// Applies a configuration to process-wide render settings for the life of the object. Scenes and
// trees should be made after it and end before it, so that they are painted and torn down under
// the same settings.
class ConfigScope {
  public:
    explicit ConfigScope(const Config& config) : m_Saved(vyrel::display::render_options()) {
        vyrel::display::RenderOptions options = m_Saved;
        options.directPaint = config.direct;
        // Turns rows into bytes at 4 bytes a pixel: 9 rows are 9 * 160 * 4 = 5760 bytes. 0 rows
        // stay 0, which stands for one cycle.
        options.bandBytes = int64_t(config.bandRows) * kWidth * 4;
        vyrel::display::set_render_options(options);
        VySetComposeThreads(config.threads);
        vyrel::sys::set_split_pixels(config.threads > 1 ? 0 : -1);
    }
    // The render options go back to the copy taken at the start, while the thread count and the
    // split pixels go back to the fixed values 0 and -1.
    ~ConfigScope() {
        vyrel::display::set_render_options(m_Saved);
        VySetComposeThreads(0);
        vyrel::sys::set_split_pixels(-1);
    }

  private:
    vyrel::display::RenderOptions m_Saved;
};

// A tree of filled containers and text widgets, nested up to four deep, grown from a seed.
class Tree {
  public:
    // The random choices all come from m_Random and none depends on the margin, so a seed grows
    // the same tree under each configuration. The tree is complete before it is given the display
    // manager and registered. The root gets neither an alpha nor a viewport, since Grow sets those
    // on the widgets it makes.
    Tree(unsigned seed, int margin) : m_Random(seed) {
        m_window = VyCreateWindowSurface(kWidth + margin, kHeight + margin);
        m_pDisplay = new CDisplayManage(m_window, kWidth, kHeight);
        root = Container(nullptr, Rect(0, 0, kWidth, kHeight));
        Grow(root, 0);
        root->SetDisplayManage(m_pDisplay);
        m_pDisplay->RegisterRootContainer(root);
    }
    ~Tree() {
        // Containers are stored before their contents, so popping from the back destroys children
        // before parents. Leaving it to the vector's destructor would not promise that order.
        while (!m_Widgets.empty())
            m_Widgets.pop_back(); // children first: each leaves its container's list
        // The display manager was built on the window and the widgets were attached to the display
        // manager, so they are taken down in the reverse order.
        delete m_pDisplay;
        VyDestroyWindowSurface(m_window);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Both ends are included and low must not exceed high; callers shape their ranges to keep to
    // that.
    int Next(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_Random); }

    // The first pixel inside area where the window and the reference differ by more than 1 in
    // a channel, described; empty when none does.
    std::string Difference(const _WRect& area) {
        // The expectation is painted afresh from the widgets' present state on each call, so it
        // follows a scroll without being told of it.
        Canvas reference(m_pDisplay->GetScreenBuffer()->GetScreenCDC());
        reference_draw(root, reference, reference.all, m_pDisplay);
        int w = 0, h = 0;
        // The window's rows are w pixels long and can be wider than the reference by the margin,
        // so the two pictures are indexed with different row lengths below.
        const uint32_t* window = VyWindowPixels(m_window, &w, &h);
        for (int y = std::max(area.y, 0); y < std::min(area.y + area.h, kHeight); ++y)
            for (int x = std::max(area.x, 0); x < std::min(area.x + area.w, kWidth); ++x) {
                const uint32_t got = window[size_t(y) * w + x] & 0xFFFFFF;
                const uint32_t want = reference.pixels[size_t(y) * kWidth + x] & 0xFFFFFF;
                for (int shift = 0; shift < 24; shift += 8)
                    if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 1) {
                        char text[96];
                        std::snprintf(text, sizeof text, "pixel (%d,%d) is %06x, expected %06x", x,
                                      y, got, want);
                        return text;
                    }
            }
        return "";
    }

    ColourContainer* root = nullptr;
    // This list and widgets are in order of creation and both begin with root. Check starts at
    // index 1 when it picks a container to scroll, which leaves root out.
    std::vector<ColourContainer*> containers;
    std::vector<CWidget*> widgets;

  private:
    int Alpha() {
        // 255 is listed twice, so two widgets in five stay opaque on average.
        static const int kAlphas[] = {255, 255, 200, 128, 60};
        return kAlphas[Next(0, 4)];
    }
    ColourContainer* Container(CContainerWidget* into, _WRect r) {
        auto box =
            std::make_unique<ColourContainer>(RGB(Next(0, 255), Next(0, 255), Next(0, 255)), r);
        // Taken before the move below, which leaves box empty.
        ColourContainer* raw = box.get();
        Keep(std::move(box), into);
        containers.push_back(raw);
        return raw;
    }
    // m_Widgets owns the widget, while the container and the public lists hold plain pointers. The
    // root comes with a null container and is not inserted anywhere. The reference painter follows
    // the sibling list as it stands, so it need not know where the number from 1 to 3 puts a
    // widget.
    void Keep(std::unique_ptr<CWidget> w, CContainerWidget* into) {
        widgets.push_back(w.get());
        if (into)
            into->InsertWidget(w.get(), unsigned(Next(1, 3)));
        m_Widgets.push_back(std::move(w));
    }
    // Makes 1 to 6 children for the root and 1 to 3 for deeper containers, and calls itself for
    // each container made. At depth 4 only text widgets are made, which ends the recursion.
    void Grow(ColourContainer* parent, int depth) {
        _WRect box;
        parent->GetRect(&box);
        const int count = Next(1, depth == 0 ? 6 : 3);
        // The std::max calls keep each range valid in a small parent: for a width of 10, three
        // quarters is 7, below the minimum of 10, so the upper end becomes 12. Under the 160 x 120
        // root a child is 10 to 120 wide and 8 to 90 high.
        for (int i = 0; i < count; ++i) {
            const int w = Next(10, std::max(12, box.w * 3 / 4)),
                      h = Next(8, std::max(10, box.h * 3 / 4));
            // Positions start at -8 and end 5 short of the far edge, so children can hang over any
            // side of their parent and overlap one another.
            const _WRect r = Rect(Next(-8, box.w - 5), Next(-8, box.h - 5), w, h);
            CWidget* made;
            if (depth < 4 && Next(0, 2) > 0) {
                ColourContainer* inner = Container(parent, r);
                Grow(inner, depth + 1);
                if (Next(0, 3) == 0) {
                    // A viewport: opaque children are cut to it, translucent ones are not.
                    _WRect view = Rect(Next(0, w / 3), Next(0, h / 3), 0, 0);
                    // x is at most a third of w, so w - view.x is at least 1 and the viewport is
                    // never empty. With w = 30 and x = 10 the width is 1 to 20, which stays inside
                    // the container.
                    view.w = Next(1, w - view.x);
                    view.h = Next(1, h - view.y);
                    inner->SetViewPort(&view);
                }
                made = inner;
            } else {
                auto text = std::make_unique<TextWidget>();
                _WRect rect = r;
                text->SetRect(&rect, true);
                CString message(kTexts[Next(0, 3)]);
                text->SetMessage(message);
                made = text.get();
                Keep(std::move(text), parent);
            }
            const int alpha = Alpha();
            if (alpha < 255)
                made->SetAlpha(alpha);
        }
    }

    std::mt19937 m_Random;
    HWND m_window = nullptr;
    CDisplayManage* m_pDisplay = nullptr;
    // The owner of all the widgets, in order of creation; the destructor relies on that order.
    std::vector<std::unique_ptr<CWidget>> m_Widgets;
};

// A first paint, repaints of random parts and of single widgets, and a scroll, each compared
// with the reference where it repainted (the whole window but after a scroll, which repaints
// only the scrolled container's viewport).
std::string Check(unsigned seed, const Config& config) {
    Tree tree(seed, config.margin);
    const _WRect all = Rect(0, 0, kWidth, kHeight);
    // Gives an empty string when the area matches. Each later step runs only while d is empty, so
    // the first mismatch is the one reported, with the seed needed to grow the tree again.
    auto fail = [&](const std::string& step, const _WRect& area) {
        const std::string d = tree.Difference(area);
        return d.empty() ? d : "seed " + std::to_string(seed) + ", " + step + ": " + d;
    };
    tree.root->InvalidateContent(nullptr);
    std::string d = fail("first paint", all);
    for (int k = 0; d.empty() && k < 2; ++k) {
        // The part lies inside the window and has at least one pixel: x = 150 leaves a width of 1
        // to 10. The whole window is compared afterwards, so damage outside the part is noticed
        // too.
        _WRect part = Rect(tree.Next(0, kWidth - 1), tree.Next(0, kHeight - 1), 0, 0);
        part.w = tree.Next(1, kWidth - part.x);
        part.h = tree.Next(1, kHeight - part.y);
        tree.root->InvalidateScreenArea(&part);
        d = fail("a part repainted", all);
    }
    if (d.empty()) {
        CWidget* w = tree.widgets[size_t(tree.Next(0, int(tree.widgets.size()) - 1))];
        w->InvalidateContent(nullptr);
        d = fail("one widget repainted", all);
    }
    // With the root alone the range from 1 to size - 1 would be empty, which Next does not allow.
    if (d.empty() && tree.containers.size() > 1) {
        ColourContainer* box =
            tree.containers[size_t(tree.Next(1, int(tree.containers.size()) - 1))];
        _WRect before, after, both;
        box->GetViewPort(&before);
        box->ClientToScreen(&before);
        // When Scroll returns false nothing is compared. Otherwise the viewport is taken on both
        // sides of the call, so that the compared area covers it wherever it lies.
        if (box->Scroll(tree.Next(0, 2), tree.Next(0, 2))) {
            box->GetViewPort(&after);
            box->ClientToScreen(&after);
            UnionRect(&both, &before, &after);
            d = fail("scrolled", both);
            if (d.empty()) {
                // Translucent children are drawn past the viewport, so a scroll can leave the
                // window outside that area out of date. A full repaint brings it up to date before
                // the whole is compared.
                tree.root->InvalidateContent(nullptr);
                d = fail("repainted after a scroll", all);
            }
        }
    }
    return d;
}

TEST(GroupOpacity, SeededTreesEqualTheReferenceInEveryWayOfRendering) {
    // Two choices on each of four axes make 16 configurations, or 384 trees at 24 for each.
    std::vector<Config> configs;
    for (bool direct : {false, true})
        for (int bandRows : {0, 9})
            for (int threads : {1, 4})
                for (int margin : {0, 12})
                    configs.push_back({direct, bandRows, threads, margin});
    // More under the fuzz stage: VYREL_GROUP_TREES=<trees per configuration>.
    const char* more = std::getenv("VYREL_GROUP_TREES");
    const unsigned trees = more ? unsigned(std::atoi(more)) : 24;
    for (const Config& config : configs) {
        ConfigScope scope(config);
        int failed = 0;
        // Stops a configuration at its third failing seed, which keeps the log short; the other
        // configurations still run.
        for (unsigned seed = 1; seed <= trees && failed < 3; ++seed) {
            const std::string d = Check(seed, config);
            if (!d.empty()) {
                ++failed;
                ADD_FAILURE() << config.Name() << ", " << d;
            }
        }
    }
}

// --- The faults, one scene each ---------------------------------------------------------------

// Fills its rectangle and draws text into a smaller one inside it.
class FilledText : public CWidget {
  public:
    explicit FilledText(COLORREF fill) { SetBackgroundColor(int(fill)); }
    int CustDraw(CFrameSurface* surface) override {
        _WRect r, clip, visible;
        GetRectAsScreen(&r);
        surface->GetClipRect(&clip);
        if (IntersectRect(&visible, &r, &clip))
            surface->FillRect(&visible, m_nBackgroundColor);
        // Ten pixels in from each side: a widget at (10, 10) of 100 x 60 has its text box at (20,
        // 20) of 80 x 40. The case below looks at (21, 21), just inside that box's corner.
        _WRect text{r.x + 10, r.y + 10, r.w - 20, r.h - 20};
        surface->DrawTextA("i", 1, &text, 17);
        return 0;
    }
};

// Draws a 10x10 picture at the top-left corner of its rectangle, leaving the rest undrawn.
class CornerPicture : public CWidget {
  public:
    // The file is needed only while it is loaded; the drawing uses m_Picture, so the file is
    // removed at once.
    CornerPicture() : m_Picture(0xFFFFFF) {
        const std::string path = widget_test::TempPath("group_corner.bmp");
        widget_test::WriteBmp(path, 10, 10, [](int, int) { return RGB(0, 0, 255); });
        m_Picture.LoadImageA(path.c_str(), DWORD(-1));
        std::remove(path.c_str());
    }
    int CustDraw(CFrameSurface* surface) override {
        _WRect r;
        GetRectAsScreen(&r);
        surface->DrawBmp(&m_Picture, &r);
        return 0;
    }

  private:
    CVyBitmap m_Picture;
};

struct FaultCase {
    const char* name;
    // Builds the scene into root; the widgets it makes are kept by the case.
    std::function<void(ColourContainer& root, std::vector<std::unique_ptr<CWidget>>& kept)> build;
    int x, y;       // a pixel that no glyph covers
    COLORREF shown; // what it must show
};

// Makes a W, places it in coordinates of its container and inserts it. kept owns the widget and
// the container holds a plain pointer to it. The pointer returned is for further set-up, such as
// SetAlpha.
template <typename W, typename... Args>
W* make(std::vector<std::unique_ptr<CWidget>>& kept, CContainerWidget& into, _WRect r,
        Args... args) {
    kept.push_back(std::make_unique<W>(args...));
    auto* w = static_cast<W*>(kept.back().get());
    w->SetRect(&r, true);
    into.InsertWidget(-1, w);
    return w;
}

TEST(GroupOpacity, TranslucencyIsBlendedOnceAndLaterWidgetsDrawOverIt) {
    const COLORREF red = RGB(220, 30, 30), blue = RGB(20, 40, 230), green = RGB(30, 200, 60);
    const FaultCase cases[] = {
        {"text inside a translucent widget",
         [](ColourContainer& root, auto& kept) {
             make<FilledText>(kept, root, Rect(10, 10, 100, 60), kBlack)->SetAlpha(128);
         },
         21, 21, Blend(kBlack, kWhite, 128)},
        {"text above a translucent sibling",
         [](ColourContainer& root, auto& kept) {
             make<ColourWidget>(kept, root, Rect(10, 10, 100, 60), kBlack)->SetAlpha(128);
             CString text("label");
             make<CMessageWidget>(kept, root, Rect(20, 20, 80, 30))->SetMessage(text);
         },
         21, 21, Blend(kBlack, kWhite, 128)},
        {"an opaque child of a translucent container",
         [&](ColourContainer& root, auto& kept) {
             auto* panel = make<ColourContainer>(kept, root, Rect(10, 10, 100, 60), red);
             panel->SetAlpha(128);
             // Lies at (20, 20) to (49, 39) on the screen, so (25, 25) is inside it. Blue replaces
             // the panel's red before the panel is blended, so no red is expected in the result.
             make<ColourWidget>(kept, *panel, Rect(10, 10, 30, 20), blue);
         },
         25, 25, Blend(blue, kWhite, 128)},
        {"a translucent child of a translucent container",
         [&](ColourContainer& root, auto& kept) {
             auto* panel = make<ColourContainer>(kept, root, Rect(10, 10, 100, 60), red);
             panel->SetAlpha(128);
             // Two blends from the inside out: blue over the red panel at 60 first, then that
             // result over the white window at 128.
             make<ColourWidget>(kept, *panel, Rect(10, 10, 30, 20), blue)->SetAlpha(60);
         },
         25, 25, Blend(Blend(blue, red, 60), kWhite, 128)},
        {"an opaque widget over a translucent container",
         [&](ColourContainer& root, auto& kept) {
             make<ColourContainer>(kept, root, Rect(10, 10, 100, 60), red)->SetAlpha(128);
             make<ColourWidget>(kept, root, Rect(30, 30, 20, 20), green);
         },
         35, 35, green},
        {"an undrawn part of a later widget over a translucent one",
         [&](ColourContainer& root, auto& kept) {
             make<ColourWidget>(kept, root, Rect(30, 30, 60, 40), kBlack)->SetAlpha(128);
             // The picture covers (10, 10) to (19, 19). The pixel at (35, 35) is within this
             // widget's rectangle but not drawn by it, so the translucent black below must still
             // show.
             make<CornerPicture>(kept, root, Rect(10, 10, 40, 40));
         },
         35, 35, Blend(kBlack, kWhite, 128)},
    };
    for (bool direct : {false, true})
        for (const FaultCase& c : cases) {
            ConfigScope scope({direct, 0, 1, 0});
            widget_test::Scene scene(kWidth, kHeight, kWhite);
            std::vector<std::unique_ptr<CWidget>> kept;
            c.build(scene.root, kept);
            scene.Paint();
            EXPECT_EQ(scene.Pixel(c.x, c.y), c.shown)
                << c.name << (direct ? ", in place" : ", through bitmaps");
            // A repaint of part of it shows the same.
            _WRect part = Rect(c.x - 3, c.y - 3, 40, 40);
            // The part cuts through the translucent widget: for the pixel (21, 21) it runs from
            // (18, 18) to (57, 57). Blending onto the earlier result instead of the restored
            // ground would count the translucent colour twice and change the pixel.
            scene.root.InvalidateScreenArea(&part);
            EXPECT_EQ(scene.Pixel(c.x, c.y), c.shown) << c.name << ", part repainted";
            // Destroys the widgets from the last made to the first, children before their
            // containers, while the scene's root still exists.
            while (!kept.empty())
                kept.pop_back();
        }
}

// A translucent widget's undrawn pixels stay as what lies under it, even inside the areas its
// drawing recorded: a picture smaller than the area it is drawn over leaves the rest untouched.
TEST(GroupOpacity, PixelsATranslucentWidgetDoesNotDrawStayUntouched) {
    const std::string path = widget_test::TempPath("group_small.bmp");
    widget_test::WriteBmp(path, 10, 10, [](int, int) { return RGB(0, 0, 255); });
    CVyBitmap picture(0xFFFFFF);
    picture.LoadImageA(path.c_str(), DWORD(-1));
    std::remove(path.c_str());
    class Small : public CWidget {
      public:
        explicit Small(CVyBitmap* p) : m_pPicture(p) {}
        int CustDraw(CFrameSurface* surface) override {
            _WRect r;
            GetRectAsScreen(&r);
            surface->DrawBmp(m_pPicture, &r);
            return 0;
        }
        // Borrowed from the test, where picture outlives each Small.
        CVyBitmap* m_pPicture;
    };
    for (bool direct : {false, true}) {
        ConfigScope scope({direct, 0, 1, 0});
        widget_test::Scene scene(kWidth, kHeight, RGB(200, 200, 0));
        Small small(&picture);
        _WRect r = Rect(20, 20, 40, 40);
        small.SetRect(&r, true);
        small.SetAlpha(128);
        scene.root.InsertWidget(-1, &small);
        scene.Paint();
        // The widget covers (20, 20) to (59, 59) and the picture only its first 10 x 10 pixels. So
        // (25, 25) is blended, while (45, 45), inside the widget but past the picture, keeps the
        // ground colour.
        EXPECT_EQ(scene.Pixel(25, 25), Blend(RGB(0, 0, 255), RGB(200, 200, 0), 128));
        EXPECT_EQ(scene.Pixel(45, 45), RGB(200, 200, 0)) << (direct ? "in place" : "bitmaps");
        scene.root.RemoveWidget(&small);
    }
}

// --- Animations -------------------------------------------------------------------------------

// A translucent container's picture is painted through its tree, so its nodes overlap; slipped
// or moved, it shows blended once over what it passes, with nothing left behind.
TEST(GroupOpacity, ATranslucentContainersPictureIsBlendedOncePerFrame) {
    const COLORREF ground = RGB(240, 200, 40), fill = RGB(200, 30, 40), child = RGB(20, 40, 230),
                   inner = RGB(20, 220, 90);
    for (int kind : {ANIMATE_TYPE_SLIP, ANIMATE_TYPE_MOVE}) {
        widget_test::Scene scene(kWidth, kHeight, ground);
        // Measured from the panel's corner, the box covers 10 to 39 by 10 to 29 and the dot 15 to
        // 24 by 15 to 24. The pixel loop below repeats these bounds and must change with them.
        ColourContainer panel(fill, Rect(30, 30, 60, 40));
        ColourContainer box(child, Rect(10, 10, 30, 20));
        ColourWidget dot(inner, Rect(5, 5, 10, 10));
        dot.SetAlpha(60);
        box.InsertWidget(-1, &dot);
        panel.InsertWidget(-1, &box);
        panel.SetAlpha(128);
        scene.root.InsertWidget(-1, &panel);
        scene.Paint();
        // The picture is taken with the panel out of sight, as a list takes its items'.
        panel.SetVisible(false);
        scene.Paint();
        CMemoryFrameSurface* picture = panel.CreateMemoryFrameSurface(nullptr);
        ASSERT_NE(picture, nullptr);
        CAnimateThread* thread = CreateNewAnimateThread(nullptr);
        int dx = 0, dy = 0;
        if (kind == ANIMATE_TYPE_SLIP) {
            auto* slip = new_record<ANIMATE_SLIP_PARAM_T>(thread, picture, 3, 1);
            slip->distance = 20;
            slip->direction = 0;
            AddSlipFrame(slip);
        } else {
            auto* move = new_record<ANIMATE_MOVE_PARAM_T>(thread, picture, 4, 0);
            move->startX = 30, move->startY = 30, move->endX = 60, move->endY = 50;
            AddMoveFrame(move);
        }
        StartThread(thread);
        // Fetched once, before the first tick. The loop's last pass still reads it after the tick
        // that marks the thread as deleted, so the controller has to outlive that tick.
        auto* controller = thread->GetFirstFrame()->m_pController;
        for (int tick = 1; thread->IsDelete() == 0; ++tick) {
            // Ends the test with a failure if the animation does not finish within 99 ticks,
            // rather than looping for ever.
            ASSERT_LT(tick, 100);
            VyAnimateTick();
            if (kind == ANIMATE_TYPE_SLIP) {
                // The slip's place is its offset, capped at the record's distance of 20; dx stays
                // 0, so the picture is expected to move straight down.
                dy = std::min(static_cast<CAnimateSlipController*>(controller)->m_nOffset, 20);
            } else {
                auto* move = static_cast<CAnimateMoveController*>(controller);
                // The move's place is read from the controller as a shift from the panel's corner
                // at (30, 30). At the end point (60, 50) dx is 30 and dy is 20.
                dx = move->m_rcCurrent.x - 30;
                dy = move->m_rcCurrent.y - 30;
            }
            // Looks at the whole window on each tick, so a trace left at an earlier place fails
            // because ground is expected there.
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    // Brings the pixel into the picture's own coordinates. At (17, 17) inside it
                    // the dot is blended over the box's colour at 60, and that result over the
                    // ground at 128.
                    const int px = x - 30 - dx, py = y - 30 - dy;
                    COLORREF want = ground;
                    if (px >= 0 && py >= 0 && px < 60 && py < 40) {
                        COLORREF c = fill;
                        if (px >= 10 && py >= 10 && px < 40 && py < 30)
                            c = px >= 15 && py >= 15 && px < 25 && py < 25 ? Blend(inner, child, 60)
                                                                           : child;
                        want = Blend(c, ground, 128);
                    }
                    ASSERT_EQ(scene.Pixel(x, y), want)
                        << (kind == ANIMATE_TYPE_SLIP ? "slip" : "move") << ", tick " << tick
                        << ", pixel (" << x << "," << y << ")";
                }
        }
        // One more tick with the thread already marked as deleted, while the scene and the widgets
        // still exist.
        VyAnimateTick();
        box.RemoveWidget(&dot);
        panel.RemoveWidget(&box);
        scene.root.RemoveWidget(&panel);
    }
}

// The list's floating row is drawn translucent whole: a row made of widgets shows its labels
// blended with it, not copied over it.
TEST(GroupOpacity, AListsFloatingRowMadeOfWidgetsIsTranslucentWhole) {
    const COLORREF listColour = RGB(230, 230, 230), rowColour = RGB(40, 120, 200),
                   labelColour = RGB(200, 40, 40);
    widget_test::Scene scene(200, 160);
    CListWidget list;
    list.SetBackgroundColor(int(listColour));
    _WRect r = Rect(20, 10, 100, 100);
    list.SetRect(&r, true);
    scene.root.InsertWidget(-1, &list);
    // Made with no width. The check 60 pixels into the row further down depends on the list having
    // widened it.
    ColourContainer row(rowColour, Rect(0, 0, 0, 20));
    ColourWidget label(labelColour, Rect(5, 5, 30, 10));
    row.InsertWidget(-1, &label);
    ASSERT_EQ(list.AddItem(&row, -1), 1);
    scene.Paint();
    auto mouse = [&](int code, int x, int y) {
        _WPoint p{x, y};
        scene.root.HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
    };
    mouse(WEVENT_MOUSE_DOWN, 60, 15);
    mouse(WEVENT_MOUSE_MOVE, 60, 20); // lifts the row under the pointer
    mouse(WEVENT_MOUSE_MOVE, 60, 45);
    ASSERT_EQ(list.m_pFloatingItem, &row);
    // The row's place is asked for rather than worked out from the pointer, so the checks hold
    // wherever the list floats it.
    _WRect at;
    row.GetRectAsScreen(&at);
    // Keeps a picture to look at; the checks below do not use it.
    VySavePNG(scene.Window(), widget_test::TempPath("group_floating_row.png").c_str());
    // The label covers 5 to 34 by 5 to 14 within the row, so (10, 8) is on it and (60, 8) is on
    // the bare row. Both are blended at 100 over the list's colour, and no row colour may show
    // through the label.
    EXPECT_EQ(scene.Pixel(at.x + 10, at.y + 8), Blend(labelColour, listColour, 100));
    EXPECT_EQ(scene.Pixel(at.x + 60, at.y + 8), Blend(rowColour, listColour, 100));
    mouse(WEVENT_MOUSE_UP, 60, 45);
    // Lets the list's animations after the release run out before the row is removed, with 200
    // ticks as a limit.
    for (int i = 0; i < 200 && list.GetRunningAnimationCount() > 0; ++i)
        VyAnimateTick();
    list.RemoveItem(&row);
    // Here the wait is for the whole engine to have no threads left, because row, label and list
    // are locals that are destroyed when the test returns.
    for (int i = 0; i < 200 && ProcessAnimateEngine().GetThreadCount() > 0; ++i)
        VyAnimateTick();
    row.RemoveWidget(&label);
    scene.root.RemoveWidget(&list);
}

} // namespace
