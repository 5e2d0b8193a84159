#pragma once

// SIGINT and SIGTERM while vemtix-msn talks to the adapter. The handler only notes
// the signal; from then on every wait ends at once and no more failure messages
// are shown (they would only be the waits cut short), so the command returns
// quickly, and the caller gives the port back, its settings restored, before the
// program ends. A wait for the adapter's next byte may still run out its time, at
// most 2 s.
#include "platform/EndingClock.h"

class StopSignals {
public:
    // Installs the handlers, the clock and the message box presenter while it lives.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that came, 0 when none did.
    static int Received();

private:
    EndingClock m_clock;
};
