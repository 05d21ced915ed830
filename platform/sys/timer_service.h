// Periodic timer service: timeSetEvent / timeKillEvent / timeGetDevCaps semantics.
// Each event runs on a thread of its own, sleeping to absolute steady-clock deadlines.
// Any thread may create or kill events; killing from inside the event's own callback is allowed.
#pragma once

#include "vyrel/platform.h"

namespace vyrel::sys {

constexpr UINT kTimerPeriodMin = 1;
constexpr UINT kTimerPeriodMax = 1000000;

// Returns a nonzero identifier, or 0 when the period is out of range or no thread could start.
UINT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK proc, DWORD_PTR user, UINT flags);
// Ends further callbacks. Waits for a running callback unless called from that callback's thread.
UINT timeKillEvent(UINT id);
UINT timeGetDevCaps(TIMECAPS* caps, UINT size);

} // namespace vyrel::sys
