// The host kit's tree side: the window surface, display manager and root, input dispatch,
// frames, the monitor and the orderly close.
#include "vyrel/host_sdl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/sdl/monitor.h"
#include "host/sdl/pacing.h"
#include "host/sdl/sdl_window.h"
#include "host/sdl/surface_presenter.h"
#include "vyrel/animate.h"
#include "vyrel/displaymanage.h"
#include "vyrel/mmtimer.h"
#include "vyrel/scale.h"
#include "vyrel/widget.h"

using vyrel::host::InputEvent;

namespace {

using Clock = std::chrono::steady_clock;

// The display manager is process-wide, so is the host.
std::atomic<bool> g_hostOpen{false};

// Rates over a short window, so the monitor follows changes within a second.
constexpr auto kRateWindow = std::chrono::milliseconds(500);
// Also the longest wait Run asks for while the monitor is on, so the rates keep updating in an
// idle window.
constexpr auto kMonitorRefresh = std::chrono::milliseconds(250);

// Cuts the text to fit and terminates it; a null or zero-sized buffer means the caller wants no
// message.
void CopyError(const std::string& text, char* error, size_t size) {
    if (error && size > 0)
        std::snprintf(error, size, "%s", text.c_str());
}

} // namespace

struct CSdlHost::State {
    VyHostSdlOptions options;
    int width = 0, height = 0; // device pixels
    float scaleBefore = 1;     // the process's scale before the host set its own, put back
    std::unique_ptr<vyrel::host::SdlWindow> window;
    HWND surface = nullptr;
    std::unique_ptr<vyrel::host::SurfacePresenter> presenter;
    CDisplayManage* display = nullptr;
    CContainerWidget* root = nullptr;
    DestroyTreeProc destroyTree = nullptr;
    void* destroyContext = nullptr;
    // Borrowed: Close stops these timers but does not delete them, so they must live until then.
    std::vector<CMMTimer*> timers;
    // Quit only makes Pump return false; the window and tree stay usable until Close sets closed.
    bool quit = false;
    bool closed = false;
    // Asks for a present even if no pixels changed, and keeps Pump from waiting before it.
    bool presentWanted = false;
    bool swallowKeyUp = false;

    std::function<void(int, int)> onResize;
    int wantedWidth = 0, wantedHeight = 0; // the last size the window system reported

    // Paced animations: when they were last advanced, and
    // whether any ran then (the loop then does not wait for input).
    Clock::time_point lastTick{};
    bool animating = false;
    Clock::time_point lastPresent{};

    bool monitorOn = false;
    // Whether the window now carries the overlay, so that switching the monitor off removes it
    // just once.
    bool monitorShown = false;
    std::unique_ptr<vyrel::host::MonitorPanel> monitor;
    // The zero value means the panel is due at the next frame, whatever the refresh interval says.
    Clock::time_point monitorDrawn{};

    VyHostSdlStats stats;
    Clock::time_point windowStart = Clock::now();
    unsigned long windowFrames = 0;
    double windowMilliseconds = 0;
    unsigned long long windowPixels = 0;
    std::vector<double> windowIntervals;

    void Dispatch(const InputEvent& e);
    void ApplyResize(int w, int h);
    void Tick();
    void Frame();
    void RecordFrame(long pixels, int areas, double milliseconds);
    void RollRates(Clock::time_point now);
    bool DrawMonitor();
};

void CSdlHost::State::Dispatch(const InputEvent& e) {
    int code = 0;
    switch (e.kind) {
    case InputEvent::kQuit:
        quit = true;
        return;
    case InputEvent::kWake:
        return; // the frame after the batch uploads what woke us
    case InputEvent::kResize:
        // A drag reports many sizes: only the last is made, once the queue is empty.
        wantedWidth = e.x, wantedHeight = e.y;
        return;
    case InputEvent::kExpose: {
        _WRect all{0, 0, width, height};
        display->InvalidateScreenRectFromDisplay(&all, false);
        presentWanted = true; // even when the tree paints nothing, the window must be shown again
        return;
    }
    case InputEvent::kButtonDown:
        code = WEVENT_MOUSE_DOWN;
        break;
    case InputEvent::kButtonUp:
        code = WEVENT_MOUSE_UP;
        break;
    case InputEvent::kSecondaryDown:
        code = WEVENT_MOUSE_EXTRA1;
        break;
    case InputEvent::kSecondaryUp:
        code = WEVENT_MOUSE_EXTRA2;
        break;
    case InputEvent::kMotion:
        code = WEVENT_MOUSE_MOVE;
        break;
    case InputEvent::kKeyDown:
    case InputEvent::kKeyUp: {
        const bool down = e.kind == InputEvent::kKeyDown;
        if (options.monitorKey && e.key == options.monitorKey) {
            if (down && !(e.flags & VYKEY_FLAG_REPEAT)) {
                monitorOn = !monitorOn;
                monitorDrawn = {};
                presentWanted = true;
            }
            return;
        }
        if (!root)
            return;
        WKEY_EVENT_T key{e.key, e.modifiers, e.flags};
        root->HandleEvent(down ? WEVENT_KEY_DOWN : WEVENT_KEY_OTHER,
                          reinterpret_cast<intptr_t>(&key), 0);
        return;
    }
    }
    if (!root)
        return;
    _WPoint point{e.x, e.y};
    root->HandleEvent(code, reinterpret_cast<intptr_t>(&point), 0);
}

void CSdlHost::State::RollRates(Clock::time_point now) {
    const auto span = now - windowStart;
    if (span < kRateWindow)
        return;
    const double seconds = std::chrono::duration<double>(span).count();
    const auto frames = static_cast<double>(windowFrames);
    stats.framesPerSecond = frames / seconds;
    stats.millisecondsPerFrame = windowFrames ? windowMilliseconds / frames : 0;
    stats.pixelsPerFrame = windowFrames ? static_cast<double>(windowPixels) / frames : 0;
    if (!windowIntervals.empty()) {
        double sum = 0, squares = 0;
        stats.intervalShortest = windowIntervals[0], stats.intervalLongest = windowIntervals[0];
        for (double i : windowIntervals) {
            sum += i, squares += i * i;
            stats.intervalShortest = std::min(stats.intervalShortest, i);
            stats.intervalLongest = std::max(stats.intervalLongest, i);
        }
        const double n = static_cast<double>(windowIntervals.size());
        stats.intervalMilliseconds = sum / n;
        stats.intervalDeviation = std::sqrt(
            std::max(0.0, squares / n - stats.intervalMilliseconds * stats.intervalMilliseconds));
    }
    windowIntervals.clear();
    windowStart = now;
    windowFrames = 0, windowMilliseconds = 0, windowPixels = 0;
}

// Frame calls this only when pixels were uploaded, so presents made just for the monitor or an
// expose do not count towards the rates.
void CSdlHost::State::RecordFrame(long pixels, int areas, double milliseconds) {
    ++stats.frames;
    stats.pixels += static_cast<unsigned long long>(pixels);
    stats.lastFramePixels = static_cast<unsigned long>(pixels);
    stats.lastFrameAreas = static_cast<unsigned long>(areas);
    ++windowFrames;
    windowMilliseconds += milliseconds;
    windowPixels += static_cast<unsigned long long>(pixels);
}

// True when the panel changed and the window must be shown again.
bool CSdlHost::State::DrawMonitor() {
    const Clock::time_point now = Clock::now();
    RollRates(now);
    if (!monitorOn) {
        if (!monitorShown)
            return false;
        window->SetOverlay(nullptr, 0, 0);
        monitorShown = false;
        return true;
    }
    if (monitorDrawn != Clock::time_point{} && now - monitorDrawn < kMonitorRefresh)
        return false;
    if (!monitor)
        monitor = std::make_unique<vyrel::host::MonitorPanel>();
    const uint32_t* pixels = monitor->Draw(stats);
    window->SetOverlay(pixels, monitor->Width(), monitor->Height());
    monitorDrawn = now;
    monitorShown = pixels != nullptr;
    return true;
}

void CSdlHost::State::Frame() {
    const Clock::time_point start = Clock::now();
    int areas = 0;
    const long pixels = presenter->Pump(*window, &areas);
    const bool monitorChanged = DrawMonitor();
    if (pixels == 0 && !monitorChanged && !presentWanted)
        return;
    window->Present();
    presentWanted = false;
    const Clock::time_point presented = Clock::now();
    // The spread of these is what the eye sees as judder.
    if (lastPresent != Clock::time_point{})
        windowIntervals.push_back(
            std::chrono::duration<double, std::milli>(presented - lastPresent).count());
    lastPresent = presented;
    if (pixels > 0)
        RecordFrame(pixels, areas,
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

void CSdlHost::State::ApplyResize(int w, int h) {
    if (w <= 0 || h <= 0 || (w == width && h == height))
        return;
    HWND fresh = VyCreateWindowSurface(w, h);
    if (!fresh)
        return;
    vyrel::host::SdlWindow* sdl = window.get();
    auto freshPresenter =
        std::make_unique<vyrel::host::SurfacePresenter>(fresh, [sdl] { return sdl->Wake(); });
    if (!window->Resize(w, h) || !VyResizeDisplay(display, fresh, w, h)) {
        freshPresenter.reset();
        VyDestroyWindowSurface(fresh);
        window->Resize(width, height);
        presentWanted = true;
        return;
    }
    // The old surface hears nothing any more: no flush draws into it.
    presenter = std::move(freshPresenter);
    VyDestroyWindowSurface(surface);
    surface = fresh;
    width = w, height = h;
    // The new texture is undefined: all of it is uploaded with the repaint.
    presenter->AddArea(RECT{0, 0, w, h});
    if (root) {
        _WRect all{0, 0, w, h};
        root->SetRect(&all, true);
        root->SetViewPort(&all); // set once from the first rectangle, it follows by hand
    }
    if (onResize)
        onResize(w, h);
    _WRect all{0, 0, w, h};
    display->InvalidateScreenRectFromDisplay(&all, false);
    presentWanted = true;
}

void CSdlHost::State::Tick() {
    const Clock::time_point now = Clock::now();
    // Idle until now: one step is taken at once, which also tells whether motion was started
    // meanwhile, and the next ones count from here, not from when motion last ran.
    if (!animating || lastTick == Clock::time_point{})
        lastTick = now - std::chrono::milliseconds(options.tickMilliseconds);
    const int elapsed = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTick).count());
    lastTick += std::chrono::milliseconds(elapsed);
    animating = vyrel::host::advance_animations(elapsed, options.tickMilliseconds) > 0;
}

CSdlHost::CSdlHost(State* state) : m_pState(state) {}

CSdlHost* CSdlHost::Create(const VyHostSdlOptions& options, char* error, size_t errorSize) {
    if (options.width <= 0 || options.height <= 0) {
        CopyError("the window needs a positive size", error, errorSize);
        return nullptr;
    }
    if (g_hostOpen.exchange(true)) {
        CopyError("another host is open", error, errorSize);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->options = options;
    std::string why;
    vyrel::host::SdlWindow::Shape shape;
    shape.resizable = options.resizable;
    shape.minWidth = options.minWidth, shape.minHeight = options.minHeight;
    shape.vsync = options.pacedAnimation;
    state->window = vyrel::host::SdlWindow::Open(options.title, options.width, options.height,
                                                 options.renderer, shape, why);
    if (state->window) {
        // The tree draws in device pixels: as many as the screen shows in the window, or as
        // many as a forced scale asks for, the window then being grown to hold them.
        state->scaleBefore = VyGetScale();
        const double ratio = state->window->PixelRatio();
        VySetScale(options.scale > 0 ? options.scale : float(ratio));
        const float scale = VyGetScale();
        state->width = std::max(1, static_cast<int>(std::lround(options.width * scale)));
        state->height = std::max(1, static_cast<int>(std::lround(options.height * scale)));
        if (state->width != options.width || state->height != options.height) {
            if (!state->window->Resize(state->width, state->height))
                why = "cannot create a texture of the scaled size";
            else if (scale != float(ratio))
                state->window->RequestSize(state->width, state->height);
        }
        if (why.empty())
            state->surface = VyCreateWindowSurface(state->width, state->height);
    }
    if (!state->surface) {
        CopyError(why.empty() ? "cannot create the window surface" : why, error, errorSize);
        if (state->window)
            VySetScale(state->scaleBefore);
        state->window.reset();
        g_hostOpen = false;
        return nullptr;
    }
    vyrel::host::SdlWindow* window = state->window.get();
    state->presenter = std::make_unique<vyrel::host::SurfacePresenter>(
        state->surface, [window] { return window->Wake(); });
    // The texture starts undefined; the surface starts cleared.
    state->presenter->AddArea(RECT{0, 0, state->width, state->height});
    state->display = new CDisplayManage(state->surface, state->width, state->height);
    state->monitorOn = options.monitor;
    state->stats.presentsInStep = state->window->PresentsInStep();
    return new CSdlHost(state.release());
}

CSdlHost::~CSdlHost() {
    Close();
    delete m_pState;
}

HWND CSdlHost::GetWindow() const {
    return m_pState->surface;
}

CDisplayManage* CSdlHost::GetDisplayManage() const {
    return m_pState->display;
}

int CSdlHost::GetWidth() const {
    return m_pState->width;
}

int CSdlHost::GetHeight() const {
    return m_pState->height;
}

// Connects the tree to the display manager before invalidating the whole area, so the first paint
// can reach it. The destroy callback and its context are kept for Close; without a callback, the
// tree remains the caller's to free.
void CSdlHost::SetRoot(CContainerWidget* root, DestroyTreeProc destroy, void* context) {
    State& s = *m_pState;
    if (s.closed || !root)
        return;
    s.root = root;
    s.destroyTree = destroy;
    s.destroyContext = context;
    root->SetDisplayManage(s.display);
    s.display->RegisterRootContainer(root);
    _WRect all{0, 0, s.width, s.height};
    s.display->InvalidateScreenRectFromDisplay(&all, false);
}

// Adding the same timer twice has no effect, and neither does adding one after Close.
void CSdlHost::AddTimer(CMMTimer* timer) {
    if (timer && !m_pState->closed &&
        std::find(m_pState->timers.begin(), m_pState->timers.end(), timer) ==
            m_pState->timers.end())
        m_pState->timers.push_back(timer);
}

void CSdlHost::OnResize(std::function<void(int width, int height)> callback) {
    m_pState->onResize = std::move(callback);
}

void CSdlHost::RequestSize(int width, int height) {
    if (!m_pState->closed && width > 0 && height > 0)
        m_pState->window->RequestSize(width, height);
}

bool CSdlHost::Pump(int waitMs) {
    State& s = *m_pState;
    if (s.closed)
        return false;
    const bool pacing = s.options.pacedAnimation && s.animating;
    if (!s.quit && !s.presenter->HasPending() && !s.presentWanted) {
        if (!pacing) {
            s.window->Wait(waitMs);
        } else {
            // No refresh to wait for: the next step is due one tick after the last. Where
            // presents wait for the refresh, only a few milliseconds, in case the driver's
            // promise does not hold and the loop would spin.
            const auto due =
                s.window->PresentsInStep()
                    ? s.lastPresent + std::chrono::milliseconds(4)
                    : s.lastTick + std::chrono::milliseconds(s.options.tickMilliseconds);
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if (left > 0)
                s.window->Wait(waitMs < 0 ? static_cast<int>(left)
                                          : std::min(waitMs, static_cast<int>(left)));
        }
    }
    // The input and the animations' step are one frame: their repaints are painted together.
    VyBeginFrame(s.display);
    InputEvent event;
    while (!s.quit && s.window->Poll(event))
        s.Dispatch(event);
    if (!s.quit && s.wantedWidth > 0)
        s.ApplyResize(s.wantedWidth, s.wantedHeight);
    s.wantedWidth = s.wantedHeight = 0;
    if (s.options.pacedAnimation)
        s.Tick();
    VyEndFrame(s.display);
    s.Frame();
    return !s.quit;
}

int CSdlHost::Run() {
    while (Pump(m_pState->monitorOn
                    ? static_cast<int>(std::chrono::milliseconds(kMonitorRefresh).count())
                    : -1)) {
    }
    return 0;
}

void CSdlHost::Quit() {
    m_pState->quit = true;
}

// Does the reverse of Dispatch's mapping and queues the event, so it takes effect in a later Pump
// and not during this call. An unknown code is refused.
bool CSdlHost::PostPointer(int code, int x, int y) {
    State& s = *m_pState;
    if (s.closed)
        return false;
    InputEvent e;
    switch (code) {
    case WEVENT_MOUSE_DOWN:
        e.kind = InputEvent::kButtonDown;
        break;
    case WEVENT_MOUSE_UP:
        e.kind = InputEvent::kButtonUp;
        break;
    case WEVENT_MOUSE_EXTRA1:
        e.kind = InputEvent::kSecondaryDown;
        break;
    case WEVENT_MOUSE_EXTRA2:
        e.kind = InputEvent::kSecondaryUp;
        break;
    case WEVENT_MOUSE_MOVE:
        e.kind = InputEvent::kMotion;
        break;
    default:
        return false;
    }
    e.x = x, e.y = y;
    return s.window->Push(e);
}

// Only the key and direction are set; modifiers and flags keep the event's defaults.
bool CSdlHost::PostKey(uint32_t virtualKey, bool down) {
    State& s = *m_pState;
    if (s.closed)
        return false;
    InputEvent e;
    e.kind = down ? InputEvent::kKeyDown : InputEvent::kKeyUp;
    e.key = virtualKey;
    return s.window->Push(e);
}

// Leaves the same state as the shortcut key, so the next Pump skips its wait and updates the panel
// at once.
void CSdlHost::SetMonitor(bool on) {
    State& s = *m_pState;
    if (s.monitorOn == on)
        return;
    s.monitorOn = on;
    s.monitorDrawn = {};
    s.presentWanted = true;
}

bool CSdlHost::IsMonitorOn() const {
    return m_pState->monitorOn;
}

VyHostSdlStats CSdlHost::GetStats() const {
    return m_pState->stats;
}

int CSdlHost::ReadWindowPixels(uint32_t* pixels) {
    State& s = *m_pState;
    if (s.closed || !pixels)
        return 0;
    // Brings the window up to date first, so the copy includes painting that was not yet uploaded.
    // Queued input is not handled here.
    s.Frame();
    return s.window->ReadPixels(pixels) ? 1 : 0;
}

int CSdlHost::SaveWindowPNG(const char* path) {
    State& s = *m_pState;
    if (s.closed || !path)
        return 0;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = s.width;
    // A negative height makes the rows run top-down.
    info.bmiHeader.biHeight = -s.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return 0;
    // The pixels are read straight into the bitmap's own memory, and a failed read skips the save.
    const int ok = ReadWindowPixels(static_cast<uint32_t*>(bits)) && VySaveBitmapPNG(bitmap, path);
    DeleteObject(bitmap);
    return ok ? 1 : 0;
}

void CSdlHost::Close() {
    State& s = *m_pState;
    if (s.closed)
        return;
    s.closed = true;
    // The engine first: its ticks paint on the timer thread and relay events to the host.
    VyStopAnimateEngine();
    for (CMMTimer* timer : s.timers)
        timer->Stop();
    s.timers.clear();
    // Then every animation, while the tree its end listeners put back in place still stands:
    // no thread may outlive the surfaces freed below.
    VyCancelAllAnimations();
    if (s.root) {
        s.display->m_pRootContainer = nullptr; // nothing may reach the tree while it goes
        if (s.destroyTree)
            s.destroyTree(s.destroyContext, s.root);
        s.root = nullptr;
    }
    delete s.display;
    s.display = nullptr;
    s.presenter.reset();
    VyDestroyWindowSurface(s.surface);
    s.surface = nullptr;
    s.monitor.reset();
    s.window.reset();
    VySetScale(s.scaleBefore);
    g_hostOpen = false;
}
