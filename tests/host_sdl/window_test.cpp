// The SDL host kit in a real SDL window on a private X server: a small scene, input that reaches
// the right widgets, paints from a timer thread shown by the UI thread, and the window's pixels
// read back equal to the window surface.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sdl_input.h"
#include "vyrel/decorwidgets.h"
#include "vyrel/animate.h"
#include "vyrel/displaymanage.h"
#include "vyrel/host_sdl.h"
#include "vyrel/mmtimer.h"
#include "vyrel/scale.h"
#include "vyrel/widget.h"
#include "xvfb.h"

using sdl_input::Key;

namespace {

// Drives the host through a real window and judges it by what its widgets record and what its
// window shows. The fixture starts a server, creates the host and hands it a heap-allocated Scene;
// a test then pushes input or paints, pumps until the recorders show the effect, settles, and
// compares the pixels read back with the surface. Events move only while the test pumps. Timers
// paint from another thread, so shared counters and colours are atomic and the surface is read
// under its lock. The host gives the scene back through DestroyScene, which deletes it.
constexpr int kWidth = 320, kHeight = 200;
// Covers columns 40 to 129 and rows 110 to 169, clear of the message, which ends at row 85. A
// probe inside the box can therefore never hit text.
constexpr _WRect kBox{40, 110, 90, 60};
constexpr COLORREF kRootColour = RGB(232, 238, 246);
constexpr COLORREF kBoxColour = RGB(40, 120, 200);
constexpr COLORREF kClickedColour = RGB(220, 90, 40);

// The root: fills its viewport and notes what the display manager asks it to repaint.
class Root : public CContainerWidget {
  public:
    // The viewport is turned into screen coordinates before it is cut with the clip, which the
    // surface gives in those. The background goes down first; painting it after the base call
    // would cover the children.
    int CustDraw(CFrameSurface* surface) override {
        ++draws;
        _WRect view, clip, visible;
        GetViewPort(&view);
        ClientToScreen(&view);
        surface->GetClipRect(&clip);
        if (IntersectRect(&visible, &view, &clip))
            surface->FillRect(&visible, kRootColour);
        return CContainerWidget::CustDraw(surface);
    }
    // Notes the rectangle by value, as the pointer belongs to the caller, and then lets the base
    // do the repaint. A null rectangle is passed on without being recorded.
    void InvalidateScreenRectFromDisplay(_WRect* rect, bool flag) override {
        if (rect)
            repaints.push_back(*rect);
        CContainerWidget::InvalidateScreenRectFromDisplay(rect, flag);
    }
    // Sees the clicks meant for the box as well as its own, so the length of this list tells how
    // many clicks the tree has heard in total.
    bool HandleMouseEvent(int code, _WPoint* point, int extra) override {
        if (code != WEVENT_MOUSE_MOVE) // the real pointer may wander in too
            mouse.push_back({code, *point});
        return CContainerWidget::HandleMouseEvent(code, point, extra);
    }
    // Atomic because paints may run on the timer's thread while the test reads the count.
    std::atomic<int> draws{0};
    std::vector<_WRect> repaints;
    std::vector<std::pair<int, _WPoint>> mouse;
};

struct KeySeen {
    int code;
    // A copy of the record. The event carries only an address, so a kept pointer could outlive
    // what it points to.
    WKEY_EVENT_T key;
};

// A box that takes clicks and keys; a press paints it in another colour at once.
class Box : public CWidget {
  public:
    Box() {
        _WRect r = kBox;
        SetRect(&r, true);
    }
    // Fills only the part of the box inside the clip and reads the colour once, so one paint
    // cannot mix two colours when the timer changes it meanwhile.
    int CustDraw(CFrameSurface* surface) override {
        _WRect r, clip, visible;
        GetRectAsScreen(&r);
        surface->GetClipRect(&clip);
        if (IntersectRect(&visible, &r, &clip))
            surface->FillRect(&visible, static_cast<int>(colour.load()));
        return 0;
    }
    bool HandleMouseEvent(int code, _WPoint* point, int extra) override {
        mouse.push_back({code, *point});
        if (code == WEVENT_MOUSE_DOWN) {
            // The colour has to be stored before the invalidation, or a paint set off by it could
            // still read the old one.
            colour = kClickedColour;
            InvalidateClientArea(nullptr);
        }
        return CWidget::HandleMouseEvent(code, point, extra);
    }
    int HandleEvent(int code, intptr_t data, int extra) override {
        // Only these two codes are read as carrying a key record. The data of any other event is
        // left alone, since treating it as an address could read anything.
        if (code == WEVENT_KEY_DOWN || code == WEVENT_KEY_OTHER) {
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the record's address travels as data
            keys.push_back({code, *reinterpret_cast<const WKEY_EVENT_T*>(data)});
        }
        return CWidget::HandleEvent(code, data, extra);
    }
    std::atomic<COLORREF> colour{kBoxColour};
    std::vector<std::pair<int, _WPoint>> mouse;
    std::vector<KeySeen> keys;
};

struct Scene {
    // Declared first and so destroyed last: the message and the box, which the root was given by
    // address, go before it.
    Root root;
    CMessageWidget message;
    Box box;
    Scene() {
        _WRect all{0, 0, kWidth, kHeight};
        root.SetRect(&all, true);
        CString text("<b>Vyrel</b> in an <font color=#C0392B>SDL</font> window, "
                     "<i>drawn</i> by the <u>host kit</u>");
        message.SetMessage(text);
        _WRect place{16, 16, 288, 70};
        message.SetRect(&place, true);
        root.InsertWidget(&message, 1u);
        root.InsertWidget(&box, 2u);
    }
};

std::string OutputPath(const char* name) {
    ::mkdir(VYREL_TEST_OUTPUT, 0755);
    // The result of the mkdir above is ignored because the directory usually exists already. If it
    // could not be made, the save that uses this path fails its own check.
    return std::string(VYREL_TEST_OUTPUT) + "/" + name;
}

class HostSdlWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { XvfbServer::PinDisplayLibraries(); }

    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, with host and
        // server both null.
        if (XvfbServer::Find().empty())
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the SDL window "
                            "test needs a private X server";
        std::string why;
        server = XvfbServer::Start(why);
        ASSERT_TRUE(server) << why;
        ::setenv("DISPLAY", server->Display().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        // By now DISPLAY and the video driver must name the private server, because SDL reads them
        // when its video starts. Setting them after Create would be too late.
        VyHostSdlOptions options;
        options.title = "host kit test";
        options.width = kWidth, options.height = kHeight;
        char error[256] = "";
        host.reset(CSdlHost::Create(options, error, sizeof error));
        ASSERT_TRUE(host) << error;
        // Allocated with new because its life ends inside the host's shutdown, in DestroyScene,
        // and not with the fixture.
        scene = new Scene;
        host->SetRoot(&scene->root, &DestroyScene, this);
    }

    // The host goes first: its window lives on the server, which must still be running when the
    // window is closed.
    void TearDown() override {
        host.reset();
        server.reset();
    }

    // Static so that it can serve as a plain callback; the fixture comes back through the context.
    // It notes the state of the display and the timer before deleting the tree, and the shutdown
    // test reads those notes later.
    static void DestroyScene(void* context, CContainerWidget* root) {
        auto* self = static_cast<HostSdlWindow*>(context);
        // The tree goes first, while the display manager still stands.
        self->displayAtTreeDestruction = g_pDisplayManage;
        self->timerRunningAtTreeDestruction = self->timer.IsRunning();
        EXPECT_EQ(root, &self->scene->root);
        delete self->scene;
        // Cleared so that a test can tell the tree is gone, and so that nobody follows the old
        // pointer.
        self->scene = nullptr;
    }

    // Pumps until check holds; generous, since a loaded machine may be slow.
    template <typename Check> bool PumpUntil(Check check) {
        // A steady clock keeps the limit right even if the system time is changed. The condition
        // is tested before the first pump, so one that already holds returns without pumping.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!check()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            host->Pump(20);
        }
        return true;
    }

    // Pumps until nothing new arrives for a few rounds.
    void Settle() {
        // Needs five pumps in a row without a new frame; a frame in the fourth starts the count
        // again from 0. There is no time limit, so a running timer that keeps painting could hold
        // it here. Stop such timers first.
        for (int quiet = 0; quiet < 5;) {
            const unsigned long before = host->GetStats().frames;
            host->Pump(20);
            quiet = host->GetStats().frames == before ? quiet + 1 : 0;
        }
    }

    // The buffer is sized for 320 x 200 pixels, so this works only while the window has that size.
    // Tests that resize or scale bring their own buffer. A failed read is reported and leaves
    // zeros.
    std::vector<uint32_t> ReadBack() {
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        EXPECT_EQ(host->ReadWindowPixels(pixels.data()), 1);
        return pixels;
    }

    std::vector<uint32_t> SurfacePixels() {
        // The pointer may be followed only under this lock, since another thread can paint into
        // the surface. The copy is complete before the lock is released.
        std::lock_guard<std::recursive_mutex> lock(host->GetDisplayManage()->GetSurfaceLock());
        const uint32_t* p = VyWindowPixels(host->GetWindow(), nullptr, nullptr);
        return std::vector<uint32_t>(p, p + size_t(kWidth) * kHeight);
    }

    // Where the shown window differs from the surface (colour bits only).
    std::vector<std::pair<int, int>> Differences(const std::vector<uint32_t>& shown) {
        // Takes the surface as it is now, not as it was when the window was read, so both must
        // have settled or a later paint would appear as a difference.
        const std::vector<uint32_t> surface = SurfacePixels();
        std::vector<std::pair<int, int>> out;
        // The index runs row by row: 645 is column 5 of row 2. The top byte is masked on both
        // sides because it holds no colour.
        for (int i = 0; i < kWidth * kHeight; ++i)
            if ((shown[i] & 0xFFFFFFu) != (surface[i] & 0xFFFFFFu))
                out.push_back({i % kWidth, i / kWidth});
        return out;
    }

    // A COLORREF keeps red in its lowest byte, while the window's pixels keep it above green and
    // blue. The box's colour, 40, 120, 200, becomes 0x2878C8.
    static uint32_t Colour(COLORREF c) {
        return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
    }

    // Takes rows to be 320 wide and does not check its coordinates.
    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
        return pixels[size_t(y) * kWidth + x] & 0xFFFFFFu;
    }

    // Declared before the host, so even without TearDown the host would be destroyed first.
    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<CSdlHost> host;
    Scene* scene = nullptr;
    // The host learns this timer's address through AddTimer. TearDown drops the host while the
    // fixture, and with it the timer, still exists.
    CMMTimer timer;
    CDisplayManage* displayAtTreeDestruction = nullptr;
    // Starts as true, the value the shutdown test must not find, so a callback that never ran
    // cannot pass.
    bool timerRunningAtTreeDestruction = true;
};

TEST_F(HostSdlWindow, ShowsTheSceneAndReadsBackTheSurfacesPixels) {
    Settle();
    const VyHostSdlStats stats = host->GetStats();
    EXPECT_GE(stats.frames, 1u);
    EXPECT_GT(stats.pixels, 0u);
    const std::vector<uint32_t> shown = ReadBack();
    // (5, 5) lies outside both the message and the box, so it shows the bare root.
    EXPECT_EQ(At(shown, 5, 5), Colour(kRootColour));
    EXPECT_EQ(At(shown, kBox.x + 10, kBox.y + 10), Colour(kBoxColour));
    EXPECT_TRUE(Differences(shown).empty()) << Differences(shown).size() << " pixels differ";
    // Text was drawn: the message's area holds more than its background.
    int ink = 0;
    // Covers exactly the message's rectangle, 288 x 70 starting at (16, 16), and counts whatever
    // is not background.
    for (int y = 16; y < 86; ++y)
        for (int x = 16; x < 304; ++x)
            ink += At(shown, x, y) != Colour(kRootColour);
    EXPECT_GT(ink, 100);
    EXPECT_EQ(host->SaveWindowPNG(OutputPath("scene.png").c_str()), 1);
}

TEST_F(HostSdlWindow, ClickReachesTheBoxInWindowCoordinates) {
    Settle();
    // The point is (60, 125) in the window. The box must report exactly that, not (20, 15)
    // relative to its own corner.
    const int x = kBox.x + 20, y = kBox.y + 15;
    sdl_input::PushButton(true, x, y);
    sdl_input::PushButton(false, x, y);
    sdl_input::PushButton(true, 5, 5); // outside the box: the root alone hears it
    sdl_input::PushButton(true, x, y, true);
    // The root hears all four presses and releases, so its list is the one to wait on; the box
    // misses the press at (5, 5).
    ASSERT_TRUE(PumpUntil([&] { return scene->root.mouse.size() >= 4; }));
    Settle();
    // The pointer's own moves may fall between the clicks, so they are removed before positions in
    // the list mean anything.
    std::erase_if(scene->box.mouse, [](const auto& m) { return m.first == WEVENT_MOUSE_MOVE; });
    ASSERT_EQ(scene->box.mouse.size(), 3u);
    EXPECT_EQ(scene->box.mouse[0].first, WEVENT_MOUSE_DOWN);
    EXPECT_EQ(scene->box.mouse[0].second.x, x);
    EXPECT_EQ(scene->box.mouse[0].second.y, y);
    EXPECT_EQ(scene->box.mouse[1].first, WEVENT_MOUSE_UP);
    EXPECT_EQ(scene->box.mouse[2].first, WEVENT_MOUSE_EXTRA1) << "the right button";
    // The third entry is the press outside the box. The root never records moves, so its indexes
    // need no cleaning.
    EXPECT_EQ(scene->root.mouse[2].second.x, 5);

    // The press repainted the box; the window shows it, and only the box was uploaded.
    const std::vector<uint32_t> shown = ReadBack();
    EXPECT_EQ(At(shown, x, y), Colour(kClickedColour));
    EXPECT_TRUE(Differences(shown).empty());
    // The limit is 90 x 60 = 5400 pixels out of the window's 64000, so uploading the whole window
    // for one press would fail.
    EXPECT_LE(host->GetStats().lastFramePixels, unsigned(kBox.w * kBox.h));
    EXPECT_EQ(host->SaveWindowPNG(OutputPath("clicked.png").c_str()), 1);
}

TEST_F(HostSdlWindow, PointerMovesComeBackThroughTheXServer) {
    Settle();
    sdl_input::WarpPointer(kBox.x + 30, kBox.y + 30);
    // Looks for one move with the exact target, because other moves may arrive before it.
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& [code, point] : scene->box.mouse)
            if (code == WEVENT_MOUSE_MOVE && point.x == kBox.x + 30 && point.y == kBox.y + 30)
                return true;
        return false;
    })) << "no pointer move reached the box";
}

struct KeyCase {
    Key key;
    uint32_t virtualKey;
};

TEST_F(HostSdlWindow, KeysReachTheFocusedWidgetAsVirtualKeys) {
    // Keys go to the focused widget, so without this the box would record none.
    scene->box.GainFocus();
    ASSERT_TRUE(scene->box.IsFocus());
    const KeyCase cases[] = {
        {Key::A, 'A'},
        {Key::Z, 'Z'},
        {Key::Digit7, '7'},
        {Key::Return, VK_RETURN},
        {Key::Escape, VK_ESCAPE},
        {Key::Left, VK_LEFT},
        {Key::Down, VK_DOWN},
        {Key::F5, VK_F1 + 4},
        {Key::Keypad7, VK_NUMPAD0 + 7},
        {Key::Comma, VK_OEM_COMMA},
        {Key::LeftShift, VK_LSHIFT},
    };
    for (const KeyCase& c : cases)
        sdl_input::PushKey(true, c.key);
    // The pushes are presses only, with no releases between them, so entry i belongs to case i.
    ASSERT_TRUE(PumpUntil([&] { return scene->box.keys.size() >= std::size(cases); }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(scene->box.keys[i].code, WEVENT_KEY_DOWN);
        EXPECT_EQ(scene->box.keys[i].key.v1, cases[i].virtualKey);
        EXPECT_EQ(scene->box.keys[i].key.v2, 0u);
        // The shift binds tighter than the or: the low part is 1 and the scancode sits above bit
        // 16. For A, scancode 4, that makes 0x40001.
        EXPECT_EQ(scene->box.keys[i].key.v3, 1u | sdl_input::Scancode(cases[i].key) << 16);
    }

    // Modifiers, repeats and releases; the monitor's key toggles the monitor and goes no further.
    scene->box.keys.clear();
    sdl_input::PushKey(true, Key::A, true, true);
    sdl_input::PushKey(false, Key::A, true);
    sdl_input::PushKey(true, Key::F12);
    sdl_input::PushKey(false, Key::F12);
    sdl_input::PushKey(true, Key::Z);
    // Z is pushed last and the queue keeps its order, so once it arrives the F12 pair has been
    // handled too. The three entries are A down, A up and Z; an F12 that leaked through would make
    // more.
    ASSERT_TRUE(PumpUntil([&] { return scene->box.keys.size() >= 3; }));
    Settle();
    ASSERT_EQ(scene->box.keys.size(), 3u);
    EXPECT_EQ(scene->box.keys[0].key.v2, VYKEY_MOD_SHIFT);
    EXPECT_TRUE(scene->box.keys[0].key.v3 & VYKEY_FLAG_REPEAT);
    EXPECT_EQ(scene->box.keys[1].code, WEVENT_KEY_OTHER);
    EXPECT_TRUE(scene->box.keys[1].key.v3 & VYKEY_FLAG_RELEASED);
    EXPECT_EQ(VYKEY_SCANCODE(scene->box.keys[1].key.v3), sdl_input::Scancode(Key::A));
    EXPECT_EQ(scene->box.keys[2].key.v1, uint32_t('Z'));
    EXPECT_TRUE(host->IsMonitorOn());
}

TEST_F(HostSdlWindow, PostedInputTravelsAsSdlEventsLikeTheUsers) {
    Settle();
    scene->box.GainFocus();
    const int x = kBox.x + 20, y = kBox.y + 15;
    EXPECT_TRUE(host->PostPointer(WEVENT_MOUSE_MOVE, x, y + 1));
    EXPECT_TRUE(host->PostPointer(WEVENT_MOUSE_DOWN, x, y));
    EXPECT_TRUE(host->PostPointer(WEVENT_MOUSE_UP, x, y));
    EXPECT_TRUE(host->PostPointer(WEVENT_MOUSE_EXTRA1, x, y));
    // A code that is no pointer code must be refused by the return value, with nothing queued.
    EXPECT_FALSE(host->PostPointer(WEVENT_KEY_DOWN, x, y)) << "not a pointer code";
    // Each key kind the header names: letters, digits, function, editing and arrow keys.
    const uint32_t keys[] = {'M', '7', VK_F1 + 4, VK_DELETE, VK_ESCAPE, VK_LEFT};
    for (uint32_t key : keys)
        EXPECT_TRUE(host->PostKey(key, true)) << key;
    EXPECT_TRUE(host->PostKey('M', false));
    EXPECT_FALSE(host->PostKey(VK_NUMLOCK, true)) << "a key the kit cannot post";
    // Six presses and one release make seven. The clicks were posted before the keys, so they have
    // arrived by then as well.
    ASSERT_TRUE(PumpUntil([&] { return scene->box.keys.size() >= std::size(keys) + 1; }));
    std::vector<std::pair<int, _WPoint>> presses = scene->box.mouse;
    // Works on a copy of the list, so the box's own record keeps its moves.
    std::erase_if(presses, [](const auto& m) { return m.first == WEVENT_MOUSE_MOVE; });
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_EQ(presses[0].first, WEVENT_MOUSE_DOWN);
    EXPECT_EQ(presses[0].second.x, x);
    EXPECT_EQ(presses[0].second.y, y);
    EXPECT_EQ(presses[1].first, WEVENT_MOUSE_UP);
    EXPECT_EQ(presses[2].first, WEVENT_MOUSE_EXTRA1);
    for (size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(scene->box.keys[i].code, WEVENT_KEY_DOWN) << i;
        EXPECT_EQ(scene->box.keys[i].key.v1, keys[i]) << i;
    }
    // Index 6, right after the six presses, is the release of M.
    EXPECT_EQ(scene->box.keys[std::size(keys)].code, WEVENT_KEY_OTHER);
    EXPECT_TRUE(scene->box.keys[std::size(keys)].key.v3 & VYKEY_FLAG_RELEASED);
    // The press painted the box, as a click of the user's would.
    EXPECT_EQ(At(ReadBack(), x, y), Colour(kClickedColour));
}

TEST_F(HostSdlWindow, ExposureRepaintsTheWholeWindowThroughTheDisplayManager) {
    Settle();
    // Forgets the repaints made while the window opened, so that entry 0 below is the one the
    // exposure caused.
    scene->root.repaints.clear();
    const int drawn = scene->root.draws.load();
    sdl_input::PushExpose();
    ASSERT_TRUE(PumpUntil([&] { return !scene->root.repaints.empty(); }));
    Settle();
    EXPECT_EQ(scene->root.repaints[0].x, 0);
    EXPECT_EQ(scene->root.repaints[0].y, 0);
    EXPECT_EQ(scene->root.repaints[0].w, kWidth);
    EXPECT_EQ(scene->root.repaints[0].h, kHeight);
    EXPECT_GT(scene->root.draws.load(), drawn);
    EXPECT_TRUE(Differences(ReadBack()).empty());
}

// The timer's listener paints on the timer thread; the kit shows it from the UI thread.
class RecolourOnTick : public CMMTimerListener {
  public:
    explicit RecolourOnTick(Box& box) : m_box(box) {}
    void Update(void*) override {
        // Runs on the timer's thread, so the test may only learn of progress through the atomic
        // count.
        const int n = ++ticks;
        // Red moves on by 7 each tick, so consecutive colours always differ and each tick has
        // something new to show. Tick 1 gives 7, 200, 250 and tick 20 gives 140, 200, 155. The
        // colour is stored before the box is invalidated.
        m_box.colour = RGB(n * 7 % 256, 200, 255 - n * 5 % 256);
        m_box.InvalidateClientArea(nullptr);
    }
    std::atomic<int> ticks{0};

  private:
    // Held by reference, so the box must exist for as long as ticks can arrive.
    Box& m_box;
};

TEST_F(HostSdlWindow, PaintsFromTheTimerThreadAreShownByTheUiThread) {
    Settle();
    RecolourOnTick listener(scene->box);
    timer.AttachListener(listener);
    host->AddTimer(&timer);
    const unsigned long framesBefore = host->GetStats().frames;
    ASSERT_TRUE(timer.Start(5, 1));
    ASSERT_TRUE(PumpUntil([&] { return listener.ticks.load() >= 20; }));
    // The order matters. Once stopped, no tick can change the colour, so after settling the window
    // can be compared with the box's last value. The listener is a local and must be detached
    // before it goes out of scope, since the timer outlives it.
    timer.Stop();
    timer.DetachListener(listener);
    Settle();
    EXPECT_GT(host->GetStats().frames, framesBefore);
    const std::vector<uint32_t> shown = ReadBack();
    EXPECT_EQ(At(shown, kBox.x + 1, kBox.y + 1), Colour(scene->box.colour.load()));
    EXPECT_TRUE(Differences(shown).empty());
}

TEST_F(HostSdlWindow, CloseStopsTimersThenDestroysTreeDisplayAndSurface) {
    Settle();
    RecolourOnTick listener(scene->box);
    timer.AttachListener(listener);
    host->AddTimer(&timer);
    ASSERT_TRUE(timer.Start(5, 1));
    ASSERT_TRUE(PumpUntil([&] { return listener.ticks.load() >= 3; }));
    // Both are noted before Close so they can be compared afterwards. The display pointer is only
    // compared and never followed.
    CDisplayManage* display = host->GetDisplayManage();
    HWND window = host->GetWindow();
    host->Close();
    EXPECT_FALSE(timerRunningAtTreeDestruction);
    EXPECT_EQ(displayAtTreeDestruction, display);
    EXPECT_EQ(scene, nullptr);
    EXPECT_EQ(g_pDisplayManage, nullptr);
    EXPECT_FALSE(IsWindow(window));
    // A closed host reports through the return value that there is nothing left to pump.
    EXPECT_FALSE(host->Pump(0));
    // The timer is a member of the fixture and outlives this local listener, so it has to let go
    // of it here.
    timer.DetachListener(listener);
}

// The gallery's M then Esc: Close while pictures move on the engine's timer ends them (each end
// heard), and a host opened afterwards runs the engine again on nothing freed.
TEST_F(HostSdlWindow, CloseDuringAnimationsEndsThemAndAHostOpenedAfterwardsTicksCleanly) {
    struct Ends {
        ModelListener listener{};
        std::atomic<int> count{0};
    } ends;
    // The lambda captures nothing and gets its counter through the context, so it can stand in a
    // plain function pointer. Only the finish of an animation is counted.
    ends.listener.callback = [](void* context, ModelEvent* e) {
        if (e->code == ANIMATE_EVENT_THREAD_FINISHED)
            ++static_cast<Ends*>(context)->count;
    };
    ends.listener.context = &ends;
    ends.listener.enabled = 1;
    auto animate = [&] {
        CMemoryFrameSurface* moving = scene->message.CreateMemoryFrameSurface(nullptr);
        CAnimateThread* a = CreateNewAnimateThread(&ends.listener);
        // Zeroed memory, so every field not set below starts at 0. The block is handed over with
        // AddMoveFrame and the test never frees it.
        auto* move =
            static_cast<ANIMATE_MOVE_PARAM_T*>(std::calloc(1, sizeof(ANIMATE_MOVE_PARAM_T)));
        move->thread = a, move->surface = moving, move->widget = &scene->message;
        move->speed = 1, move->startX = 16, move->startY = 16, move->endX = 300, move->endY = 16;
        AddMoveFrame(move);
        StartThread(a);
        CMemoryFrameSurface* turning = scene->box.CreateMemoryFrameSurface(nullptr);
        CAnimateThread* b = CreateNewAnimateThread(&ends.listener);
        auto* flip =
            static_cast<ANIMATE_FLIP_PARAM_T*>(std::calloc(1, sizeof(ANIMATE_FLIP_PARAM_T)));
        flip->thread = b, flip->surface = turning, flip->widget = &scene->box;
        // The end is kept far off: the angle runs to 3600, while the test closes soon after 5. The
        // animation must still be turning when Close comes, or there would be nothing to cut
        // short.
        flip->speed = 1, flip->endAngle = 3600, flip->viewDistance = 400;
        AddFlipFrame(flip);
        StartThread(b);
        // Returned so that the caller can watch the angle. It belongs to the running animation and
        // is not touched after Close.
        return static_cast<CAnimateFlipController*>(b->GetFirstFrame()->m_pController);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            // Removes the closed host before another is created. Its scene was already deleted
            // during Close, so the pointer can be given a new one.
            host.reset();
            VyHostSdlOptions options;
            options.width = kWidth, options.height = kHeight;
            host.reset(CSdlHost::Create(options));
            ASSERT_TRUE(host);
            scene = new Scene;
            host->SetRoot(&scene->root, &DestroyScene, this);
        }
        Settle();
        ends.count = 0;
        CAnimateFlipController* turning = animate();
        StartAnimateEngine(5);
        ASSERT_TRUE(PumpUntil([&] {
            // The angle changes under the engine's lock. The guard lasts for one look only, so the
            // lock is free again while the host pumps.
            std::lock_guard<std::recursive_mutex> guard(ProcessAnimateEngine().GetLock());
            return turning->m_nCurrentAngle >= 5;
        }));
        host->Close();
        // One finish for the move and one for the flip. Fewer means Close dropped an animation
        // silently, more that one was ended twice.
        EXPECT_EQ(ends.count.load(), 2);
        EXPECT_EQ(ProcessAnimateEngine().GetThreadCount(), 0);
    }
    std::lock_guard<std::recursive_mutex> guard(ProcessAnimateEngine().GetLock());
    // The engine is shared by the whole process, while the listener lies on this function's stack,
    // so it has to be taken out before the test returns.
    ProcessAnimateEngine().m_Model.RemoveListener(&ends.listener);
}

TEST_F(HostSdlWindow, MonitorDrawsInTheTopRightCornerOnly) {
    Settle();
    host->SetMonitor(true);
    // Some activity for the monitor to count: the box recoloured from the timer thread.
    RecolourOnTick listener(scene->box);
    timer.AttachListener(listener);
    host->AddTimer(&timer);
    ASSERT_TRUE(timer.Start(10, 1));
    ASSERT_TRUE(PumpUntil([&] { return listener.ticks.load() >= 80; }));
    EXPECT_EQ(host->SaveWindowPNG(OutputPath("monitor-busy.png").c_str()), 1);
    const VyHostSdlStats busy = host->GetStats();
    // Speeds depend on the machine, so they are printed for a reader and not checked.
    std::printf("monitor while busy: %.1f fps, %.3f ms/frame, %.0f px/frame (window %d px)\n",
                busy.framesPerSecond, busy.millisecondsPerFrame, busy.pixelsPerFrame,
                kWidth * kHeight);
    // With the box at rest, the monitor is the only thing left that can differ.
    timer.Stop();
    timer.DetachListener(listener);
    Settle();

    // The monitor is drawn into the window but not into the surface, so comparing the two picks
    // out exactly its pixels. They must lie in columns 120 to 319 and rows 0 to 79.
    const auto differ = Differences(ReadBack());
    EXPECT_FALSE(differ.empty()) << "the monitor shows";
    for (const auto& [x, y] : differ) {
        ASSERT_GE(x, kWidth - 200) << "at " << x << "," << y;
        ASSERT_LT(y, 80) << "at " << x << "," << y;
    }
    EXPECT_EQ(host->SaveWindowPNG(OutputPath("monitor.png").c_str()), 1);
    host->SetMonitor(false);
    Settle();
    EXPECT_TRUE(Differences(ReadBack()).empty());
}

// Resize sequences: the window grows, shrinks, goes down to one pixel and back, and after each
// change the display manager draws into a surface of the new size, the root covers it, the host
// heard of it once, and the window shows what a fresh repaint of the whole tree gives.
TEST_F(HostSdlWindow, ResizedWindowsShowWhatAFreshRepaintShows) {
    Settle();
    std::vector<std::pair<int, int>> heard;
    host->OnResize([&](int w, int h) { heard.push_back({w, h}); });
    struct Size {
        int w, h;
    };
    // Each size starts from what the one before left behind. The last, 321 x 199, changes each
    // side by a single pixel, which would slant the picture if the row length were taken wrongly.
    for (const Size size : {Size{480, 300}, Size{200, 120}, Size{1, 1}, Size{kWidth, kHeight},
                            Size{kWidth + 1, kHeight - 1}}) {
        // Cleared before the request, so the single entry expected below belongs to this size
        // alone.
        heard.clear();
        host->RequestSize(size.w, size.h);
        ASSERT_TRUE(PumpUntil([&] {
            return host->GetWidth() == size.w && host->GetHeight() == size.h;
        })) << size.w
            << "x" << size.h << " never arrived";
        Settle();
        ASSERT_EQ(heard.size(), 1u) << size.w << "x" << size.h;
        EXPECT_EQ(heard[0], std::make_pair(size.w, size.h));
        _WRect root;
        scene->root.GetRect(&root);
        EXPECT_EQ(root.w, size.w);
        EXPECT_EQ(root.h, size.h);

        // ReadBack and SurfacePixels are fixed at 320 x 200, so this test sizes its buffers for
        // each window anew.
        const size_t count = size_t(size.w) * size.h;
        int w = 0, h = 0;
        std::vector<uint32_t> resized, fresh, shown(count);
        {
            std::lock_guard<std::recursive_mutex> lock(host->GetDisplayManage()->GetSurfaceLock());
            const uint32_t* p = VyWindowPixels(host->GetWindow(), &w, &h);
            ASSERT_EQ(w, size.w);
            ASSERT_EQ(h, size.h);
            // Copied while the lock is held. The repaint below may write into the same memory, and
            // the comparison needs the picture from before it.
            resized.assign(p, p + count);
        }
        _WRect all{0, 0, size.w, size.h};
        host->GetDisplayManage()->InvalidateScreenRectFromDisplay(&all, false);
        Settle();
        {
            std::lock_guard<std::recursive_mutex> lock(host->GetDisplayManage()->GetSurfaceLock());
            const uint32_t* p = VyWindowPixels(host->GetWindow(), nullptr, nullptr);
            fresh.assign(p, p + count);
        }
        // Compares whole values, top byte included, unlike the check against the window, which
        // looks at colour only.
        EXPECT_EQ(resized, fresh) << size.w << "x" << size.h;
        ASSERT_EQ(host->ReadWindowPixels(shown.data()), 1);
        size_t differ = 0;
        for (size_t i = 0; i < count; ++i)
            differ += (shown[i] & 0xFFFFFFu) != (fresh[i] & 0xFFFFFFu);
        EXPECT_EQ(differ, 0u) << size.w << "x" << size.h << ": the window shows another picture";
        // The probe at (50, 120) exists only in larger windows. At 200 x 120 the last row is 119,
        // so that size is left out, as is 1 x 1.
        if (size.w > kBox.x + 10 && size.h > kBox.y + 10)
            EXPECT_EQ(shown[size_t(kBox.y + 10) * size.w + kBox.x + 10] & 0xFFFFFFu,
                      Colour(kBoxColour));
    }
    EXPECT_EQ(host->SaveWindowPNG(OutputPath("resized.png").c_str()), 1);
}

// A dense display, forced: the window grows to hold twice the pixels, the tree lays itself out
// and draws in device pixels, the window shows them one to one, input reaches widgets in device
// pixels, and Close puts the process's scale back.
TEST_F(HostSdlWindow, AtScaleTwoTheTreeWorksInDevicePixels) {
    host.reset(); // the fixture's window, at scale 1
    // Read once the first host is gone, so it is the scale the last check expects to find again.
    const float before = VyGetScale();
    VyHostSdlOptions options;
    options.title = "scaled";
    options.width = kWidth, options.height = kHeight;
    options.scale = 2;
    char error[256] = "";
    host.reset(CSdlHost::Create(options, error, sizeof error));
    ASSERT_TRUE(host) << error;
    // The environment can outrank the option. The sizes below are worked out for 2, so nothing
    // after this would hold.
    if (VyGetScale() != 2.0f)
        GTEST_SKIP() << "VYREL_SCALE forces another scale";
    const int w = 2 * kWidth, h = 2 * kHeight;
    EXPECT_EQ(host->GetWidth(), w);
    EXPECT_EQ(host->GetHeight(), h);
    scene = new Scene;
    _WRect all{0, 0, w, h};
    scene->root.SetRect(&all, true);
    // The scene placed its widgets for scale 1, so the test places them again before handing over
    // the tree. The box becomes 180 x 120 at (80, 220). A copy goes to SetRect and leaves this one
    // for the checks below.
    const _WRect box{VyScaled(kBox.x), VyScaled(kBox.y), VyScaled(kBox.w), VyScaled(kBox.h)};
    _WRect place = box;
    scene->box.SetRect(&place, true);
    _WRect text{VyScaled(16), VyScaled(16), VyScaled(288), VyScaled(70)};
    scene->message.SetRect(&text, true);
    host->SetRoot(&scene->root, &DestroyScene, this);
    Settle();

    // Room for 640 x 400 pixels, four times what ReadBack would provide.
    std::vector<uint32_t> shown(size_t(w) * h);
    ASSERT_EQ(host->ReadWindowPixels(shown.data()), 1);
    {
        std::lock_guard<std::recursive_mutex> lock(host->GetDisplayManage()->GetSurfaceLock());
        int sw = 0, sh = 0;
        const uint32_t* p = VyWindowPixels(host->GetWindow(), &sw, &sh);
        ASSERT_EQ(sw, w);
        ASSERT_EQ(sh, h);
        size_t differ = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            differ += (shown[i] & 0xFFFFFFu) != (p[i] & 0xFFFFFFu);
        EXPECT_EQ(differ, 0u) << "the window shows the surface one to one";
    }
    auto at = [&](int x, int y) { return shown[size_t(y) * w + x] & 0xFFFFFFu; };
    // The first and last pixel inside and the one just left of the box pin its edges exactly,
    // where a probe in the middle would miss an error of one pixel.
    EXPECT_EQ(at(box.x, box.y), Colour(kBoxColour));
    EXPECT_EQ(at(box.x + box.w - 1, box.y + box.h - 1), Colour(kBoxColour));
    EXPECT_EQ(at(box.x - 1, box.y), Colour(kRootColour));
    EXPECT_EQ(host->SaveWindowPNG(OutputPath("scaled.png").c_str()), 1);

    // The pointer, by the window system and by script, in device pixels.
    const int x = box.x + box.w - 3, y = box.y + box.h - 3; // outside the box at scale 1
    // The point is (257, 337), in the box now but far outside the 40 to 129 by 110 to 169 it
    // covered at scale 1. Coordinates halved on the way would not match.
    sdl_input::PushButton(true, x, y);
    sdl_input::PushButton(false, x, y);
    ASSERT_TRUE(host->PostPointer(WEVENT_MOUSE_DOWN, box.x + 1, box.y + 1));
    ASSERT_TRUE(PumpUntil([&] {
        return std::count_if(scene->box.mouse.begin(), scene->box.mouse.end(),
                             [](const auto& m) { return m.first != WEVENT_MOUSE_MOVE; }) >= 3;
    }));
    std::erase_if(scene->box.mouse, [](const auto& m) { return m.first == WEVENT_MOUSE_MOVE; });
    EXPECT_EQ(scene->box.mouse[0].second.x, x);
    EXPECT_EQ(scene->box.mouse[0].second.y, y);
    // Entries 0 and 1 are the pushed press and release. Entry 2 is the press posted through the
    // host, which must arrive unconverted at (81, 221).
    EXPECT_EQ(scene->box.mouse[2].second.x, box.x + 1);
    EXPECT_EQ(scene->box.mouse[2].second.y, box.y + 1);

    // Destroying the host is what should restore the scale. TearDown then finds no host and only
    // stops the server.
    host.reset();
    EXPECT_EQ(VyGetScale(), before);
}

} // namespace
