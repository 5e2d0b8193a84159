// The program as a native Wayland client of a compositor (weston, headless, on a
// socket of its own in a runtime folder of its own): it starts on the Wayland
// platform with WAYLAND_DISPLAY alone and ends cleanly on SIGTERM; its dialogs are
// children of the main window, a message box the child of its owner, and a dialog
// that the decoration minimised is mapped
// again, so that it cannot stay hidden over a blocked main window; without Qt's
// Wayland plugin it says so and which package has it. What the program asks of the
// compositor is read from libwayland's own trace of its requests (WAYLAND_DEBUG).
#include "tests/support/ChildProcess.h"
#include "tests/support/Desktop.h"
#include "tests/support/TempDir.h"

#include <QLibraryInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kMainWindow = "CAPI 1.1A CONFIGURATION";
constexpr int kPatienceMs = 20000;

// weston on the headless backend, with no configuration file and no idle blanking.
class Compositor {
public:
    Compositor()
    {
        mkdir(m_runtime.c_str(), 0700);
        const int log = open(dir.File("weston.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_weston = OwnedChild(SpawnChild(WESTON_PATH,
                                         {"--backend=headless-backend.so", "--socket=" + kSocket, "--no-config",
                                          "--idle-time=0"},
                                         log, log, {"XDG_RUNTIME_DIR=" + m_runtime, "WAYLAND_DISPLAY=", "DISPLAY="}));
        close(log);
        m_bReady = m_weston.Running() &&
                   WaitFor([this] { return std::filesystem::exists(m_runtime + "/" + kSocket); }, kPatienceMs);
    }

    bool Ready() const { return m_bReady; }
    std::string Log() const { return ReadFileText(dir.File("weston.log")); }
    // What a client of it needs, and nothing of X or of the tests' own platform.
    // Widgets draw into shared memory: the EGL integration is left out, as its
    // driver, unloaded at the end, leaves a buffer that LeakSanitizer cannot name.
    std::vector<std::string> Environment() const
    {
        return {"XDG_RUNTIME_DIR=" + m_runtime, "WAYLAND_DISPLAY=" + kSocket, "DISPLAY=", "QT_QPA_PLATFORM=",
                "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none"};
    }

    TempDir dir;

private:
    const std::string kSocket = "wayland-vemtix-test";
    const std::string m_runtime = dir.File("runtime");
    OwnedChild m_weston;
    bool m_bReady = false;
};

// A toplevel surface as the client's requests made it.
struct Toplevel {
    std::string title;
    std::string parentTitle;  // "" without a parent
    bool minimised = false;
};

// The toplevels of libwayland's trace of a client's requests, in the order they
// were made. Object ids are used again once destroyed, so the trace is read in order.
std::vector<Toplevel> Toplevels(const std::string& trace)
{
    static const std::regex request(R"re(-> xdg_toplevel@(\d+)\.(\w+)\((.*)\))re");
    static const std::regex made(R"re(-> xdg_surface@\d+\.get_toplevel\(new id xdg_toplevel@(\d+)\))re");
    std::vector<Toplevel> toplevels;
    std::map<std::string, std::size_t> live;
    std::size_t start = 0;
    for (std::size_t end; (end = trace.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = trace.substr(start, end - start);
        std::smatch match;
        if (std::regex_search(line, match, made)) {
            live[match[1]] = toplevels.size();
            toplevels.emplace_back();
            continue;
        }
        if (!std::regex_search(line, match, request) || !live.count(match[1]))
            continue;
        Toplevel& toplevel = toplevels[live[match[1]]];
        const std::string what = match[2];
        const std::string argument = match[3];
        if (what == "set_title") {
            toplevel.title = argument.size() >= 2 ? argument.substr(1, argument.size() - 2) : argument;
        } else if (what == "set_parent") {
            std::smatch parent;
            if (std::regex_search(argument, parent, std::regex(R"(xdg_toplevel@(\d+))")) && live.count(parent[1]))
                toplevel.parentTitle = toplevels[live[parent[1]]].title;
        } else if (what == "set_minimized") {
            toplevel.minimised = true;
        } else if (what == "destroy") {
            live.erase(match[1]);
        }
    }
    return toplevels;
}

// Lines of `text` that begin with `word` and a blank, without it.
std::vector<std::string> Steps(const std::string& text, const std::string& word)
{
    std::vector<std::string> steps;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (text.compare(start, word.size() + 1, word + " ") == 0)
            steps.push_back(text.substr(start + word.size() + 1, end - start - word.size() - 1));
    return steps;
}

class Wayland : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(compositor.Ready()) << "weston did not start; it said:\n" << compositor.Log(); }

    // Starts `program` on the compositor with libwayland's trace on its standard
    // error, which goes to `trace`; its standard output comes through `out`.
    pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int& out,
                const std::vector<std::string>& more = {})
    {
        std::vector<std::string> environment = compositor.Environment();
        environment.insert(environment.begin(), more.begin(), more.end());
        environment.push_back("WAYLAND_DEBUG=client");
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return -1;
        const int err = open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = SpawnChild(program, args, pipeFds[1], err, environment);
        close(pipeFds[1]);
        close(err);
        out = pipeFds[0];
        return pid;
    }

    Compositor compositor;
    TempDir dir;
    const std::string trace = dir.File("trace");
};

} // namespace

TEST_F(Wayland, StartsOnWaylandWithWaylandDisplayAloneAndEndsOnSigterm)
{
    int out = -1;
    OwnedChild program(Spawn(VEMTIX_PATH, {"--windir", dir.Path(), "--drive-root", dir.Path()}, out));
    ASSERT_TRUE(program.Running());
    close(out);
    const bool mapped = WaitFor([&] {
        for (const Toplevel& toplevel : Toplevels(ReadFileText(trace)))
            if (toplevel.title == kMainWindow)
                return true;
        return false;
    }, kPatienceMs);
    ASSERT_TRUE(mapped) << "no Wayland window came; the program said:\n" << ReadFileText(trace).substr(0, 2000);
    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Reap(kPatienceMs), 0);
}

TEST_F(Wayland, DialogsAreChildrenOfTheMainWindowAndAMinimisedOneComesBack)
{
    int out = -1;
    OwnedChild probe(Spawn(WAYLAND_DIALOG_PROBE_PATH, {}, out, {"QT_QPA_PLATFORM=wayland"}));
    ASSERT_TRUE(probe.Running());
    const std::string steps = ReadPipe(out, "done\n", 4 * kPatienceMs);
    close(out);
    EXPECT_EQ(probe.Reap(kPatienceMs), 0) << steps;

    const std::vector<std::string> shown = Steps(steps, "shown");
    for (const char* dialog : {"About Vemtix", "TEST", "Phone Numbers"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), dialog), shown.end()) << dialog << " did not come:\n" << steps;
    EXPECT_EQ(Steps(steps, "back"), std::vector<std::string>{"About Vemtix"}) << steps;
    std::vector<std::string> closed = Steps(steps, "closed");
    std::vector<std::string> opened = shown;
    std::sort(closed.begin(), closed.end());
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(closed, opened) << steps;

    std::map<std::string, int> surfaces;
    int ownedBoxes = 0;
    for (const Toplevel& toplevel : Toplevels(ReadFileText(trace))) {
        if (toplevel.title == kMainWindow)
            continue;
        // The number dialog's set-up shows its boxes before the dialog exists, with
        // no owner; those of its OK are the dialog's.
        if (toplevel.title == "Vemtix Windows Application") {
            if (!toplevel.parentTitle.empty()) {
                EXPECT_EQ(toplevel.parentTitle, "Phone Numbers");
                ++ownedBoxes;
            }
            continue;
        }
        ++surfaces[toplevel.title];
        EXPECT_EQ(toplevel.parentTitle, kMainWindow) << toplevel.title;
        if (toplevel.title == "About Vemtix" && surfaces[toplevel.title] == 1) {
            EXPECT_TRUE(toplevel.minimised) << "the probe's minimise did not reach the compositor";
        }
    }
    // The minimised About box, mapped a second time; the others once each.
    EXPECT_EQ(surfaces["About Vemtix"], 2);
    EXPECT_EQ(surfaces["TEST"], 1);
    EXPECT_EQ(surfaces["Phone Numbers"], 1);
    EXPECT_GT(ownedBoxes, 0) << "no message box of the number dialog's OK was its child";
}

TEST_F(Wayland, WithoutQtsWaylandPluginTheProgramSaysSoAndNamesItsPackage)
{
    // A copy of the program whose Qt finds every platform plugin but Wayland's
    // (qt.conf beside a program names its plugin folder).
    const std::string folder = dir.File("bare");
    const std::string platforms = folder + "/plugins/platforms";
    std::filesystem::create_directories(platforms);
    std::filesystem::copy_file(VEMTIX_PATH, folder + "/vemtix");
    WriteFileText(folder + "/qt.conf", "[Paths]\nPlugins = plugins\n");
    for (const auto& plugin :
         std::filesystem::directory_iterator(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms"))
        if (plugin.path().filename().string().find("wayland") == std::string::npos)
            std::filesystem::create_symlink(plugin.path(), platforms + "/" + plugin.path().filename().string());

    int out = -1;
    const pid_t pid = Spawn(folder + "/vemtix", {"--windir", dir.Path(), "--drive-root", dir.Path()}, out);
    ASSERT_GT(pid, 0);
    close(out);
    EXPECT_EQ(ReapChild(pid, kPatienceMs), 1);
    // Qt tries X next, which this session does not have.
    EXPECT_EQ(ReadFileText(trace),
              "vemtix: the Qt platform plugin 'wayland' is not installed (Debian's package qt6-wayland has it); the "
              "Qt platform 'xcb' cannot open the display: could not connect to display; run with --headless to run "
              "without a display\n");
}
