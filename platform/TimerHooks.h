#pragma once

// Inside the platform layer: the timer table's cleanup, called by the owners of
// what a timer depends on.
#include "platform/Types.h"

class Clock;

// A window going away takes its timers and their waiting WM_TIMERs with it.
void KillWindowTimers(HWND hwnd);
// A clock going away forgets the timers it drove, so that no later call reaches it.
void ForgetClockTimers(const Clock& clock);
