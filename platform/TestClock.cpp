#include "platform/TestClock.h"

#include "platform/TimerHooks.h"

#include <QCoreApplication>

#include <poll.h>

#include <vector>

TestClock::TestClock(DWORD start) : m_now(start), m_previous(&CurrentClock())
{
    InstallClock(this);
}

TestClock::~TestClock()
{
    ForgetClockTimers(*this);
    InstallClock(m_previous == this ? nullptr : m_previous);
}

DWORD TestClock::Now()
{
    return m_now;
}

void TestClock::SleepUntil(DWORD noted, DWORD ms)
{
    ++m_nSleeps;
    const auto elapsed = static_cast<DWORD>(m_now - noted);
    if (elapsed >= ms)
        return;
    const DWORD left = ms - elapsed;
    MoveBy(m_sleepStep != 0 && m_sleepStep < left ? m_sleepStep : left, false);
}

bool TestClock::WaitReadable(int fd, DWORD noted, DWORD ms)
{
    constexpr int kGraceMs = 200;
    pollfd state{fd, POLLIN, 0};
    if (fd >= 0 && poll(&state, 1, kGraceMs) > 0) {
        ++m_nSleeps;
        return true;
    }
    SleepUntil(noted, ms);
    return false;
}

int TestClock::StartRepeating(unsigned intervalMs, Callback callback)
{
    if (m_refuse || intervalMs == 0)
        return 0;
    const int key = m_nextKey++;
    m_repeating[key] = Repeating{intervalMs, 0, std::move(callback)};
    return key;
}

void TestClock::StopRepeating(int key)
{
    m_repeating.erase(key);
}

void TestClock::Advance(DWORD ms)
{
    MoveBy(ms, true);
}

void TestClock::SetSleepStep(DWORD ms)
{
    m_sleepStep = ms;
}

void TestClock::SetRefuseTimers(bool refuse)
{
    m_refuse = refuse;
}

int TestClock::RunningCount() const
{
    return static_cast<int>(m_repeating.size());
}

void TestClock::MoveBy(DWORD ms, bool deliver)
{
    DWORD left = ms;
    for (;;) {
        // The next callback due within what is left, the earliest first, then by key.
        int dueKey = 0;
        DWORD dueIn = left;
        for (const auto& [key, repeating] : m_repeating) {
            const DWORD toGo = repeating.interval - repeating.elapsedSinceFire;
            if (toGo <= dueIn && (dueKey == 0 || toGo < dueIn)) {
                dueKey = key;
                dueIn = toGo;
            }
        }
        for (auto& entry : m_repeating)
            entry.second.elapsedSinceFire += dueIn;
        m_now += dueIn;
        left -= dueIn;
        if (dueKey == 0)
            return;

        m_repeating[dueKey].elapsedSinceFire = 0;
        // A copy: the callback may stop or restart its own timer.
        Callback callback = m_repeating[dueKey].callback;
        callback();
        if (deliver)
            QCoreApplication::sendPostedEvents();
    }
}
