#pragma once

// A pseudo-terminal pair for serial tests. The device side (the slave) is what
// the code under test opens by its path; the test plays the far end on the
// master. The pair also keeps a descriptor of its own on the device side, opened
// before any port takes the device, to look at its settings and its input. The
// device side starts raw, as a serial line does; a test that needs other settings
// sets them itself.
#include <cstddef>
#include <string>

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& DevicePath() const { return m_devicePath; }
    int Master() const { return m_master; }
    // The pair's own descriptor on the device side.
    int Device() const { return m_device; }

    // Writes all of `bytes` on the master; false on failure.
    bool Write(const std::string& bytes);
    // Reads from the master until `count` bytes came, giving up after 2 s.
    std::string Read(std::size_t count);
    // What the master has to read at this moment, without waiting.
    std::string ReadWaiting();
    // Waits (2 s at most) until the device side has bytes to read; true if so.
    bool WaitForDeviceInput();
    // Waits (2 s at most) until the device side has `count` bytes or more to read, as
    // bytes written on the master reach it a little later; true if so.
    bool WaitForDeviceInput(std::size_t count);
    // Closes the master: the device hangs up and its node goes away.
    void CloseMaster();

private:
    int m_master = -1;
    int m_device = -1;
    std::string m_devicePath;
};
