#pragma once

// A clock that stands still until the test moves it. Installs itself while it
// lives. Repeating callbacks (window timers) fire as time passes; Advance() also
// delivers the messages they post, so handlers run at the time they are due.
#include "platform/Clock.h"

#include <map>

class TestClock : public Clock {
public:
    explicit TestClock(DWORD start = 0);
    ~TestClock() override;
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    DWORD Now() override;
    // Moves time on by the pause step (1 ms unless set); fires due callbacks but
    // delivers nothing, as a busy wait that never returns to the loop.
    void Pause() override;
    int StartRepeating(unsigned intervalMs, Callback callback) override;
    void StopRepeating(int key) override;

    // Moves time on by `ms`, stopping at each due callback in time order; after
    // each, the posted messages are delivered.
    void Advance(DWORD ms);
    void SetPauseStep(DWORD ms);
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
    DWORD m_pauseStep = 1;
    bool m_refuse = false;
    int m_nextKey = 1;
    std::map<int, Repeating> m_repeating;
    Clock* m_previous;
};
