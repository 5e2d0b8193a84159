#pragma once

// The seam for time: the tick count, the sleeps of busy waits and of waits for
// a serial port's input, and the repeating callbacks under window timers. The
// program runs on the system clock; tests install a TestClock and move time
// themselves.
#include "platform/Types.h"

#include <functional>

class Clock {
public:
    using Callback = std::function<void()>;

    virtual ~Clock() = default;
    // Milliseconds, 32 bits, wrapping.
    virtual DWORD Now() = 0;
    // Sleeps, without returning to the event loop, until `ms` milliseconds have
    // passed since the tick count `noted` (an unsigned 32-bit difference). May wake
    // early, so callers read the count again.
    virtual void SleepUntil(DWORD noted, DWORD ms) = 0;
    // As SleepUntil, but wakes as soon as `fd` has input or has hung up; true then.
    virtual bool WaitReadable(int fd, DWORD noted, DWORD ms) = 0;
    // Calls `callback` every `intervalMs` ms. Returns a key (never 0), or 0 when refused.
    virtual int StartRepeating(unsigned intervalMs, Callback callback) = 0;
    virtual void StopRepeating(int key) = 0;
};

// The clock in use; the system clock unless a test installed another.
Clock& CurrentClock();
// Installs `clock` (nullptr: back to the system clock). The caller keeps ownership.
void InstallClock(Clock* clock);

// The system clock's repeating callbacks, which need an event loop to run them.
// Programs with Qt's loop hand them in (BindPlatformToQt, QtBinding.h); without
// them the system clock refuses to repeat, and the rest of it needs no Qt.
struct RepeatingTimers {
    int (*start)(unsigned intervalMs, Clock::Callback callback) = nullptr;
    void (*stop)(int key) = nullptr;
};
void SetSystemRepeatingTimers(const RepeatingTimers& timers);

// Milliseconds since the clock started, 32 bits unsigned, wrapping.
DWORD GetTickCount();
