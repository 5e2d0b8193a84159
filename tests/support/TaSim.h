#pragma once

// Runs the terminal adapter simulator as a child process for the length of a test.
// The device path is its first line of output; ta-sim is stopped with SIGTERM when
// the object goes, if it has not ended before.
#include "tests/support/ChildProcess.h"

#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

class TaSim {
public:
    explicit TaSim(const std::vector<std::string>& args = {});
    ~TaSim();
    TaSim(const TaSim&) = delete;
    TaSim& operator=(const TaSim&) = delete;

    // Empty when ta-sim did not start or printed no path.
    const std::string& DevicePath() const { return m_devicePath; }

    // Sends SIGTERM and waits. The exit code, or -1 when it did not exit normally.
    int Stop();

    // Waits at most `timeoutMs` for ta-sim to end by itself (after a hang-up). The exit
    // code, or -1 when it was killed or had to be.
    int WaitForExit(int timeoutMs = 5000);

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_exitCode = -1;
    std::string m_devicePath;
};

// Runs ta-sim to its end, for command lines that end it at once (--help, bad options,
// refused start-ups).
ChildRun RunTaSim(const std::vector<std::string>& args);

// The settings of the device at `path`, read through a descriptor of this test's own
// (which takes no lock); false when it cannot be opened or read.
bool ReadDeviceSettings(const std::string& path, termios& settings);
