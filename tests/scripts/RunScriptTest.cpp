// scripts/run, the script behind make run: one simulator per COM port, the program
// on them, and SIGTERM ending all of it; a simulator that does not start, and a
// build that lacks the programs.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the script tells on standard output.
struct Announced {
    std::map<std::string, std::string> devices;  // port -> device
    std::vector<pid_t> simulators;
    pid_t program = -1;
};

Announced Parse(const std::string& out)
{
    Announced told;
    static const std::regex simulator(R"(run: (COM[1-4]) on (\S+) \(ta-sim pid (\d+)\))");
    static const std::regex program(R"(run: vemtix \(pid (\d+)\))");
    for (std::sregex_iterator it(out.begin(), out.end(), simulator), end; it != end; ++it) {
        told.devices[(*it)[1]] = (*it)[2];
        told.simulators.push_back(std::stoi((*it)[3]));
    }
    std::smatch match;
    if (std::regex_search(out, match, program))
        told.program = std::stoi(match[1]);
    return told;
}

// Reads `fd` until a whole line holding `marker` has come, or nothing more does.
std::string ReadUntilLine(int fd, const std::string& marker)
{
    std::string text;
    for (;;) {
        const auto at = text.find(marker);
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            return text;
        const std::string more = ReadPipe(fd, '\n');
        if (more.empty())
            return text;
        text += more;
    }
}

// The script's arguments for /bin/sh, which starts it from the root directory with
// no terminal on its input, as an unattended caller would.
std::vector<std::string> ScriptCommand(const std::vector<std::string>& args)
{
    std::vector<std::string> words{"-c", "cd / && exec \"$0\" \"$@\" </dev/null", RUN_SCRIPT};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

bool Gone(pid_t pid)
{
    return kill(pid, 0) == -1 && errno == ESRCH;
}

std::vector<std::string> CommandLineOf(pid_t pid)
{
    const std::string text = ReadFileText("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> words;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The log as its lines; a failure unless every line ends in CR LF.
std::vector<std::string> LogLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(log.substr(start, end - start));
    EXPECT_EQ(start, log.size()) << "not a text of CR LF lines: " << log;
    for (const std::string& line : lines)
        EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << line;
    return lines;
}

// Whatever a failed test leaves running is killed, so that it holds no terminal.
struct KillLeftovers {
    ~KillLeftovers()
    {
        for (const pid_t pid : pids)
            if (pid > 0 && !Gone(pid))
                kill(pid, SIGKILL);
        if (script > 0)
            waitpid(script, nullptr, WNOHANG);
    }
    pid_t script = -1;
    std::vector<pid_t> pids;
};

} // namespace

TEST(RunScript, RunsTheProgramOnASimulatorPerPortAndSigtermEndsAllWithStatusZero)
{
    TempDir root;
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const int err = open(root.File("stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const pid_t script = SpawnChild(
        "/bin/sh",
        ScriptCommand({BUILD_DIR, "--headless", "--drive-root", root.Path(), "--windir", root.Path()}), out[1],
        err);
    close(out[1]);
    close(err);
    ASSERT_GT(script, 0);
    KillLeftovers leftovers;
    leftovers.script = script;
    const Announced told = Parse(ReadUntilLine(out[0], "run: vemtix"));
    close(out[0]);
    leftovers.pids = told.simulators;
    leftovers.pids.push_back(told.program);
    leftovers.pids.push_back(script);
    ASSERT_GT(told.program, 0) << ReadFileText(root.File("stderr"));
    ASSERT_EQ(told.simulators.size(), 4u);
    ASSERT_EQ(told.devices.size(), 4u);

    // Each port on a device of its own, each device a live simulator's.
    std::set<std::string> devices;
    for (const auto& [port, device] : told.devices)
        devices.insert(device);
    EXPECT_EQ(devices.size(), 4u);
    for (const pid_t pid : told.simulators)
        EXPECT_FALSE(Gone(pid));

    // The log exists once the first display ran; the program's signal handlers are
    // in place by then.
    const std::string logPath = root.File("Vemtix.LOG");
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(logPath); }, 10000))
        << ReadFileText(root.File("stderr"));
    const std::vector<std::string> words = CommandLineOf(told.program);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], std::string(BUILD_DIR) + "/app/vemtix");
    for (const auto& [port, device] : told.devices) {
        const std::string mapping = port + "=" + device;
        const auto at = std::find(words.begin(), words.end(), mapping);
        EXPECT_TRUE(at != words.end() && *(at - 1) == "--port") << mapping;
    }
    ASSERT_EQ(kill(script, SIGTERM), 0);
    EXPECT_EQ(ReapChild(script, 15000), 0) << ReadFileText(root.File("stderr"));
    EXPECT_TRUE(Gone(told.program));
    for (const pid_t pid : told.simulators)
        EXPECT_TRUE(Gone(pid)) << "ta-sim " << pid << " left running";

    // The stand-in driver's start-up line names the driver and the port.
    const std::vector<std::string> lines = LogLines(ReadFileText(logPath));
    EXPECT_EQ(lines, std::vector<std::string>{"CAPI 1.1 stand-in driver ready on COM1 at 38400 bit/s"});
}

TEST(RunScript, ASimulatorThatDoesNotStartIsOneLineAndStatusOneAndTheOthersAreStopped)
{
    // The simulators' state folder is the test's; COM3's state file is a folder,
    // which its simulator cannot read.
    const std::string com3State = std::string(std::getenv("XDG_STATE_HOME")) + "/vemtix/ta-sim-COM3.state";
    ASSERT_TRUE(std::filesystem::create_directories(com3State));
    TempDir root;
    const ChildRun run = RunChild(
        "/bin/sh", ScriptCommand({BUILD_DIR, "--headless", "--drive-root", root.Path(), "--windir", root.Path()}));
    std::filesystem::remove(com3State);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("run: the adapter simulator for COM3 did not start (ta-sim: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    const Announced told = Parse(run.out);
    EXPECT_EQ(told.simulators.size(), 2u) << run.out;
    for (const pid_t pid : told.simulators)
        EXPECT_TRUE(Gone(pid)) << "ta-sim " << pid << " left running";
    EXPECT_EQ(told.program, -1);
    EXPECT_FALSE(std::filesystem::exists(root.File("Vemtix.LOG")));
}

TEST(RunScript, ABuildWithoutTheSimulatorIsOneLineAndStatusOne)
{
    TempDir build;
    const ChildRun run = RunChild("/bin/sh", ScriptCommand({build.Path()}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "run: " + build.File("adapter/ta-sim") + " is missing (make build makes it)\n");
    EXPECT_EQ(run.out, "");
}
