// Draws every picture of the guide (docs/) with the library itself, then compares them with the
// committed copies: exact pixels for pictures without text, width and height for those with text
// (glyph shapes change with the font's version). Exit status 0 when all match.
//
//   docs_pictures OUT_DIR [COMMITTED_DIR]
#include <vyrel/vyrel.h>

#include <vyrel/animate.h>
#include <vyrel/decorwidgets.h>
#include <vyrel/gridmenu.h>

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string g_out;

// A 24-bit .bmp whose pixel (x, y) is colour(x, y), a COLORREF.
bool WriteBmp(const std::string& path, int width, int height,
              const std::function<COLORREF(int, int)>& colour) {
    const int stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> file(54 + size_t(stride) * height, 0);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + i] = (v >> (8 * i)) & 0xFF;
    };
    file[0] = 'B', file[1] = 'M';
    put(2, uint32_t(file.size()), 4), put(10, 54, 4), put(14, 40, 4);
    put(18, uint32_t(width), 4), put(22, uint32_t(height), 4), put(26, 1, 2), put(28, 24, 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &file[54 + size_t(height - 1 - y) * stride + 3 * x];
            const COLORREF c = colour(x, y);
            p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
        }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok;
}

// Paints a checker of two light greys over its container's visible area, so that what an
// image leaves uncovered shows.
class Checker : public CWidget {
  public:
    int CustDraw(CFrameSurface* surface) override {
        _WRect view;
        GetContainer()->GetViewPort(&view);
        GetContainer()->ClientToScreen(&view);
        for (int y = view.y; y < view.y + view.h; y += 8)
            for (int x = view.x; x < view.x + view.w; x += 8) {
                _WRect cell{x, y, 8, 8};
                const bool dark = ((x - view.x) / 8 + (y - view.y) / 8) % 2;
                surface->FillRect(&cell, dark ? RGB(214, 214, 214) : RGB(240, 240, 240));
            }
        return 0;
    }
};

// One window with its display manager, a root container and a checker background.
class Window {
  public:
    Window(int width, int height) {
        m_window = VyCreateWindowSurface(width, height);
        m_display = new CDisplayManage(m_window, width, height);
        _WRect whole{0, 0, width, height};
        root.SetRect(&whole, true);
        root.SetDisplayManage(m_display);
        m_display->RegisterRootContainer(&root);
        _WRect none{0, 0, width, height};
        checker.SetRect(&none, true);
        root.InsertWidget(-1, &checker);
    }
    ~Window() {
        while (root.m_pLastChild)
            root.RemoveWidget(root.m_pLastChild);
        delete m_display;
        VyDestroyWindowSurface(m_window);
    }
    void Add(CWidget& w, _WRect place) {
        w.SetRect(&place, true);
        root.InsertWidget(-1, &w);
    }
    void Paint() { root.InvalidateContent(nullptr); }
    // Twice the size, each pixel a 2 x 2 block, so that single pixels can be seen in the guide.
    bool Save(const std::string& name) {
        int w = 0, h = 0;
        const uint32_t* pixels = VyWindowPixels(m_window, &w, &h);
        if (!pixels)
            return false;
        std::vector<uint8_t> rgb(size_t(w) * h * 12);
        for (int y = 0; y < 2 * h; ++y)
            for (int x = 0; x < 2 * w; ++x) {
                const uint32_t p = pixels[size_t(y / 2) * w + x / 2];
                uint8_t* out = &rgb[(size_t(y) * 2 * w + x) * 3];
                out[0] = (p >> 16) & 0xFF, out[1] = (p >> 8) & 0xFF, out[2] = p & 0xFF;
            }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = png_uint_32(2 * w), image.height = png_uint_32(2 * h);
        image.format = PNG_FORMAT_RGB;
        return png_image_write_to_file(&image, (g_out + "/" + name).c_str(), 0, rgb.data(), 0,
                                       nullptr) != 0;
    }
    CDisplayManage* Display() { return m_display; }

    CContainerWidget root;
    Checker checker;

  private:
    HWND m_window = nullptr;
    CDisplayManage* m_display = nullptr;
};

// A 60 x 20 strip of three 20 x 20 pieces: a red left cap, a green striped middle, a blue right
// cap, each with a dark edge on its left, so repetitions can be counted.
std::string StripFile() {
    const std::string path = g_out + "/strip.bmp";
    WriteBmp(path, 60, 20, [](int x, int y) {
        if (x % 20 == 0)
            return RGB(40, 40, 40);
        if (x < 20)
            return RGB(220, 60, 60);
        if (x < 40)
            return (y / 4) % 2 ? RGB(80, 190, 90) : RGB(140, 220, 140);
        return RGB(60, 90, 220);
    });
    return path;
}

bool LayoutPictures() {
    const std::string strip = StripFile();
    struct Example {
        const char* file;
        const char* layout;
        _WRect place;
        int width, height;
    } examples[] = {
        {"layout-source.png", "H,1,0,0,60,20,1,", {10, 10, 60, 20}, 80, 40},
        {"layout-bar.png",
         "H,3,0,0,20,20,1,20,0,20,20,4,40,0,20,20,1,",
         {10, 10, 120, 20},
         140,
         40},
        {"layout-vertical.png",
         "V,3,0,0,20,20,1,20,0,20,20,2,40,0,20,20,1,",
         {10, 10, 20, 80},
         40,
         100},
        {"layout-clipped.png", "H,1,20,0,20,20,6,", {10, 10, 70, 20}, 100, 40},
        {"layout-nodirection.png", "X,2,0,0,20,20,3,40,0,10,10,1,", {10, 10, 60, 20}, 80, 40},
    };
    bool ok = true;
    for (const Example& e : examples) {
        Window window(e.width, e.height);
        CImageWidget image;
        image.setImage(strip.c_str(), e.layout);
        window.Add(image, e.place);
        window.Paint();
        ok = window.Save(e.file) && ok;
    }
    return ok;
}

// A 72 x 24 file of three 24 x 24 panels: a yellow disc with a dark ring on magenta, the first
// mask (white where the background must stay) and the second (white where the picture shows).
std::string SpriteFile() {
    const std::string path = g_out + "/sprite.bmp";
    WriteBmp(path, 72, 24, [](int x, int y) {
        const int panel = x / 24, cx = x % 24 - 12, cy = y - 12;
        const int d2 = cx * cx + cy * cy;
        const bool inside = d2 <= 100;
        if (panel == 1)
            return inside ? RGB(0, 0, 0) : RGB(255, 255, 255);
        if (panel == 2)
            return inside ? RGB(255, 255, 255) : RGB(0, 0, 0);
        if (!inside)
            return RGB(255, 0, 255);
        return d2 > 64 ? RGB(120, 60, 0) : RGB(250, 210, 40);
    });
    return path;
}

bool MaskPictures() {
    const std::string sprite = SpriteFile();
    Window window(136, 44);
    // One resource per name: the mask specification is read only when the file is first loaded,
    // so the widget that loads it first carries BMP_MASK.
    CImageWidget masked, plain, self;
    masked.setImage(sprite.c_str(), "H,1,0,0,24,24,1,BMP_MASK:2,24,0,24,24,48,0,24,24,");
    plain.setImage(sprite.c_str(), "H,1,0,0,24,24,1,");
    self.setImage(sprite.c_str(), "H,1,0,0,24,24,1,SELF_MASK,");
    CImageWidget whole;
    whole.setImage(sprite.c_str(), "H,1,0,0,72,24,1,");
    window.Add(masked, {10, 10, 24, 24});
    window.Add(plain, {44, 10, 24, 24});
    window.Add(self, {78, 10, 24, 24});
    window.Paint();
    window.Paint(); // a second paint must look the same as the first
    bool ok = window.Save("masks.png");
    Window source(92, 44);
    source.Add(whole, {10, 10, 72, 24});
    source.Paint();
    return source.Save("masks-source.png") && ok;
}

// A container 100 x 60 whose content is a 10-pixel grid of coloured cells, before and after
// Scroll(20, 10).
class Cells : public CWidget {
  public:
    int CustDraw(CFrameSurface* surface) override {
        _WRect r;
        GetRectAsScreen(&r);
        for (int j = 0; j < r.h / 10; ++j)
            for (int i = 0; i < r.w / 10; ++i) {
                _WRect cell{r.x + 10 * i, r.y + 10 * j, 10, 10};
                surface->FillRect(&cell, RGB(40 + 20 * i, 60 + 25 * j, (i + j) % 2 ? 200 : 120));
            }
        return 0;
    }
};

bool ScrollPictures() {
    Window window(140, 100);
    CContainerWidget box;
    Cells cells;
    _WRect content{0, 0, 100, 60};
    cells.SetRect(&content, true);
    box.InsertWidget(-1, &cells);
    window.Add(box, {20, 20, 100, 60});
    window.Paint();
    bool ok = window.Save("scroll-before.png");
    box.Scroll(20, 10);
    ok = window.Save("scroll-after.png") && ok;
    box.RemoveWidget(&cells);
    return ok;
}

// Two entries of a 2 x 1 grid menu; each entry's file holds the normal picture at x 0 and the
// highlighted one at x = width.
bool MenuPictures() {
    const std::string entry = g_out + "/entry.bmp", back = g_out + "/menu-back.bmp";
    WriteBmp(entry, 64, 32, [](int x, int y) {
        const bool lit = x >= 32;
        const int cx = x % 32 - 16, cy = y - 16;
        if (cx * cx + cy * cy <= 100)
            return lit ? RGB(255, 255, 255) : RGB(30, 60, 120);
        return lit ? RGB(255, 150, 40) : RGB(120, 160, 220);
    });
    WriteBmp(back, 120, 60, [](int x, int y) { return RGB(30 + x / 4, 30 + y / 4, 60); });
    Window window(120, 60);
    CGridMenuContainer menu;
    _WRect r{0, 0, 120, 60};
    menu.SetRect(&r, true);
    menu.SetGridProperty(2, 1, 32, 32);
    menu.SetBkGround(back.c_str(), 120, 60);
    for (int column = 1; column <= 2; ++column) {
        CMenuProperty p;
        p.column = column, p.row = 1, p.width = 32, p.height = 32;
        std::snprintf(p.image, sizeof p.image, "%s", entry.c_str());
        menu.AddMenu(&p);
    }
    window.root.InsertWidget(-1, &menu);
    window.Paint();
    bool ok = window.Save("gridmenu.png");
    _WPoint over{2 * menu.GetHorizontalGap() + 48, 30}; // on the second entry
    window.root.HandleEvent(WEVENT_MOUSE_MOVE, reinterpret_cast<intptr_t>(&over), 0);
    ok = window.Save("gridmenu-hover.png") && ok;
    window.root.RemoveWidget(&menu);
    return ok;
}

// Markup drawn into a plain widget's rectangle.
class Markup : public CWidget {
  public:
    explicit Markup(const char* text, unsigned format) : m_text(text), m_format(format) {}
    int CustDraw(CFrameSurface* surface) override {
        _WRect r;
        GetRectAsScreen(&r);
        surface->FillRect(&r, RGB(255, 255, 255));
        surface->DrawTextA(m_text, -1, &r, m_format);
        return 0;
    }

  private:
    const char* m_text;
    unsigned m_format;
};

bool MarkupPictures() {
    Window window(300, 120);
    Markup text("Plain, <b>bold</b>, <i>italic</i>, <u>underlined words</u>, "
                "x<sup>2</sup> and H<sub>2</sub>O.<br>"
                "<font color=#C00000>Red</font>, <font color=\"#0060C0\">blue</font>, "
                "<font color=teal>teal</font>; &lt;tt&gt;, 1 < 2, <big>big</big>, "
                "<small>small</small>, <font size=18 face=\"DejaVu Serif\">serif</font>."
                "<p>A paragraph starts half a line lower and wraps.",
                DT_WORDBREAK);
    window.Add(text, {6, 6, 288, 108});
    window.Paint();
    if (!window.Save("markup.png"))
        return false;

    // Alignment and the ellipsis, each in a box of its own.
    Window placing(300, 96);
    Markup centred("<b>Centred</b> in both directions", DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    Markup right("<i>right</i> and at the bottom", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
    Markup cut("A line too long for its box ends in an ellipsis, cut inside a word",
               DT_END_ELLIPSIS | DT_SINGLELINE);
    placing.Add(centred, {6, 6, 288, 26});
    placing.Add(right, {6, 36, 288, 26});
    placing.Add(cut, {6, 66, 288, 24});
    placing.Paint();
    return placing.Save("markup-placing.png");
}

// A square's picture slides across a container, stepped tick by tick; when the thread ends the
// host puts the real widget at the end place and shows it again.
struct Arrival {
    CWidget* widget;
    _WRect end; // in the container's content coordinates
    int calls = 0;
};

void OnThreadEnd(void* context, ModelEvent* event) {
    if (event->code != ANIMATE_EVENT_THREAD_FINISHED)
        return;
    auto* arrival = static_cast<Arrival*>(context);
    ++arrival->calls;
    arrival->widget->SetRect(&arrival->end, true);
    arrival->widget->SetVisible(true);
    arrival->widget->InvalidateContent(nullptr);
}

bool AnimationPictures() {
    Window window(160, 48);
    CContainerWidget box;
    Cells square;
    window.Add(box, {8, 8, 144, 32});
    _WRect start{4, 6, 20, 20};
    square.SetRect(&start, true);
    box.InsertWidget(-1, &square);
    window.Paint();

    // The picture, in screen coordinates like every animation coordinate.
    CMemoryFrameSurface* picture = square.CreateMemoryFrameSurface(nullptr);
    // Only the picture moves: hide the widget and repaint its place before the thread starts,
    // since the move restores what it uncovers from the window as it was at the start.
    square.SetVisible(false);
    box.InvalidateContent(nullptr);
    Arrival arrival{&square, {120, 6, 20, 20}};
    ModelListener listener{};
    listener.callback = &OnThreadEnd;
    listener.context = &arrival;
    listener.enabled = 1;
    CAnimateThread* thread = CreateNewAnimateThread(&listener);
    auto* move = static_cast<ANIMATE_MOVE_PARAM_T*>(std::calloc(1, sizeof(ANIMATE_MOVE_PARAM_T)));
    move->thread = thread;
    move->surface = picture;
    move->speed = 4;
    move->acceleration = 1; // 4, 5, 6, ... pixels a tick
    move->startX = 12, move->startY = 14, move->endX = 128, move->endY = 14;
    AddMoveFrame(move); // the engine frees the record with its frame
    StartThread(thread);
    bool ok = true;
    int tick = 0;
    for (const int at : {3, 8}) {
        while (tick < at)
            VyAnimateTick(), ++tick;
        ok = window.Save("animate-" + std::to_string(at) + ".png") && ok;
    }
    while (VyAnimateTick() > 0 && ++tick < 100) {
    }
    ok = window.Save("animate-end.png") && ok && arrival.calls == 1;
    // The engine keeps the listener for every later thread: let go of it before it dies.
    {
        CAnimateEngine& engine = ProcessAnimateEngine();
        std::lock_guard<std::recursive_mutex> hold(engine.GetLock());
        engine.m_Model.RemoveListener(&listener);
    }
    box.RemoveWidget(&square);
    return ok;
}

// --- comparison with the committed copies --------------------------------------------------

struct Picture {
    std::string file;
    bool text; // compared by size only
};

bool ReadPng(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    w = int(image.width), h = int(image.height);
    return true;
}

bool Compare(const std::string& committed, const std::vector<Picture>& pictures) {
    bool all = true;
    for (const Picture& p : pictures) {
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        std::vector<uint8_t> made, kept;
        const bool haveMade = ReadPng(g_out + "/" + p.file, w1, h1, made);
        const bool haveKept = ReadPng(committed + "/" + p.file, w2, h2, kept);
        const char* verdict = "matches";
        if (!haveMade)
            verdict = "was not written";
        else if (!haveKept)
            verdict = "has no committed copy";
        else if (w1 != w2 || h1 != h2)
            verdict = "differs in size";
        else if (!p.text && made != kept)
            verdict = "differs in its pixels";
        const bool ok = verdict[0] == 'm';
        all = all && ok;
        std::printf("%-26s %s%s\n", p.file.c_str(), verdict,
                    ok && p.text ? " (size; it has text)" : "");
    }
    if (!all)
        std::printf("after a deliberate change: cp %s/*.png %s/\n", g_out.c_str(),
                    committed.c_str());
    return all;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: docs_pictures OUT_DIR [COMMITTED_DIR]\n");
        return 2;
    }
    g_out = argv[1];
    if (::mkdir(g_out.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(g_out.c_str());
        return 2;
    }
    const bool drawn = LayoutPictures() & MaskPictures() & ScrollPictures() & MenuPictures() &
                       MarkupPictures() & AnimationPictures();
    if (!drawn) {
        std::fprintf(stderr, "docs_pictures: a picture could not be saved\n");
        return 1;
    }
    if (argc < 3)
        return 0;
    const std::vector<Picture> pictures = {
        {"layout-source.png", false},
        {"layout-bar.png", false},
        {"layout-vertical.png", false},
        {"layout-clipped.png", false},
        {"layout-nodirection.png", false},
        {"masks-source.png", false},
        {"masks.png", false},
        {"scroll-before.png", false},
        {"scroll-after.png", false},
        {"gridmenu.png", false},
        {"gridmenu-hover.png", false},
        {"markup.png", true},
        {"markup-placing.png", true},
        {"animate-3.png", false},
        {"animate-8.png", false},
        {"animate-end.png", false},
        // written by examples/button
        {"button-normal.png", true},
        {"button-hover.png", true},
        {"button-pressed.png", true},
    };
    return Compare(argv[2], pictures) ? 0 : 1;
}
