#include "platform/Clock.h"

#include <QTimer>

#include <ctime>
#include <map>
#include <memory>

namespace {

// The program's clock: CLOCK_MONOTONIC in milliseconds, Qt's precise timers.
class SystemClock : public Clock {
public:
    DWORD Now() override
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const auto ms = static_cast<unsigned long long>(now.tv_sec) * 1000ull
                        + static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
        return static_cast<DWORD>(ms);
    }

    void Pause() override
    {
        const timespec oneMillisecond{0, 1000000};
        nanosleep(&oneMillisecond, nullptr);
    }

    int StartRepeating(unsigned intervalMs, Callback callback) override
    {
        if (intervalMs == 0)
            return 0;
        auto timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(static_cast<int>(intervalMs));
        QObject::connect(timer.get(), &QTimer::timeout, std::move(callback));
        timer->start();
        if (!timer->isActive())
            return 0;
        const int key = m_nextKey++;
        m_timers[key] = std::move(timer);
        return key;
    }

    void StopRepeating(int key) override
    {
        auto found = m_timers.find(key);
        if (found == m_timers.end())
            return;
        found->second->stop();
        // The callback may be what stops its own timer: delete it once it has returned.
        found->second.release()->deleteLater();
        m_timers.erase(found);
    }

private:
    int m_nextKey = 1;
    std::map<int, std::unique_ptr<QTimer>> m_timers;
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
