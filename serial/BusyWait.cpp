#include "serial/BusyWait.h"

#include "platform/Clock.h"

void BusyWait(DWORD ms)
{
    Clock& clock = CurrentClock();
    const DWORD start = clock.Now();
    // Pausing between reads keeps a long wait from costing a whole core.
    while (static_cast<DWORD>(clock.Now() - start) < ms)
        clock.Pause();
}
