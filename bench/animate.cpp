// Cost of one animation tick (controller updates and the flush) against the bare kernels doing
// the same pixel work: 1 to 1,000 concurrent 64x64 moves over a 1920x1080 window, and a 400x300
// flip and zoom against their Rotate_y and ZoomIn effects; and 1 to 1,000 concurrent property
// animations (moves of 64x64 widgets): their own cost per animation and tick, apart from the
// repaint, and the repaint against painting the same areas directly. Prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fastest_reporter.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/raster/raster.h"
#include "platform/window/window_internal.h"
#include "src/motion/motion_internal.h"
#include "vyrel/animate.h"
#include "vyrel/displaymanage.h"
#include "vyrel/motion.h"
#include "vyrel/vybitmap.h"
#include "vyrel/widget.h"

namespace {

// kMoveTicks and kTransformTicks set both the number of ticks a run lasts and the length of the
// paths below, so raising one must keep the animations from ending inside the run.
constexpr int kWidth = 1920, kHeight = 1080, kSide = 64, kMoveTicks = 200;
constexpr int kFlipW = 400, kFlipH = 300, kTransformTicks = 170;

// Empty and inverted rectangles count as zero. The width is widened before the multiplication, so
// a large area cannot overflow int.
long long area(const _WRect& r) {
    return r.w > 0 && r.h > 0 ? static_cast<long long>(r.w) * r.h : 0;
}

// A window with its display manager; counts what the flush copies to the window.
struct Window {
    HWND window = nullptr;
    CDisplayManage* manager = nullptr;
    long long copied = 0;
    std::vector<RECT> presented; // the areas of the last flush, when recording
    bool recording = false;

    Window() {
        window = VyCreateWindowSurface(kWidth, kHeight);
        manager = new CDisplayManage(window, kWidth, kHeight);
        VySetPresenter(window, &Window::present, this);
    }
    // The order matters: the animation threads go while their surfaces still exist, the presenter
    // is cleared while its context, this object, is still alive, and the window surface goes after
    // the manager built on it.
    ~Window() {
        // Threads still running are deleted at the next tick, before their surfaces go.
        CAnimateEngine& engine = ProcessAnimateEngine();
        for (CAnimateThread* t = engine.GetFirstThread(); t; t = t->next)
            t->DeleteMe();
        VyAnimateTick();
        VySetPresenter(window, nullptr, nullptr);
        delete manager;
        VyDestroyWindowSurface(window);
    }
    // Static, because the presenter is a plain function with a context pointer. RECT excludes its
    // right and bottom edges, so 10..74 by 20..84 adds 64 * 64 = 4096 pixels.
    static void present(void* context, HWND, const RECT* r) {
        auto* self = static_cast<Window*>(context);
        self->copied += static_cast<long long>(r->right - r->left) * (r->bottom - r->top);
        if (self->recording)
            self->presented.push_back(*r);
    }
    // The rectangle is taken by value, so callers can pass a temporary while the calls below still
    // get an address.
    CMemoryFrameSurface* picture(_WRect r) {
        CMemoryFrameSurface* s = manager->CreateNewMemorySurface(&r);
        s->SetClipRect(&r);
        s->FillRect(&r, 0x336699);
        s->Aggregate();
        return s;
    }
    // The pixels the next flush composes: every node of every updated surface.
    long long composed() {
        // Has to run after the controllers' updates and before the flush, as measure does, to see
        // the nodes that flush will handle. Overlapping nodes are counted once each, and nothing
        // is clipped to the window.
        long long n = 0;
        for (CFrameSurface* s = manager->GetFirstSurface(); s; s = s->next)
            if (s->IsUpdated())
                for (SDL_Rect* node = s->GetDirtyTable()->GetFirst(); node; node = node->next)
                    n += area({node->x, node->y, node->w, node->h});
        return n;
    }
};

// Allocated zeroed, so fields a starter does not set read as zero. No constructor runs, so Record
// has to be a plain struct.
template <typename Record> Record* record(CAnimateThread* t, CMemoryFrameSurface* s, float speed) {
    auto* r = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    r->thread = t;
    r->surface = s;
    r->speed = speed;
    return r;
}

void start_moves(Window& w, int count) {
    // Columns are 40 pixels apart and leave room for the whole path: (1920 - 64 - 400) / 40 = 36,
    // so the last column starts at 1400, ends at 1810 and its right edge, 1874, stays inside the
    // window.
    const int columns = (kWidth - kSide - 2 * kMoveTicks) / 40;
    for (int i = 0; i < count; ++i) {
        // Animation 999 lands in column 27 of row 27, at x 1080 and y 189. Steps of 40 and 7 are
        // smaller than the 64-pixel side, so neighbouring pictures overlap once there are many.
        const int x = (i % columns) * 40, y = (i / columns) * 7 % (kHeight - kSide);
        CAnimateThread* t = CreateNewAnimateThread(nullptr);
        auto* move = record<ANIMATE_MOVE_PARAM_T>(t, w.picture({x, y, kSide, kSide}), 2);
        move->startX = x, move->startY = y;
        // The path is 410 pixels: 200 ticks at speed 2 cover 400, and the spare 10 keep the move
        // from finishing while it is being measured.
        move->endX = x + 2 * kMoveTicks + 10, move->endY = y;
        AddMoveFrame(move);
        StartThread(t);
    }
}

// An end angle of 100000 at speed 1 is far beyond the 170 ticks of a run, so the flip is still
// turning at the last one.
void start_flip(Window& w) {
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    auto* flip = record<ANIMATE_FLIP_PARAM_T>(t, w.picture({600, 300, kFlipW, kFlipH}), 1);
    flip->startAngle = 0;
    flip->endAngle = 100000;
    flip->viewDistance = 1000;
    AddFlipFrame(flip);
    StartThread(t);
}

// From factor 1 at 0.002 a tick, 170 ticks reach about 1.34, well short of the end scale 2, so the
// zoom stays active for the whole run.
void start_zoom(Window& w) {
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    auto* zoom = record<ANIMATE_ZOOM_PARAM_T>(t, w.picture({600, 300, kFlipW, kFlipH}), 0.002f);
    zoom->factor = 1;
    zoom->endScale = 2;
    zoom->zoomIn = 1;
    AddZoomFrame(zoom);
    StartThread(t);
}

// Per-tick pixel counts of a run, measured once outside the timings.
struct Work {
    long long composed = 0, copied = 0;
};
// Keyed by "move/" and the count, or by "flip" and "zoom". The tick benchmarks fill it;
// transform_kernels and the tables in main read it, and a key that was not filled reads there as
// zero work.
std::map<std::string, Work> g_work;

// Takes a tick apart, updating the controllers and then flushing, because the nodes can be counted
// only between the two steps.
void measure(const std::string& name, Window& w, int ticks) {
    Work work;
    CAnimateEngine& engine = ProcessAnimateEngine();
    for (int i = 0; i < ticks; ++i) {
        {
            // The engine's lock covers the walk over its thread list and is released at the end of
            // this block, before the counting and the flush.
            std::lock_guard<std::recursive_mutex> guard(engine.GetLock());
            for (CAnimateThread* t = engine.GetFirstThread(); t; t = t->next)
                if (!t->IsStop() && !t->IsDelete())
                    t->Update(nullptr);
        }
        work.composed += w.composed();
        // Reset before each flush, so the presenter's sum belongs to this tick alone.
        w.copied = 0;
        FlushDisplay();
        work.copied += w.copied;
    }
    // Integer averages per tick, with the fraction dropped; ticks must not be zero.
    work.composed /= ticks;
    work.copied /= ticks;
    g_work[name] = work;
}

void ticks(benchmark::State& state, void (*start)(Window&, int), int count, int n,
           const std::string& name) {
    // The benchmark function runs again for each repetition; the name in g_work keeps the counting
    // pass to the first. The pass has a window of its own, destroyed at the end of this block,
    // because the engine is shared by the process and would otherwise go on ticking these
    // animations inside the timed loop.
    if (!g_work.count(name)) {
        Window w;
        start(w, count);
        measure(name, w, n);
    }
    // A fresh window starts the animations at the beginning of their paths, so the timed
    // iterations cover the same ticks that measure counted, provided n equals the registered
    // iteration count.
    Window w;
    start(w, count);
    for (auto _ : state)
        VyAnimateTick();
}

// The copy kernels over the same pixel counts, in 64-pixel rows.
void copies(const Work& work, vyrel::gdi::Bitmap* source, vyrel::gdi::Bitmap* back,
            vyrel::gdi::Bitmap* window) {
    // Gives the kernels the same number of pixels as a tick, though not at the same places.
    const vyrel::raster::Kernels& k = vyrel::raster::kernels();
    const int perRow = kWidth / kSide;
    // Each step copies 64 pixels, 30 steps to a row: 8192 pixels take 128 steps, four full rows
    // and 8 steps of the fifth. A count that is not a multiple of 64 is rounded up, and the row
    // wraps at the window height, so a count above one full window reuses rows.
    for (long long done = 0, row = 0; done < work.composed; done += kSide, ++row) {
        const int y = static_cast<int>(row / perRow % kHeight);
        const int x = static_cast<int>(row % perRow) * kSide;
        k.copy_bgrx(reinterpret_cast<uint32_t*>(back->row(y)) + x,
                    reinterpret_cast<const uint32_t*>(source->row(y)) + x, kSide);
    }
    for (long long done = 0, row = 0; done < work.copied; done += kSide, ++row) {
        const int y = static_cast<int>(row / perRow % kHeight);
        const int x = static_cast<int>(row % perRow) * kSide;
        k.copy_bgrx(reinterpret_cast<uint32_t*>(window->row(y)) + x,
                    reinterpret_cast<const uint32_t*>(back->row(y)) + x, kSide);
    }
}

struct Buffers {
    // Declared before source, whose constructor call needs the manager; it also outlives source,
    // which the destructor deletes first.
    Window w;
    CMemBitmap* source;
    Buffers() {
        _WRect all{0, 0, kWidth, kHeight};
        source = new CMemBitmap(w.manager->GetScreenBuffer()->GetScreenCDC(), &all);
    }
    ~Buffers() { delete source; }
    vyrel::gdi::Bitmap* bitmap(CMemBitmap* b) {
        return vyrel::gdi::to_bitmap(b->GetBMP()->GetSafeHandle());
    }
    vyrel::gdi::Bitmap* window() { return vyrel::window::from_handle(w.window)->pixels; }
};

void move_ticks(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // This name is the key under which main finds the pixel counts again.
    ticks(state, start_moves, count, kMoveTicks, "move/" + std::to_string(count));
}

// One row copy of the pixel work a tick does.
struct RowCopy {
    uint32_t* dst;
    const uint32_t* src;
    int count;
};

// The rows a flush of the current state copies, node by node, from the very bitmaps the nodes
// name into the back buffer, then the areas the last flush gave the window.
std::vector<RowCopy> rows_of_flush(Window& w) {
    std::vector<RowCopy> out;
    vyrel::gdi::Bitmap* back = vyrel::gdi::to_bitmap(
        w.manager->GetScreenBuffer()->GetBackBuffer()->GetBMP()->GetSafeHandle());
    vyrel::gdi::Bitmap* window = vyrel::window::from_handle(w.window)->pixels;
    for (CFrameSurface* s = w.manager->GetFirstSurface(); s; s = s->next)
        for (SDL_Rect* n = s->GetDirtyTable()->GetFirst(); n; n = n->next) {
            // Clipped to the window first, so the destination rows stay inside the back buffer; a
            // node with no bitmap or wholly outside gives no rows.
            _WRect a{n->x, n->y, n->w, n->h}, screen{0, 0, kWidth, kHeight};
            if (!n->bitmap || !::IntersectRect(&a, &a, &screen))
                continue;
            vyrel::gdi::Bitmap* source =
                vyrel::gdi::to_bitmap(n->bitmap->GetBMP()->GetSafeHandle());
            // The source position is taken from the clipped corner, so a node cut at an edge still
            // reads the pixels that belong to its visible part.
            int sx = a.x, sy = a.y;
            n->bitmap->ScreenToClient(sx, sy);
            for (int y = 0; y < a.h; ++y) {
                out.push_back({reinterpret_cast<uint32_t*>(back->row(a.y + y)) + a.x,
                               reinterpret_cast<const uint32_t*>(source->row(sy + y)) + sx, a.w});
            }
        }
    // Appended after all the composing rows, so replaying the list in order fills the back buffer
    // before it is copied to the window.
    for (const RECT& r : w.presented)
        for (int y = r.top; y < r.bottom; ++y)
            out.push_back({reinterpret_cast<uint32_t*>(window->row(y)) + r.left,
                           reinterpret_cast<const uint32_t*>(back->row(y)) + r.left,
                           static_cast<int>(r.right - r.left)});
    return out;
}

void move_kernels(benchmark::State& state) {
    Window w;
    start_moves(w, static_cast<int>(state.range(0)));
    // The first tick runs unrecorded, so presented holds the areas of the second flush alone.
    VyAnimateTick();
    w.recording = true;
    VyAnimateTick(); // mid-path: every surface has its background node and its content node
    w.recording = false;
    const std::vector<RowCopy> rows = rows_of_flush(w);
    // Counts both stages: a pixel that is composed and then copied to the window counts twice.
    long long pixels = 0;
    for (const RowCopy& r : rows)
        pixels += r.count;
    state.counters["px"] = static_cast<double>(pixels);
    const vyrel::raster::Kernels& k = vyrel::raster::kernels();
    for (auto _ : state) {
        for (const RowCopy& r : rows)
            k.copy_bgrx(r.dst, r.src, r.count);
        // Makes the compiler treat the written pixels as used, so it cannot drop the copies.
        benchmark::ClobberMemory();
    }
}

// A lambda without captures converts to the plain function pointer ticks expects; the count it
// ignores is 1.
void flip_ticks(benchmark::State& state) {
    ticks(
        state, [](Window& w, int) { start_flip(w); }, 1, kTransformTicks, "flip");
}

void zoom_ticks(benchmark::State& state) {
    ticks(
        state, [](Window& w, int) { start_zoom(w); }, 1, kTransformTicks, "zoom");
}

// The effect on a picture of the same size over a background of the captured size, then the
// copies of the pixels the tick composes and copies.
void transform_kernels(benchmark::State& state, bool flip) {
    // Relies on the matching tick benchmark having run before in this process; register_all lists
    // flip_ticks and zoom_ticks ahead of their kernels.
    const Work work = g_work[flip ? "flip" : "zoom"];
    Buffers b;
    _WRect r{600, 300, kFlipW, kFlipH};
    CMemBitmap picture(b.w.manager->GetScreenBuffer()->GetScreenCDC(), &r);
    // The flip gets a 440x360 background. The zoom gets 800x600, twice the picture on each side,
    // to match the end scale of start_zoom.
    _WRect box{0, 0, kFlipW + 40, kFlipH + 60};
    if (!flip)
        box = {0, 0, 2 * kFlipW, 2 * kFlipH};
    CMemBitmap under(b.w.manager->GetScreenBuffer()->GetScreenCDC(), &box);
    // Saved once so that Restore can start each iteration from the same picture instead of the
    // result of the previous effect.
    picture.GetBMP()->Save();
    int tick = 0;
    for (auto _ : state) {
        ++tick;
        CVyBitmap* image = picture.GetBMP();
        image->Restore();
        image->SetBackGround(under.GetBMP(), 10, 10);
        // The angle grows by one each iteration, 2 to 171 over 170 iterations, and the zoom factor
        // follows the 0.002 step of start_zoom.
        if (flip)
            image->Rotate_y(tick % 180 + 1, 1000, 255);
        else
            image->ZoomIn(1.0f + 0.002f * tick);
        image->SetBackGround(nullptr, 0, 0);
        copies(work, b.bitmap(b.source), b.bitmap(b.w.manager->GetScreenBuffer()->GetBackBuffer()),
               b.window());
        benchmark::ClobberMemory();
    }
}

void flip_kernels(benchmark::State& state) {
    transform_kernels(state, true);
}
void zoom_kernels(benchmark::State& state) {
    transform_kernels(state, false);
}

// --- Property animations -----------------------------------------------------------------

// Fills its screen rectangle in its background colour, as a plain widget of a host would.
class Filled : public CContainerWidget {
  public:
    // Only the part inside the clip is filled, and nothing when the two do not meet. The fill
    // comes before the base class call, so what that draws lands on top.
    int CustDraw(CFrameSurface* surface) override {
        _WRect r, clip, visible;
        GetRectAsScreen(&r);
        surface->GetClipRect(&clip);
        if (IntersectRect(&visible, &r, &clip))
            surface->FillRect(&visible, m_nBackgroundColor);
        return CContainerWidget::CustDraw(surface);
    }
};

// A filled root over the whole window and count 64x64 tiles in rows, each moved right by
// about a pixel a tick by a property animation (or by hand, for the direct paint).
struct MotionScene {
    HWND window;
    CDisplayManage* manager;
    Filled root;
    std::vector<std::unique_ptr<Filled>> tiles;

    explicit MotionScene(int count) {
        window = VyCreateWindowSurface(kWidth, kHeight);
        manager = new CDisplayManage(window, kWidth, kHeight);
        _WRect all{0, 0, kWidth, kHeight};
        root.SetRect(&all, true);
        root.SetBackgroundColor(0xF0F0F0);
        root.SetDisplayManage(manager);
        manager->RegisterRootContainer(&root);
        // (1920 - 400) / 68 = 22 tiles to a row, leaving space on the right: the last starts at x
        // 1428 and after 200 one-pixel ticks ends at 1692. Tile 50 sits at x 408, y 36.
        const int perRow = (kWidth - 400) / (kSide + 4);
        for (int i = 0; i < count; ++i) {
            auto tile = std::make_unique<Filled>();
            _WRect r{(i % perRow) * (kSide + 4), (i / perRow) * 18 % (kHeight - kSide), kSide,
                     kSide};
            tile->SetRect(&r, true);
            tile->SetBackgroundColor(0x336699 + i);
            // The root gets a plain pointer; tiles keeps the ownership, which is why the
            // destructor takes each tile out of the root before freeing it.
            root.InsertWidget(-1, tile.get());
            tiles.push_back(std::move(tile));
        }
        root.InvalidateContent(nullptr);
    }
    // Animations are cancelled first, since they were started on the tiles freed below.
    ~MotionScene() {
        VyCancelAllAnimations();
        for (auto& tile : tiles)
            root.RemoveWidget(tile.get());
        tiles.clear();
        delete manager;
        VyDestroyWindowSurface(window);
    }
    void Animate() {
        // 16 ms ticks: a pixel each, for far longer than a run lasts.
        for (auto& tile : tiles)
            vyrel::Animation::Move(*tile, tile->m_Rect.x + 100000, tile->m_Rect.y)
                .Duration(1600000)
                .Ease(vyrel::Easing::Linear())
                .Start();
    }
};

void motion_ticks(benchmark::State& state, bool repaint) {
    // The durations in Animate assume a scale of 1: 100000 pixels in 1600000 ms is one pixel per
    // 16 ms tick.
    VySetAnimationScale(1);
    MotionScene scene(static_cast<int>(state.range(0)));
    scene.Animate();
    vyrel::motion::set_repaint(repaint);
    for (auto _ : state)
        VyAnimateTickBy(16);
    // The repaint switch is shared by the process, so it is turned on again for the benchmarks
    // that follow.
    vyrel::motion::set_repaint(true);
}

void motion_bare(benchmark::State& state) {
    motion_ticks(state, false);
}
void motion_painted(benchmark::State& state) {
    motion_ticks(state, true);
}

// The same areas as a painted tick, painted by hand: each tile a pixel right, then its old and
// new place repainted.
void motion_direct(benchmark::State& state) {
    MotionScene scene(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (auto& tile : scene.tiles) {
            // Old and new place are repainted as one rectangle: a 64x64 tile moved by one pixel
            // gives 65x64.
            _WRect before, after, both;
            tile->GetRectAsScreen(&before);
            _WRect r = tile->m_Rect;
            r.x += 1;
            tile->SetRect(&r, true);
            tile->GetRectAsScreen(&after);
            UnionRect(&both, &before, &after);
            tile->InvalidateScreenArea(&both);
        }
}

const int kCounts[] = {1, 10, 100, 1000};
constexpr int kRepetitions = 5;

// Iterations are fixed rather than chosen by the library, because the paths are only long enough
// for that many ticks.
void register_all() {
    for (int count : kCounts) {
        benchmark::RegisterBenchmark("move_ticks", move_ticks)
            ->Arg(count)
            ->Iterations(kMoveTicks)
            ->Repetitions(kRepetitions)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("move_kernels", move_kernels)
            ->Arg(count)
            ->Iterations(kMoveTicks)
            ->Repetitions(kRepetitions)
            ->Unit(benchmark::kMicrosecond);
    }
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> properties[] = {{"motion_bare", motion_bare},
                                                           {"motion_painted", motion_painted},
                                                           {"motion_direct", motion_direct}};
    for (int count : kCounts)
        for (const auto& [name, fn] : properties)
            benchmark::RegisterBenchmark(name, fn)
                ->Arg(count)
                ->Iterations(kMoveTicks)
                ->Repetitions(kRepetitions)
                ->Unit(benchmark::kMicrosecond);
    const std::pair<const char*, Function> transforms[] = {{"flip_ticks", flip_ticks},
                                                           {"flip_kernels", flip_kernels},
                                                           {"zoom_ticks", zoom_ticks},
                                                           {"zoom_kernels", zoom_kernels}};
    for (const auto& [name, fn] : transforms)
        benchmark::RegisterBenchmark(name, fn)
            ->Iterations(kTransformTicks)
            ->Repetitions(kRepetitions)
            ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv) {
    // Initialize removes the flags it knows and lowers the count it is given, so it works on a
    // copy.
    int count = argc;
    benchmark::Initialize(&count, argv);
    register_all();
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Gives 0 for a benchmark that did not run, for example because of a filter; the tables skip
    // such rows, which also avoids dividing by zero.
    auto find = [&](const std::string& name) {
        auto it = reporter.seconds.find(name);
        return it == reporter.seconds.end() ? 0.0 : it->second;
    };
    std::printf("\nkernel level: %s\n", vyrel::raster::kernels().name);
    std::printf("%-12s %12s %12s %10s %10s %10s %12s\n", "animations", "composed px", "copied px",
                "tick us", "kernels us", "ratio", "us/animation");
    for (int n : kCounts) {
        const std::string key = std::to_string(n);
        const Work work = g_work["move/" + key];
        const double tick = find("move_ticks/" + key), kernels = find("move_kernels/" + key);
        if (tick == 0 || kernels == 0)
            continue;
        std::printf("%-12d %12lld %12lld %10.1f %10.1f %9.2fx %12.3f\n", n, work.composed,
                    work.copied, tick * 1e6, kernels * 1e6, tick / kernels, tick * 1e6 / n);
    }
    for (const char* name : {"flip", "zoom"}) {
        const Work work = g_work[name];
        const double tick = find(std::string(name) + "_ticks");
        const double kernels = find(std::string(name) + "_kernels");
        if (tick == 0 || kernels == 0)
            continue;
        std::printf("%-12s %12lld %12lld %10.1f %10.1f %9.2fx\n", name, work.composed, work.copied,
                    tick * 1e6, kernels * 1e6, tick / kernels);
    }
    std::printf("ratio: one tick (controller updates and flush) over the bare kernels doing the "
                "same pixel work (flip, zoom: the effect too); target at most 1.5x, us/animation "
                "flat.\n");
    std::printf("\n%-12s %10s %14s %12s %12s %10s\n", "properties", "bare us", "us/animation",
                "painted us", "direct us", "ratio");
    for (int n : kCounts) {
        const std::string key = std::to_string(n);
        const double bare = find("motion_bare/" + key), painted = find("motion_painted/" + key),
                     direct = find("motion_direct/" + key);
        if (bare == 0 || painted == 0 || direct == 0)
            continue;
        // Subtracting bare leaves the repaint alone: 20 us bare, 220 us painted and 100 us direct
        // give (220 - 20) / 100 = 2.00x.
        std::printf("%-12d %10.2f %14.3f %12.1f %12.1f %9.2fx\n", n, bare * 1e6, bare * 1e6 / n,
                    painted * 1e6, direct * 1e6, (painted - bare) / direct);
    }
    std::printf("bare: a tick of property animations that paints nothing (us/animation: target "
                "at most 1, flat); ratio: the tick's repaint (painted - bare) over painting the "
                "same areas directly.\n");
    benchmark::Shutdown();
    return 0;
}
