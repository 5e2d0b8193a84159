#include "app/TerminationSignals.h"

#include "app/EndingLog.h"
#include "app/FatalSignals.h"
#include "framework/CDialog.h"
#include "framework/CFrameWnd.h"
#include "framework/CWinApp.h"
#include "platform/Comm.h"
#include "platform/EndingClock.h"
#include "platform/SignalChain.h"
#include "platform/TerminationRequest.h"
#include "service/CVemtixView.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// After "ATCM0" the adapter keeps its settle time (and the write its own wait for
// room), but the rest of the release's wait is for a next bring-up, which an
// ending program does not make.
constexpr DWORD kEndingReleaseMs = 200;

// After a second signal the orderly ending has this long to finish (a release
// whose waits the second signal ended does); then it is cut short.
constexpr long kCutShortGraceNs = 250'000'000;

// Read end, write end.
int g_pipe[2] = {-1, -1};
// Fires on the main thread once the grace after a second signal has passed.
timer_t g_cutShortTimer{};
bool g_bCutShortTimer = false;
// What SIGALRM did before the timer took it (the fatal signals' handler).
struct sigaction g_previousAlarm {};
bool g_bAlarmTaken = false;
// The latest termination signal; the second one's number is the ending's status.
volatile sig_atomic_t g_lastSignal = SIGTERM;

// The program is busy (a driver call that runs for seconds, a huge settings file
// being written) and cannot wait for its loop: what a signal handler can save is
// saved, and the program ends at once, with the status of a program that the
// signal ended, as a shell reports one.
void cutShort()
{
    SaveWhatASignalHandlerCan();
    SayInSignalHandler({"the ending was cut short by a second signal"});
    _exit(128 + g_lastSignal);
}

// A SIGALRM that the timer did not send is one that ends the program by default:
// the handler that was there before (the fatal signals') takes it.
void onCutShortTimer(int signal, siginfo_t* info, void* context)
{
    if (info && info->si_code == SI_TIMER)
        cutShort();
    else
        PassSignalOn(g_previousAlarm, signal, info, context);
}

void startCutShortGrace()
{
    itimerspec grace{};
    grace.it_value.tv_nsec = kCutShortGraceNs;
    if (!g_bCutShortTimer || timer_settime(g_cutShortTimer, 0, &grace, nullptr) != 0)
        cutShort();
}

void onSignal(int signal)
{
    const int saved = errno;
    g_lastSignal = signal;
    CountTerminationRequest();
    if (TerminationRequests() == 2)
        startCutShortGrace();
    const char byte = 1;
    // A full pipe already holds a request that has not been seen yet.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

void drainPipe()
{
    char bytes[64];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

void closePipe()
{
    for (int& fd : g_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void releaseLine(CVemtixView& view)
{
    const std::int16_t id = view.m_nLineCommId;
    const std::string name = view.m_strLinePort;
    WORD released = 0;
    {
        const EndingClock clock(kEndingReleaseMs, [] { return TerminationRequests() >= 2; });
        released = view.CloseLine(id);
    }
    if (released) {
        SayOnStandardError("line released on " + name);
        return;
    }
    // The adapter could not be told, but the device must not stay exclusive and raw
    // for whoever opens it next.
    CloseComm(id);
    SayOnStandardError(name.empty() ? "line could not be released" : "line on " + name + " could not be released");
}

void endProgram()
{
    if (CVemtixView* view = ServiceWindow())
        CloseLogForEnding(view->m_logFile);
    if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd()))
        frame->DestroyWindow();
}

} // namespace

void OnTerminationRequest()
{
    CVemtixView* view = ServiceWindow();
    if (view)
        FlushLogForEnding(view->m_logFile);
    // Each open dialog ends as if the user closed it, so that its own cancel step runs
    // (a port it holds is given back), innermost first.
    const std::vector<CDialog*> dialogs = CDialog::RunningModalDialogs();
    for (CDialog* dialog : dialogs)
        dialog->SendMessage(WM_CLOSE);
    // A dialog that would not end keeps the program.
    if (!AfxGetMainWnd() || !CDialog::RunningModalDialogs().empty())
        return;
    view = ServiceWindow();
    if (view && view->m_bLineOpen)
        releaseLine(*view);
    if (dialogs.empty()) {
        endProgram();
        return;
    }
    // The ended dialogs' loops return only after this handler has, and the frame must
    // not go while their DoModal is still on the stack. A call queued now is made in
    // a later turn of the loop, once they have unwound.
    QTimer::singleShot(0, QCoreApplication::instance(), endProgram);
}

TerminationSignals::TerminationSignals()
{
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    ForgetTerminationRequests();
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [] {
        drainPipe();
        OnTerminationRequest();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    // Busy waits and file writes go on undisturbed; the loop sees the byte later.
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        sigaction(signal, &action, nullptr);
    InstallCutShortTimer();
    m_bInstalled = true;
}

// Directed at this (the main) thread, so that the ending interrupts the work it cuts
// short rather than run beside it on another thread.
void TerminationSignals::InstallCutShortTimer()
{
    struct sigaction action {};
    action.sa_sigaction = onCutShortTimer;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask);
    g_bAlarmTaken = sigaction(SIGALRM, &action, &g_previousAlarm) == 0;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event.sigev_notify_thread_id = gettid();
    g_bCutShortTimer = timer_create(CLOCK_MONOTONIC, &event, &g_cutShortTimer) == 0;
}

void TerminationSignals::RemoveCutShortTimer()
{
    if (g_bCutShortTimer) {
        g_bCutShortTimer = false;
        timer_delete(g_cutShortTimer);
    }
    if (g_bAlarmTaken) {
        g_bAlarmTaken = false;
        sigaction(SIGALRM, &g_previousAlarm, nullptr);
    }
}
TerminationSignals::~TerminationSignals()
{
    if (!m_bInstalled)
        return;
    for (const int signal : kSignals)
        std::signal(signal, m_bIgnoreAfter ? SIG_IGN : SIG_DFL);
    RemoveCutShortTimer();
    m_notifier.reset();
    closePipe();
    ForgetTerminationRequests();
}

void TerminationSignals::IgnoreFromNowOn()
{
    m_bIgnoreAfter = true;
    for (const int signal : kSignals)
        std::signal(signal, SIG_IGN);
    // The work is done: nothing is left to cut short.
    RemoveCutShortTimer();
}
