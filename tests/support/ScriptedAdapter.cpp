#include "tests/support/ScriptedAdapter.h"

#include <poll.h>
#include <unistd.h>

ScriptedAdapter::ScriptedAdapter(std::map<std::string, std::string> answers)
    : m_answers(std::move(answers)), m_thread([this] { Serve(); })
{
}

ScriptedAdapter::~ScriptedAdapter()
{
    m_stop = true;
    m_thread.join();
}

std::string ScriptedAdapter::Received()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void ScriptedAdapter::Serve()
{
    std::string line;
    while (!m_stop) {
        pollfd input{m_pair.Master(), POLLIN, 0};
        if (poll(&input, 1, 5) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = read(m_pair.Master(), chunk, sizeof chunk);
        if (n <= 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(chunk, static_cast<std::size_t>(n));
        }
        std::string out;
        for (ssize_t i = 0; i < n; ++i) {
            out += chunk[i];
            if (chunk[i] != '\r') {
                line += chunk[i];
                continue;
            }
            const auto answer = m_answers.find(line);
            out += answer == m_answers.end() ? "\r\nOK\r\n" : answer->second;
            line.clear();
        }
        m_pair.Write(out);
    }
}
