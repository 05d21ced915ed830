// SDL2 host kit: shows a window surface in an SDL window and feeds the window's input to a tree.
// The kit owns the SDL window, the window surface and the display manager; the host owns its
// widgets and its timers. Call everything on the thread that created the host (the UI thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "vyrel/keys.h"
#include "vyrel/platform.h"

#if defined(VYREL_HOST_SDL_BUILDING)
#define VYREL_HOST_SDL_API __attribute__((visibility("default")))
#else
#define VYREL_HOST_SDL_API
#endif

class CContainerWidget;
class CDisplayManage;
class CMMTimer;

// Keys reach the tree with the numbers of vyrel/keys.h: {virtual key, VYKEY_MOD_* modifiers,
// keystroke flags}, code 0x1008 for a press and 0x1009 for a release; keys without a number are
// dropped.

// Mouse buttons reach the tree in device pixels: the left button as 0x1001 (press) and
// 0x1002 (release), the right one as 0x1003 and 0x1004; every pointer move as 0x1005.

// Scale: the window is options.width x options.height logical pixels; the tree, the window
// surface and the display manager work in device pixels, that size times VyGetScale(). The kit
// sets the process's scale (vyrel/scale.h) from the display when it opens the window (SDL's
// drawable size against the window's size), or to options.scale, or VYREL_SCALE forces one,
// and puts the earlier scale back at Close. Sizes the host gives or is given after Create
// (GetWidth, OnResize, RequestSize, PostPointer, ReadWindowPixels) are device pixels.

struct VyHostSdlOptions {
    const char* title = "Vyrel";
    int width = 640;
    int height = 480;
    bool monitor = false;         // the on-screen monitor shows from the start
    uint32_t monitorKey = VK_F12; // toggles the monitor and is not passed on; 0: no key
    // An SDL render driver name ("software", "opengl"); null: SDL's choice.
    const char* renderer = nullptr;
    bool resizable = true;           // the user may resize and maximise the window
    int minWidth = 0, minHeight = 0; // the smallest size a user may give it (0: none)
    // Animations advanced by the frame loop: each Pump advances them by the time since the one
    // before (in steps of tickMilliseconds), and presents wait for the display's refresh where
    // the driver offers it. Off: the host steps them (StartAnimateEngine, VyAnimateTick).
    bool pacedAnimation = false;
    int tickMilliseconds = 20;
    // Device pixels per logical pixel; 0: what the display shows (1 where it has no dense mode).
    float scale = 0;
};

// What the host has shown. The rates cover the last half second, as the monitor shows them.
struct VyHostSdlStats {
    unsigned long frames = 0;          // frames that uploaded window pixels
    unsigned long long pixels = 0;     // window pixels uploaded in all
    unsigned long lastFramePixels = 0; // pixels uploaded by the last frame
    unsigned long lastFrameAreas = 0;  // rectangles uploaded by the last frame
    double framesPerSecond = 0;
    double millisecondsPerFrame = 0; // upload, render and present
    double pixelsPerFrame = 0;
    // Time between presented frames: the mean, its standard deviation and the range.
    double intervalMilliseconds = 0, intervalDeviation = 0;
    double intervalShortest = 0, intervalLongest = 0;
    bool presentsInStep = false; // presents wait for the display's refresh
};

class VYREL_HOST_SDL_API CSdlHost {
  public:
    typedef void (*DestroyTreeProc)(void* context, CContainerWidget* root);

    // Opens the window; null when SDL's video, the window or the renderer cannot be started (the
    // reason goes to error when given). One host at a time: the display manager is process-wide.
    static CSdlHost* Create(const VyHostSdlOptions& options, char* error = nullptr,
                            size_t errorSize = 0);
    ~CSdlHost(); // Close()
    CSdlHost(const CSdlHost&) = delete;
    CSdlHost& operator=(const CSdlHost&) = delete;

    HWND GetWindow() const;
    CDisplayManage* GetDisplayManage() const;
    int GetWidth() const;
    int GetHeight() const;

    // Hands the display manager to root, registers it and paints the whole window. Close stops
    // the ticks, ends every animation, calls destroy (when given) on the tree and only then
    // deletes the display manager and the window, the closing order of the guide. Without
    // destroy the host destroys the tree itself, before or after Close: a tree that outlives its
    // display manager is detached from it.
    void SetRoot(CContainerWidget* root, DestroyTreeProc destroy, void* context);
    // Timers whose listeners paint; Close stops them before anything else goes away.
    void AddTimer(CMMTimer* timer);

    // Called when the window took a new size, once the display manager draws into a window
    // surface of that size and the root covers it, before the one repaint of the whole window:
    // the host lays its tree out there. The old picture is shown until the new one is whole.
    // GetWindow() names the new surface from then on.
    void OnResize(std::function<void(int width, int height)> callback);
    // Asks the window system for a new size, as a user's drag does (scripts, tests).
    void RequestSize(int width, int height);

    // Waits up to waitMs (-1: without limit) for the first event unless something is already
    // pending (or paced animations run: then up to the next frame), handles everything queued,
    // advances paced animations and shows what was drawn. The input and the animations' step
    // are one frame: their repaints are painted together at its end. False once the window was
    // closed or Quit was called.
    bool Pump(int waitMs);
    // Pumps until the window is closed; returns 0.
    int Run();
    void Quit();

    // Queue input as SDL events, which the next Pump handles as it does the user's: scripted
    // sessions and tests. code is a mouse code above (0x1001 to 0x1005); x, y in device
    // pixels. Keys take a virtual key of a letter, a digit, F1 to F12 or one of the editing
    // and arrow keys. False when SDL refused the event or the key has no SDL code.
    bool PostPointer(int code, int x, int y);
    bool PostKey(uint32_t virtualKey, bool down);

    void SetMonitor(bool on);
    bool IsMonitorOn() const;
    VyHostSdlStats GetStats() const;

    // Shows what is pending, then reads the window back as it is shown: top-down BGRX, width by
    // height. 1 on success.
    int ReadWindowPixels(uint32_t* pixels);
    int SaveWindowPNG(const char* path);

    // Stops the engine's ticks and the timers, ends every animation (their end listeners run
    // here, the tree still whole), then destroys the tree, the display manager, the window
    // surface and the SDL window, in that order. Later calls do nothing.
    void Close();

  private:
    struct State;
    explicit CSdlHost(State* state);
    State* m_pState;
};
