/*
 * Opens both ends of a pseudo-terminal and moves bytes through the master with bounded waits. Both
 * descriptors are non-blocking, so the methods wait in poll and treat EAGAIN as "nothing yet".
 * Write and Read set one deadline for the whole transfer, not one for each chunk.
 */
#include "tests/support/PtyPair.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kPatience{2000};

// Rounds up, so 0.3 ms left gives 1 and poll does not spin on 0 just before the end. A time
// already past gives 0, as a negative timeout would make poll wait forever.
int millisecondsLeft(std::chrono::steady_clock::time_point end)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

PtyPair::PtyPair()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    char path[128] = {};
    if (ptsname_r(m_master, path, sizeof path) != 0)
        throw std::runtime_error("cannot name the pseudo-terminal");
    m_devicePath = path;
    m_device = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_device < 0)
        throw std::runtime_error("cannot open the pseudo-terminal's device side");
    // Raw for good, as a serial line is: a port restores the device's settings when
    // it closes, and a cooked device would then echo the far end's answers back to
    // it while this pair still holds the device open.
    termios settings{};
    if (tcgetattr(m_device, &settings) != 0)
        throw std::runtime_error("cannot read the pseudo-terminal's settings");
    cfmakeraw(&settings);
    if (tcsetattr(m_device, TCSANOW, &settings) != 0)
        throw std::runtime_error("cannot make the pseudo-terminal raw");
}

PtyPair::~PtyPair()
{
    if (m_device >= 0)
        close(m_device);
    CloseMaster();
}

bool PtyPair::Write(const std::string& bytes)
{
    std::size_t written = 0;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (written < bytes.size()) {
        // The terminal may take only part of the bytes; `written` marks where the next try goes
        // on.
        const ssize_t result = write(m_master, bytes.data() + written, bytes.size() - written);
        if (result > 0) {
            written += static_cast<std::size_t>(result);
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        pollfd state{m_master, POLLOUT, 0};
        // Only a full buffer (EAGAIN) is worth waiting for; another error, or no room before the
        // deadline, gives up.
        if (result == 0 || errno != EAGAIN || poll(&state, 1, millisecondsLeft(end)) <= 0)
            return false;
    }
    return true;
}

std::string PtyPair::Read(std::size_t count)
{
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (bytes.size() < count) {
        pollfd state{m_master, POLLIN, 0};
        if (poll(&state, 1, millisecondsLeft(end)) <= 0)
            break;
        char chunk[4096];
        // The read is capped at what is still missing, so later bytes stay queued for the next
        // call. On a timeout the caller gets the shorter text.
        const ssize_t result = read(m_master, chunk, std::min(sizeof chunk, count - bytes.size()));
        if (result > 0)
            bytes.append(chunk, static_cast<std::size_t>(result));
        else if (result == 0 || (errno != EINTR && errno != EAGAIN))
            break;
    }
    return bytes;
}

std::string PtyPair::ReadWaiting()
{
    std::string bytes;
    char chunk[4096];
    // The non-blocking master ends this loop with EAGAIN once it is drained.
    for (ssize_t result; (result = read(m_master, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, static_cast<std::size_t>(result));
    return bytes;
}

bool PtyPair::WaitForDeviceInput()
{
    pollfd state{m_device, POLLIN, 0};
    // poll also returns above 0 for a hang-up, so POLLIN is checked by itself.
    return poll(&state, 1, static_cast<int>(kPatience.count())) > 0 && (state.revents & POLLIN);
}

bool PtyPair::WaitForDeviceInput(std::size_t count)
{
    const auto end = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        int queued = 0;
        // poll would report the first byte already, so the queued bytes are counted instead, about
        // every 2 ms.
        if (ioctl(m_device, FIONREAD, &queued) != 0)
            return false;
        if (static_cast<std::size_t>(queued) >= count)
            return true;
        if (millisecondsLeft(end) == 0)
            return false;
        poll(nullptr, 0, 2);
    }
}

void PtyPair::CloseMaster()
{
    if (m_master >= 0)
        close(m_master);
    // Forgetting the descriptor lets the destructor call this again without closing a number that
    // has since been reused.
    m_master = -1;
}
