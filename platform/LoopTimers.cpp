// The system clock's repeating callbacks: periodic timerfds watched by the Qt event
// loop. Apart from Clock.cpp so that the clock needs no Qt.
#include "platform/QtBinding.h"

#include "platform/Clock.h"
#include "platform/DescriptorWatch.h"

#include <QCoreApplication>
#include <QPointer>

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
// A timer that stops is kept for the next start: the driver starts and stops its
// tick around every request it watches, and a new descriptor each time cost a
// create, a close and a change of what the loop watches. It is disarmed when it
// next expires, or armed anew by that start, so that a stop costs no call at all.
struct Repeating {
    int key = 0; // 0 while kept for reuse
    int fd = -1;
    itimerspec periodic{};
    Clock::Callback callback;
    std::unique_ptr<DescriptorWatch> watch;
    // The application object whose loop watches it: a timer kept from an earlier
    // one is not used again.
    QPointer<QCoreApplication> application;
    // Calls of the callback under way: it may run an event loop in which its own
    // timer fires again, or stops.
    int running = 0;

    ~Repeating()
    {
        watch.reset();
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

bool reusable(const Repeating& timer)
{
    return timer.key == 0 && timer.application && timer.application == QCoreApplication::instance();
}

// Keeps at most kKeptForReuse idle timers; one whose callback still runs goes when it returns.
void dropSurplus()
{
    std::size_t kept = 0;
    for (auto at = g_timers.begin(); at != g_timers.end();) {
        Repeating& timer = **at;
        if (timer.key == 0 && timer.running == 0 && (!reusable(timer) || ++kept > kKeptForReuse))
            at = g_timers.erase(at);
        else
            ++at;
    }
}

void fire(Repeating& timer)
{
    std::uint64_t expirations = 0;
    if (read(timer.fd, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
        return;
    if (timer.key == 0) {
        arm(timer, itimerspec{});
        return;
    }
    if (expirations > 1)
        arm(timer, timer.periodic);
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
    Repeating* raw = timer.get();
    timer->watch = std::make_unique<DescriptorWatch>(timer->fd, DescriptorWatch::Kind::Read, [raw] { fire(*raw); });
    timer->application = QCoreApplication::instance();
    g_timers.push_back(std::move(timer));
    return raw;
}

int startRepeating(unsigned intervalMs, Clock::Callback callback)
{
    if (intervalMs == 0)
        return 0;
    const auto kept = std::find_if(g_timers.begin(), g_timers.end(),
                                   [](const std::unique_ptr<Repeating>& timer) { return reusable(*timer); });
    Repeating* timer = kept != g_timers.end() ? kept->get() : newTimer();
    if (!timer)
        return 0;
    const timespec interval{static_cast<time_t>(intervalMs / 1000), static_cast<long>(intervalMs % 1000) * 1000000L};
    timer->periodic = itimerspec{interval, interval};
    // Arming anew also forgets an expiry of the timer's earlier use not yet read.
    if (!arm(*timer, timer->periodic)) {
        arm(*timer, itimerspec{});
        dropSurplus();
        return 0;
    }
    timer->callback = std::move(callback);
    timer->key = g_nextKey++;
    return timer->key;
}

void stopRepeating(int key)
{
    const auto found = std::find_if(g_timers.begin(), g_timers.end(), [key](const std::unique_ptr<Repeating>& timer) {
        return key != 0 && timer->key == key;
    });
    if (found == g_timers.end())
        return;
    Repeating& timer = **found;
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
