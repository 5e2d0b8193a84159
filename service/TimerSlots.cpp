#include "service/TimerSlots.h"

namespace {

TimerSlot* usedSlot(TimerSlots& slots, WORD number)
{
    if (number == 0 || number > kTimerSlotCount || !slots[number - 1].bUsed)
        return nullptr;
    return &slots[number - 1];
}

} // namespace

void FreeAllSlots(TimerSlots& slots)
{
    for (TimerSlot& slot : slots) {
        slot.bUsed = 0;
        slot.nCount = 0;
        slot.nPeriod = 0;
    }
}

WORD TakeSlot(TimerSlots& slots, WORD period)
{
    for (WORD number = 1; number <= kTimerSlotCount; ++number) {
        TimerSlot& slot = slots[number - 1];
        if (!slot.bUsed) {
            slot.bUsed = 1;
            slot.nPeriod = period;
            // The driver accepts 0 as the parameter handed back with each expiry.
            slot.nParam = 0;
            return number;
        }
    }
    return 0;
}

WORD ClearSlot(TimerSlots& slots, WORD number)
{
    TimerSlot* slot = usedSlot(slots, number);
    if (!slot)
        return 0;
    slot->bUsed = 0;
    return 1;
}

WORD ResetSlot(TimerSlots& slots, WORD number)
{
    TimerSlot* slot = usedSlot(slots, number);
    if (!slot)
        return 0;
    slot->nCount = 0;
    return 1;
}

void CountTick(TimerSlots& slots, const std::function<void(WORD number, WORD param)>& expired)
{
    // Index by index on the live array: the expiry call may take, free or restart
    // any slot, and a later slot changed that way counts in this same pass.
    for (WORD number = 1; number <= kTimerSlotCount; ++number) {
        TimerSlot& slot = slots[number - 1];
        if (!slot.bUsed)
            continue;
        ++slot.nCount;
        if (slot.nCount >= slot.nPeriod) {
            expired(number, slot.nParam);
            slot.nCount = 0;
        }
    }
}
