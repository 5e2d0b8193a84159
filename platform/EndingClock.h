#pragma once

// The clock while an ending program gives a port back: the line's release, or
// vemtix-msn after a signal. No wait lasts past `limitMs` after the clock was
// installed (the release still gets "ATCM0" and its settle time, but no bring-up
// follows); and once `hurry` answers true (a second signal), every wait ends at
// once, so that the port is still closed and its settings restored on the way
// out. Installs itself over the clock in use while it lives.
#include "platform/Clock.h"

#include <functional>

// A `limitMs` that never comes: only `hurry` ends the waits.
constexpr DWORD kNoEndingLimit = 0xFFFFFFFFu;

class EndingClock : public Clock {
public:
    EndingClock(DWORD limitMs, std::function<bool()> hurry);
    ~EndingClock() override;
    EndingClock(const EndingClock&) = delete;
    EndingClock& operator=(const EndingClock&) = delete;

    // Once the waits must end, each reading moves the count on by a minute, so that
    // a wait reads its end at its next look.
    DWORD Now() override;
    void SleepUntil(DWORD noted, DWORD ms) override;
    bool WaitReadable(int fd, DWORD noted, DWORD ms) override;
    int StartRepeating(unsigned intervalMs, Callback callback) override;
    void StopRepeating(int key) override;

private:
    bool WaitsMustEnd();
    // Whether the limit comes before the end of the wait of `ms` since `noted`.
    bool LimitComesFirst(DWORD noted, DWORD ms);

    Clock& m_inner;
    DWORD m_start;
    DWORD m_limit;
    std::function<bool()> m_hurry;
    DWORD m_leap = 0;
};
