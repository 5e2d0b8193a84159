#include "serial/BusyWait.h"

#include "platform/Clock.h"

void BusyWaitSince(DWORD noted, DWORD ms)
{
    Clock& clock = CurrentClock();
    // One sleep to the moment the wait can end; the count is read again after it,
    // since a signal may end a sleep early.
    while (static_cast<DWORD>(clock.Now() - noted) < ms)
        clock.SleepUntil(noted, ms);
}

void BusyWait(DWORD ms)
{
    BusyWaitSince(CurrentClock().Now(), ms);
}
