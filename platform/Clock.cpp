#include "platform/Clock.h"

#include <ctime>
#include <poll.h>
#include <utility>

namespace {

constexpr long long kNanosPerMs = 1000000;

long long monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

timespec toTimespec(long long nanos)
{
    return timespec{static_cast<time_t>(nanos / 1000000000LL), static_cast<long>(nanos % 1000000000LL)};
}

// The moment on CLOCK_MONOTONIC at which the tick count first reaches `noted` +
// `ms`, so that a wait wakes once, right on time; 0 when that moment has passed.
long long deadlineNanos(DWORD noted, DWORD ms)
{
    const long long nowMs = monotonicNanos() / kNanosPerMs;
    const auto elapsed = static_cast<DWORD>(static_cast<DWORD>(nowMs) - noted);
    if (elapsed >= ms)
        return 0;
    return (nowMs - elapsed + ms) * kNanosPerMs;
}

// The program's clock: CLOCK_MONOTONIC in milliseconds.
class SystemClock : public Clock {
public:
    DWORD Now() override { return static_cast<DWORD>(monotonicNanos() / kNanosPerMs); }

    void SleepUntil(DWORD noted, DWORD ms) override
    {
        const long long deadline = deadlineNanos(noted, ms);
        if (deadline == 0)
            return;
        const timespec until = toTimespec(deadline);
        // A signal wakes it early; the caller reads the count and sleeps again.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    }

    bool WaitReadable(int fd, DWORD noted, DWORD ms) override
    {
        const long long deadline = deadlineNanos(noted, ms);
        const long long left = deadline == 0 ? 0 : deadline - monotonicNanos();
        const timespec timeout = toTimespec(left > 0 ? left : 0);
        pollfd state{fd, POLLIN, 0};
        // A signal wakes it early, as it wakes SleepUntil, so that a program told
        // to end does not first wait out the adapter's time.
        return ppoll(&state, 1, &timeout, nullptr) > 0;
    }

    // The repeating callbacks run from the event loop, which is Qt's: they come from
    // the Qt-bound part (LoopTimers.cpp) once a program hands them in, so that a
    // program without Qt (vemtix-msn) can use this clock. Until then they are refused.
    int StartRepeating(unsigned intervalMs, Callback callback) override
    {
        return m_timers.start ? m_timers.start(intervalMs, std::move(callback)) : 0;
    }

    void StopRepeating(int key) override
    {
        if (m_timers.stop)
            m_timers.stop(key);
    }

    RepeatingTimers m_timers;
};

SystemClock& systemClock()
{
    static SystemClock clock;
    return clock;
}

Clock* g_installed = nullptr;

} // namespace

Clock& CurrentClock()
{
    if (g_installed)
        return *g_installed;
    return systemClock();
}

void InstallClock(Clock* clock)
{
    g_installed = clock;
}

void SetSystemRepeatingTimers(const RepeatingTimers& timers)
{
    systemClock().m_timers = timers;
}

DWORD GetTickCount()
{
    return CurrentClock().Now();
}
