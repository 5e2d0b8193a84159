/*
 * Plays the adapter's end of a pseudo-terminal from a table of answers. A worker thread reads
 * chunks, logs them, and builds echo and answers byte by byte, switching between command mode and
 * CAPI mode. The test's thread reads the log under one mutex and writes its own output under
 * another.
 */
#include "tests/support/ScriptedAdapter.h"

#include <chrono>
#include <string_view>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {
constexpr std::string_view kCapiModeOn = "ATCM2";
constexpr std::string_view kCapiModeOff = "ATCM0\r";
} // namespace

// The thread member is declared last, so everything Serve() uses is constructed before it starts.
ScriptedAdapter::ScriptedAdapter(std::map<std::string, std::string> answers)
    : m_answers(std::move(answers)), m_thread([this] { Serve(); })
{
}

ScriptedAdapter::~ScriptedAdapter()
{
    // Serve() sees the flag after its current pass, and the join must finish before the members it
    // uses are destroyed.
    m_stop = true;
    m_thread.join();
}

std::string ScriptedAdapter::Received()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::string ScriptedAdapter::WaitForReceived(std::size_t count)
{
    // The bound only ends a failing test; nothing here is timed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Received().size() < count && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Received();
}

bool ScriptedAdapter::Send(const std::string& bytes)
{
    // The test and the worker thread both write here; the lock keeps their outputs from mixing.
    std::lock_guard<std::mutex> lock(m_writeMutex);
    return m_pair.Write(bytes);
}

std::string ScriptedAdapter::Answer(const std::string& command) const
{
    const auto answer = m_answers.find(command);
    return answer == m_answers.end() ? "\r\nOK\r\n" : answer->second;
}

void ScriptedAdapter::Serve()
{
    std::string line;
    bool capiMode = false;
    while (!m_stop) {
        // The 5 ms timeout makes the loop look at the stop flag even when no input comes.
        pollfd input{m_pair.Master(), POLLIN, 0};
        if (poll(&input, 1, 5) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = read(m_pair.Master(), chunk, sizeof chunk);
        if (n <= 0)
            continue;
        {
            // Logged before any answer goes out, so a test that has seen the answer also finds the
            // command in Received().
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(chunk, static_cast<std::size_t>(n));
        }
        std::string out;
        for (ssize_t i = 0; i < n; ++i) {
            if (capiMode) {
                // The last bytes, as long as the way out, slide along the stream.
                line += chunk[i];
                if (line.size() > kCapiModeOff.size())
                    line.erase(0, 1);
                // After "xATCM0\r" the seventh byte pushes out the "x" and the window matches. The
                // table is asked for "ATCM0", without the CR.
                if (line == kCapiModeOff) {
                    capiMode = false;
                    out += Answer(line.substr(0, line.size() - 1));
                    line.clear();
                }
                continue;
            }
            out += chunk[i];
            if (chunk[i] != '\r') {
                line += chunk[i];
                continue;
            }
            out += Answer(line);
            // The mode can change in the middle of a chunk; the bytes after the CR are then
            // already taken as CAPI data.
            capiMode = line == kCapiModeOn;
            line.clear();
        }
        if (!out.empty())
            Send(out);
    }
}
