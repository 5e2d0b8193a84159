/*
 * Starts ta-sim with its output on a pipe, takes the device path from the first line, and later
 * collects the exit code. Stop() signals the child and then shares WaitForExit() with tests that
 * let it end by itself.
 */
#include "tests/support/TaSim.h"

#include "tests/support/ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Upper bound for anything ta-sim is waited for; a healthy run takes milliseconds.
constexpr int kPatienceMs = 5000;
} // namespace

TaSim::TaSim(const std::vector<std::string>& args)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    m_pid = SpawnChild(TA_SIM_PATH, args, out[1], -1);
    // The parent's copy of the write end must go, or the pipe would never report its end if the
    // child quits without printing.
    close(out[1]);
    m_stdout = out[0];
    if (m_pid < 0)
        return;
    const std::string text = ReadPipe(m_stdout, '\n');
    if (const auto end = text.find('\n'); end != std::string::npos)
        m_devicePath = text.substr(0, end);
}

TaSim::~TaSim()
{
    Stop();
    if (m_stdout >= 0)
        close(m_stdout);
}

int TaSim::Stop()
{
    if (m_pid > 0)
        kill(m_pid, SIGTERM);
    return WaitForExit(kPatienceMs);
}

int TaSim::WaitForExit(int timeoutMs)
{
    if (m_pid > 0) {
        m_exitCode = ReapChild(m_pid, timeoutMs);
        // Forgetting the pid makes later calls return the stored code and keeps Stop() from
        // signalling a process that has been reaped.
        m_pid = -1;
    }
    return m_exitCode;
}

ChildRun RunTaSim(const std::vector<std::string>& args)
{
    return RunChild(TA_SIM_PATH, args);
}

bool ReadDeviceSettings(const std::string& path, termios& settings)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool read = tcgetattr(fd, &settings) == 0;
    close(fd);
    return read;
}
