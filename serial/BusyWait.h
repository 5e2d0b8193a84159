#pragma once

#include "platform/Types.h"

// Waits until `ms` milliseconds have passed since the tick count `noted`, without
// returning to the event loop: nothing else of the program runs meanwhile. Measured
// as an unsigned 32-bit difference, so a wrap of the count neither shortens nor
// lengthens the wait.
void BusyWaitSince(DWORD noted, DWORD ms);

// Waits `ms` milliseconds from now, as above.
void BusyWait(DWORD ms);
