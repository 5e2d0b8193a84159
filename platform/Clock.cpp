#include "platform/Clock.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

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

// The program's clock: CLOCK_MONOTONIC in milliseconds, periodic timerfds watched by
// the Qt event loop.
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
        for (;;) {
            const long long left = deadline == 0 ? 0 : deadline - monotonicNanos();
            const timespec timeout = toTimespec(left > 0 ? left : 0);
            pollfd state{fd, POLLIN, 0};
            const int ready = ppoll(&state, 1, &timeout, nullptr);
            if (ready > 0)
                return true;
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

    int StartRepeating(unsigned intervalMs, Callback callback) override
    {
        if (intervalMs == 0)
            return 0;
        // A periodic timerfd rather than a QTimer: the kernel keeps the period to the
        // microsecond (Qt's loop rounds its waits up to whole milliseconds), and a
        // loop that was kept busy finds one readable descriptor however many periods
        // passed, so it makes one call, never a burst; the period then starts again
        // from that call.
        const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0)
            return 0;
        const timespec interval{static_cast<time_t>(intervalMs / 1000),
                                static_cast<long>(intervalMs % 1000) * 1000000L};
        const itimerspec periodic{interval, interval};
        if (timerfd_settime(fd, 0, &periodic, nullptr) != 0) {
            close(fd);
            return 0;
        }
        const int key = m_nextKey++;
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, key, fd, periodic, callback = std::move(callback)] {
            std::uint64_t expirations = 0;
            if (read(fd, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
                return;
            if (expirations > 1)
                timerfd_settime(fd, 0, &periodic, nullptr);
            m_dispatching.push_back(key);
            callback();
            m_dispatching.pop_back();
        });
        m_timers[key] = Repeating{fd, std::move(notifier)};
        return key;
    }

    void StopRepeating(int key) override
    {
        auto found = m_timers.find(key);
        if (found == m_timers.end())
            return;
        QSocketNotifier* notifier = found->second.notifier.release();
        const int fd = found->second.fd;
        m_timers.erase(found);
        // A callback may be what stops its own timer, and its notifier must outlive
        // it. Any other notifier goes at once: a driver that starts and stops the
        // tick many times in one call would otherwise pile up deferred deletes that
        // only the event loop clears.
        if (std::find(m_dispatching.begin(), m_dispatching.end(), key) != m_dispatching.end()) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        } else {
            delete notifier;
        }
        close(fd);
    }

private:
    struct Repeating {
        int fd;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    int m_nextKey = 1;
    std::map<int, Repeating> m_timers;
    // The keys whose callbacks are running, innermost last: a callback may run an
    // event loop in which another timer's callback runs.
    std::vector<int> m_dispatching;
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

DWORD GetTickCount()
{
    return CurrentClock().Now();
}
