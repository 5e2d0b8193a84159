// The system clock's repeating callbacks: periodic timerfds watched by the Qt event
// loop. Apart from Clock.cpp so that the clock needs no Qt.
#include "platform/QtBinding.h"

#include "platform/Clock.h"
#include "platform/WindowPost.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A periodic timerfd rather than a QTimer: the kernel keeps the period to the
// microsecond (Qt's loop rounds its waits up to whole milliseconds), and a loop
// that was kept busy finds one readable descriptor however many periods passed,
// so it makes one call, never a burst; the period then starts again from that call.
//
// A timer that stops is disarmed and kept for the next start: the driver starts
// and stops its tick around every request it watches, and a new descriptor each
// time cost a create, a close and a change of what the loop watches.
struct Repeating {
    int key = 0; // 0 while kept for reuse
    int fd = -1;
    itimerspec periodic{};
    Clock::Callback callback;
    // A child of the application object, gone with it: a timer kept from an
    // earlier application object is not used again.
    QPointer<QSocketNotifier> notifier;
    // Calls of the callback under way: it may run an event loop in which its own
    // timer fires again, or stops.
    int running = 0;

    ~Repeating()
    {
        delete notifier.data();
        if (fd >= 0)
            close(fd);
    }
};

constexpr std::size_t kKeptForReuse = 2;

int g_nextKey = 1;
std::vector<std::unique_ptr<Repeating>> g_timers;

bool arm(Repeating& timer, const itimerspec& value)
{
    return timerfd_settime(timer.fd, 0, &value, nullptr) == 0;
}

// Keeps at most kKeptForReuse idle timers; one whose callback still runs goes when it returns.
void dropSurplus()
{
    std::size_t idle = 0;
    for (auto at = g_timers.begin(); at != g_timers.end();) {
        Repeating& timer = **at;
        if (timer.key == 0 && timer.running == 0 && (!timer.notifier || ++idle > kKeptForReuse))
            at = g_timers.erase(at);
        else
            ++at;
    }
}

void fire(Repeating& timer)
{
    std::uint64_t expirations = 0;
    if (read(timer.fd, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations) ||
        timer.key == 0)
        return;
    if (expirations > 1)
        arm(timer, timer.periodic);
    const LoopCallback turn;
    // A copy: the callback may stop its timer, and a start may then reuse it.
    const Clock::Callback callback = timer.callback;
    ++timer.running;
    callback();
    --timer.running;
    if (timer.key == 0 && timer.running == 0) {
        timer.callback = nullptr;
        dropSurplus();
    }
}

Repeating* newTimer()
{
    auto timer = std::make_unique<Repeating>();
    timer->fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer->fd < 0)
        return nullptr;
    timer->notifier = new QSocketNotifier(timer->fd, QSocketNotifier::Read, QCoreApplication::instance());
    Repeating* raw = timer.get();
    QObject::connect(timer->notifier.data(), &QSocketNotifier::activated, [raw] { fire(*raw); });
    g_timers.push_back(std::move(timer));
    return raw;
}

int startRepeating(unsigned intervalMs, Clock::Callback callback)
{
    if (intervalMs == 0)
        return 0;
    const auto kept = std::find_if(g_timers.begin(), g_timers.end(),
                                   [](const std::unique_ptr<Repeating>& timer) { return timer->key == 0 && timer->notifier; });
    Repeating* timer = kept != g_timers.end() ? kept->get() : newTimer();
    if (!timer)
        return 0;
    const timespec interval{static_cast<time_t>(intervalMs / 1000), static_cast<long>(intervalMs % 1000) * 1000000L};
    timer->periodic = itimerspec{interval, interval};
    if (!arm(*timer, timer->periodic)) {
        timer->key = 0;
        dropSurplus();
        return 0;
    }
    timer->callback = std::move(callback);
    timer->key = g_nextKey++;
    return timer->key;
}

void stopRepeating(int key)
{
    const auto found = std::find_if(g_timers.begin(), g_timers.end(),
                                    [key](const std::unique_ptr<Repeating>& timer) { return key != 0 && timer->key == key; });
    if (found == g_timers.end())
        return;
    Repeating& timer = **found;
    // Disarming also forgets an expiry not yet read, so a kept timer is quiet.
    arm(timer, itimerspec{});
    timer.key = 0;
    if (timer.running == 0) {
        timer.callback = nullptr;
        dropSurplus();
    }
}

} // namespace

void UseLoopTimers()
{
    SetSystemRepeatingTimers(RepeatingTimers{&startRepeating, &stopRepeating});
}
