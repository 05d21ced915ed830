// Whole frames on a 1920x1080 window, each invalidated and flushed as a host would, against the
// physical floor: one memcpy of the area the window received. Configurations: one thread
// composing surface bitmaps into a back buffer of its own copied to the window, one thread
// composing them into the window's memory, one thread painting straight into that memory, and
// every compose thread doing so; then painting in place even under translucent widgets, and
// painting in place with each frame's repaints batched (VyBeginFrame and VyEndFrame around the
// frame, as a host's frame loop does): into one surface flushed once, the tree walked over each
// area in turn (the default), or each area its own paint cycle. Medians over many frames taken in
// interleaved rounds, so the ratios come from one run on a shared machine.
// Prints milliseconds per frame, dirty megapixels, the split into paint, compose and copy, and
// the frame's cost over the memcpy (or, for the text scene, over DrawHTML alone) and the CPU time
// of every thread per frame, then the configurations side by side.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "../tests/bmp_file.h"
#include "platform/raster/raster.h"
#include "platform/sys/workers.h"
#include "src/display/compositor.h"
#include "src/display/display_internal.h"
#include "src/display/paint_cycle.h"
#include "vyrel/decorwidgets.h"
#include "vyrel/displaymanage.h"
#include "vyrel/drawhtml.h"
#include "vyrel/widget.h"

namespace {

// Times six small animated window scenes under seven combinations of back buffer, paint mode,
// thread count and batching. main writes the test pictures, builds one set of scenes per kind of
// back buffer, then for each round sets the process-wide options and hands a scene to run_frames.
// That function times Scene::Frame while the presenter hook records the areas reaching the window;
// Floor then turns those areas into row spans and times a memcpy of them. Results gather in
// Samples, and medians are printed only at the end. Options must be set before frames run, since
// they are global and not part of a scene.
constexpr int kWidth = 1920, kHeight = 1080;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Widens the seconds to 64 bits before multiplying. The struct starts zeroed, so a clock that
// cannot be read gives 0 rather than stack garbage.
int64_t cpu_ns(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// CPU time a frame costs the whole process: every thread's from the frame's start to the next
// frame's, less what this thread spends between frames measuring. Compose workers that spin or
// wake between frames are charged to the frame.
class CpuClock {
  public:
    // Calls go Start, FrameEnd, Ns, and all on one thread, because the thread clock read by
    // FrameEnd and Ns belongs to whichever thread calls it.
    void Start() { m_process = cpu_ns(CLOCK_PROCESS_CPUTIME_ID); }
    void FrameEnd() { m_outside = cpu_ns(CLOCK_THREAD_CPUTIME_ID); }
    // Process time since Start, less this thread's own time since FrameEnd. If the process used 12
    // ms and this thread spent 4 ms of them measuring after the frame, the result is 8 ms.
    double Ns() const {
        return double(cpu_ns(CLOCK_PROCESS_CPUTIME_ID) - m_process -
                      (cpu_ns(CLOCK_THREAD_CPUTIME_ID) - m_outside));
    }

  private:
    // Readings from two different clocks, so they are never subtracted from each other, only from
    // a later reading of the same clock.
    int64_t m_process = 0, m_outside = 0;
};

// --- Pictures ---------------------------------------------------------------------------------

using display_test::write_bmp;

// Generates the bitmaps in a temporary directory and deletes them again. It has to outlive the
// scenes, because the scrolling one passes its file's path to the widget again on each frame.
struct Pictures {
    std::string dir, photo, strip, sprite;
    Pictures() {
        // A writable array, not a literal: mkdtemp replaces the trailing X characters in place,
        // and templ then holds the real directory name.
        char templ[] = "/tmp/vyrel_scenes_XXXXXX";
        dir = ::mkdtemp(templ) ? templ : "/tmp";
        // Wider than the window, so it can scroll.
        photo = write_bmp(dir + "/photo.bmp", kWidth + 480, kHeight, [](int x, int y) {
            // Red and green ramp across the whole picture without reaching 256: the last column
            // gives 2399 * 255 / 2400 = 254. Blue changes from pixel to pixel, so a shift of one
            // pixel really changes the image.
            return RGB((x * 255) / (kWidth + 480), (y * 255) / kHeight, (x ^ y) & 0xFF);
        });
        // A strip that tiles into a checker across the window.
        strip = write_bmp(dir + "/strip.bmp", 64, kHeight, [](int x, int y) {
            // Squares of 32 pixels, coloured by the parity of column and row: (32,0) gives 1 and
            // is dark, (32,32) gives 0 and is light. A width of two squares makes the pattern
            // continue unbroken when the strip is repeated.
            return ((x / 32) ^ (y / 32)) & 1 ? RGB(40, 60, 90) : RGB(200, 190, 150);
        });
        // A disc on white: white is the key of self-masked drawing.
        sprite = write_bmp(dir + "/sprite.bmp", 64, 64, [](int x, int y) {
            // Distance from the centre is compared squared, so no root is needed; the disc has
            // radius 30 and leaves a white margin inside the 64 pixel square.
            const int dx = x - 32, dy = y - 32;
            if (dx * dx + dy * dy > 30 * 30)
                return RGB(255, 255, 255);
            // Inside the disc x runs from 2 to 62, so red stays between 138 and 198. No disc pixel
            // can equal the white key and turn into a hole.
            return RGB(200 - x, 80 + y, 40 + (x + y));
        });
    }
    // Files go first, because rmdir only removes an empty directory.
    ~Pictures() {
        for (const std::string* p : {&photo, &strip, &sprite})
            std::remove(p->c_str());
        ::rmdir(dir.c_str());
    }
};

void set_image(CImageWidget& w, const std::string& path, const std::string& layout) {
    // setImage takes non-const pointers, hence the casts. Callers often pass a layout that is a
    // temporary, dead once this call returns, so they rely on the widget not keeping the pointer.
    w.setImage(const_cast<char*>(path.c_str()), const_cast<char*>(layout.c_str()));
}

// _WRect is filled with position and size here, unlike RECT, whose last two values are the right
// and bottom edges. Mixing the two up gives wrong areas without a compile error.
void place(CWidget& w, int x, int y, int width, int height) {
    _WRect r{x, y, width, height};
    w.SetRect(&r, true);
}

// A container that fills its visible area before its children, as a panel does.
class PanelContainer : public CContainerWidget {
  public:
    // The view port is converted to screen coordinates first so that it can be intersected with
    // the surface's clip. The fill comes before the base class call, or it would cover the
    // children. When nothing is visible only the fill is skipped; the base class still runs.
    int CustDraw(CFrameSurface* surface) override {
        _WRect view, clip, visible;
        GetViewPort(&view);
        ClientToScreen(&view);
        surface->GetClipRect(&clip);
        if (IntersectRect(&visible, &view, &clip))
            surface->FillRect(&visible, m_nBackgroundColor);
        return CContainerWidget::CustDraw(surface);
    }
};

// Something that moves 1 to 3 pixels per frame and bounces off the window's edges.
struct Mover {
    // Not owned: it points at a widget that is a member of the scene, which must stay at its
    // address as long as the mover is used.
    CWidget* widget;
    // The mover's own record of position, size and speed. Step computes from these values and
    // never reads the widget's rectangle back.
    int x, y, w, h, vx, vy;
    // Moves the widget and invalidates where it was and where it is, as one area.
    void Step() {
        // The old position is needed after the move, to cover the pixels the widget leaves behind.
        const int ox = x, oy = y;
        x += vx;
        y += vy;
        // Reverses the speed and takes back twice the step, which lands one step behind the old
        // position. With w = 64, x = 1855 and vx = 3: x becomes 1858, its right edge 1922 is past
        // 1920, so vx turns to -3 and x to 1852. The widget therefore never ends a step outside
        // the window.
        if (x < 0 || x + w > kWidth) {
            vx = -vx;
            x += 2 * vx;
        }
        if (y < 0 || y + h > kHeight) {
            vy = -vy;
            y += 2 * vy;
        }
        place(*widget, x, y, w, h);
        // Bounding box of the old and new rectangles, in either direction. Moving from x = 100 to
        // 103 with w = 64 gives left 100 and width 67.
        _WRect area{std::min(ox, x), std::min(oy, y), w + std::abs(x - ox), h + std::abs(y - oy)};
        // Goes through the container, so the widget must have been inserted into one before the
        // first step.
        widget->GetContainer()->InvalidateScreenArea(&area);
    }
};

// Places the widgets at pseudo-random spots and returns their movers. The sequence depends only on
// the seed, so both scene sets and repeated runs get the same layout and motion, which keeps
// configurations comparable. The unsigned arithmetic wraps at 32 bits by definition.
std::vector<Mover> scatter(const std::vector<CWidget*>& widgets, int w, int h, unsigned seed) {
    std::vector<Mover> out;
    for (CWidget* widget : widgets) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are shifted out.
        // What remains fits in 24 bits and stays non-negative as an int, and the remainder keeps
        // the widget wholly inside; w must be smaller than the window.
        const int x = int(seed >> 8) % (kWidth - w);
        seed = seed * 1103515245u + 12345u;
        const int y = int(seed >> 8) % (kHeight - h);
        seed = seed * 1103515245u + 12345u;
        // Speeds are 1 to 3, never 0, so a widget cannot stand still on either axis.
        const int vx = 1 + int(seed >> 8) % 3, vy = 1 + int(seed >> 12) % 3;
        // Signs come from the two lowest bits. Bit 0 flips with each draw and a widget takes three
        // draws, so horizontal directions alternate from one widget to the next.
        out.push_back({widget, x, y, w, h, (seed & 1) ? vx : -vx, (seed & 2) ? vy : -vy});
        place(*widget, x, y, w, h);
    }
    return out;
}

// Appends numbered paragraphs until the text fills the given height, measuring the whole text
// again after each one. The cost thus grows with the square of the length, and the loop stops at
// 999 paragraphs even if the height is not reached.
std::string markup_page(CDC* dc, int width, int height) {
    // This is a printf format with a single conversion for the section number; a literal percent
    // sign added to the text would have to be doubled.
    static const char* kParagraph =
        "<p><b>Section %d.</b> A retained-mode toolkit redraws only what changed, yet a whole "
        "window of <i>wrapped, styled text</i> must still be laid out word by word: "
        "<font color=#C0392B>red words</font>, <font color=#1E8449>green words</font> and "
        "<font color=#2471A3><b>bold blue words</b></font> share lines with plain ones, "
        "<i>italic runs <b>with bold inside</b></i> and E = mc<sup>2</sup> or H<sub>2</sub>O "
        "keep their places, and every line breaks at the right edge of the widget. ";
    std::string text;
    for (int n = 1; n < 1000; ++n) {
        char buffer[1024];
        std::snprintf(buffer, sizeof buffer, kParagraph, n);
        text += buffer;
        // Rebuilt on each pass, since a DT_CALCRECT call writes the measured size into the box.
        RECT box{0, 0, width, 0};
        // DT_CALCRECT measures without drawing. The result is compared with the page height below,
        // so it serves as a height in spite of its name.
        const int lines = ::DrawHTML(dc->GetSafeHdc(), text.c_str(), int(text.size()), &box,
                                     DT_WORDBREAK | DT_CALCRECT);
        if (lines >= height)
            break;
    }
    return text;
}

// --- Scenes -----------------------------------------------------------------------------------

struct Presented {
    // Areas of the current frame only, stored by value; run_frames empties the list before each
    // frame.
    std::vector<RECT> areas;
    // Static so that it can be passed as a plain function pointer; the context argument carries
    // the object back in.
    static void record(void* context, HWND, const RECT* area) {
        static_cast<Presented*>(context)->areas.push_back(*area);
    }
};

// A window, its display manager and a root container covering it.
class Scene {
  public:
    // The presenter is given the address of the presented member, so this object must not move.
    // The reserved room keeps most frames from allocating inside the timed part, as clearing the
    // vector does not give its capacity back.
    explicit Scene(const char* name) : name(name) {
        window = VyCreateWindowSurface(kWidth, kHeight);
        display = new CDisplayManage(window, kWidth, kHeight);
        VySetPresenter(window, &Presented::record, &presented);
        presented.areas.reserve(4096);
        place(root, 0, 0, kWidth, kHeight);
    }
    // The presenter is unhooked first so that nothing can report into presented while the display
    // and window are torn down. The root is a member and still exists when the display is deleted.
    virtual ~Scene() {
        VySetPresenter(window, nullptr, nullptr);
        delete display;
        VyDestroyWindowSurface(window);
    }
    // A copy would delete the same display and window twice, and the presenter would still point
    // into the original.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Called once the tree is built.
    void Attach() {
        // Derived constructors call this last, because their widgets do not exist yet while the
        // base constructor runs. The whole root is invalidated once here, before Frame starts
        // changing parts of it.
        root.SetDisplayManage(display);
        display->RegisterRootContainer(&root);
        root.InvalidateContent(nullptr);
    }
    // Changes the scene and invalidates what changed; the work this triggers is what gets timed.
    // The number keeps rising across rounds, so an animation carries on where it stopped.
    virtual void Frame(int n) = 0;
    // The peer's cost of the same frame when it is not the memcpy floor; 0 otherwise.
    virtual double PeerNs() { return 0; }
    virtual const char* PeerName() { return "memcpy"; }
    // The highest ratio of frame time to peer time that is still reported as met.
    virtual double Target() { return 1.5; }

    const char* name;
    HWND window = nullptr;
    CDisplayManage* display = nullptr;
    Presented presented;
    CContainerWidget root;
};

class BackgroundScene : public Scene {
  public:
    BackgroundScene() : Scene("1 background repaint") {
        fill.SetBackgroundColor(RGB(236, 240, 244));
        root.InsertWidget(&fill, WIDGET_LEVEL_BOTTOM);
        Attach();
    }
    void Frame(int n) override {
        // Two colours take turns so that no frame repeats the last. Frame 0 uses the second one,
        // which already differs from the colour set in the constructor.
        fill.SetBackgroundColor(n & 1 ? RGB(236, 240, 244) : RGB(230, 236, 242));
        fill.InvalidateContent(nullptr);
    }
    CBackGroundWidget fill;
};

class ScrollScene : public Scene {
  public:
    explicit ScrollScene(const Pictures& pictures)
        : Scene("2 image scrolls 1 px"), path(pictures.photo) {
        place(image, 0, 0, kWidth, kHeight);
        set_image(image, path, layout(0));
        root.InsertWidget(&image, 1u);
        Attach();
    }
    // The second number is the horizontal offset into the picture: layout(5) gives
    // "H:1,5,0,1920,1080,1,".
    static std::string layout(int sx) {
        return "H:1," + std::to_string(sx) + ",0," + std::to_string(kWidth) + "," +
               std::to_string(kHeight) + ",1,";
    }
    void Frame(int n) override {
        // The picture is 480 pixels wider than the window, so offsets 0 to 479 never run past its
        // right edge: 479 + 1920 = 2399 of 2400. Frame 480 jumps back to the start.
        set_image(image, path, layout(n % 480));
        image.InvalidateContent(nullptr);
    }
    std::string path;
    CImageWidget image;
};

// Only the panel is invalidated, yet the result also depends on the ground, because a
// half-transparent layer has to be blended with the pixels beneath it.
class TranslucentScene : public Scene {
  public:
    explicit TranslucentScene(const Pictures& pictures) : Scene("3 translucent container") {
        place(ground, 0, 0, kWidth, kHeight);
        // The strip is 64 pixels wide and repeated 30 times, which makes exactly the 1920 of the
        // window. A change of the window's width needs a new count.
        set_image(ground, pictures.strip, "H:1,0,0,64," + std::to_string(kHeight) + ",30,");
        root.InsertWidget(&ground, 1u);
        place(panel, 0, 0, kWidth, kHeight);
        panel.SetBackgroundColor(RGB(30, 90, 160));
        panel.SetAlpha(128);
        for (int i = 0; i < 6; ++i) {
            // The last card starts at 120 + 5 * 290 = 1570 and ends at 1634, so the six stay
            // inside the panel without touching.
            place(cards[i], 120 + i * 290, 400, 64, 64);
            set_image(cards[i], pictures.sprite, "H:1,0,0,64,64,1,SELF_MASK,");
            panel.InsertWidget(&cards[i], 1u);
        }
        root.InsertWidget(&panel, 2u);
        Attach();
    }
    void Frame(int) override { panel.InvalidateContent(nullptr); }
    double Target() override { return 2.5; }
    CImageWidget ground;
    PanelContainer panel;
    CImageWidget cards[6];
};

class TextScene : public Scene {
  public:
    TextScene() : Scene("4 markup text page") {
        fill.SetBackgroundColor(RGB(255, 255, 255));
        root.InsertWidget(&fill, WIDGET_LEVEL_BOTTOM);
        place(message, 0, 0, kWidth, kHeight);
        static std::string page; // fitting it takes a while: once for every configuration
        // Filled by the first text scene built and reused by later ones, so both scene sets draw
        // identical markup.
        if (page.empty()) {
            CDC* dc = display->GetScreenBuffer()->GetBackBuffer()->CreateMemDC();
            // The page is measured with the display's own font; another font would break lines
            // elsewhere and the page would no longer fill the window as intended.
            dc->SelectObject(display->GetScreenBuffer()->GetFont());
            page = markup_page(dc, kWidth, kHeight);
            display->GetScreenBuffer()->GetBackBuffer()->ReleaseMemDC(dc);
        }
        text = page;
        CString markup(text.c_str());
        message.SetMessage(markup);
        root.InsertWidget(&message, 1u);
        Attach();
        _WRect all{0, 0, kWidth, kHeight};
        peer = new CMemBitmap(display->GetWindowDC(), &all);
    }
    ~TextScene() override { delete peer; }
    void Frame(int) override { message.InvalidateContent(nullptr); }
    // DrawHTML alone: the same text, font, box and format into a bitmap of the window's size.
    double PeerNs() override {
        // The context and font are prepared before the clock starts and released after it stops,
        // so only the drawing call is timed. Without DT_CALCRECT it really draws.
        CDC* dc = peer->CreateMemDC();
        dc->SelectObject(display->GetScreenBuffer()->GetFont());
        RECT box{0, 0, kWidth, kHeight};
        const int64_t start = now_ns();
        ::DrawHTML(dc->GetSafeHdc(), text.c_str(), int(text.size()), &box, DT_WORDBREAK);
        const int64_t elapsed = now_ns() - start;
        peer->ReleaseMemDC(dc);
        return double(elapsed);
    }
    const char* PeerName() override { return "DrawHTML"; }
    double Target() override { return 1.3; }
    CBackGroundWidget fill;
    CMessageWidget message;
    std::string text;
    // Owned by the scene and deleted in its destructor; it lets the comparison draw off screen
    // without disturbing the window.
    CMemBitmap* peer = nullptr;
};

// Each sprite invalidates its own area, so one frame asks for twenty small repaints. That makes
// this scene sensitive to the cost per repaint and to batching, not just to the number of pixels.
class SpriteScene : public Scene {
  public:
    explicit SpriteScene(const Pictures& pictures) : Scene("5 twenty 64x64 sprites move") {
        fill.SetBackgroundColor(RGB(236, 240, 244));
        root.InsertWidget(&fill, WIDGET_LEVEL_BOTTOM);
        std::vector<CWidget*> widgets;
        for (CImageWidget& s : sprites) {
            set_image(s, pictures.sprite, "H:1,0,0,64,64,1,SELF_MASK,");
            root.InsertWidget(&s, 1u);
            widgets.push_back(&s);
        }
        // The movers keep pointers into the fixed sprites array, which never reallocates. scatter
        // also gives the sprites their first positions, so it runs before Attach.
        movers = scatter(widgets, 64, 64, 7);
        Attach();
    }
    void Frame(int) override {
        for (Mover& m : movers)
            m.Step();
    }
    CBackGroundWidget fill;
    CImageWidget sprites[20];
    std::vector<Mover> movers;
};

// Combines the two harder cases: many separate moving areas, and blending within each, including
// where panels overlap one another.
class PanelScene : public Scene {
  public:
    explicit PanelScene(const Pictures& pictures) : Scene("6 ten translucent panels move") {
        fill.SetBackgroundColor(RGB(236, 240, 244));
        root.InsertWidget(&fill, WIDGET_LEVEL_BOTTOM);
        std::vector<CWidget*> widgets;
        for (int i = 0; i < 10; ++i) {
            panels[i].SetBackgroundColor(RGB(30 + i * 20, 90, 160));
            panels[i].SetAlpha(128);
            for (int k = 0; k < 2; ++k) {
                CImageWidget& icon = icons[i][k];
                // Positions are relative to the panel, so the icons travel with it. They span 16
                // to 80 and 116 to 180, inside the panel's width of 200.
                place(icon, 16 + k * 100, 40, 64, 64);
                set_image(icon, pictures.sprite, "H:1,0,0,64,64,1,SELF_MASK,");
                panels[i].InsertWidget(&icon, 1u);
            }
            root.InsertWidget(&panels[i], 1u);
            widgets.push_back(&panels[i]);
        }
        movers = scatter(widgets, 200, 150, 11);
        Attach();
    }
    void Frame(int) override {
        for (Mover& m : movers)
            m.Step();
    }
    double Target() override { return 2.5; }
    CBackGroundWidget fill;
    PanelContainer panels[10];
    CImageWidget icons[10][2];
    std::vector<Mover> movers;
};

// --- Measuring --------------------------------------------------------------------------------

// The window's received area as row spans, and the memcpy of exactly those pixels.
class Floor {
  public:
    // Filling both buffers here also touches their memory, so the first timed copy does not pay
    // for mapping fresh pages.
    Floor()
        : m_source(size_t(kWidth) * kHeight, 0x00336699u), m_target(size_t(kWidth) * kHeight, 0) {}

    // Union of the areas, row by row; returns its pixel count and keeps its spans.
    long Collect(const std::vector<RECT>& areas) {
        m_spans.clear();
        // Starting values are reversed on purpose: with no areas the row loop does not run and the
        // result is 0 pixels.
        int top = kHeight, bottom = 0;
        for (const RECT& r : areas) {
            top = std::min<int>(top, std::max<int>(0, r.top));
            bottom = std::max<int>(bottom, std::min<int>(kHeight, r.bottom));
        }
        long pixels = 0;
        std::vector<std::pair<int, int>> row;
        for (int y = top; y < bottom; ++y) {
            row.clear();
            // Collects the areas crossing this row, cut to the window's sides. An area wholly
            // outside yields a right end at or before its left one and is dropped below.
            for (const RECT& r : areas)
                if (r.top <= y && y < r.bottom && r.left < r.right)
                    row.emplace_back(std::max<int>(0, r.left), std::min<int>(kWidth, r.right));
            std::sort(row.begin(), row.end());
            for (size_t i = 0; i < row.size();) {
                // After sorting by left edge, overlapping or touching pieces merge into one span.
                // [10,50), [40,70) and [70,90) become 10 to 90 and count 80 pixels instead of 90,
                // so no pixel is copied twice.
                int left = row[i].first, right = row[i].second;
                for (++i; i < row.size() && row[i].first <= right; ++i)
                    right = std::max(right, row[i].second);
                if (right > left) {
                    m_spans.push_back({y, left, right - left});
                    pixels += right - left;
                }
            }
        }
        return pixels;
    }
    // Copies the spans of the latest Collect call, so the two must be called in that order for the
    // same frame.
    double CopyNs() {
        const int64_t start = now_ns();
        for (const Span& s : m_spans)
            std::memcpy(&m_target[size_t(s.y) * kWidth + s.x],
                        &m_source[size_t(s.y) * kWidth + s.x], size_t(s.count) * 4);
        const int64_t elapsed = now_ns() - start;
        // The target is never read, so the compiler could otherwise drop the copies. This empty
        // statement tells it that the memory may be looked at.
        asm volatile("" : : "r"(m_target.data()) : "memory");
        return double(elapsed);
    }

  private:
    struct Span {
        int y, x, count;
    };
    std::vector<uint32_t> m_source, m_target;
    std::vector<Span> m_spans;
};

// One entry per frame in each list that applies: times in nanoseconds, dirty and copied in pixels.
// peer stays empty for scenes measured against the memcpy, and with frames only the dirty, copied,
// floor and peer lists all stay empty.
struct Samples {
    std::vector<double> total, paint, compose, copy, floor, peer, dirty, copied, cpu;
    // Takes a copy because nth_element reorders its input. For an even count it returns the upper
    // of the two middle values: {1, 2, 3, 4} gives 3. An empty list gives 0.
    static double median(std::vector<double> v) {
        if (v.empty())
            return 0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    }
};

// Set by --profile: frames only, so a profiler sees nothing but the library.
bool g_frames_only = false;

// Runs frames until both the minimum count and the time budget are reached. Only frame time counts
// against the budget, so the real duration is longer by the measuring in between. The frame number
// is a reference and continues with the next call.
void run_frames(Scene& scene, Samples& samples, Floor& floor, int& frame, double budget_ns,
                int minimum, bool batched) {
    vyrel::display::FlushClock clock;
    // The library is handed the address of a local variable, so it must be taken back before this
    // function returns.
    vyrel::display::set_flush_clock(&clock);
    double spent = 0;
    CpuClock cpu;
    for (int n = 0; n < minimum || spent < budget_ns; ++n) {
        // The previous frame's CPU time is read only now, so work that other threads do after the
        // frame is still counted. It must come before Start overwrites the readings.
        if (n > 0)
            samples.cpu.push_back(cpu.Ns());
        clock = {};
        scene.presented.areas.clear();
        cpu.Start();
        const int64_t start = now_ns();
        if (batched)
            VyBeginFrame(scene.display);
        scene.Frame(frame++);
        if (batched)
            VyEndFrame(scene.display);
        const double total = double(now_ns() - start);
        cpu.FrameEnd();
        spent += total;
        samples.total.push_back(total);
        samples.compose.push_back(double(clock.compose_ns));
        samples.copy.push_back(double(clock.copy_ns));
        // Paint is whatever is left, so it includes invalidating and walking the tree: 5 ms in
        // total with 1 ms composing and 2 ms copying leaves 2 ms.
        samples.paint.push_back(total - double(clock.compose_ns + clock.copy_ns));
        if (g_frames_only)
            continue;
        long copied = 0;
        // Overlaps count each time they are copied. Two 10x10 areas sharing half their pixels give
        // 200 copied here but 150 dirty from Collect.
        for (const RECT& r : scene.presented.areas)
            copied += long(r.right - r.left) * (r.bottom - r.top);
        samples.copied.push_back(double(copied));
        samples.dirty.push_back(double(floor.Collect(scene.presented.areas)));
        samples.floor.push_back(floor.CopyNs());
        // Zero means the scene has no peer of its own, so nothing is stored and the memcpy is used
        // for its ratio.
        if (const double peer = scene.PeerNs())
            samples.peer.push_back(peer);
    }
    // The last frame has no following pass to read its CPU time, so it is read here; without this
    // the list would be one entry short.
    samples.cpu.push_back(cpu.Ns());
    vyrel::display::set_flush_clock(nullptr);
}

} // namespace

namespace {

struct Config {
    const char* name;
    bool shared;                // the window's memory as back buffer
    bool direct;                // root paints drawn straight into the back buffer where that pays
    int threads;                // compose threads
    bool alwaysInPlace = false; // also where a translucent widget lies in the area
    bool batched = false;       // each frame's repaints collected and painted at its end
    bool oneWalk = true;        // ... into one surface, not a paint cycle per area
};

// Sets the render options the library reads when a repaint starts.
void set_modes(bool shared, bool direct, bool alwaysInPlace, bool oneWalk = true) {
    // Starts from the current options and changes four of them, so other settings, such as the
    // band size from the command line, survive.
    vyrel::display::RenderOptions options = vyrel::display::render_options();
    options.oneWalkFrames = oneWalk;
    options.windowSharing = shared;
    options.directPaint = direct;
    options.inPlaceUnderBlends = alwaysInPlace;
    vyrel::display::set_render_options(options);
}

std::vector<std::unique_ptr<Scene>> make_scenes(const Pictures& pictures, int only) {
    std::vector<std::unique_ptr<Scene>> scenes;
    scenes.emplace_back(new BackgroundScene);
    scenes.emplace_back(new ScrollScene(pictures));
    scenes.emplace_back(new TranslucentScene(pictures));
    scenes.emplace_back(new TextScene);
    scenes.emplace_back(new SpriteScene(pictures));
    scenes.emplace_back(new PanelScene(pictures));
    // Scene numbers count from 1; 0 or a number out of range keeps them all. The wanted scene is
    // moved out before the list is cleared, as clearing destroys whatever it still holds.
    if (only > 0 && only <= int(scenes.size())) {
        std::unique_ptr<Scene> kept = std::move(scenes[size_t(only - 1)]);
        scenes.clear();
        scenes.push_back(std::move(kept));
    }
    return scenes;
}

void print_detail(const Config& config, std::vector<std::unique_ptr<Scene>>& scenes,
                  std::vector<Samples>& samples) {
    std::printf("\n%s\n", config.name);
    std::printf("%-31s %7s %9s %8s %8s %8s %8s %8s %9s %9s %7s %7s\n", "scene", "frames",
                "ms/frame", "cpu", "dirty", "copied", "paint", "compose", "copy", "peer", "ratio",
                "target");
    std::printf("%-31s %7s %9s %8s %8s %8s %8s %8s %9s %9s %7s %7s\n", "", "", "", "ms", "MP", "MP",
                "ms", "ms", "ms", "ms", "", "");
    for (size_t s = 0; s < scenes.size(); ++s) {
        Samples& m = samples[s];
        const double total = Samples::median(m.total) / 1e6;
        const bool drawhtml = !m.peer.empty();
        // Uses the scene's own peer where one was sampled, otherwise the memcpy floor. Dividing by
        // 1e6 turns nanoseconds into milliseconds and, further down, pixels into megapixels.
        const double peer = Samples::median(drawhtml ? m.peer : m.floor) / 1e6;
        // Without floor samples, as in frames-only runs, the peer is 0 and the ratio is set to 0
        // instead of dividing by it.
        const double ratio = peer > 0 ? total / peer : 0;
        std::printf("%-31s %7zu %9.3f %8.3f %8.3f %8.3f %8.3f %8.3f %9.3f %9.3f %6.2fx %5.1fx %s\n",
                    scenes[s]->name, m.total.size(), total, Samples::median(m.cpu) / 1e6,
                    Samples::median(m.dirty) / 1e6, Samples::median(m.copied) / 1e6,
                    Samples::median(m.paint) / 1e6, Samples::median(m.compose) / 1e6,
                    Samples::median(m.copy) / 1e6, peer, ratio, scenes[s]->Target(),
                    ratio <= scenes[s]->Target() ? "met" : "NOT MET");
        if (drawhtml)
            std::printf("%-31s %7s %9s %8s %8s %8s %8s %8s %9s %9.3f (memcpy of the dirty area)\n",
                        "", "", "", "", "", "", "", "", "", Samples::median(m.floor) / 1e6);
    }
}

// Where sharing a flush's copies out starts to pay: one opaque copy of a square-ish area from a
// bitmap of its own into the window's memory, on one thread and on every compose thread, both
// with the source fresh in the copying core's cache (a band just painted) and cold.
void measure_split(int rounds) {
    HWND window = VyCreateWindowSurface(kWidth, kHeight);
    CDC windowDC;
    windowDC.Attach(GetWindowDC(window));
    CScreenBuffer buffer(&windowDC, kWidth, kHeight);
    _WRect all{0, 0, kWidth, kHeight};
    CMemBitmap source(&windowDC, &all);
    // Enough other memory to push the source out of every cache between cold copies.
    std::vector<uint32_t> flush(size_t(48) << 20 >> 2, 1);
    CDC* from = source.CreateMemDC();
    CDC* to = buffer.CreateBufferDC();
    vyrel::sys::set_split_pixels(0); // every copy shared out, whatever its size
    std::printf("\nsplitting one copy into the window's memory: ms on 1 thread / on %d threads, "
                "and the CPU time of every thread for it\n",
                vyrel::sys::machine_threads());
    std::printf("%10s %12s %12s %8s %8s %12s %12s %8s %8s\n", "pixels", "hot 1T", "hot NT", "gain",
                "cpu", "cold 1T", "cold NT", "gain", "cpu");
    for (int rows : {8, 16, 34, 68, 136, 270, 540, 1080}) {
        const int width = kWidth;
        // Indexed first by hot (0) or cold (1) source, then by one thread (0) or many (1).
        std::vector<double> t[2][2], cpu[2][2];
        CpuClock clock;
        // Where the CPU time of the previous copy belongs. It is read one pass late, for the same
        // reason as in run_frames, and is null before the first copy.
        std::vector<double>* last = nullptr;
        for (int r = 0; r < rounds * 5; ++r)
            for (int cold = 0; cold < 2; ++cold)
                for (int threads = 0; threads < 2; ++threads) {
                    VySetComposeThreads(threads ? vyrel::sys::machine_threads() : 1);
                    if (cold) {
                        // Steps of 16 elements are 64 bytes, so one write per usual cache line is
                        // enough to displace the source.
                        for (size_t i = 0; i < flush.size(); i += 16)
                            flush[i] += 1;
                    } else {
                        // Repainting just the rows about to be copied leaves them fresh in this
                        // core's cache.
                        from->FillSolidRect(0, 0, width, rows, RGB(r & 0xFF, 3, 4));
                    }
                    if (last)
                        last->push_back(clock.Ns() / 1e6);
                    // Created before the clocks start, so its set-up is not timed, and alive until
                    // the end of the pass, so it surrounds the copy.
                    vyrel::sys::SplitScope split;
                    clock.Start();
                    const int64_t start = now_ns();
                    to->BitBlt(0, 0, width, rows, from, 0, 0, SRCCOPY);
                    t[cold][threads].push_back(double(now_ns() - start) / 1e6);
                    clock.FrameEnd();
                    last = &cpu[cold][threads];
                }
        // The final copy's CPU time. The pointer is set by now, since main never passes fewer than
        // one round.
        last->push_back(clock.Ns() / 1e6);
        const double h1 = Samples::median(t[0][0]), hn = Samples::median(t[0][1]);
        const double c1 = Samples::median(t[1][0]), cn = Samples::median(t[1][1]);
        // CPU time on many threads over one thread. A gain of 4.00x with a cpu of 1.50x means the
        // copy ends four times sooner for half as much processor time again.
        const double hcpu = Samples::median(cpu[0][1]) / Samples::median(cpu[0][0]);
        const double ccpu = Samples::median(cpu[1][1]) / Samples::median(cpu[1][0]);
        std::printf("%10d %12.4f %12.4f %7.2fx %7.2fx %12.4f %12.4f %7.2fx %7.2fx\n", width * rows,
                    h1, hn, h1 / hn, hcpu, c1, cn, c1 / cn, ccpu);
    }
    VySetComposeThreads(0);
    vyrel::sys::set_split_pixels(-1);
    // Device contexts go back to the objects that made them. The window's is detached before
    // ReleaseDC, so that the wrapper's destructor does not delete a handle already returned.
    buffer.ReleaseBufferDC(to);
    source.ReleaseMemDC(from);
    ReleaseDC(window, windowDC.Detach());
    VyDestroyWindowSurface(window);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    double budget_ms = 150;
    int only = 0; // profiling one scene
    int config_only = 0;
    bool split_only = false;
    for (int i = 1; i < argc; ++i) {
        // Options with a value match only when another argument follows; otherwise they fall
        // through to the usage text and exit code 2. Text that is not a number reads as 0 and is
        // raised to 1 here, so at least one measured round remains.
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--budget-ms") && i + 1 < argc)
            budget_ms = std::max(1.0, std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--config") && i + 1 < argc)
            config_only = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--split"))
            split_only = true;
        else if (!std::strcmp(argv[i], "--profile"))
            g_frames_only = true;
        else if (!std::strcmp(argv[i], "--band-kb") && i + 1 < argc) {
            vyrel::display::RenderOptions options = vyrel::display::render_options();
            options.bandBytes = int64_t(std::atoi(argv[++i])) * 1024;
            vyrel::display::set_render_options(options);
        } else {
            std::printf("usage: bench_scenes [--rounds N] [--budget-ms MS per scene and round] "
                        "[--only SCENE] [--config 1-7] [--split] "
                        "[--band-kb KB, 0 for no bands] [--profile: frames only, no floor]\n");
            return 2;
        }
    }
    // Leaves before any pictures or scenes are made, as this measurement needs neither.
    if (split_only) {
        measure_split(rounds);
        return 0;
    }
    // Declared before the scene sets, so it is destroyed after them and the files last as long as
    // the widgets that use them.
    Pictures pictures;
    // The order matters: the final table picks its columns by position in this array, and --config
    // counts from 1 in the same order.
    const Config configs[] = {
        {"1 thread, surface bitmaps composed into a back buffer copied to the window", false, false,
         1},
        {"1 thread, surface bitmaps composed into the window's memory", true, false, 1},
        {"1 thread, painted straight into the window's memory", true, true, 1},
        {"all compose threads, painted straight into the window's memory", true, true,
         vyrel::sys::machine_threads()},
        {"1 thread, painted straight into the window's memory even under translucent widgets", true,
         true, 1, true},
        {"1 thread, painted straight into the window's memory, each frame's repaints batched", true,
         true, 1, false, true},
        {"1 thread, in the window's memory, each frame's repaints batched, painted area by area",
         true, true, 1, false, true, false}};
    constexpr size_t kConfigs = std::size(configs);
    // One set of scenes per kind of back buffer: the thread count is a setting read per flush.
    set_modes(false, true, false);
    std::vector<std::unique_ptr<Scene>> copying = make_scenes(pictures, only);
    set_modes(true, true, false);
    std::vector<std::unique_ptr<Scene>> sharing = make_scenes(pictures, only);
    // The return type is spelled out to get a reference; a list of unique pointers cannot be
    // copied.
    auto scenes_of = [&](const Config& c) -> std::vector<std::unique_ptr<Scene>>& {
        return c.shared ? sharing : copying;
    };
    auto wanted = [&](size_t c) { return config_only == 0 || size_t(config_only) == c + 1; };
    Floor floor;
    std::vector<std::vector<Samples>> samples(kConfigs, std::vector<Samples>(sharing.size()));
    // One counter per scene set and scene, because the configurations sharing a set also share its
    // widgets and their state.
    std::vector<std::vector<int>> frames(2, std::vector<int>(sharing.size(), 0));
    // A round of warming up, then rounds taken in turn so every scene and configuration sees
    // the same machine.
    for (int round = -1; round < rounds; ++round)
        for (size_t s = 0; s < sharing.size(); ++s)
            for (size_t c = 0; c < kConfigs; ++c) {
                if (!wanted(c))
                    continue;
                VySetComposeThreads(configs[c].threads);
                // Sharing is passed as true even for the copying configuration: which back buffer
                // is used follows from the scene set picked below, not from this call.
                set_modes(true, configs[c].direct, configs[c].alwaysInPlace, configs[c].oneWalk);
                Samples discard;
                Samples& into = round < 0 ? discard : samples[c][s];
                run_frames(*scenes_of(configs[c])[s], into, floor, frames[configs[c].shared][s],
                           round < 0 ? budget_ms * 1e6 / 3 : budget_ms * 1e6, round < 0 ? 3 : 5,
                           configs[c].batched);
            }
    VySetComposeThreads(0);
    set_modes(true, true, false);

    std::printf("kernel level: %s; %dx%d window; medians over %d rounds; %d compose threads\n",
                vyrel::raster::kernels().name, kWidth, kHeight, rounds,
                vyrel::sys::machine_threads());
    for (size_t c = 0; c < kConfigs; ++c)
        if (wanted(c))
            print_detail(configs[c], scenes_of(configs[c]), samples[c]);
    std::printf("\npeer: one memcpy of the pixels the window received in the frame (the floor), or "
                "DrawHTML alone drawing the same text into a bitmap; ratio = ms/frame / peer.\n");
    std::printf("dirty: distinct window pixels received per frame; copied: pixels copied to the "
                "window, counted once per copy.\n");

    // The comparison table needs results from the other configurations, so it is left out when
    // only one ran.
    if (config_only != 0)
        return 0;
    std::printf("\nms/frame by configuration, and against the memcpy of the dirty area\n");
    std::printf("(copy: surface bitmaps, back buffer copied to the window; surfaces: surface "
                "bitmaps composed into the window's memory; direct: painted straight into it)\n");
    std::printf("(always: painted in place also under translucent widgets; batched: direct, each "
                "frame's repaints painted together at its end, into one surface; areas: batched, "
                "each area its own paint cycle)\n");
    std::printf("%-31s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n",
                "scene", "memcpy", "copy 1T", "surfac 1T", "direct 1T", "direct NT", "always 1T",
                "batch 1T", "areas 1T", "1T/memcpy", "copy/dir", "1T/NT", "cpu NT/1T", "always/dir",
                "bat/memcp", "bat/dir", "area/memcp", "area/bat");
    for (size_t s = 0; s < sharing.size(); ++s) {
        double ms[kConfigs], cpu[kConfigs];
        for (size_t c = 0; c < kConfigs; ++c) {
            ms[c] = Samples::median(samples[c][s].total) / 1e6;
            cpu[c] = Samples::median(samples[c][s].cpu) / 1e6;
        }
        // Batched frames may present different areas than unbatched ones, so configurations 5 and
        // 6 (counted from 0) are each held against a floor taken from their own frames.
        const double floor_ms = Samples::median(samples[2][s].floor) / 1e6;
        const double batch_floor_ms = Samples::median(samples[5][s].floor) / 1e6;
        const double areas_floor_ms = Samples::median(samples[6][s].floor) / 1e6;
        // In the "a/b" columns the first configuration's time is divided by the second's: copy/dir
        // with 6 ms against 3 ms prints 2.00x, meaning direct painting is twice as fast.
        std::printf("%-31s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %8.2fx %8.2fx %8.2fx "
                    "%8.2fx %8.2fx %8.2fx %8.2fx %8.2fx %8.2fx\n",
                    sharing[s]->name, floor_ms, ms[0], ms[1], ms[2], ms[3], ms[4], ms[5], ms[6],
                    ms[2] / floor_ms, ms[0] / ms[2], ms[2] / ms[3], cpu[3] / cpu[2], ms[4] / ms[2],
                    ms[5] / batch_floor_ms, ms[5] / ms[2], ms[6] / areas_floor_ms, ms[6] / ms[5]);
    }
    std::printf("1T/NT: wall time of one thread over every compose thread's (above 1: the pool "
                "pays); cpu NT/1T: the CPU time it costs for it, every thread counted.\n");
    return 0;
}
