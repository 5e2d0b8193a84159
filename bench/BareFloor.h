// The bare floor of the benchmarks that time a round trip through vemtix: the same
// bytes between two processes, over a SOCK_SEQPACKET pair (the gateway's socket)
// and over a raw pseudo-terminal (the adapter's line), with nothing of ours between.
#pragma once

#include "tests/support/ChildProcess.h"

#include <vemtix/capi-gateway.h>

#include <algorithm>
#include <csignal>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// One step of a round trip: what goes out, and what comes back for it, each in
// one write (on the socket, one packet each).
struct FloorStep {
    std::string out;
    std::vector<std::string> back;
};

// The floor's peer, in a child process: for each step reads its `out` bytes (or
// its one packet) from `fd` and writes its answers, for as long as `fd` is open.
inline pid_t EchoChild(int fd, const std::vector<FloorStep>& steps, int closeInChild)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    close(closeInChild);
    std::size_t most = 0;
    for (const FloorStep& step : steps)
        most = std::max(most, step.out.size());
    std::vector<char> buffer(most);
    for (;;) {
        for (const FloorStep& step : steps) {
            std::size_t got = 0;
            while (got < step.out.size()) {
                const ssize_t n = read(fd, buffer.data() + got, step.out.size() - got);
                if (n <= 0)
                    _exit(0);
                got += static_cast<std::size_t>(n);
            }
            for (const std::string& answer : step.back)
                if (write(fd, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
                    _exit(1);
        }
    }
}

inline bool ReadExactly(int fd, std::size_t count)
{
    std::vector<char> buffer(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = read(fd, buffer.data() + got, count - got);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The socket's part: each step's packet out and its packets back, of their sizes.
class BareSocket {
public:
    explicit BareSocket(std::vector<FloorStep> steps) : m_steps(std::move(steps))
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        m_fd = pair[0];
        m_child = EchoChild(pair[1], m_steps, pair[0]);
        close(pair[1]);
    }
    ~BareSocket()
    {
        if (m_fd >= 0)
            close(m_fd);
        if (m_child > 0)
            ReapChild(m_child, 5000);
    }
    BareSocket(const BareSocket&) = delete;
    BareSocket& operator=(const BareSocket&) = delete;

    bool RoundTrip()
    {
        std::vector<char> packet(VEMTIX_CAPI_PACKET_MAX);
        for (const FloorStep& step : m_steps) {
            if (send(m_fd, step.out.data(), step.out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(step.out.size()))
                return false;
            for (const std::string& reply : step.back)
                if (recv(m_fd, packet.data(), packet.size(), 0) != static_cast<ssize_t>(reply.size()))
                    return false;
        }
        return true;
    }

private:
    std::vector<FloorStep> m_steps;
    int m_fd = -1;
    pid_t m_child = -1;
};

// The pseudo-terminal's part: each step's bytes out on the device side, raw as the
// program sets its port, and as many bytes back as its answers hold.
class BarePty {
public:
    explicit BarePty(std::vector<FloorStep> steps) : m_steps(std::move(steps))
    {
        int master = -1;
        if (openpty(&master, &m_device, nullptr, nullptr, nullptr) != 0)
            return;
        termios raw{};
        tcgetattr(m_device, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_device, TCSANOW, &raw);
        m_child = EchoChild(master, m_steps, m_device);
        close(master);
    }
    ~BarePty()
    {
        if (m_device >= 0)
            close(m_device);
        if (m_child > 0) {
            kill(m_child, SIGTERM);
            ReapChild(m_child, 5000);
        }
    }
    BarePty(const BarePty&) = delete;
    BarePty& operator=(const BarePty&) = delete;

    bool RoundTrip()
    {
        for (const FloorStep& step : m_steps) {
            std::size_t back = 0;
            for (const std::string& answer : step.back)
                back += answer.size();
            if (write(m_device, step.out.data(), step.out.size()) != static_cast<ssize_t>(step.out.size()) ||
                !ReadExactly(m_device, back))
                return false;
        }
        return true;
    }

private:
    std::vector<FloorStep> m_steps;
    int m_device = -1;
    pid_t m_child = -1;
};
