// Upload logic of the host kit, free of SDL: the damaged areas a window surface reports, gathered
// from any thread into one pending set, and handed to a frame sink on the UI thread.
// The presenter does not own the window surface; the sink is the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "vyrel/platform.h"

namespace vyrel::host {

// Areas waiting for upload, clipped to the window and merged where one upload is no dearer than
// two. Any thread may add; the UI thread takes.
class PendingDamage {
  public:
    // Beyond this the cheapest pairs are merged, so a storm of tiny areas stays a few uploads.
    static constexpr size_t kMaxAreas = 16;

    PendingDamage(int width, int height) : m_width(width), m_height(height) {}

    // True when the UI thread must be woken: the first area since the last Take.
    bool Add(const RECT& area);
    // The wake promised by Add could not be delivered; the next Add asks again.
    void WakeLost();
    std::vector<RECT> Take();
    bool HasPending() const;

  private:
    void Coalesce();

    mutable std::mutex m_mutex;
    const int m_width, m_height;
    std::vector<RECT> m_areas;
    bool m_woken = false;
};

// Where uploaded pixels go: the window's texture, or a recorder in tests.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // pixels holds the area's top-left pixel; rows are stride pixels apart.
    virtual void Upload(const RECT& area, const uint32_t* pixels, int stride) = 0;
};

// The presenter of one window surface. Its callback only records the area and wakes the UI
// thread once per pending set (wake may be called on any thread, with the painter's locks held);
// Pump, on the UI thread, is the only place pixels are read, inside the window's pixel lock.
class SurfacePresenter {
  public:
    // Returns false when the wake could not be queued.
    using WakeProc = std::function<bool()>;

    SurfacePresenter(HWND window, WakeProc wake);
    // Returns once no other thread is still inside the callback.
    ~SurfacePresenter();
    SurfacePresenter(const SurfacePresenter&) = delete;
    SurfacePresenter& operator=(const SurfacePresenter&) = delete;

    void AddArea(const RECT& area);
    bool HasPending() const { return m_damage.HasPending(); }
    // Uploads what is pending; returns the pixels uploaded (0: nothing was pending).
    long Pump(FrameSink& sink, int* areas = nullptr);

  private:
    static void Present(void* context, HWND window, const RECT* area);

    HWND m_window;
    WakeProc m_wake;
    PendingDamage m_damage;
    std::vector<uint32_t> m_staging;
};

} // namespace vyrel::host
