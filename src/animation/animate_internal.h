// Internal helpers of the animation family: the surface lock of the process-wide display manager
// and float-to-int truncation that stays inside the int range.
// Nothing here owns anything; the lock is recursive and taken after the engine lock.
#pragma once

#include <cmath>
#include <cstdint>
#include <mutex>

#include "vyrel/displaymanage.h"

namespace vyrel::animation {

// Holds the display manager's surface lock for its scope (nothing while none exists).
class SurfaceLock {
  public:
    SurfaceLock() : m_pLock(g_pDisplayManage ? g_pDisplayManage->m_pLock : nullptr) {
        if (m_pLock)
            m_pLock->lock();
    }
    ~SurfaceLock() {
        if (m_pLock)
            m_pLock->unlock();
    }
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;

  private:
    std::recursive_mutex* m_pLock;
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

inline int32_t saturate(int64_t value) {
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

} // namespace vyrel::animation
