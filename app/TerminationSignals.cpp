#include "app/TerminationSignals.h"

#include "framework/CDialog.h"
#include "framework/CFileException.h"
#include "framework/CWinApp.h"
#include "framework/CWnd.h"
#include "platform/DebugOutput.h"
#include "service/CVemtixView.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// Read end, write end.
int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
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

} // namespace

void OnTerminationRequest()
{
    if (CVemtixView* view = ServiceWindow()) {
        try {
            view->m_logFile.Flush();
        } catch (const CFileException& error) {
            // Nobody may be there to answer a box; the close guard reports it again.
            OutputDebugString(("Vemtix: " + error.GetErrorMessage() + "\n").c_str());
        }
    }
    // Each open dialog ends as if the user closed it, so that its own cancel step runs
    // (a port it holds is given back), innermost first.
    const std::vector<CDialog*> dialogs = CDialog::RunningModalDialogs();
    for (CDialog* dialog : dialogs)
        dialog->SendMessage(WM_CLOSE);
    CWnd* main = AfxGetMainWnd();
    // A dialog that would not end keeps the program, as the close guard may.
    if (!main || !CDialog::RunningModalDialogs().empty())
        return;
    if (dialogs.empty()) {
        main->SendMessage(WM_CLOSE);
        return;
    }
    // The ended dialogs' loops return only after this handler has, and the frame must
    // not go while their DoModal is still on the stack. A message posted now is
    // delivered in a later turn of the loop, once they have unwound.
    main->PostMessage(WM_CLOSE);
}

TerminationSignals::TerminationSignals()
{
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [] {
        drainPipe();
        OnTerminationRequest();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Busy waits and file writes go on undisturbed; the loop sees the byte later.
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        sigaction(signal, &action, nullptr);
    m_bInstalled = true;
}

TerminationSignals::~TerminationSignals()
{
    if (!m_bInstalled)
        return;
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
    m_notifier.reset();
    closePipe();
}
