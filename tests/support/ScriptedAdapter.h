#pragma once

// An adapter that answers from a table, for answers the simulator does not give:
// each command (the bytes up to a CR) is echoed, then answered with the table's
// entry for it, or with OK when it has none; an empty entry is silence. After
// "ATCM2" it is in CAPI mode: it takes every byte in silently, and leaves that mode
// when "ATCM0\r" turns up, answering that command as in command mode but without
// the echo; what it sends in CAPI mode the test gives with Send(). Runs on its own
// thread on the master of a pseudo-terminal pair.
#include "tests/support/PtyPair.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class ScriptedAdapter {
public:
    explicit ScriptedAdapter(std::map<std::string, std::string> answers);
    ~ScriptedAdapter();
    ScriptedAdapter(const ScriptedAdapter&) = delete;
    ScriptedAdapter& operator=(const ScriptedAdapter&) = delete;

    const std::string& DevicePath() const { return m_pair.DevicePath(); }
    // Every byte received so far.
    std::string Received();
    // Waits (2 s at most) until `count` bytes have been received in all; Received() then.
    std::string WaitForReceived(std::size_t count);
    // Writes `bytes` to the device side, as the adapter's own output.
    bool Send(const std::string& bytes);

private:
    void Serve();
    std::string Answer(const std::string& command) const;

    PtyPair m_pair;
    std::map<std::string, std::string> m_answers;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_received;
    std::mutex m_writeMutex;
    std::thread m_thread;
};
