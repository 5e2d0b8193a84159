// The system clock's repeating callbacks: periodic timerfds watched by the Qt event
// loop. Apart from Clock.cpp so that the clock needs no Qt.
#include "platform/QtBinding.h"

#include "platform/Clock.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Repeating {
    int fd;
    std::unique_ptr<QSocketNotifier> notifier;
};

int g_nextKey = 1;
std::map<int, Repeating> g_timers;
// The keys whose callbacks are running, innermost last: a callback may run an
// event loop in which another timer's callback runs.
std::vector<int> g_dispatching;

int startRepeating(unsigned intervalMs, Clock::Callback callback)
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
    const timespec interval{static_cast<time_t>(intervalMs / 1000), static_cast<long>(intervalMs % 1000) * 1000000L};
    const itimerspec periodic{interval, interval};
    if (timerfd_settime(fd, 0, &periodic, nullptr) != 0) {
        close(fd);
        return 0;
    }
    const int key = g_nextKey++;
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [key, fd, periodic, callback = std::move(callback)] {
        std::uint64_t expirations = 0;
        if (read(fd, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
            return;
        if (expirations > 1)
            timerfd_settime(fd, 0, &periodic, nullptr);
        g_dispatching.push_back(key);
        callback();
        g_dispatching.pop_back();
    });
    g_timers[key] = Repeating{fd, std::move(notifier)};
    return key;
}

void stopRepeating(int key)
{
    auto found = g_timers.find(key);
    if (found == g_timers.end())
        return;
    QSocketNotifier* notifier = found->second.notifier.release();
    const int fd = found->second.fd;
    g_timers.erase(found);
    // A callback may be what stops its own timer, and its notifier must outlive
    // it. Any other notifier goes at once: a driver that starts and stops the
    // tick many times in one call would otherwise pile up deferred deletes that
    // only the event loop clears.
    if (std::find(g_dispatching.begin(), g_dispatching.end(), key) != g_dispatching.end()) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    } else {
        delete notifier;
    }
    close(fd);
}

} // namespace

void UseLoopTimers()
{
    SetSystemRepeatingTimers(RepeatingTimers{&startRepeating, &stopRepeating});
}
