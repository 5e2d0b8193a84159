// The tick and the timer slots through the driver's requests: the window timer
// runs on the test clock, so each 10 ms step delivers one WM_TIMER to the
// service window and the fake driver sees CapiTimerExpired as the program calls it.
#include "capi/CapiModule.h"
#include "platform/DebugOutput.h"
#include "platform/TestClock.h"
#include "tests/support/CaseName.h"
#include "tests/support/RunningProgram.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct Expiry {
    int tick;
    WORD slot;
    bool operator==(const Expiry&) const = default;
};

void PrintTo(const Expiry& expiry, std::ostream* out)
{
    *out << "slot " << expiry.slot << " on tick " << expiry.tick;
}

class TickTimerTest : public testing::Test {
protected:
    TickTimerTest()
    {
        program.driver.onTimerExpired = [this](WORD slot, WORD param) {
            expiries.push_back({tick, slot});
            EXPECT_EQ(param, 0) << "slot " << slot;
            if (onExpired)
                onExpired(slot);
        };
    }

    // Moves the clock on by `count` periods of the tick; the expiries are kept with
    // the number of the tick (counted from the start of the test) they came on.
    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i) {
            ++tick;
            clock.Advance(10);
        }
    }

    // The ticks on which `slot` expired.
    std::vector<int> TicksOf(WORD slot) const
    {
        std::vector<int> on;
        for (const Expiry& expiry : expiries)
            if (expiry.slot == slot)
                on.push_back(expiry.tick);
        return on;
    }

    // Constructed first: the program's window timers are set on it.
    TestClock clock;
    RunningProgram program;
    int tick = 0;
    std::vector<Expiry> expiries;
    std::function<void(WORD slot)> onExpired;
};

struct StartStopCase {
    const char* name;
    std::vector<WORD> requests;
    std::vector<LRESULT> results;
};

void PrintTo(const StartStopCase& row, std::ostream* out) { *out << row.name; }

class StartStopTest : public TickTimerTest, public testing::WithParamInterface<StartStopCase> {};

} // namespace

TEST_P(StartStopTest, AnswersWhetherTheTickChanged)
{
    std::vector<LRESULT> results;
    for (WORD request : GetParam().requests)
        results.push_back(program.Request(request));
    EXPECT_EQ(results, GetParam().results);
}

INSTANTIATE_TEST_SUITE_P(Requests, StartStopTest,
    testing::Values(
        StartStopCase{"StartTwice", {REQ_START_TIMER, REQ_START_TIMER}, {1, 0}},
        StartStopCase{"StopWithoutStart", {REQ_STOP_TIMER}, {0}},
        StartStopCase{"StopTwice", {REQ_START_TIMER, REQ_STOP_TIMER, REQ_STOP_TIMER}, {1, 1, 0}},
        StartStopCase{"StartStopStart", {REQ_START_TIMER, REQ_STOP_TIMER, REQ_START_TIMER}, {1, 1, 1}}),
    CaseName());

TEST_F(TickTimerTest, TicksCountOnlyWhileTheTickIsOn)
{
    ASSERT_EQ(program.Request(REQ_SET_TIMER, 1), 1);
    Ticks(3);
    EXPECT_TRUE(expiries.empty());

    ASSERT_EQ(program.Request(REQ_START_TIMER), 1);
    Ticks(3);
    EXPECT_EQ(TicksOf(1), (std::vector<int>{4, 5, 6}));

    // A tick that fell due but has not reached the window yet goes with the stop.
    clock.SleepUntil(clock.Now(), 10);
    ASSERT_EQ(program.Request(REQ_STOP_TIMER), 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(clock.RunningCount(), 0);
    Ticks(5);
    EXPECT_EQ(TicksOf(1), (std::vector<int>{4, 5, 6}));

    ASSERT_EQ(program.Request(REQ_START_TIMER), 1);
    Ticks(1);
    EXPECT_EQ(TicksOf(1), (std::vector<int>{4, 5, 6, 12}));
}

TEST_F(TickTimerTest, EveryTimerMessageCountsAsOneTickWhateverItsId)
{
    ASSERT_EQ(program.Request(REQ_SET_TIMER, 2), 1);
    program.View()->SendMessage(WM_TIMER, 7, 0);
    program.View()->SendMessage(WM_TIMER, 0, 0);
    EXPECT_EQ(TicksOf(1), (std::vector<int>{0}));
}

TEST_F(TickTimerTest, ARefusedStartStaysOnWithoutATimerUntilAStop)
{
    DebugOutputCapture debug;
    ASSERT_EQ(program.Request(REQ_SET_TIMER, 1), 1);
    clock.SetRefuseTimers(true);
    EXPECT_EQ(program.Request(REQ_START_TIMER), 0);
    EXPECT_EQ(debug.Texts(), (std::vector<std::string>{"VemtixVW: START TIMER FAILED ! \n"}));
    EXPECT_EQ(g_bTickTimerOn, 1);

    clock.SetRefuseTimers(false);
    EXPECT_EQ(program.Request(REQ_START_TIMER), 0);
    EXPECT_EQ(debug.Texts().size(), 1u);
    Ticks(3);
    EXPECT_TRUE(expiries.empty());

    EXPECT_EQ(program.Request(REQ_STOP_TIMER), 1);
    EXPECT_EQ(program.Request(REQ_START_TIMER), 1);
    Ticks(1);
    EXPECT_EQ(TicksOf(1), (std::vector<int>{4}));
}

TEST_F(TickTimerTest, NineSetRequestsTakeOneToEightThenNone)
{
    std::vector<LRESULT> numbers;
    for (int i = 0; i < 9; ++i)
        numbers.push_back(program.Request(REQ_SET_TIMER, 10));
    EXPECT_EQ(numbers, (std::vector<LRESULT>{1, 2, 3, 4, 5, 6, 7, 8, 0}));
    EXPECT_EQ(program.Request(REQ_CLEAR_TIMER, 3), 1);
    EXPECT_EQ(program.Request(REQ_SET_TIMER, 10), 3);
}

TEST_F(TickTimerTest, ClearAndResetRefuseNumbersOutsideOneToEightAndFreeSlots)
{
    ASSERT_EQ(program.Request(REQ_SET_TIMER, 4), 1);
    // The slot number is the low word: 65536 is 0, 65537 is slot 1.
    for (LPARAM number : {0, 9, 65535, 2, 65536}) {
        EXPECT_EQ(program.Request(REQ_CLEAR_TIMER, number), 0) << number;
        EXPECT_EQ(program.Request(REQ_RESET_TIMER, number), 0) << number;
    }
    EXPECT_EQ(program.Request(REQ_RESET_TIMER, 65537), 1);
    EXPECT_EQ(program.Request(REQ_CLEAR_TIMER, 65537), 1);
    EXPECT_EQ(program.Request(REQ_CLEAR_TIMER, 1), 0);
    EXPECT_EQ(program.Request(REQ_RESET_TIMER, 1), 0);
}

TEST_F(TickTimerTest, APeriodIsCountedInTicksAndAResetRestartsIt)
{
    // The high half of the argument is not part of the period.
    ASSERT_EQ(program.Request(REQ_SET_TIMER, 0x00070003), 1);
    ASSERT_EQ(program.Request(REQ_SET_TIMER, 3), 2);
    ASSERT_EQ(program.Request(REQ_START_TIMER), 1);
    Ticks(2);
    ASSERT_EQ(program.Request(REQ_RESET_TIMER, 2), 1);
    Ticks(7);
    EXPECT_EQ(TicksOf(1), (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(TicksOf(2), (std::vector<int>{5, 8}));
}

TEST_F(TickTimerTest, AFreedSlotKeepsItsCountForItsNextOwner)
{
    ASSERT_EQ(program.Request(REQ_SET_TIMER, 5), 1);
    ASSERT_EQ(program.Request(REQ_START_TIMER), 1);
    Ticks(2);
    ASSERT_EQ(program.Request(REQ_CLEAR_TIMER, 1), 1);
    Ticks(2);
    ASSERT_EQ(program.Request(REQ_SET_TIMER, 2), 1);
    Ticks(1);
    EXPECT_EQ(TicksOf(1), (std::vector<int>{5}));
}

TEST_F(TickTimerTest, SlotsDueOnOneTickAreReportedInSlotOrder)
{
    for (WORD period : {4, 2, 3, 1, 2})
        program.Request(REQ_SET_TIMER, period);
    ASSERT_EQ(program.Request(REQ_CLEAR_TIMER, 1), 1);
    ASSERT_EQ(program.Request(REQ_CLEAR_TIMER, 3), 1);
    ASSERT_EQ(program.Request(REQ_CLEAR_TIMER, 4), 1);
    ASSERT_EQ(program.Request(REQ_START_TIMER), 1);
    Ticks(2);
    EXPECT_EQ(expiries, (std::vector<Expiry>{{2, 2}, {2, 5}}));
}

TEST_F(TickTimerTest, RequestsFromInsideAnExpiryTakeEffectInTheSamePass)
{
    ASSERT_EQ(program.Request(REQ_SET_TIMER, 1), 1);
    ASSERT_EQ(program.Request(REQ_SET_TIMER, 2), 2);
    ASSERT_EQ(program.Request(REQ_START_TIMER), 1);
    onExpired = [&](WORD slot) {
        if (slot != 1)
            return;
        if (tick == 1) {
            // Taken now, counted in this pass: due at once with period 1.
            EXPECT_EQ(program.Request(REQ_SET_TIMER, 1), 3);
        } else if (tick == 2) {
            // Restarted before slot 2 counts this tick: it comes one tick later.
            EXPECT_EQ(program.Request(REQ_RESET_TIMER, 2), 1);
            // The slot being reported starts from 0 after the call, whatever it did.
            EXPECT_EQ(program.Request(REQ_CLEAR_TIMER, 1), 1);
            EXPECT_EQ(program.Request(REQ_SET_TIMER, 3), 1);
        }
    };
    Ticks(6);
    EXPECT_EQ(TicksOf(3), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(TicksOf(2), (std::vector<int>{3, 5}));
    EXPECT_EQ(TicksOf(1), (std::vector<int>{1, 2, 5}));
}
