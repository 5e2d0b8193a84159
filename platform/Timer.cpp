#include "platform/Timer.h"

#include "platform/Clock.h"
#include "platform/TimerHooks.h"
#include "platform/Window.h"
#include "platform/WindowPost.h"

#include <cstdint>
#include <map>
#include <utility>

namespace {

struct RunningTimer {
    Clock* clock;
    int clockKey;
    // Names this start of the timer: a tick queued before a restart or a kill
    // finds another serial (or none) and is dropped.
    std::uint64_t serial;
    bool pending;
    UINT interval;
    DWORD postedAt;
    // Set when the last tick reached the window a whole period or more after it was
    // posted: the loop was kept busy, and that tick stood for every expiry meanwhile.
    bool deliveredLate;
    DWORD deliveredAt;
    TIMERPROC proc;
};

using TimerKey = std::pair<HWND, UINT>;

std::map<TimerKey, RunningTimer> g_timers;
std::uint64_t g_lastSerial = 0;

RunningTimer* findTimer(TimerKey key, std::uint64_t serial)
{
    auto found = g_timers.find(key);
    return found != g_timers.end() && found->second.serial == serial ? &found->second : nullptr;
}

void deliverTick(TimerKey key, std::uint64_t serial)
{
    RunningTimer* timer = findTimer(key, serial);
    if (!timer || !timer->pending)
        return;
    // Cleared first: the handler may kill or restart this very timer.
    timer->pending = false;
    timer->deliveredAt = timer->clock->Now();
    timer->deliveredLate = static_cast<DWORD>(timer->deliveredAt - timer->postedAt) >= timer->interval;
    if (timer->proc)
        timer->proc(key.first, WM_TIMER, key.second, timer->deliveredAt);
    else
        SendMessage(key.first, WM_TIMER, key.second, 0);
}

void expire(TimerKey key, std::uint64_t serial)
{
    RunningTimer* timer = findTimer(key, serial);
    if (!timer || timer->pending)
        return;
    const DWORD now = timer->clock->Now();
    // The clock may report the expiries of a busy stretch only just after the late
    // tick that already stood for them: one tick after the stretch, never a burst.
    const bool sameStretch = timer->deliveredLate && static_cast<DWORD>(now - timer->deliveredAt) < timer->interval / 2;
    timer->deliveredLate = false;
    if (sameStretch)
        return;
    if (PostToWindow(key.first, [key, serial] { deliverTick(key, serial); })) {
        timer->pending = true;
        timer->postedAt = now;
    }
}

void stop(std::map<TimerKey, RunningTimer>::iterator timer)
{
    timer->second.clock->StopRepeating(timer->second.clockKey);
    g_timers.erase(timer);
}

} // namespace

UINT SetTimer(HWND hwnd, UINT id, UINT elapseMs)
{
    return SetTimer(hwnd, id, elapseMs, nullptr);
}

UINT SetTimer(HWND hwnd, UINT id, UINT elapseMs, TIMERPROC proc)
{
    if (!IsWindow(hwnd) || id == 0 || elapseMs == 0)
        return 0;
    const TimerKey key{hwnd, id};
    const std::uint64_t serial = ++g_lastSerial;
    Clock& clock = CurrentClock();
    const int clockKey = clock.StartRepeating(elapseMs, [key, serial] { expire(key, serial); });
    // A refused restart leaves the running timer as it was.
    if (clockKey == 0)
        return 0;
    auto running = g_timers.find(key);
    if (running != g_timers.end())
        stop(running);
    g_timers[key] = RunningTimer{&clock, clockKey, serial, false, elapseMs, 0, false, 0, proc};
    return id;
}

BOOL KillTimer(HWND hwnd, UINT id)
{
    auto timer = g_timers.find(TimerKey{hwnd, id});
    if (timer == g_timers.end())
        return FALSE;
    stop(timer);
    return TRUE;
}

void KillWindowTimers(HWND hwnd)
{
    auto timer = g_timers.lower_bound(TimerKey{hwnd, 0});
    while (timer != g_timers.end() && timer->first.first == hwnd)
        stop(timer++);
}

void ForgetClockTimers(const Clock& clock)
{
    for (auto timer = g_timers.begin(); timer != g_timers.end();) {
        if (timer->second.clock == &clock)
            timer = g_timers.erase(timer);
        else
            ++timer;
    }
}
