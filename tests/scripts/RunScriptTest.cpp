// scripts/run, the script behind make run: one simulator per COM port, the program
// on them, and SIGTERM ending all of it; Ctrl+C, SIGTERM and a hang-up in a terminal
// session as a shell makes one; a simulator that does not start, and a build that
// lacks the programs.
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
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


// A terminal session as an interactive shell makes one for a command: the leader
// (the shell) has the pseudo-terminal as its controlling terminal and stays; the
// command (the job, as make run would be) gets a process group of its own and the
// terminal's foreground. Only because the leader stays is the job's group not
// orphaned, and so a member that touches the terminal from the background is
// stopped, as the user saw, and not merely refused.
class TerminalSession {
public:
    explicit TerminalSession(const std::vector<std::string>& command)
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        const std::string device = ptsname(m_master);
        tcgetattr(m_master, &m_modesBefore);
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            return;
        // Everything the children need is made before the fork: after it, in a
        // process with threads, only calls that are safe in a signal handler are.
        std::vector<std::string> words(command);
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        m_leader = fork();
        if (m_leader == 0)
            Lead(device.c_str(), argv.data(), report[1]);
        close(report[1]);
        m_report = report[0];
        if (m_leader > 0 && read(m_report, &m_job, sizeof m_job) != sizeof m_job)
            m_job = -1;
    }
    ~TerminalSession()
    {
        if (m_job > 0)
            kill(-m_job, SIGKILL);
        if (m_leader > 0)
            ReapChild(m_leader, 5000);
        if (m_report >= 0)
            close(m_report);
        HangUp();
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    pid_t Job() const { return m_job; }
    pid_t Leader() const { return m_leader; }
    // Types on the terminal.
    void Type(const std::string& keys) { [[maybe_unused]] const ssize_t n = write(m_master, keys.data(), keys.size()); }
    // Reads what the terminal shows until a whole line holding `marker` has come.
    std::string ReadUntilLine(const std::string& marker, int patienceMs)
    {
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
             std::chrono::steady_clock::now() < deadline;) {
            const auto at = m_shown.find(marker);
            if (at != std::string::npos && m_shown.find('\n', at) != std::string::npos)
                break;
            m_shown += ReadPipe(m_master, "\n", 200);
        }
        return m_shown;
    }
    // The terminal goes away, as when its window is closed.
    void HangUp()
    {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }
    bool ModesUnchanged() const
    {
        termios now{};
        if (tcgetattr(m_master, &now) != 0)
            return false;
        return now.c_iflag == m_modesBefore.c_iflag && now.c_oflag == m_modesBefore.c_oflag &&
               now.c_cflag == m_modesBefore.c_cflag && now.c_lflag == m_modesBefore.c_lflag &&
               std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(m_modesBefore.c_cc));
    }
    // How the job ended or stopped, as the shell saw it ("exited 0", "stopped 22",
    // "killed 9"); "" when it did neither within the patience.
    std::string Outcome(int patienceMs)
    {
        int status = 0;
        pollfd ready{m_report, POLLIN, 0};
        if (poll(&ready, 1, patienceMs) <= 0 || read(m_report, &status, sizeof status) != sizeof status)
            return "";
        if (WIFSTOPPED(status))
            return "stopped " + std::to_string(WSTOPSIG(status));
        if (WIFSIGNALED(status))
            return "killed " + std::to_string(WTERMSIG(status));
        return "exited " + std::to_string(WEXITSTATUS(status));
    }

private:
    // The leader's part, in the forked child.
    [[noreturn]] static void Lead(const char* device, char* const* argv, int report)
    {
        setsid();
        const int terminal = open(device, O_RDWR);  // the session's controlling terminal
        if (terminal < 0)
            _exit(127);
        // A shell survives its terminal's hang-up long enough to hang up its jobs,
        // and may hand the terminal on from the background.
        signal(SIGHUP, SIG_IGN);
        signal(SIGTTOU, SIG_IGN);
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            tcsetpgrp(terminal, getpid());
            for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
                ::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            dup2(terminal, STDIN_FILENO);
            dup2(terminal, STDOUT_FILENO);
            dup2(terminal, STDERR_FILENO);
            if (terminal > STDERR_FILENO)
                close(terminal);
            execv(argv[0], argv);
            _exit(127);
        }
        setpgid(job, job);
        tcsetpgrp(terminal, job);
        [[maybe_unused]] ssize_t n = write(report, &job, sizeof job);
        int status = 0;
        while (waitpid(job, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
        n = write(report, &status, sizeof status);
        // A stopped job would hold the terminal for ever.
        if (WIFSTOPPED(status)) {
            kill(-job, SIGKILL);
            waitpid(job, &status, 0);
        }
        _exit(0);
    }

    int m_master = -1;
    int m_report = -1;
    pid_t m_leader = -1;
    pid_t m_job = -1;
    std::string m_shown;
    termios m_modesBefore{};
};

// The processes of session `session`.
std::vector<pid_t> SessionMembers(pid_t session)
{
    std::vector<pid_t> members;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = ReadFileText(entry.path().string() + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // After the command name: state, ppid, pgrp, session.
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0, group = 0, sid = 0;
        if (fields >> state >> parent >> group >> sid && sid == session)
            members.push_back(std::stoi(name));
    }
    return members;
}

struct EndingCase {
    const char* name;
    // What the user does to the session.
    std::function<void(TerminalSession&)> end;
    bool terminalStays;
};

void PrintTo(const EndingCase& row, std::ostream* out) { *out << row.name; }

class RunScriptInATerminal : public testing::TestWithParam<EndingCase> {};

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

TEST_P(RunScriptInATerminal, EndsWithStatusZeroLeavingNoProcessAndTheTerminalAsItWas)
{
    TempDir root;
    TerminalSession session({RUN_SCRIPT, BUILD_DIR, "--headless", "--drive-root", root.Path(), "--windir", root.Path()});
    ASSERT_GT(session.Job(), 0);
    KillLeftovers leftovers;
    const Announced told = Parse(session.ReadUntilLine("run: vemtix", 20000));
    leftovers.pids = told.simulators;
    leftovers.pids.push_back(told.program);
    ASSERT_GT(told.program, 0) << session.ReadUntilLine("", 0);
    ASSERT_EQ(told.simulators.size(), 4u);
    // The program's signal handlers are in place once the log exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(root.File("Vemtix.LOG")); }, 20000));

    GetParam().end(session);
    EXPECT_EQ(session.Outcome(20000), "exited 0") << session.ReadUntilLine("", 0);
    EXPECT_TRUE(Gone(told.program)) << "vemtix left running";
    for (const pid_t pid : told.simulators)
        EXPECT_TRUE(Gone(pid)) << "ta-sim " << pid << " left running";
    EXPECT_EQ(SessionMembers(session.Leader()), std::vector<pid_t>{session.Leader()});
    if (GetParam().terminalStays) {
        EXPECT_TRUE(session.ModesUnchanged());
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, RunScriptInATerminal, testing::Values(
    EndingCase{"CtrlC", [](TerminalSession& session) { session.Type("\x03"); }, true},
    EndingCase{"Sigterm", [](TerminalSession& session) { kill(session.Job(), SIGTERM); }, true},
    // The shell hangs up its jobs when its terminal goes.
    EndingCase{"TerminalClosed",
               [](TerminalSession& session) {
                   session.HangUp();
                   kill(-session.Job(), SIGHUP);
               },
               false}),
    CaseName());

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
