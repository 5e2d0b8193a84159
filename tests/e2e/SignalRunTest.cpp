// The built program ended by a signal while a driver module holds the line open on
// the adapter simulator, or while it is still bringing it up: the log, the adapter's
// transcript, what standard error says, the exit status, and the device left free
// and as it was found for the next program.
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"
#include "tests/support/Transcript.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Every wait here is an upper bound on a child's work, never a timing goal.
constexpr int kStartPatienceMs = 10000;
// The program must end this soon after the signal in every state.
constexpr int kEndingMs = 3000;

const std::string kBringUp = "AT\rATE1\rATI1\rATCM2\r";
const std::string kHeldLog = "hold: opening the line\r\nhold: line open\r\n";

// Every line on standard error: the program's own, and nothing from Qt's platform.
// What the headless program says first, before anything of the test.
std::string headlessLine(const std::string& root)
{
    return "vemtix: no window (headless); the trace log is " + root + "/Vemtix.LOG; Ctrl+C ends the program";
}

std::vector<std::string> errorLines(const std::string& err)
{
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool sameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

class SignalRun : public testing::Test {
protected:
    // Starts ta-sim and the program with the module that holds the line on COM2.
    void Start(std::vector<std::string> simArgs = {})
    {
        simArgs.insert(simArgs.end(), {"--transcript", dir.File("transcript")});
        sim = std::make_unique<TaSim>(simArgs);
        ASSERT_FALSE(sim->DevicePath().empty());
        ASSERT_TRUE(ReadSettings(before));
        mkdir(windows.c_str(), 0700);
        mkdir(root.c_str(), 0700);
        int out[2];
        int err[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        std::vector<std::string> args{"--headless", "--windir", windows, "--drive-root", root, "--driver",
                                      LINE_HOLD_DRIVER_MODULE, "--port", "COM2=" + sim->DevicePath()};
        std::string program = VEMTIX_PATH;
        // A file size limit of 0 stands in for a disk that is full once the log is made.
        if (logOnFullDisk) {
            args.insert(args.begin(), {"-c", "ulimit -f 0 && exec \"$0\" \"$@\"", program});
            program = "/bin/sh";
        }
        pid = SpawnChild(program, args, out[1], err[1], {"XDG_RUNTIME_DIR=" + dir.Path()});
        close(out[1]);
        close(err[1]);
        outFd = out[0];
        errFd = err[0];
        ASSERT_GT(pid, 0);
    }

    ~SignalRun() override
    {
        if (pid > 0)
            ReapChild(pid, 0);
        for (int fd : {outFd, errFd})
            if (fd >= 0)
                close(fd);
    }

    void WaitForOpenLine()
    {
        const std::string said = ReadPipe(outFd, "line open", kStartPatienceMs);
        ASSERT_EQ(said, "line open 1\n");
    }

    bool TranscriptHas(const std::string& escaped) const
    {
        return ReadFileText(dir.File("transcript")).find(escaped) != std::string::npos;
    }

    // Reaps the program within the ending's bound and takes what it said.
    int End()
    {
        const int status = ReapChild(pid, kEndingMs);
        pid = -1;
        err = ReadPipe(errFd, "", 1000);
        return status;
    }

    bool ReadSettings(termios& settings) const { return ReadDeviceSettings(sim->DevicePath(), settings); }

    // Another program can open the device, lock it for itself and finds the settings
    // it had before the program took it.
    void ExpectDeviceFreeAsBefore() const
    {
        const int fd = open(sim->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
        termios after{};
        EXPECT_EQ(tcgetattr(fd, &after), 0);
        EXPECT_TRUE(sameSettings(before, after)) << "the device was left in the program's settings";
        close(fd);
    }

    // A slow adapter may still be answering when the program has gone: what it has
    // been sent waits for it on the device.
    std::string Received()
    {
        WaitFor([&] { return TranscriptHas("ATCM0\\r"); }, kStartPatienceMs);
        sim->Stop();
        return TranscriptReceived(dir.File("transcript"));
    }

    TempDir dir;
    const std::string windows = dir.File("windows");
    const std::string root = dir.File("root");
    bool logOnFullDisk = false;
    std::unique_ptr<TaSim> sim;
    termios before{};
    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    std::string err;
};

class SignalWithTheLineOpen : public SignalRun, public testing::WithParamInterface<int> {};

} // namespace

TEST_P(SignalWithTheLineOpen, ReleasesTheLineFlushesTheLogAndEndsWithStatusZero)
{
    Start();
    WaitForOpenLine();
    kill(pid, GetParam());
    // The log is written out before the release begins, so it is on disk while the
    // program still waits out the release.
    EXPECT_TRUE(WaitFor([&] { return TranscriptHas("ATCM0\\r"); }, kEndingMs));
    EXPECT_EQ(ReadFileText(root + "/Vemtix.LOG"), kHeldLog);
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(errorLines(err), (std::vector<std::string>{headlessLine(root), "vemtix: line released on COM2"})) << err;
    EXPECT_EQ(ReadFileText(root + "/Vemtix.LOG"), kHeldLog);
    ExpectDeviceFreeAsBefore();
    EXPECT_EQ(Received(), kBringUp + "ATCM0\r");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWithTheLineOpen, testing::Values(SIGHUP, SIGTERM, SIGINT),
                         CaseName(SignalName));

namespace {

class SignalThatEndsByDefault : public SignalRun, public testing::WithParamInterface<int> {
protected:
    SignalThatEndsByDefault()
    {
        // Some of these dump core by default: none of that here.
        getrlimit(RLIMIT_CORE, &m_savedCore);
        rlimit none = m_savedCore;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &none);
    }
    ~SignalThatEndsByDefault() override { setrlimit(RLIMIT_CORE, &m_savedCore); }

    // The wait status within the ending's bound; -1 (then killed) when it overstays.
    int EndStatus()
    {
        int status = -1;
        const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kEndingMs);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
        }
        pid = -1;
        err = ReadPipe(errFd, "", 1000);
        return status;
    }

private:
    rlimit m_savedCore{};
};

} // namespace

// Any other signal that ends a program still switches the adapter back and leaves
// the device as it was; then the program dies of the signal, as it would have.
TEST_P(SignalThatEndsByDefault, SwitchesTheAdapterBackRestoresTheDeviceAndEndsByTheSignal)
{
    const int signal = GetParam();
    Start();
    WaitForOpenLine();
    kill(pid, signal);
    const int status = EndStatus();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "; " << err;
    EXPECT_EQ(WTERMSIG(status), signal);
    const std::vector<std::string> lines = errorLines(err);
    ASSERT_EQ(lines.size(), 2u) << err;
    const std::string name =
        "SIG" + (signal >= SIGRTMIN ? "RTMIN+" + std::to_string(signal - SIGRTMIN) : SignalName(signal));
    EXPECT_TRUE(lines[1].find("ended by " + name + ";") != std::string::npos ||
                lines[1].find("crashed (" + name + ")") != std::string::npos)
        << lines[1];
    EXPECT_EQ(ReadFileText(root + "/Vemtix.LOG"), kHeldLog);
    ExpectDeviceFreeAsBefore();
    EXPECT_EQ(Received(), kBringUp + "ATCM0\r");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalThatEndsByDefault,
                         testing::Values(SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                                         SIGXCPU, SIGPWR, SIGSTKFLT, SIGTRAP, SIGSYS, SIGRTMIN + 1, SIGRTMIN + 3),
                         CaseName([](long long signal) {
                             return signal >= SIGRTMIN ? "RTMIN" + std::to_string(signal - SIGRTMIN)
                                                       : SignalName(signal);
                         }));

TEST_F(SignalRun, ASignalDuringTheBringUpIsActedOnOnceTheLineIsUp)
{
    // Slow answers keep the adapter busy; the bring-up's own waits keep the program
    // in it for some 300 ms after the first command.
    Start({"--byte-delay", "20"});
    ASSERT_TRUE(WaitFor([&] { return TranscriptHas("< AT\\r"); }, kStartPatienceMs));
    kill(pid, SIGTERM);
    EXPECT_EQ(ReadPipe(outFd, "line open", kEndingMs), "line open 1\n");
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(errorLines(err), (std::vector<std::string>{headlessLine(root), "vemtix: line released on COM2"})) << err;
    EXPECT_EQ(ReadFileText(root + "/Vemtix.LOG"), kHeldLog);
    ExpectDeviceFreeAsBefore();
    EXPECT_EQ(Received(), kBringUp + "ATCM0\r");
}

// The second signal must neither kill the program nor skip the restore; that it cuts
// the waits short is shown on the test clock (EndingRelease).
TEST_F(SignalRun, ASecondSignalDuringTheReleaseStillEndsWithZeroAndRestoresTheDevice)
{
    Start();
    WaitForOpenLine();
    kill(pid, SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return TranscriptHas("ATCM0\\r"); }, kEndingMs));
    kill(pid, SIGINT);
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(errorLines(err), (std::vector<std::string>{headlessLine(root), "vemtix: line released on COM2"})) << err;
    EXPECT_EQ(ReadFileText(root + "/Vemtix.LOG"), kHeldLog);
    ExpectDeviceFreeAsBefore();
    EXPECT_EQ(Received(), kBringUp + "ATCM0\r");
}

TEST_F(SignalRun, ALogThatCannotBeWrittenOutIsReportedAndTheProgramEndsAllTheSame)
{
    logOnFullDisk = true;
    Start();
    WaitForOpenLine();
    // The log's timed write fails first, shown as a headless program shows a box.
    const std::string box = "Vemtix Windows Application: Disk full while accessing " + root +
                            "/Vemtix.LOG (File too large).\n";
    ASSERT_EQ(ReadPipe(errFd, box, kStartPatienceMs), headlessLine(root) + "\n" + box);
    kill(pid, SIGTERM);
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(errorLines(err),
              (std::vector<std::string>{"vemtix: the trace log " + root +
                                            "/Vemtix.LOG could not be written (File too large): 2 lines lost",
                                        "vemtix: line released on COM2"}))
        << err;
    ExpectDeviceFreeAsBefore();
    EXPECT_EQ(Received(), kBringUp + "ATCM0\r");
}
