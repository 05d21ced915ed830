// What a drawing call needs of a window surface: to tie a DC to it, to hold its pixel lock while
// it draws and to tell it which area changed. Surfaces stay opaque here, so the GDI stand-in, the
// text layer and the decoders draw on windows without knowing how a window is built.
// Any thread; the pixel lock is the innermost lock of all.
#pragma once

#include "vyrel/platform.h"

namespace vyrel::gdi {
struct Bitmap;
struct DC;
struct SharedPixels;
} // namespace vyrel::gdi

namespace vyrel::window {

struct WindowSurface;

// Null unless the handle names a live surface.
WindowSurface* from_handle(HWND window);

// Ties a DC to the surface's pixels; false when the surface is no longer live.
bool attach_dc(HWND window, gdi::DC* dc);
// Unties a DC (DeleteDC, ReleaseDC); harmless when the surface is already gone.
void detach_dc(gdi::DC* dc);
// Makes a DC whose surface has been destroyed draw on nothing from now on. Called as the DC is
// looked up, by the one thread using it (DCs are used by one thread at a time), so no other
// thread reads what this writes; the DC keeps the surface allocated until it is released.
void forget_closed(gdi::DC* dc);

// Adds an area (surface pixels, already clipped) to the damage and tells the presenter, at once
// or, while the calling thread holds a pixel lock, as soon as it holds none.
void notify_drawn(WindowSurface* surface, const RECT& area);

// The pixel locks of the window pixels two bitmaps are or share (none for other bitmaps), for one
// drawing call. Two different windows are locked in address order.
class PixelAccess {
  public:
    explicit PixelAccess(gdi::Bitmap* first, gdi::Bitmap* second = nullptr);
    ~PixelAccess();
    PixelAccess(const PixelAccess&) = delete;
    PixelAccess& operator=(const PixelAccess&) = delete;

  private:
    gdi::SharedPixels* m_first = nullptr;
    gdi::SharedPixels* m_second = nullptr;
};

} // namespace vyrel::window
