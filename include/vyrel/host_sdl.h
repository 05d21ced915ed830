// SDL2 host kit: shows a window surface in an SDL window and feeds the window's input to a tree.
// The kit owns the SDL window, the window surface and the display manager; the host owns its
// widgets and its timers. Call everything on the thread that created the host (the UI thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "vyrel/platform.h"

#if defined(VYREL_HOST_SDL_BUILDING)
#define VYREL_HOST_SDL_API __attribute__((visibility("default")))
#else
#define VYREL_HOST_SDL_API
#endif

class CContainerWidget;
class CDisplayManage;
class CMMTimer;

// Key events reach the tree as WKEY_EVENT_T {virtual key, modifiers, keystroke flags}, code
// 0x1008 for a press and 0x1009 for a release. Virtual keys are the platform's numbers: letters
// and digits are their upper-case ASCII codes, the rest below. Keys without a number are dropped.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60 // to VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70 // to VK_F24 0x87
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA // ;
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF // /
#define VK_OEM_3 0xC0 // `
#define VK_OEM_4 0xDB // [
#define VK_OEM_5 0xDC // backslash
#define VK_OEM_6 0xDD // ]
#define VK_OEM_7 0xDE // '

// Modifiers held during a key event (WKEY_EVENT_T.v2).
#define VYKEY_MOD_SHIFT 0x01u
#define VYKEY_MOD_CONTROL 0x02u
#define VYKEY_MOD_ALT 0x04u
#define VYKEY_MOD_META 0x08u
// Keystroke flags (WKEY_EVENT_T.v3), laid out as the platform's key messages carry them: a repeat
// count of 1 in bits 0-15, the physical key (SDL scancode) in bits 16-24, an automatic repeat in
// bit 30, a release in bit 31.
#define VYKEY_SCANCODE(flags) (((flags) >> 16) & 0x1FFu)
#define VYKEY_FLAG_REPEAT (1u << 30)
#define VYKEY_FLAG_RELEASED (1u << 31)

// Mouse buttons reach the tree in window coordinates: the left button as 0x1001 (press) and
// 0x1002 (release), the right one as 0x1003 and 0x1004; every pointer move as 0x1005.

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
    // sessions and tests. code is a mouse code above (0x1001 to 0x1005); x, y in window
    // coordinates. Keys take a virtual key of a letter, a digit, F1 to F12 or one of the editing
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
