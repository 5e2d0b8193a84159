#pragma once

// The adapter's end of the serial line: the master side of a pseudo-terminal whose
// device (slave) side the program under test opens as its port.
//
// The adapter keeps a descriptor of its own on the device side for its whole life.
// Without it, the master would see a hang-up (EIO) each time the program closed its
// port, and every answer sent while the port was closed would be lost.
#include <string>
#include <string_view>
#include <sys/types.h>

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens the pair and sets the device side raw, CLOCAL and CREAD.
    bool Open(std::string& error);

    const std::string& DevicePath() const { return m_devicePath; }
    int MasterFd() const { return m_master; }

    // What the program sent: the count read, 0 when nothing is waiting, -1 on failure.
    ssize_t Read(char* buffer, std::size_t size);

    // Sends all of `bytes`, waiting while the device side's input is full. Gives up,
    // false, when the stop descriptor becomes readable or the write fails.
    bool Write(std::string_view bytes, int stopFd);

    // Sends what the device side's input takes of `bytes` now, without waiting: the
    // count sent, 0 when it is full, -1 on failure.
    ssize_t WriteSome(std::string_view bytes);

    // Waits until the program has read everything sent, at most `timeoutMs`. Closing
    // the master discards what the device side still holds, so a hang-up waits here.
    void WaitUntilRead(int timeoutMs, int stopFd);

    // Whether a program holds the device side to itself (TIOCEXCL).
    bool Exclusive() const;

    // A program killed while it held the port leaves the device side marked for its
    // use alone: the mark belongs to the device, which lives as long as this master,
    // and would refuse every later open. Its lock (flock) went with it, so a mark
    // without a lock holder is cleared. true when one was.
    bool ClearStaleExclusion();

    // Closes both sides; the program's open port sees the hang-up.
    void HangUp();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_devicePath;
};
