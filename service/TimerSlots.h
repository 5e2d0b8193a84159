#pragma once

// The driver's eight counting timer slots, driven by the 10 ms tick. Numbered 1
// to 8 towards the driver. Plain functions over the array, so that requests the
// driver sends from inside an expiry call see and change the live slots.
#include "platform/Types.h"

#include <array>
#include <functional>

struct TimerSlot {
    BYTE bUsed = 0;
    WORD nCount = 0;
    WORD nPeriod = 0;
    WORD nParam = 0;
};

constexpr WORD kTimerSlotCount = 8;
using TimerSlots = std::array<TimerSlot, kTimerSlotCount>;

// Every slot free, with count and period 0.
void FreeAllSlots(TimerSlots& slots);
// Takes the first free slot for `period` ticks; its count is kept. The slot's
// number, or 0 when all are in use.
WORD TakeSlot(TimerSlots& slots, WORD period);
// Frees the slot (its count is kept). 1, or 0 for a number outside 1 to 8 or a free slot.
WORD ClearSlot(TimerSlots& slots, WORD number);
// Restarts the slot's count. 1, or 0 as for ClearSlot.
WORD ResetSlot(TimerSlots& slots, WORD number);
// One tick: each used slot, in order, counts one; a slot that reached its period
// is reported and then starts again from 0.
void CountTick(TimerSlots& slots, const std::function<void(WORD number, WORD param)>& expired);
