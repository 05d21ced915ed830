// The process-wide timer and the internal functions the animation engine drives it with.
#pragma once

#include "vyrel/mmtimer.h"

CMMTimer& ProcessTimer();
bool StartMMTimer(int period);
void StopMMTimer();
void AttachMMTimerListener(CMMTimerListener* listener);
void DetachMMTimerListener(CMMTimerListener* listener);
