#pragma once

// A clock that stands still until the test moves it. Installs itself while it
// lives. Repeating callbacks (window timers) fire as time passes; Advance() also
// delivers the messages they post, so handlers run at the time they are due.
// Sleeps move time on to where they end, as a busy wait that never returns to the
// loop: callbacks fire, nothing is delivered.
#include "platform/Clock.h"

#include <map>

class TestClock : public Clock {
public:
    explicit TestClock(DWORD start = 0);
    ~TestClock() override;
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    DWORD Now() override;
    // Moves time on to the sleep's end, or by the sleep step when one is set and
    // less is left (a sleep woken early).
    void SleepUntil(DWORD noted, DWORD ms) override;
    // Input that the descriptor has, or that arrives within a short real-time
    // grace (a pseudo-terminal hands bytes over a little later than they were
    // written), ends the wait at once without moving time; otherwise as SleepUntil.
    bool WaitReadable(int fd, DWORD noted, DWORD ms) override;
    int StartRepeating(unsigned intervalMs, Callback callback) override;
    void StopRepeating(int key) override;

    // Moves time on by `ms`, stopping at each due callback in time order; after
    // each, the posted messages are delivered.
    void Advance(DWORD ms);
    // 0 (the default): each sleep goes all the way.
    void SetSleepStep(DWORD ms);
    // How many sleeps and waits for input there were.
    int SleepCount() const { return m_nSleeps; }
    // While set, StartRepeating refuses (returns 0), as a system out of timers.
    void SetRefuseTimers(bool refuse);
    int RunningCount() const;

private:
    struct Repeating {
        unsigned interval;
        DWORD elapsedSinceFire;
        Callback callback;
    };
    void MoveBy(DWORD ms, bool deliver);

    DWORD m_now;
    DWORD m_sleepStep = 0;
    int m_nSleeps = 0;
    bool m_refuse = false;
    int m_nextKey = 1;
    std::map<int, Repeating> m_repeating;
    Clock* m_previous;
};
