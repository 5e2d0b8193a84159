#pragma once

// Window timers. A running timer has at most one WM_TIMER waiting in the queue,
// however long the loop was kept from running: a blocked loop gets one tick, never
// a burst.
#include "platform/Types.h"

// Starts (or restarts) timer `id` of `hwnd` with a period of `elapseMs` ms; each
// expiry posts WM_TIMER with wParam = id. Returns `id`, or 0 when refused (unknown
// window, id 0, period 0, or the clock refuses).
UINT SetTimer(HWND hwnd, UINT id, UINT elapseMs);
// What a timer calls instead of sending WM_TIMER: its window, WM_TIMER, its id and
// the tick count.
using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT id, DWORD time);
// As above, but each expiry calls `proc` (when not null) in place of the window's
// WM_TIMER, so that the timer is no business of the window's own handlers.
UINT SetTimer(HWND hwnd, UINT id, UINT elapseMs, TIMERPROC proc);
// Stops the timer and drops its waiting WM_TIMER. FALSE when there is no such timer.
BOOL KillTimer(HWND hwnd, UINT id);
