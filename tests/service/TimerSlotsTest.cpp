/*
 * Drives the slot table directly, with no window, clock or driver: the tests take, reset and clear
 * slots, and one CountTick call stands for one tick, reporting the due slots through a callback.
 * The fixture frees the whole table first, so numbers are handed out from 1 in each test. Counts
 * live in the table and carry over from one ExpiriesOf call to the next, so the order of calls
 * within a test decides which ticks are expected.
 */
#include "service/TimerSlots.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Expiry {
    WORD number;
    WORD param;
    bool operator==(const Expiry&) const = default;
};

class TimerSlotsTest : public testing::Test {
protected:
    TimerSlotsTest() { FreeAllSlots(slots); }

    // Runs `ticks` ticks; returns the tick numbers (1-based) on which slot `number` expired.
    std::vector<int> ExpiriesOf(WORD number, int ticks)
    {
        std::vector<int> on;
        // The numbering restarts at 1 on each call although the slots' counts do not.
        for (int tick = 1; tick <= ticks; ++tick)
            CountTick(slots, [&](WORD expired, WORD) {
                if (expired == number)
                    on.push_back(tick);
            });
        return on;
    }

    TimerSlots slots;
};

} // namespace

TEST_F(TimerSlotsTest, NineTakesGiveOneToEightThenNone)
{
    for (WORD expected = 1; expected <= 8; ++expected)
        EXPECT_EQ(TakeSlot(slots, 10), expected);
    // 0 means that no slot was free; it cannot be mistaken for a slot, since numbers start at 1.
    EXPECT_EQ(TakeSlot(slots, 10), 0);
    EXPECT_EQ(ClearSlot(slots, 3), 1);
    EXPECT_EQ(TakeSlot(slots, 10), 3);
}

TEST_F(TimerSlotsTest, NumbersOutsideTheRangeOrFreeSlotsAreRefused)
{
    // 1 is in range but still free here, so it is refused like the others.
    for (WORD number : {WORD{0}, WORD{9}, WORD{65535}, WORD{1}}) {
        EXPECT_EQ(ClearSlot(slots, number), 0) << number;
        EXPECT_EQ(ResetSlot(slots, number), 0) << number;
    }
}

TEST_F(TimerSlotsTest, PeriodThreeExpiresEveryThirdTickAndResetMovesIt)
{
    const WORD number = TakeSlot(slots, 3);
    EXPECT_EQ(ExpiriesOf(number, 9), (std::vector<int>{3, 6, 9}));

    FreeAllSlots(slots);
    TakeSlot(slots, 3);
    ExpiriesOf(number, 2);
    // The count stands at 2; without the reset the next tick would be the third and expire.
    ResetSlot(slots, number);
    EXPECT_EQ(ExpiriesOf(number, 3), (std::vector<int>{3}));  // the 5th tick overall
}

TEST_F(TimerSlotsTest, PeriodZeroOrOneExpiresEveryTick)
{
    // The count goes up before it is compared, so after one tick 1 has reached a period of 0 as
    // well as 1.
    TakeSlot(slots, 0);
    TakeSlot(slots, 1);
    EXPECT_EQ(ExpiriesOf(1, 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ExpiriesOf(2, 3), (std::vector<int>{1, 2, 3}));
}

TEST_F(TimerSlotsTest, AFreedSlotKeepsItsCount)
{
    const WORD number = TakeSlot(slots, 5);
    ExpiriesOf(number, 2);
    ClearSlot(slots, number);
    EXPECT_EQ(TakeSlot(slots, 2), number);
    EXPECT_EQ(ExpiriesOf(number, 1), (std::vector<int>{1}));  // its count goes from 2 to 3
}

TEST_F(TimerSlotsTest, SlotsDueOnOneTickAreReportedInOrder)
{
    for (WORD period : {7, 1, 7, 7, 1})
        TakeSlot(slots, period);
    std::vector<Expiry> reported;
    CountTick(slots, [&](WORD number, WORD param) { reported.push_back({number, param}); });
    EXPECT_EQ(reported, (std::vector<Expiry>{{2, 0}, {5, 0}}));
}

TEST_F(TimerSlotsTest, ChangesFromInsideTheExpiryTakeEffectAtOnce)
{
    TakeSlot(slots, 1);                    // slot 1, due every tick
    TakeSlot(slots, 4);                    // slot 2
    std::vector<WORD> reported;
    CountTick(slots, [&](WORD number, WORD) {
        reported.push_back(number);
        if (number == 1) {
            EXPECT_EQ(TakeSlot(slots, 1), 3);  // taken now, counted in this pass
            // Counting this tick makes it 4, which is slot 2's period.
            slots[1].nCount = 3;                 // slot 2 now due in this pass
            slots[0].nCount = 40;                // set to 0 after the call anyway
        }
    });
    EXPECT_EQ(reported, (std::vector<WORD>{1, 2, 3}));
    EXPECT_EQ(slots[0].nCount, 0);
}
