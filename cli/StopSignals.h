#pragma once

// SIGINT, SIGTERM and SIGHUP while vemtix-msn talks to the adapter, and the
// adapter's device going away. The handler only notes the signal; from then on
// (and from a hang-up on) every wait ends at once and no more failure messages are
// shown (they would only be the waits cut short), so the command returns quickly,
// and the caller gives the port back, its settings restored, before the program
// ends.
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
    // Whether the device of the tool's port went away while it was open.
    static bool HungUp();
    // Whether the waits end at once now.
    static bool Stopping();

    // While one lives, a signal is noted but acted on only after it: the waits run
    // their time and the messages are shown. The writes of the numbers go out with
    // their pauses that way, never in a burst that the adapter may not take.
    class Deferred {
    public:
        Deferred();
        ~Deferred();
        Deferred(const Deferred&) = delete;
        Deferred& operator=(const Deferred&) = delete;
    };

private:
    EndingClock m_clock;
};
