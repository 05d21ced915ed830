// Internal helpers of the animation family: the surface lock of the process-wide display manager
// and float-to-int truncation that stays inside the int range.
// Nothing here owns anything; the lock is recursive and taken after the engine lock.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>

#include "vyrel/animate.h"
#include "vyrel/displaymanage.h"
#include "src/display/display_global.h"
#include "src/display/display_internal.h"
#include "src/display/list_links.h"
#include "src/geometry/coords.h"

namespace vyrel::animation {

// Holds the display manager's surface lock for its scope (nothing while none exists), counted
// as drawing code like every paint cycle.
class SurfaceLock {
  public:
    SurfaceLock() : m_Scope(lock_of(vyrel::display::published_display())) {}

  private:
    static std::recursive_mutex* lock_of(CDisplayManage* display) {
        return display ? display->m_pLock : nullptr;
    }
    vyrel::display::SurfaceLockScope m_Scope;
};

// Toward zero; values no coordinate could take saturate instead of being undefined.
inline int32_t truncate(double value) {
    if (!std::isfinite(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

using vyrel::coords::saturate;

// The process-wide engine, or null once it has been destroyed (static destruction: a host's own
// statics may go after it and still reach the library).
CAnimateEngine* live_engine();

// The picture takes over what the controller captured, and the controller forgets it: for a
// picture flagged for destruction, whose last flush still restores the window from those
// backgrounds after the controller's thread may have gone. They go when the picture does.
void hand_backgrounds_to_picture(CAnimateController* controller);

// Widgets destroyed while the engine lock was busy elsewhere: the threads that name them end at
// the engine's next entry (a tick, a start, a new frame), before anything reads them.
void settle_going_widgets();
// Runs f holding the process engine's lock (ranked as every engine entry takes it).
void with_engine_lock(const std::function<void()>& f);

} // namespace vyrel::animation
