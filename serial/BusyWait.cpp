#include "serial/BusyWait.h"

#include "platform/Clock.h"

void BusyWaitSince(DWORD noted, DWORD ms)
{
    Clock& clock = CurrentClock();
    // Pausing between reads keeps a long wait from costing a whole core.
    while (static_cast<DWORD>(clock.Now() - noted) < ms)
        clock.Pause();
}

void BusyWait(DWORD ms)
{
    BusyWaitSince(CurrentClock().Now(), ms);
}
