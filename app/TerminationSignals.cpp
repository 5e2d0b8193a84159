#include "app/TerminationSignals.h"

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
    if (CWnd* main = AfxGetMainWnd())
        main->SendMessage(WM_CLOSE);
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
