#include "platform/Clock.h"
#include "platform/TestClock.h"

#include <gtest/gtest.h>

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

TEST(TestClock, PauseStepsTimeAndFiresWhatIsDue)
{
    TestClock clock(100);
    int fired = 0;
    clock.StartRepeating(4, [&] { ++fired; });
    clock.SetPauseStep(2);
    for (int i = 0; i < 5; ++i)
        clock.Pause();
    EXPECT_EQ(clock.Now(), 110u);
    EXPECT_EQ(fired, 2);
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
    system.Pause();
    EXPECT_LT(static_cast<DWORD>(system.Now() - before), 0x80000000u);
}
