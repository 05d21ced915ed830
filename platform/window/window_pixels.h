// Window pixels for a compositor: its back buffer may be the very memory a window surface shows,
// and a flush holds the window's pixel lock while it writes there, so hosts reading through
// VyLockWindowPixels never see a half-composed frame. Any thread; the lock is innermost.
#pragma once

#include <memory>
#include <thread>

#include "vyrel/platform.h"

namespace vyrel::gdi {
struct SharedPixels;
}

namespace vyrel::window {

// A new bitmap (the caller's, freed by DeleteObject) whose pixels are the memory of the window a
// window DC draws on, when that window is width x height; null for other DCs and sizes. Drawing
// on it reports no damage: its owner tells the window with present_area. The memory lives as
// long as either the window or the bitmap.
HBITMAP share_window_pixels(HDC windowDC, int width, int height);

// Damage and presenter for an area of the window a window DC draws on, as if drawn through it.
void present_area(HDC windowDC, const RECT& area);

// For its scope, the pixel lock of the window pixels a DC's bitmap is or shares; none for
// other DCs. Presenters told of damage meanwhile are called once the thread holds no such lock.
class PixelLockScope {
  public:
    explicit PixelLockScope(HDC dc);
    ~PixelLockScope();
    PixelLockScope(const PixelLockScope&) = delete;
    PixelLockScope& operator=(const PixelLockScope&) = delete;

  private:
    std::shared_ptr<gdi::SharedPixels> m_pixels;
};

// For its scope, a paint under way on the window pixels a DC's bitmap is or shares (none for
// other DCs). It holds no lock: each drawing call takes the pixel lock for itself, so the widget
// code that runs between them may wait for any thread. A host's VyLockWindowPixels on another
// thread waits for the paint's end, so it sees the paint whole, but for a bounded time only:
// a widget may be waiting for that very host.
class PaintScope {
  public:
    explicit PaintScope(HDC dc);
    ~PaintScope();
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

  private:
    std::shared_ptr<gdi::SharedPixels> m_pixels;
    std::thread::id m_owner;
};

} // namespace vyrel::window
