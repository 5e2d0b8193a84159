#pragma once

// The FIFO that a running ta-sim takes commands from, one line each, so that a test
// or a user at the shell can make the network call in: echo "call 555 200" > FIFO.
// ta-sim makes the FIFO itself (mode 0600) and removes it on exit; a path that is
// there already is refused, so that no other file is ever read or removed.
#include <string>
#include <vector>

class ControlFifo {
public:
    // A longer line is dropped whole.
    static constexpr std::size_t kMaxLine = 4096;

    ControlFifo() = default;
    ~ControlFifo();
    ControlFifo(const ControlFifo&) = delete;
    ControlFifo& operator=(const ControlFifo&) = delete;

    bool Create(const std::string& path, std::string& error);
    // -1 when there is none.
    int Fd() const { return m_fd; }
    // The whole lines written since last asked, without their line feeds.
    std::vector<std::string> TakeLines();

private:
    std::string m_path;
    int m_fd = -1;
    int m_keepOpen = -1; // a writer of its own, so that a writer's close is no end of file
    std::string m_pending;
    bool m_dropping = false;
};

// "call FROM TO [TEXT]": the words, or an empty list when the line is blank.
std::vector<std::string> SplitControlLine(const std::string& line, std::size_t maxWords);
