#pragma once

// SIGTERM, SIGINT and SIGHUP end the program in every state: the log file is flushed
// first, every open dialog is ended as its Cancel would end it (a port it holds is
// given back), an open line is released as the driver's close-line request releases
// it, then the log is closed and the program ends with status 0. The close guard,
// which keeps a program with an open line, is for closes asked from the window.
//
// The handler only counts the signal and writes a byte into a pipe; the event loop
// does the rest, so a signal that comes during a bring-up (whose busy waits never
// return to the loop) is acted on as soon as the loop runs again. A second signal
// makes every wait of the line's release end at once, and gives the orderly ending
// a quarter of a second: a program still busy then (a driver call that does not
// return) is ended from a signal handler, with the trace log's buffer written out,
// ATCM0 sent where it can be, the ports' settings restored, a line on standard
// error and the status 128 plus the second signal's number.
#include <memory>

class QSocketNotifier;

class TerminationSignals {
public:
    // Installs the handlers; they go back to the default when this object goes.
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool Installed() const { return m_bInstalled; }
    // Once the program's work is done, a signal while it takes itself apart must not
    // end it by the signal's default action: from now on they are ignored, also
    // after this object has gone.
    void IgnoreFromNowOn();

private:
    static void InstallCutShortTimer();
    static void RemoveCutShortTimer();

    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_bInstalled = false;
    bool m_bIgnoreAfter = false;
};

// What a termination signal does once the event loop has seen it.
void OnTerminationRequest();
