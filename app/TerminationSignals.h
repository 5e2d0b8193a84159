#pragma once

// SIGTERM and SIGINT end the program cleanly: the log file is flushed at once, every
// open dialog is ended as its Cancel would end it, then the signal counts as a close
// request, which passes the close guard. The handler only writes a byte into a pipe;
// the event loop does the rest.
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

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_bInstalled = false;
};

// What a termination signal does once the event loop has seen it.
void OnTerminationRequest();
