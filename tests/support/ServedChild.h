#pragma once

// A program run in the background of a test whose own thread serves the Qt loop
// meanwhile (a vemtix in the test's process answering it): its output gathered
// as it comes, its end seen without blocking. Killed when the object goes, if
// it has not ended before.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Serves this thread's loop until `done`, or for at most `patienceMs` (a bound for
// failing tests): true when `done`.
bool ServeLoopUntil(const std::function<bool()>& done, int patienceMs = 20000);

class ServedChild {
public:
    ServedChild(const std::string& program, const std::vector<std::string>& args);
    ~ServedChild();
    ServedChild(const ServedChild&) = delete;
    ServedChild& operator=(const ServedChild&) = delete;

    // Its exit status, serving the loop until it ends; -1 if it did not.
    int Finish();
    bool Ended();
    void Kill();
    const std::string& Out();
    const std::string& Err();

private:
    void Drain();

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_bEnded = false;
    int m_nStatus = -1;
    std::string m_strOut;
    std::string m_strErr;
};
