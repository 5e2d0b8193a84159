#include "adapter/PseudoTerminal.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string SystemError(const char* call)
{
    return std::string(call) + ": " + std::strerror(errno);
}

bool StopRequested(int stopFd, int timeoutMs)
{
    pollfd stop{stopFd, POLLIN, 0};
    return poll(&stop, 1, timeoutMs) > 0;
}

} // namespace

PseudoTerminal::~PseudoTerminal()
{
    HangUp();
}

bool PseudoTerminal::Open(std::string& error)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) {
        error = SystemError("posix_openpt");
        return false;
    }
    char name[256];
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 || ptsname_r(m_master, name, sizeof name) != 0) {
        error = SystemError("grantpt/unlockpt/ptsname");
        return false;
    }
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_devicePath = name;
    m_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_slave < 0) {
        error = SystemError(("open " + m_devicePath).c_str());
        return false;
    }
    termios settings{};
    if (tcgetattr(m_slave, &settings) != 0) {
        error = SystemError("tcgetattr");
        return false;
    }
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(m_slave, TCSANOW, &settings) != 0) {
        error = SystemError("tcsetattr");
        return false;
    }
    return true;
}

ssize_t PseudoTerminal::Read(char* buffer, std::size_t size)
{
    const ssize_t n = read(m_master, buffer, size);
    if (n >= 0)
        return n;
    return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

bool PseudoTerminal::Write(std::string_view bytes, int stopFd)
{
    while (!bytes.empty()) {
        const ssize_t n = write(m_master, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd fds[2] = {{m_master, POLLOUT, 0}, {stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0)
            return false;
    }
    return true;
}

ssize_t PseudoTerminal::WriteSome(std::string_view bytes)
{
    const ssize_t n = write(m_master, bytes.data(), bytes.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    return n;
}

void PseudoTerminal::WaitUntilRead(int timeoutMs, int stopFd)
{
    // poll on the device side pushes bytes still on their way from the master into the
    // input queue before it answers, so POLLIN here means the program has not read all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd input{m_slave, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0)
            return;
        if (StopRequested(stopFd, 1))
            return;
    }
}

bool PseudoTerminal::Exclusive() const
{
    int exclusive = 0;
    return m_slave >= 0 && ioctl(m_slave, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// A program that closes its port clears the mark before it drops its lock, so a
// mark found without a lock was left by one that never closed. The lock is held
// only for the moment of the check; a program opening the port meanwhile is still
// kept out by the mark, so it cannot find the lock taken.
bool PseudoTerminal::ClearStaleExclusion()
{
    if (!Exclusive() || flock(m_slave, LOCK_EX | LOCK_NB) != 0)
        return false;
    const bool stale = Exclusive() && ioctl(m_slave, TIOCNXCL) == 0;
    flock(m_slave, LOCK_UN);
    return stale;
}

void PseudoTerminal::HangUp()
{
    if (m_slave >= 0)
        close(m_slave);
    if (m_master >= 0)
        close(m_master);
    m_slave = -1;
    m_master = -1;
}
