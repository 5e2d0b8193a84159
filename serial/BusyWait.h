#pragma once

#include "platform/Types.h"

// Waits `ms` milliseconds on the tick count, without returning to the event loop:
// nothing else of the program runs meanwhile. Measured as an unsigned 32-bit
// difference, so a wrap of the count neither shortens nor lengthens the wait.
void BusyWait(DWORD ms);
