// The built program on a real X server with a real window manager (Xvfb and
// openbox): text on the command line maps the main window iconic from the start,
// none maps it normal. A window manager may ignore a minimise that comes after the
// first map, so only the state of the first map counts.
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kPatienceMs = 20000;
constexpr int kDisplayAttempts = 3;
constexpr const char* kCaption = "CAPI 1.1A CONFIGURATION";

// Asks `condition` again and again until it holds or the patience is used up.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// A child that is ended (SIGTERM, then SIGKILL when it lingers) when the object goes.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : m_pid(pid) {}
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(Child&& other) noexcept
    {
        Stop();
        m_pid = other.m_pid;
        other.m_pid = -1;
        return *this;
    }

    bool Running() const { return m_pid > 0; }
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        ReapChild(m_pid, 5000);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// An X server on the first free display, with openbox managing it.
class Display {
public:
    Display()
    {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        // -displayfd picks a free display and names it once the server takes clients.
        m_server = Child(SpawnChild(XVFB_PATH, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"},
                                    ready[1], -1));
        close(ready[1]);
        std::string number = m_server.Running() ? ReadPipe(ready[0], "\n", kPatienceMs) : "";
        close(ready[0]);
        if (number.empty() || number.back() != '\n')
            return;
        number.pop_back();
        m_name = ":" + number;
        m_managerLog = std::tmpfile();
        m_manager = Child(SpawnChild(OPENBOX_PATH, {"--sm-disable"}, DevNull(),
                                     m_managerLog ? fileno(m_managerLog) : -1, Environment()));
        // openbox names itself on the root window once it manages the screen.
        m_managed = WaitFor([this] {
            return Run(XPROP_PATH, {"-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") != std::string::npos;
        });
    }

    bool Started() const { return !m_name.empty(); }
    bool Managed() const { return m_managed; }
    // What openbox said on standard error.
    std::string ManagerLog() const
    {
        std::string text;
        if (!m_managerLog)
            return text;
        std::rewind(m_managerLog);
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, m_managerLog))
            text.append(buffer, n);
        return text;
    }
    std::vector<std::string> Environment() const { return {"DISPLAY=" + m_name}; }
    ChildRun Run(const std::string& program, const std::vector<std::string>& args) const
    {
        return RunChild(program, args, Environment());
    }
    int DevNull()
    {
        if (m_devNull < 0)
            m_devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        return m_devNull;
    }
    ~Display()
    {
        m_manager.Stop();
        m_server.Stop();
        if (m_devNull >= 0)
            close(m_devNull);
        if (m_managerLog)
            std::fclose(m_managerLog);
    }

private:
    Child m_server;
    Child m_manager;
    std::string m_name;
    bool m_managed = false;
    int m_devNull = -1;
    std::FILE* m_managerLog = nullptr;
};

// The ICCCM state that the window manager gave the program's main window: "Normal",
// "Iconic", or "" while there is no such window or it is not managed yet.
std::string MainWindowState(const Display& display)
{
    const ChildRun found = display.Run(XDOTOOL_PATH, {"search", "--name", std::string("^") + kCaption + "$"});
    if (found.exitCode != 0 || found.out.empty())
        return "";
    const std::string window = found.out.substr(0, found.out.find('\n'));
    const std::string state = display.Run(XPROP_PATH, {"-id", window, "WM_STATE"}).out;
    const std::string label = "window state: ";
    const auto at = state.find(label);
    if (at == std::string::npos)
        return "";
    return state.substr(at + label.size(), state.find('\n', at) - at - label.size());
}

struct StartCase {
    const char* name;
    std::vector<std::string> text;  // what is left on the command line after the options
    std::string state;
};

void PrintTo(const StartCase& row, std::ostream* out) { *out << row.name; }

class WindowManagerStart : public testing::TestWithParam<StartCase> {};

} // namespace

TEST_P(WindowManagerStart, FirstMapOfTheMainWindowHasTheStateTheCommandLineAsks)
{
    // openbox has been seen, rarely and on a loaded machine, never to take a fresh
    // screen; another server and manager are tried then, as that is not the program's.
    std::unique_ptr<Display> shown;
    for (int attempt = 0; attempt < kDisplayAttempts && !(shown && shown->Managed()); ++attempt) {
        shown = std::make_unique<Display>();
        if (!shown->Started())
            GTEST_SKIP() << "Xvfb cannot start here";
    }
    Display& display = *shown;
    ASSERT_TRUE(display.Managed()) << "openbox did not take the screen, " << kDisplayAttempts
                                   << " times; it said:\n" << display.ManagerLog();

    TempDir dir;
    std::vector<std::string> args{"-platform", "xcb", "--windir", dir.Path(), "--drive-root", dir.Path()};
    args.insert(args.end(), GetParam().text.begin(), GetParam().text.end());
    std::vector<std::string> environment = display.Environment();
    environment.push_back("XDG_RUNTIME_DIR=" + dir.Path());
    Child program(SpawnChild(VEMTIX_PATH, args, display.DevNull(), -1, environment));
    ASSERT_TRUE(program.Running());

    std::string state;
    ASSERT_TRUE(WaitFor([&] { return !(state = MainWindowState(display)).empty(); }))
        << "the main window was not mapped";
    EXPECT_EQ(state, GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(Starts, WindowManagerStart, testing::Values(
    StartCase{"WithText", {"minimised"}, "Iconic"},
    StartCase{"WithoutText", {}, "Normal"}),
    CaseName());
