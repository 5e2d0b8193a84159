/*
 * Writes the traffic of the line to a file as escaped text. Received and Sent both end in
 * WriteLine, which puts the direction in front, escapes the bytes and writes straight to the
 * descriptor, with no buffer to flush. Until Open has succeeded m_fd is -1 and lines are dropped.
 */
#include "adapter/Transcript.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Transcript::~Transcript()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool Transcript::Open(const std::string& path, std::string& error)
{
    // It records the subscriber numbers that cross the line: its owner's alone.
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        return true;
    error = "cannot write transcript " + path + ": " + std::strerror(errno);
    return false;
}

std::string Transcript::Escape(std::string_view bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    // Unsigned, because a negative char would index outside `hex`: 0xE9 splits into 14 and 9 and
    // becomes `\xE9`.
    for (unsigned char c : bytes) {
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\\')
            text += "\\\\";
        else if (c >= 0x20 && c <= 0x7E)
            text += static_cast<char>(c);
        else {
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 0x0F];
        }
    }
    return text;
}

void Transcript::WriteLine(char direction, std::string_view bytes)
{
    if (m_fd < 0 || bytes.empty())
        return;
    const std::string line = std::string(1, direction) + " " + Escape(bytes) + "\n";
    // A short write or an interrupting signal leaves a rest, which the next round sends from
    // `done` on.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The adapter goes on without its record rather than stop the session.
            if (!m_warned)
                std::fprintf(stderr, "ta-sim: transcript write failed: %s\n", std::strerror(errno));
            // Later lines are still tried, but a further failure is not reported again.
            m_warned = true;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}
