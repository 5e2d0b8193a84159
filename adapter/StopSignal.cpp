/*
 * Links the signal handler to the waiting code through the pipe in g_pipe, which Install must
 * create first; nothing here reads the byte back, so a stop stays visible to later polls.
 */
#include "adapter/StopSignal.h"

#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(g_pipe[1], &byte, 1);
}

} // namespace

namespace StopSignal {

bool Install()
{
    // Non-blocking, so that a full pipe cannot hold up the handler; it is readable by then anyway.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

int Fd()
{
    return g_pipe[0];
}

bool WaitFor(int ms)
{
    pollfd stop{g_pipe[0], POLLIN, 0};
    return poll(&stop, 1, ms) > 0;
}

} // namespace StopSignal
