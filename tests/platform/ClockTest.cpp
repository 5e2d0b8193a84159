#include "platform/Clock.h"
#include "platform/TestClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <pthread.h>
#include <thread>

#include <unistd.h>
#include <utility>
#include <vector>

TEST(TestClock, InstallsItselfWhileItLivesAndPutsThePreviousBack)
{
    Clock* system = &CurrentClock();
    {
        TestClock outer(1000);
        EXPECT_EQ(&CurrentClock(), &outer);
        EXPECT_EQ(GetTickCount(), 1000u);
        {
            TestClock inner(5);
            EXPECT_EQ(GetTickCount(), 5u);
        }
        EXPECT_EQ(&CurrentClock(), &outer);
    }
    EXPECT_EQ(&CurrentClock(), system);
}

TEST(TestClock, AdvanceRunsDueCallbacksInTimeOrderAtTheirTimes)
{
    TestClock clock;
    std::vector<std::pair<char, DWORD>> fired;
    clock.StartRepeating(3, [&] { fired.emplace_back('a', clock.Now()); });
    clock.StartRepeating(5, [&] { fired.emplace_back('b', clock.Now()); });
    clock.Advance(15);

    // Both due at 15: the one started first runs first.
    const std::vector<std::pair<char, DWORD>> expected{
        {'a', 3}, {'b', 5}, {'a', 6}, {'a', 9}, {'b', 10}, {'a', 12}, {'a', 15}, {'b', 15}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(clock.Now(), 15u);
}

TEST(TestClock, TimeBetweenAdvancesCarriesOver)
{
    TestClock clock;
    std::vector<DWORD> fired;
    clock.StartRepeating(10, [&] { fired.push_back(clock.Now()); });
    clock.Advance(35);
    clock.Advance(5);
    EXPECT_EQ(fired, (std::vector<DWORD>{10, 20, 30, 40}));
}

TEST(TestClock, ASleepMovesTimeToItsEndAndFiresWhatIsDue)
{
    TestClock clock(100);
    int fired = 0;
    clock.StartRepeating(4, [&] { ++fired; });
    const DWORD noted = clock.Now();
    clock.Advance(3);
    clock.SleepUntil(noted, 10);
    EXPECT_EQ(clock.Now(), 110u);
    EXPECT_EQ(fired, 2);
    clock.SleepUntil(noted, 10);  // over already
    EXPECT_EQ(clock.Now(), 110u);
}

TEST(TestClock, AWaitForInputEndsAtOnceOnInputAndOtherwiseAtItsEnd)
{
    TestClock clock(0xFFFFFFFFu);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_FALSE(clock.WaitReadable(pipeEnds[0], clock.Now(), 2000));
    EXPECT_EQ(clock.Now(), 1999u);
    ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
    EXPECT_TRUE(clock.WaitReadable(pipeEnds[0], clock.Now(), 2000));
    EXPECT_EQ(clock.Now(), 1999u);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(TestClock, TheTickCountWrapsAt32Bits)
{
    TestClock clock(0xFFFFFFF0u);
    int fired = 0;
    clock.StartRepeating(0x10, [&] { ++fired; });
    clock.Advance(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_EQ(fired, 2);
}

TEST(TestClock, ACallbackMayStopItself)
{
    TestClock clock;
    int fired = 0;
    int key = 0;
    key = clock.StartRepeating(10, [&] {
        ++fired;
        clock.StopRepeating(key);
    });
    clock.Advance(100);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock.RunningCount(), 0);
}

TEST(TestClock, RefusesAZeroIntervalAndWhileToldTo)
{
    TestClock clock;
    EXPECT_EQ(clock.StartRepeating(0, [] {}), 0);
    clock.SetRefuseTimers(true);
    EXPECT_EQ(clock.StartRepeating(10, [] {}), 0);
    clock.SetRefuseTimers(false);
    EXPECT_NE(clock.StartRepeating(10, [] {}), 0);
    EXPECT_EQ(clock.RunningCount(), 1);
}

TEST(SystemClock, RefusesAZeroIntervalAndNeverRunsBackwards)
{
    Clock& system = CurrentClock();
    EXPECT_EQ(system.StartRepeating(0, [] {}), 0);
    const DWORD before = system.Now();
    system.SleepUntil(before, 1);
    EXPECT_LT(static_cast<DWORD>(system.Now() - before), 0x80000000u);
    EXPECT_NE(system.Now(), before);
}

// No time is measured here: a wait that missed its input would last the full minute
// and fail by the test's time limit.
TEST(SystemClock, AWaitForInputEndsWhenInputIsThere)
{
    Clock& system = CurrentClock();
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_FALSE(system.WaitReadable(pipeEnds[0], system.Now(), 1));
    ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
    EXPECT_TRUE(system.WaitReadable(pipeEnds[0], system.Now(), 60000));
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

// A program told to end by a signal must not first wait out its time: the signal
// ends the wait, as it ends a sleep. The signal is sent until the wait has ended,
// so that one sent before the wait began does not count.
TEST(SystemClock, ASignalEndsAWaitForInput)
{
    Clock& system = CurrentClock();
    struct sigaction action {};
    struct sigaction before {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::atomic<bool> ended{false};
    const pthread_t waiter = pthread_self();
    std::thread signaller([&] {
        while (!ended) {
            pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const DWORD noted = system.Now();
    EXPECT_FALSE(system.WaitReadable(pipeEnds[0], noted, 60000));
    const DWORD waited = system.Now() - noted;
    ended = true;
    signaller.join();
    EXPECT_LT(waited, 60000u);
    sigaction(SIGUSR1, &before, nullptr);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

// A stopped timer is freed at once, not by the event loop, which need not run before
// the next start; one stopped by its own callback is freed once that has returned.
// No time is measured: a timer that never fired would end by the test's time limit.
TEST(SystemClock, AStoppedTimerIsFreedAtOnceOrAfterItsOwnCallback)
{
    Clock& system = CurrentClock();
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> own = token;
    bool otherFreedAtOnce = false;
    int fired = 0;
    int key = 0;
    key = system.StartRepeating(1, [&, token] {
        ++fired;
        auto otherToken = std::make_shared<int>(0);
        const std::weak_ptr<int> other = otherToken;
        const int otherKey = system.StartRepeating(60000, [otherToken] {});
        otherToken.reset();
        system.StopRepeating(otherKey);
        otherFreedAtOnce = other.expired();
        system.StopRepeating(key);
    });
    ASSERT_NE(key, 0);
    token.reset();
    while (fired == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_TRUE(otherFreedAtOnce);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(own.expired());
}

// A stopped timer is kept for the next start: an expiry of it that came before the
// stop reaches neither its callback nor the callback of the timer that reuses it.
TEST(SystemClock, AStoppedTimerCallsNothingMoreNorDoesTheOneThatReusesIt)
{
    Clock& system = CurrentClock();
    int first = 0;
    int second = 0;
    const int firstKey = system.StartRepeating(1, [&] { ++first; });
    ASSERT_NE(firstKey, 0);
    usleep(5000);
    system.StopRepeating(firstKey);
    const int secondKey = system.StartRepeating(60000, [&] { ++second; });
    ASSERT_NE(secondKey, 0);
    int stale = 0;
    const int thirdKey = system.StartRepeating(1, [&] { ++stale; });
    usleep(5000);
    system.StopRepeating(thirdKey);
    QElapsedTimer served;
    served.start();
    while (served.elapsed() < 30)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(stale, 0);
    system.StopRepeating(secondKey);
    // Started again, a kept timer ticks as a new one.
    int third = 0;
    const int againKey = system.StartRepeating(1, [&] { ++third; });
    served.restart();
    while (third == 0 && served.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    system.StopRepeating(againKey);
    EXPECT_GT(third, 0);
}
