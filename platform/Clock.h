#pragma once

// The seam for time: the tick count, the short pause between polls of a busy
// wait, and the repeating callbacks under window timers. The program runs on the
// system clock; tests install a TestClock and move time themselves.
#include "platform/Types.h"

#include <functional>

class Clock {
public:
    using Callback = std::function<void()>;

    virtual ~Clock() = default;
    // Milliseconds, 32 bits, wrapping.
    virtual DWORD Now() = 0;
    // Waits about a millisecond without returning to the event loop.
    virtual void Pause() = 0;
    // Calls `callback` every `intervalMs` ms. Returns a key (never 0), or 0 when refused.
    virtual int StartRepeating(unsigned intervalMs, Callback callback) = 0;
    virtual void StopRepeating(int key) = 0;
};

// The clock in use; the system clock unless a test installed another.
Clock& CurrentClock();
// Installs `clock` (nullptr: back to the system clock). The caller keeps ownership.
void InstallClock(Clock* clock);

// Milliseconds since the clock started, 32 bits unsigned, wrapping.
DWORD GetTickCount();
