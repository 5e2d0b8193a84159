#include "serial/BusyWait.h"

#include "platform/TestClock.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>

struct BusyWaitCase {
    DWORD start;
    DWORD wait;
};

void PrintTo(const BusyWaitCase& row, std::ostream* out)
{
    *out << row.wait << " ms from " << row.start;
}

class BusyWaitTest : public testing::TestWithParam<BusyWaitCase> {};

TEST_P(BusyWaitTest, LastsExactlyItsLengthOnTheTickCountInOneSleep)
{
    TestClock clock(GetParam().start);
    BusyWait(GetParam().wait);
    EXPECT_EQ(static_cast<DWORD>(clock.Now() - GetParam().start), GetParam().wait);
    EXPECT_EQ(clock.SleepCount(), GetParam().wait == 0 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Waits, BusyWaitTest,
    testing::Values(BusyWaitCase{0, 0}, BusyWaitCase{0, 100}, BusyWaitCase{1000, 2000},
                    // the count wraps past its 32-bit maximum in the middle of the wait
                    BusyWaitCase{0xFFFFFFFFu - 50, 100}, BusyWaitCase{0xFFFFFFFFu, 2000}), CaseName());

TEST(BusyWait, SleepsWokenEarlySleepAgainForWhatIsLeft)
{
    TestClock clock(0xFFFFFFF0u);
    clock.SetSleepStep(30);
    BusyWait(100);
    EXPECT_EQ(static_cast<DWORD>(clock.Now() - 0xFFFFFFF0u), 100u);
    EXPECT_EQ(clock.SleepCount(), 4);
}

TEST(BusyWait, SinceANotedCountIncludesWhatHasPassedAlready)
{
    TestClock clock(0xFFFFFFFFu - 20);
    const DWORD noted = clock.Now();
    clock.Advance(150);
    BusyWaitSince(noted, 2000);
    EXPECT_EQ(static_cast<DWORD>(clock.Now() - noted), 2000u);
    BusyWaitSince(noted, 100);  // already passed: returns at once
    EXPECT_EQ(static_cast<DWORD>(clock.Now() - noted), 2000u);
}
