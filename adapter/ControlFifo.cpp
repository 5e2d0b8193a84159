#include "adapter/ControlFifo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ControlFifo::~ControlFifo()
{
    if (m_fd >= 0)
        close(m_fd);
    if (m_keepOpen >= 0)
        close(m_keepOpen);
    if (!m_path.empty())
        unlink(m_path.c_str());
}

bool ControlFifo::Create(const std::string& path, std::string& error)
{
    if (mkfifo(path.c_str(), 0600) != 0) {
        error = "cannot make the control FIFO " + path + ": " + std::strerror(errno);
        return false;
    }
    m_path = path;
    m_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    m_keepOpen = m_fd < 0 ? -1 : open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0 || m_keepOpen < 0) {
        error = "cannot open the control FIFO " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<std::string> ControlFifo::TakeLines()
{
    std::vector<std::string> lines;
    char buffer[1024];
    for (ssize_t n; m_fd >= 0 && (n = read(m_fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                if (!m_dropping)
                    lines.push_back(m_pending);
                m_pending.clear();
                m_dropping = false;
            } else if (m_pending.size() < kMaxLine) {
                m_pending += buffer[i];
            } else {
                m_dropping = true;
            }
        }
    }
    return lines;
}

std::vector<std::string> SplitControlLine(const std::string& line, std::size_t maxWords)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
        if (at >= line.size())
            break;
        if (words.size() + 1 == maxWords) {
            std::string rest = line.substr(at);
            while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' '))
                rest.pop_back();
            words.push_back(rest);
            break;
        }
        const std::size_t end = line.find_first_of(" \t\r", at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? line.size() : end;
    }
    return words;
}
