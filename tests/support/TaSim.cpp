#include "tests/support/TaSim.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Upper bound for anything ta-sim is waited for; a healthy run takes milliseconds.
constexpr int kPatienceMs = 5000;

// Starts ta-sim with its stdout (and stderr, if `errPipe` is given) on pipes.
pid_t Spawn(const std::vector<std::string>& args, int outPipe[2], int* errPipe)
{
    std::vector<char*> argv;
    std::string program = TA_SIM_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    if (errPipe)
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reads `fd` until end of file, `until` appears or the patience runs out.
std::string ReadPipe(int fd, char until = '\0')
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd input{fd, POLLIN, 0};
        if (poll(&input, 1, 50) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (until != '\0' && text.find(until) != std::string::npos)
            break;
    }
    return text;
}

int ExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reaps `pid` within `timeoutMs`, killing it when it overstays.
int Reap(pid_t pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ExitCode(status);
}

} // namespace

TaSim::TaSim(const std::vector<std::string>& args)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    m_pid = Spawn(args, out, nullptr);
    close(out[1]);
    m_stdout = out[0];
    if (m_pid < 0)
        return;
    const std::string text = ReadPipe(m_stdout, '\n');
    if (const auto end = text.find('\n'); end != std::string::npos)
        m_devicePath = text.substr(0, end);
}

TaSim::~TaSim()
{
    Stop();
    if (m_stdout >= 0)
        close(m_stdout);
}

int TaSim::Stop()
{
    if (m_pid > 0)
        kill(m_pid, SIGTERM);
    return WaitForExit(kPatienceMs);
}

int TaSim::WaitForExit(int timeoutMs)
{
    if (m_pid > 0) {
        m_exitCode = Reap(m_pid, timeoutMs);
        m_pid = -1;
    }
    return m_exitCode;
}

TaSimRun RunTaSim(const std::vector<std::string>& args)
{
    TaSimRun run;
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    const pid_t pid = Spawn(args, out, err);
    close(out[1]);
    close(err[1]);
    if (pid > 0) {
        // Both are short; the one pipe's text fits its buffer while the other is read.
        run.out = ReadPipe(out[0]);
        run.err = ReadPipe(err[0]);
        run.exitCode = Reap(pid, kPatienceMs);
    }
    close(out[0]);
    close(err[0]);
    return run;
}
