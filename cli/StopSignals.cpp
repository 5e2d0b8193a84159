#include "cli/StopSignals.h"

#include "platform/MessageBox.h"

#include <csignal>

namespace {

// SIGHUP: a closed terminal or a dropped ssh session.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_nSignal = 0;
volatile sig_atomic_t g_bDeferred = 0;

bool mustStop()
{
    return g_nSignal != 0 && !g_bDeferred;
}

void onSignal(int signal)
{
    g_nSignal = signal;
}

} // namespace

StopSignals::StopSignals() : m_clock(kNoEndingLimit, mustStop)
{
    g_nSignal = 0;
    SetMessageBoxPresenter([](const MessageBoxRecord& box) { return mustStop() ? IDOK : WriteMessageBoxLine(box); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a sleep that the signal interrupts returns, and the clock then
    // ends the wait.
    action.sa_flags = 0;
    for (const int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

StopSignals::~StopSignals()
{
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
    SetMessageBoxPresenter({});
}

int StopSignals::Received()
{
    return g_nSignal;
}

StopSignals::Deferred::Deferred()
{
    g_bDeferred = 1;
}

StopSignals::Deferred::~Deferred()
{
    g_bDeferred = 0;
}
