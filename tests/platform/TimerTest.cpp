#include "platform/Timer.h"

#include "platform/TestClock.h"
#include "platform/Window.h"
#include "tests/support/RecordingWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class TimerTest : public testing::Test {
protected:
    // Pauses move time as a busy wait does: timers expire, nothing is delivered.
    void PauseFor(int ms) { clock.SleepUntil(clock.Now(), static_cast<DWORD>(ms)); }

    TestClock clock;
    RecordingWindow window;
};

} // namespace

TEST_F(TimerTest, EachExpiryIsOneTimerMessageAtItsTime)
{
    std::vector<DWORD> times;
    window.handler = [&](UINT, WPARAM, LPARAM) -> LRESULT {
        times.push_back(clock.Now());
        return 0;
    };
    ASSERT_EQ(SetTimer(window.Handle(), 7, 10), 7);
    clock.Advance(100);

    EXPECT_EQ(times, (std::vector<DWORD>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    for (const ReceivedMessage& message : window.received) {
        EXPECT_EQ(message.message, WM_TIMER);
        EXPECT_EQ(message.wParam, 7);
        EXPECT_EQ(message.lParam, 0);
    }
    EXPECT_TRUE(KillTimer(window.Handle(), 7));
}

TEST_F(TimerTest, TimersAreKeptApartByWindowAndId)
{
    RecordingWindow other;
    SetTimer(window.Handle(), 1, 10);
    SetTimer(window.Handle(), 2, 25);
    SetTimer(other.Handle(), 1, 50);
    clock.Advance(100);

    auto ticksOf = [](const RecordingWindow& w, WPARAM id) {
        int count = 0;
        for (const ReceivedMessage& message : w.received)
            count += message.message == WM_TIMER && message.wParam == id;
        return count;
    };
    EXPECT_EQ(ticksOf(window, 1), 10);
    EXPECT_EQ(ticksOf(window, 2), 4);
    EXPECT_EQ(ticksOf(other, 1), 2);

    EXPECT_TRUE(KillTimer(window.Handle(), 1));
    EXPECT_EQ(clock.RunningCount(), 2);
    EXPECT_FALSE(KillTimer(window.Handle(), 1));
}

TEST_F(TimerTest, ABlockedLoopGetsOneTickNotABurst)
{
    SetTimer(window.Handle(), 1, 10);
    PauseFor(100);
    EXPECT_EQ(window.Count(WM_TIMER), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.Count(WM_TIMER), 1);

    // Once that one is delivered, the next expiry posts again.
    PauseFor(10);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.Count(WM_TIMER), 2);
}

TEST_F(TimerTest, ATickThatCameLateIsNotFollowedByAnotherWithinHalfAPeriod)
{
    SetTimer(window.Handle(), 1, 10);
    PauseFor(39);
    // The tick posted at 10 reaches the window at 39: it stands for the whole stretch.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(window.Count(WM_TIMER), 1);
    clock.Advance(1);
    EXPECT_EQ(window.Count(WM_TIMER), 1);
    clock.Advance(10);
    EXPECT_EQ(window.Count(WM_TIMER), 2);
    clock.Advance(10);
    EXPECT_EQ(window.Count(WM_TIMER), 3);
}

TEST_F(TimerTest, KillTimerDropsTheWaitingTick)
{
    SetTimer(window.Handle(), 1, 10);
    PauseFor(30);
    EXPECT_TRUE(KillTimer(window.Handle(), 1));
    QCoreApplication::sendPostedEvents();
    clock.Advance(100);
    EXPECT_EQ(window.Count(WM_TIMER), 0);
    EXPECT_EQ(clock.RunningCount(), 0);
}

TEST_F(TimerTest, SettingARunningIdRestartsItAsOneTimer)
{
    SetTimer(window.Handle(), 1, 10);
    PauseFor(15);
    // The tick waiting from before the restart is dropped with the old period.
    ASSERT_EQ(SetTimer(window.Handle(), 1, 30), 1);
    EXPECT_EQ(clock.RunningCount(), 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.Count(WM_TIMER), 0);

    std::vector<DWORD> times;
    window.handler = [&](UINT, WPARAM, LPARAM) -> LRESULT {
        times.push_back(clock.Now());
        return 0;
    };
    clock.Advance(100);
    EXPECT_EQ(times, (std::vector<DWORD>{45, 75, 105}));
}

TEST_F(TimerTest, RefusedTimersAnswerZeroAndLeaveNothingRunning)
{
    auto gone = std::make_unique<RecordingWindow>();
    const HWND goneHandle = gone->Handle();
    gone.reset();

    struct Row {
        const char* what;
        HWND hwnd;
        UINT id;
        UINT elapse;
    };
    const Row rows[] = {
        {"no window", 0, 1, 10},
        {"destroyed window", goneHandle, 1, 10},
        {"id 0", window.Handle(), 0, 10},
        {"period 0", window.Handle(), 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(SetTimer(row.hwnd, row.id, row.elapse), 0);
    }
    clock.SetRefuseTimers(true);
    EXPECT_EQ(SetTimer(window.Handle(), 1, 10), 0);
    EXPECT_EQ(clock.RunningCount(), 0);
    EXPECT_FALSE(KillTimer(window.Handle(), 1));
}

TEST_F(TimerTest, ARefusedRestartKeepsTheRunningTimer)
{
    SetTimer(window.Handle(), 1, 10);
    clock.SetRefuseTimers(true);
    EXPECT_EQ(SetTimer(window.Handle(), 1, 50), 0);
    clock.Advance(100);
    EXPECT_EQ(window.Count(WM_TIMER), 10);
}

TEST_F(TimerTest, AHandlerMayKillItsOwnTimer)
{
    window.handler = [&](UINT, WPARAM id, LPARAM) -> LRESULT {
        KillTimer(window.Handle(), id);
        return 0;
    };
    SetTimer(window.Handle(), 1, 10);
    clock.Advance(100);
    EXPECT_EQ(window.Count(WM_TIMER), 1);
    EXPECT_EQ(clock.RunningCount(), 0);
}

TEST_F(TimerTest, AHandlerMayRestartItsOwnTimer)
{
    std::vector<DWORD> times;
    window.handler = [&](UINT, WPARAM id, LPARAM) -> LRESULT {
        times.push_back(clock.Now());
        SetTimer(window.Handle(), id, 20);
        return 0;
    };
    SetTimer(window.Handle(), 1, 10);
    clock.Advance(100);
    EXPECT_EQ(times, (std::vector<DWORD>{10, 30, 50, 70, 90}));
    EXPECT_EQ(clock.RunningCount(), 1);
}

TEST_F(TimerTest, DestroyingTheWindowStopsItsTimersAndDropsTheirTicks)
{
    SetTimer(window.Handle(), 1, 10);
    SetTimer(window.Handle(), 2, 10);
    PauseFor(10);
    const HWND handle = window.Handle();
    window.DestroyHandle();
    EXPECT_EQ(clock.RunningCount(), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.Count(WM_TIMER), 0);
    EXPECT_FALSE(KillTimer(handle, 1));
}

TEST(Timer, TimersOfATestClockThatWentAwayAreForgotten)
{
    RecordingWindow window;
    {
        TestClock first;
        SetTimer(window.Handle(), 1, 10);
        first.SleepUntil(first.Now(), 1);
    }
    TestClock second;
    EXPECT_FALSE(KillTimer(window.Handle(), 1));
    ASSERT_EQ(SetTimer(window.Handle(), 1, 10), 1);
    second.Advance(10);
    EXPECT_EQ(window.Count(WM_TIMER), 1);
}

TEST(Timer, TheSystemClockDeliversTicksThroughTheEventLoop)
{
    RecordingWindow window;
    QEventLoop loop;
    window.handler = [&](UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_TIMER)
            loop.quit();
        return 0;
    };
    ASSERT_EQ(SetTimer(window.Handle(), 3, 1), 3);
    // Only a guard against hanging; nothing is measured.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(KillTimer(window.Handle(), 3));
    ASSERT_GE(window.Count(WM_TIMER), 1);
    EXPECT_EQ(window.received.front().wParam, 3);
}
