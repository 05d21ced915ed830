// The gallery: one screen with every layout and decorative widget, played headless through a
// short scripted session. Each visible state is saved as a PNG, then all of them as a sheet.
#include <vyrel/vyrel.h>

#include <vyrel/cmaskwidget.h>
#include <vyrel/constraint.h>
#include <vyrel/decorwidgets.h>
#include <vyrel/gridmenu.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets.h"
#include "sheet.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 460;

// Counts what the flushes copy to the window: the presenter hears of every copied area.
struct FlushCounter {
    static void Present(void* context, HWND, const RECT* area) {
        auto* self = static_cast<FlushCounter*>(context);
        ++self->areas;
        self->pixels += long(area->right - area->left) * (area->bottom - area->top);
    }
    void Reset() { areas = 0, pixels = 0, flushes.clear(); }
    int areas = 0;
    long pixels = 0;
    std::vector<long> flushes; // pixels copied by each flush of the current step
};

// Every paint cycle ends in EndPaint, which flushes: bracket it to see each flush on its own.
class CountingDisplay : public CDisplayManage {
  public:
    CountingDisplay(HWND window, int width, int height, FlushCounter& counter)
        : CDisplayManage(window, width, height), m_counter(counter) {}
    void EndPaint(CFrameSurface* surface) override {
        const long before = m_counter.pixels;
        CDisplayManage::EndPaint(surface);
        m_counter.flushes.push_back(m_counter.pixels - before);
    }

  private:
    FlushCounter& m_counter;
};

struct Options {
    std::string out = "out";
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            options.out = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: gallery [--out DIR]\n"
                        "Plays a scripted session headless and writes DIR/NN-*.png and "
                        "DIR/gallery.png.\n");
            return false;
        } else {
            std::fprintf(stderr, "gallery: unknown argument %s (try --help)\n", argv[i]);
            return false;
        }
    }
    return true;
}

// Creates path and any missing parents.
bool MakeDirectory(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

_WRect Rect(int x, int y, int w, int h) {
    return _WRect{x, y, w, h};
}

void Place(CWidget& w, int x, int y, int width, int height) {
    _WRect r = Rect(x, y, width, height);
    w.SetRect(&r, true);
}

WidgetConstraint Rules(int xk, int xv, int wk, int wv, int yk, int yv, int hk, int hv) {
    WidgetConstraint c{};
    c.xKind = xk, c.xValue = xv, c.widthKind = wk, c.widthValue = wv;
    c.yKind = yk, c.yValue = yv, c.heightKind = hk, c.heightValue = hv;
    return c;
}

// Where the generated pictures live.
struct Assets {
    explicit Assets(const std::string& dir) : dir(dir) {}
    std::string Path(const char* name) const { return dir + "/" + name; }
    std::string dir;
};

void SetImage(CImageWidget& w, const std::string& path, const std::string& layout) {
    w.setImage(const_cast<char*>(path.c_str()), const_cast<char*>(layout.c_str()));
}

void SetText(CMessageWidget& w, const char* markup) {
    CString text(markup);
    w.SetMessage(text);
}

class Gallery {
  public:
    Gallery(const Options& options, const Assets& assets) : m_options(options), m_assets(assets) {}

    int Run() {
        m_window = VyCreateWindowSurface(kWidth, kHeight);
        if (!m_window) {
            std::fprintf(stderr, "gallery: cannot create a %dx%d window surface\n", kWidth,
                         kHeight);
            return 1;
        }
        VySetPresenter(m_window, &FlushCounter::Present, &m_counter);
        auto* display = new CountingDisplay(m_window, kWidth, kHeight, m_counter);
        Build(display);
        Play();
        TearDown();
        delete display;
        VyDestroyWindowSurface(m_window);
        return WriteSheet() ? 0 : 1;
    }

  private:
    void Build(CDisplayManage* display) {
        // Root with its background colour.
        Place(m_root, 0, 0, kWidth, kHeight);
        m_rootFill.SetBackgroundColor(RGB(236, 240, 244));
        m_root.InsertWidget(&m_rootFill, WIDGET_LEVEL_BOTTOM);

        // Header laid out by rules: title text on the left, logo pinned to the right edge.
        Place(m_header, 0, 0, kWidth, 92);
        m_headerFill.SetBackgroundColor(RGB(222, 232, 246));
        m_header.InsertWidget(&m_headerFill, WIDGET_LEVEL_BOTTOM);
        m_header.InsertWidget(&m_title, 1u);
        m_header.InsertWidget(&m_logo, 1u);
        m_root.InsertWidget(&m_header, 1u);
        SetText(m_title,
                "<font color=#2A3B8F><b>Vyrel gallery</b></font>: <i>every layout and "
                "decorative widget</i>, <u>one screen</u>, E = mc<sup>2</sup> "
                "<font color=#C0392B>red</font> <font color=#1E8449>green</font> "
                "<font color=#2471A3>blue</font>"
                "<p>This paragraph wraps inside a message widget sixty per cent as wide as the "
                "header, placed there by the constraint container's rules.");
        const WidgetConstraint titleRules =
            Rules(WC_ABSOLUTE_X, 14, WC_PERCENT_WIDTH, 60, WC_ABSOLUTE_Y, 8, WC_FROM_BOTTOM, -8);
        m_header.SetConstraint(&m_title, &titleRules, nullptr);
        SetImage(m_logo, m_assets.Path("logo.bmp"), "H:1,0,0,64,64,1,");
        Place(m_logo, 0, 0, 64, 64);
        const WidgetConstraint logoRules =
            Rules(WC_FROM_RIGHT, -84, WC_KEEP_SIZE, 0, WC_CENTER_Y, 0, WC_KEEP_SIZE, 0);
        m_header.SetConstraint(&m_logo, &logoRules, nullptr);

        // Tiles: checker ground, a frame bar of caps and a repeated middle, masked sprites.
        SetImage(m_checker, m_assets.Path("checker.bmp"), "H:1,0,0,32,150,10,");
        Place(m_checker, 16, 104, 300, 150);
        SetImage(m_frame, m_assets.Path("frame.bmp"), "H:3,0,0,8,24,1,8,0,4,24,71,12,0,8,24,1,");
        Place(m_frame, 16, 104, 300, 24);
        SetImage(m_stars, m_assets.Path("star.bmp"),
                 "H:1,0,0,48,48,5,BMP_MASK:2,48,0,48,48,96,0,48,48,");
        Place(m_stars, 32, 136, 240, 48);
        SetImage(m_discs, m_assets.Path("disc.bmp"), "H:1,0,0,40,40,6,SELF_MASK,");
        Place(m_discs, 32, 198, 240, 40);
        for (CWidget* w : {static_cast<CWidget*>(&m_checker), static_cast<CWidget*>(&m_frame),
                           static_cast<CWidget*>(&m_stars), static_cast<CWidget*>(&m_discs)})
            m_root.InsertWidget(w, 2u);

        // Grid menu: six entries with normal and highlighted pictures.
        Place(m_menu, 330, 104, 294, 190);
        m_root.InsertWidget(&m_menu, 2u);
        m_menu.SetGridProperty(3, 2, 84, 72);
        const std::string background = m_assets.Path("menubg.bmp");
        m_menu.SetBkGround(const_cast<char*>(background.c_str()), 294, 190);
        for (int i = 0; i < 6; ++i) {
            CMenuProperty entry;
            entry.column = i % 3 + 1;
            entry.row = i / 3 + 1;
            entry.width = 84;
            entry.height = 72;
            char name[32];
            std::snprintf(name, sizeof name, "entry%d.bmp", i);
            std::snprintf(entry.image, sizeof entry.image, "%s", m_assets.Path(name).c_str());
            m_menu.AddMenu(&entry);
        }

        // Two overlapping cards; a dimming mask over the upper one.
        SetImage(m_cardA, m_assets.Path("cardA.bmp"), "H:1,0,0,140,90,1,");
        Place(m_cardA, 24, 290, 140, 90);
        SetImage(m_cardB, m_assets.Path("cardB.bmp"), "H:1,0,0,140,90,1,");
        Place(m_cardB, 120, 330, 140, 90);
        m_root.InsertWidget(&m_cardA, 3u);
        m_root.InsertWidget(&m_cardB, 3u);
        m_mask.SetBackgroundColor(RGB(20, 10, 40));
        m_root.InsertWidget(&m_mask, 4u);

        // A photo with its reflection below it.
        SetImage(m_photo, m_assets.Path("photo.bmp"), "H:1,0,0,160,70,1,");
        m_root.InsertWidget(&m_photo, 3u);
        m_root.InsertWidget(&m_ghost, 3u);
        m_ghost.SetDistance(3);
        m_ghost.AttachWidget(&m_photo);
        Place(m_photo, 420, 312, 160, 70); // the ghost follows from here on

        // A translucent panel over the tiles and the menu; it can be dragged.
        SetImage(m_panel, m_assets.Path("panel.bmp"),
                 "H:3,0,0,12,80,1,12,0,1,80,196,13,0,12,80,1,");
        SetText(m_panel,
                " <br> <b>Translucent panel</b> <br> alpha 170, <i>dragged by the script</i>");
        Place(m_panel, 230, 226, 220, 80);
        m_panel.SetAlpha(170);
        m_panel.EnableMouseMove(true);
        m_root.InsertWidget(&m_panel, WIDGET_LEVEL_TOP);

        m_root.SetDisplayManage(display);
        display->RegisterRootContainer(&m_root);
        m_mask.Mask(&m_cardB, 140); // paints the mask and the card it covers
    }

    void Step(const char* name, const char* what) {
        std::printf("%-17s %s\n", name, what);
        std::printf("%17s %zu flush%s, %d areas, %ld pixels copied to the window:", "",
                    m_counter.flushes.size(), m_counter.flushes.size() == 1 ? "" : "es",
                    m_counter.areas, m_counter.pixels);
        for (long pixels : m_counter.flushes)
            std::printf(" %ld", pixels);
        std::printf("\n");
        int w = 0, h = 0;
        const uint32_t* pixels = VyWindowPixels(m_window, &w, &h);
        gallery::Frame frame;
        frame.label = name;
        frame.width = w, frame.height = h;
        frame.pixels.assign(pixels, pixels + size_t(w) * h);
        m_frames.push_back(std::move(frame));
        const std::string path = m_options.out + "/" + name + ".png";
        if (!VySavePNG(m_window, path.c_str()))
            std::fprintf(stderr, "gallery: could not write %s\n", path.c_str());
        m_counter.Reset();
    }

    void Pointer(int code, int x, int y) {
        _WPoint p{x, y};
        m_root.HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
    }

    void Play() {
        m_counter.Reset();
        m_root.InvalidateContent(nullptr);
        Step("01-initial", "first paint of the whole tree");

        // Entry centres: x = 330 + c * 10 + (c - 1) * 84 + 42, y = 104 + r * 15 + (r - 1) * 72
        // + 36.
        Pointer(WEVENT_MOUSE_MOVE, 330 + 10 + 42, 104 + 15 + 36);
        Step("02-hover-entry1", "pointer over entry 1: highlighted picture");
        Pointer(WEVENT_MOUSE_MOVE, 330 + 30 + 168 + 42, 104 + 30 + 72 + 36);
        Step("03-hover-entry6", "pointer to entry 6: entry 1 restored, entry 6 lit");
        Pointer(WEVENT_MOUSE_MOVE, 600, 420);
        Step("04-hover-none", "pointer leaves the menu: entry 6 restored");

        Pointer(WEVENT_MOUSE_DOWN, 300, 250);
        Pointer(WEVENT_MOUSE_MOVE, 330, 280);
        Pointer(WEVENT_MOUSE_MOVE, 350, 310);
        Pointer(WEVENT_MOUSE_UP, 350, 310);
        Step("05-drag-panel", "press, two moves, release: panel dragged by (50, 60)");

        m_cardA.GainFocus();
        m_root.InvalidateContent(nullptr);
        Step("06-focus-card", "card A gains the focus and rises above card B and its mask");

        _WRect moved = Rect(440, 300, 160, 70);
        m_photo.SetRect(&moved, true);
        m_root.InvalidateContent(nullptr);
        Step("07-ghost-follows", "photo moved: its reflection follows below it");
    }

    void TearDown() {
        m_ghost.GetEventModel(); // the ghost stays a listener until the photo is quiet
        m_photo.GetEventModel()->RemoveListener(m_ghost.GetEventListener());
        for (CWidget* w : {static_cast<CWidget*>(&m_headerFill), static_cast<CWidget*>(&m_title),
                           static_cast<CWidget*>(&m_logo)})
            m_header.RemoveWidget(w);
        for (CWidget* w : {static_cast<CWidget*>(&m_rootFill), static_cast<CWidget*>(&m_header),
                           static_cast<CWidget*>(&m_checker), static_cast<CWidget*>(&m_frame),
                           static_cast<CWidget*>(&m_stars), static_cast<CWidget*>(&m_discs),
                           static_cast<CWidget*>(&m_menu), static_cast<CWidget*>(&m_cardA),
                           static_cast<CWidget*>(&m_cardB), static_cast<CWidget*>(&m_mask),
                           static_cast<CWidget*>(&m_photo), static_cast<CWidget*>(&m_ghost),
                           static_cast<CWidget*>(&m_panel)})
            m_root.RemoveWidget(w);
    }

    bool WriteSheet() {
        const std::string path = m_options.out + "/gallery.png";
        if (!gallery::WriteContactSheet(path, m_frames, 3)) {
            std::fprintf(stderr, "gallery: could not write %s\n", path.c_str());
            return false;
        }
        std::printf("wrote %zu states and the contact sheet %s\n", m_frames.size(), path.c_str());
        return true;
    }

    const Options& m_options;
    const Assets& m_assets;
    HWND m_window = nullptr;
    FlushCounter m_counter;
    std::vector<gallery::Frame> m_frames;

    CContainerWidget m_root;
    CBackGroundWidget m_rootFill;
    CConstraintContainer m_header;
    CBackGroundWidget m_headerFill;
    CMessageWidget m_title;
    CImageWidget m_logo;
    CImageWidget m_checker, m_frame, m_stars, m_discs;
    CGridMenuContainer m_menu;
    CImageWidget m_cardA, m_cardB;
    CMaskWidget m_mask;
    CImageWidget m_photo;
    CGhostWidget m_ghost;
    CMessageWidget m_panel;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    const Assets assets(options.out + "/assets");
    if (!MakeDirectory(options.out) || !MakeDirectory(assets.dir)) {
        std::fprintf(stderr, "gallery: cannot create %s\n", assets.dir.c_str());
        return 1;
    }
    if (!gallery::WriteAssets(assets.dir)) {
        std::fprintf(stderr, "gallery: cannot write the pictures under %s\n", assets.dir.c_str());
        return 1;
    }
    std::printf("pictures generated under %s\n", assets.dir.c_str());
    Gallery gallery(options, assets);
    return gallery.Run();
}
