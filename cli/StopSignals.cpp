#include "cli/StopSignals.h"

#include "msn/MsnPort.h"
#include "platform/Comm.h"
#include "platform/MessageBox.h"

#include <csignal>

namespace {

// SIGHUP: a closed terminal or a dropped ssh session.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_nSignal = 0;
volatile sig_atomic_t g_bDeferred = 0;
bool g_bHungUp = false;

// Noted once, as the port is closed afterwards and its id names nothing then.
bool portGone()
{
    if (!g_bHungUp && g_nMsnCommId != kNoMsnPort && CommPortGone(g_nMsnCommId))
        g_bHungUp = true;
    return g_bHungUp;
}

// A hang-up is not held back: there is no one left to write to.
bool mustStop()
{
    return (g_nSignal != 0 && !g_bDeferred) || portGone();
}

void onSignal(int signal)
{
    g_nSignal = signal;
}

} // namespace

StopSignals::StopSignals() : m_clock(kNoEndingLimit, mustStop)
{
    g_nSignal = 0;
    g_bHungUp = false;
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

bool StopSignals::HungUp()
{
    return portGone();
}

bool StopSignals::Stopping()
{
    return mustStop();
}

StopSignals::Deferred::Deferred()
{
    g_bDeferred = 1;
}

StopSignals::Deferred::~Deferred()
{
    g_bDeferred = 0;
}
