#include "tests/support/ServedChild.h"

#include "tests/support/ChildProcess.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

bool ServeLoopUntil(const std::function<bool()>& done, int patienceMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

ServedChild::ServedChild(const std::string& program, const std::vector<std::string>& args)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    m_pid = SpawnChild(program, args, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
    fcntl(m_out, F_SETFL, O_NONBLOCK);
    fcntl(m_err, F_SETFL, O_NONBLOCK);
}

ServedChild::~ServedChild()
{
    if (m_pid > 0 && !m_bEnded) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    close(m_out);
    close(m_err);
}

int ServedChild::Finish()
{
    ServeLoopUntil([this] { return Ended(); });
    return m_nStatus;
}

bool ServedChild::Ended()
{
    Drain();
    int status = 0;
    if (!m_bEnded && m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_bEnded = true;
        m_nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        Drain();
    }
    return m_bEnded;
}

void ServedChild::Kill()
{
    if (m_pid > 0)
        kill(m_pid, SIGKILL);
}

const std::string& ServedChild::Out()
{
    Drain();
    return m_strOut;
}

const std::string& ServedChild::Err()
{
    Drain();
    return m_strErr;
}

void ServedChild::Drain()
{
    char chunk[4096];
    ssize_t got;
    while ((got = read(m_out, chunk, sizeof chunk)) > 0)
        m_strOut.append(chunk, static_cast<std::size_t>(got));
    while ((got = read(m_err, chunk, sizeof chunk)) > 0)
        m_strErr.append(chunk, static_cast<std::size_t>(got));
}
