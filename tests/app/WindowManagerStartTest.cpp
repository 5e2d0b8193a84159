// The built program on a real X server with a real window manager (Xvfb and
// openbox): text on the command line maps the main window iconic from the start,
// none maps it normal. A window manager may ignore a minimise that comes after the
// first map, so only the state of the first map counts.
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Desktop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr const char* kCaption = "CAPI 1.1A CONFIGURATION";

// The ICCCM state that the window manager gave the program's main window: "Normal",
// "Iconic", or "" while there is no such window or it is not managed yet. An iconic
// window is not visible, so the search takes every window of that name.
std::string MainWindowState(const Desktop& desktop)
{
    const ChildRun found = desktop.Run(XDOTOOL_PATH, {"search", "--name", std::string("^") + kCaption + "$"});
    if (found.exitCode != 0 || found.out.empty())
        return "";
    const std::string window = found.out.substr(0, found.out.find('\n'));
    const std::string state = desktop.Property(window, "WM_STATE");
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
    const std::unique_ptr<Desktop> desktop = Desktop::Start();
    if (!desktop || !desktop->Started())
        GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_TRUE(desktop->Managed()) << "openbox did not take the screen; it said:\n" << desktop->ManagerLog();

    TempDir dir;
    std::vector<std::string> args{"-platform", "xcb", "--windir", dir.Path(), "--drive-root", dir.Path()};
    args.insert(args.end(), GetParam().text.begin(), GetParam().text.end());
    std::vector<std::string> environment = desktop->Environment();
    environment.push_back("XDG_RUNTIME_DIR=" + dir.Path());
    OwnedChild program(SpawnChild(VEMTIX_PATH, args, desktop->DevNull(), -1, environment));
    ASSERT_TRUE(program.Running());

    std::string state;
    ASSERT_TRUE(WaitFor([&] { return !(state = MainWindowState(*desktop)).empty(); }, Desktop::kPatienceMs))
        << "the main window was not mapped";
    EXPECT_EQ(state, GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(Starts, WindowManagerStart, testing::Values(
    StartCase{"WithText", {"minimised"}, "Iconic"},
    StartCase{"WithoutText", {}, "Normal"}),
    CaseName());
