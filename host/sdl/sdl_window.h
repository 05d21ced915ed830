// The SDL side of the host kit behind a neutral interface, so that no source sees both SDL's
// headers and the library's widget headers (both name a type SDL_Rect).
// The window owns its SDL window, renderer and textures; UI thread only, except Wake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/sdl/surface_presenter.h"

namespace vyrel::host {

// An SDL event as the tree sees it.
struct InputEvent {
    enum Kind {
        kButtonDown, // left button
        kButtonUp,
        kSecondaryDown, // right button
        kSecondaryUp,
        kMotion,
        kKeyDown,
        kKeyUp,
        kExpose,
        kResize, // x, y: the window's new size in device pixels
        kQuit,
        kWake,
    };
    Kind kind = kWake;
    int x = 0, y = 0;                           // pointer, device pixels
    uint32_t key = 0, modifiers = 0, flags = 0; // the three values of a key record
};

// Platform virtual-key number of an SDL key code; 0 for a key without one.
uint32_t VirtualKeyFromSdl(int32_t keycode);
// VYKEY_MOD_* bits of SDL's modifier state.
uint32_t ModifiersFromSdl(uint16_t mod);

class SdlWindow : public FrameSink {
  public:
    struct Shape {
        bool resizable = false;
        int minWidth = 0, minHeight = 0;
        bool vsync = false; // presents wait for the display's refresh where the driver can
    };
    static std::unique_ptr<SdlWindow> Open(const char* title, int width, int height,
                                           const char* renderer, const Shape& shape,
                                           std::string& error);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Any thread: queues one wake event; false when SDL's queue refused it.
    bool Wake();
    // Waits up to timeoutMs (-1: without limit) for an event; true when one is queued.
    bool Wait(int timeoutMs);
    // The next queued event the tree cares about; false when the queue holds no more.
    bool Poll(InputEvent& event);
    // Queues a button, motion or key as an SDL event, which then arrives through Poll as the
    // user's input does (scripted sessions, tests); false when SDL refused it or has no such key.
    // Pointer coordinates are device pixels and arrive as they were sent.
    bool Push(const InputEvent& event);

    void Upload(const RECT& area, const uint32_t* pixels, int stride) override;
    // A texture of the new size, undefined until uploaded; what the window shows stays until
    // the next Present. False when none could be made (the old one stays).
    bool Resize(int width, int height);
    // Asks the window system for a size of width x height device pixels, as a user's drag
    // does; a kResize follows.
    void RequestSize(int width, int height);
    // Device pixels per window unit, as the window system told when the window opened: 1
    // where it counts in pixels, 2 on a dense screen counted in points.
    double PixelRatio() const;
    // Whether presents wait for the display's refresh.
    bool PresentsInStep() const;
    // A picture shown over the window's top-right corner; null pixels hide it.
    void SetOverlay(const uint32_t* pixels, int width, int height);
    bool Present();
    // Renders and reads back what is shown (top-down, 0x00RRGGBB), then presents it.
    bool ReadPixels(uint32_t* out);

  private:
    struct Handles;
    explicit SdlWindow(std::unique_ptr<Handles> handles);
    bool Render();
    int ToDevice(int windowUnits) const;
    int PointerToDevice(int windowUnits, uint32_t which) const;
    std::unique_ptr<Handles> m_handles;
};

} // namespace vyrel::host
