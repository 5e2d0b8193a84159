// The built program with a driver module that crashes, in its entry or once the line
// is open: the log holds every line traced before the crash, standard error names
// the module and the call, the program dies of the signal itself, and the device is
// left as it was found. Then a module that never returns, and a second signal.
#include "tests/support/ChildProcess.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Upper bounds on a child's work, never timing goals.
constexpr int kPatienceMs = 10000;
constexpr int kEndingMs = 3000;

const std::string kOpen = "misbehave: line open\r\n";
const std::string kFive = "misbehave: line 1\r\nmisbehave: line 2\r\nmisbehave: line 3\r\nmisbehave: line 4\r\n"
                          "misbehave: line 5\r\n";

// The lines of standard error after the headless run's first line, which says
// where the log is once the program runs and is tested on its own.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("vemtix: no window (headless); ", 0) != 0)
            found.push_back(line);
    return found;
}

bool sameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// Waits up to `patienceMs` for `pid` to end; its wait status, or -1 (then killed).
int waitStatus(pid_t pid, int patienceMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

class MisbehavingModule : public testing::Test {
protected:
    MisbehavingModule()
    {
        // A crash here is expected: no core file of it.
        getrlimit(RLIMIT_CORE, &m_savedCore);
        rlimit none = m_savedCore;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &none);
    }
    ~MisbehavingModule() override
    {
        if (pid > 0)
            waitStatus(pid, 0);
        for (int fd : {outFd, errFd})
            if (fd >= 0)
                close(fd);
        setrlimit(RLIMIT_CORE, &m_savedCore);
    }

    void Start(const std::string& place, int signal)
    {
        sim = std::make_unique<TaSim>();
        ASSERT_FALSE(sim->DevicePath().empty());
        ASSERT_TRUE(ReadDeviceSettings(sim->DevicePath(), before));
        mkdir(windows.c_str(), 0700);
        int out[2];
        int err[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        pid = SpawnChild(VEMTIX_PATH,
                         {"--headless", "--windir", windows, "--drive-root", root, "--driver", CRASH_DRIVER_MODULE,
                          "--port", "COM2=" + sim->DevicePath()},
                         out[1], err[1],
                         {"XDG_RUNTIME_DIR=" + dir.Path(), "VEMTIX_TEST_CRASH_IN=" + place,
                          "VEMTIX_TEST_CRASH_SIGNAL=" + std::to_string(signal)});
        close(out[1]);
        close(err[1]);
        outFd = out[0];
        errFd = err[0];
        ASSERT_GT(pid, 0);
    }

    int End(int patienceMs)
    {
        const int status = waitStatus(pid, patienceMs);
        pid = -1;
        err = ReadPipe(errFd, "", 1000);
        return status;
    }

    std::string Log() const { return ReadFileText(root + "/Vemtix.LOG"); }

    // The device has the settings it had before the program took it, and no one
    // holds it exclusively.
    void ExpectDeviceAsBefore() const
    {
        const int fd = open(sim->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        termios after{};
        EXPECT_EQ(tcgetattr(fd, &after), 0);
        EXPECT_TRUE(sameSettings(before, after)) << "the device was left in the program's settings";
        int exclusive = 0;
        if (ioctl(fd, TIOCGEXCL, &exclusive) == 0) {
            EXPECT_EQ(exclusive, 0) << "the device was left exclusive";
        }
        close(fd);
    }

    TempDir dir;
    const std::string windows = dir.File("windows");
    const std::string root = dir.File("root");
    std::unique_ptr<TaSim> sim;
    termios before{};
    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    std::string err;

private:
    rlimit m_savedCore{};
};

struct CrashCase {
    std::string name;
    std::string place;
    int signal;
    std::string log;
    bool lineOpen;
};

void PrintTo(const CrashCase& row, std::ostream* out)
{
    *out << row.place << " " << sigabbrev_np(row.signal);
}

class ModuleCrash : public MisbehavingModule, public testing::WithParamInterface<CrashCase> {};

} // namespace

TEST_P(ModuleCrash, KeepsEveryLineAndNamesTheModuleAndItsCall)
{
    const CrashCase& row = GetParam();
    Start(row.place, row.signal);
    const int status = End(kPatienceMs);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "; " << err;
    EXPECT_EQ(WTERMSIG(status), row.signal);
    EXPECT_EQ(lines(err), std::vector<std::string>{"vemtix: the driver module " + std::string(CRASH_DRIVER_MODULE) +
                                                   " crashed (SIG" + sigabbrev_np(row.signal) + ") in " + row.place +
                                                   "; the trace log is complete up to the crash"})
        << err;
    EXPECT_EQ(Log(), row.log);
    if (row.lineOpen)
        ExpectDeviceAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Places, ModuleCrash, testing::Values(
    CrashCase{"Constructor", "a constructor of the library", SIGABRT, "", false},
    CrashCase{"Attach", "CapiAttachHost", SIGILL, "", false},
    CrashCase{"FirstControl", "CapiControl", SIGFPE, "", false},
    CrashCase{"ServiceEvent", "CapiServiceEvent", SIGBUS, kOpen + kFive, true},
    CrashCase{"Tick", "CapiTimerExpired", SIGSEGV, kOpen + kFive, true}), CaseName());

// The first signal waits for a loop that the module keeps from running; the second
// ends the program all the same, with what a signal handler can save saved.
TEST_F(MisbehavingModule, ASecondSignalEndsAProgramStuckInADriverCall)
{
    Start("spin", 0);
    ASSERT_EQ(ReadPipe(outFd, "spinning", kPatienceMs), "spinning\n");
    // Two signals of one kind sent at once may arrive as one.
    kill(pid, SIGTERM);
    kill(pid, SIGINT);
    const int status = End(kEndingMs);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "; " << err;
    // As a shell reports a program that the second signal ended; two signals pending
    // at once come in the order of their numbers.
    EXPECT_TRUE(WEXITSTATUS(status) == 128 + SIGINT || WEXITSTATUS(status) == 128 + SIGTERM) << WEXITSTATUS(status);
    EXPECT_EQ(lines(err), std::vector<std::string>{"vemtix: the ending was cut short by a second signal"}) << err;
    EXPECT_EQ(Log(), kOpen + kFive);
    ExpectDeviceAsBefore();
}

// The loop that writes the log out never runs while the module spins: the lines it
// traced before reach the disk all the same, so that a kill -9 loses none of them.
TEST_F(MisbehavingModule, LinesTracedBeforeADriverCallThatDoesNotReturnReachTheDisk)
{
    Start("spin", 0);
    ASSERT_EQ(ReadPipe(outFd, "spinning", kPatienceMs), "spinning\n");
    EXPECT_TRUE(WaitFor([&] { return Log() == kOpen + kFive; }, kPatienceMs)) << Log();
    kill(pid, SIGKILL);
    const int status = End(kEndingMs);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(Log(), kOpen + kFive);
}
