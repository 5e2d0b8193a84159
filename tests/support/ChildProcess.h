#pragma once

// Child processes for tests: ta-sim, the program itself. Every wait has an upper
// bound, so a hung child fails its test instead of hanging it.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ChildRun {
    int exitCode = -1;  // -1 when it did not exit normally or had to be killed
    std::string out;
    std::string err;
};

// Starts `program` with `args`, its stdout on `outFd` and (when not -1) its stderr on
// `errFd`, and `environment` ("NAME=value") added to ours. -1 when it cannot start.
pid_t SpawnChild(const std::string& program, const std::vector<std::string>& args, int outFd, int errFd,
                 const std::vector<std::string>& environment = {});
// Reads `fd` until end of file, `until` appears or 5 s have passed.
std::string ReadPipe(int fd, char until = '\0');
// The same with a text to wait for (empty: none) and a patience of `patienceMs`.
std::string ReadPipe(int fd, const std::string& until, int patienceMs);
// Reaps `pid` within `timeoutMs`, killing it when it overstays; its exit code or -1.
int ReapChild(pid_t pid, int timeoutMs);
// Runs `program` to its end (at most `patienceMs`).
ChildRun RunChild(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {}, int patienceMs = 5000);
// Polls `done` every 5 ms until it answers true (true) or `patienceMs` have passed (false).
bool WaitFor(const std::function<bool()>& done, int patienceMs);
