// The built program, run as a user runs it: its answers to --help and --version,
// refused options and driver modules, a display it cannot reach, a log file that
// cannot be made, the second instance, and what a headless run says first.
#include "app/CVemtixApp.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ForeignLink.h"
#include "tests/support/TempDir.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

ChildRun runProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment = {})
{
    return RunChild(VEMTIX_PATH, args, environment);
}

struct RefusedCase {
    std::vector<std::string> args;
    std::string error;  // the one line on standard error
};

void PrintTo(const RefusedCase& row, std::ostream* out)
{
    *out << std::filesystem::path(row.args.back()).filename().string();
}

class RefusedStart : public testing::TestWithParam<RefusedCase> {};

} // namespace

TEST(ProgramRun, HelpAndVersionAnswerWithoutADisplay)
{
    const ChildRun help = runProgram({"--help"}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: vemtix [options] [text]\n", 0), 0u);
    EXPECT_NE(help.out.find("--driver PATH"), std::string::npos);
    EXPECT_NE(help.out.find("vemtix.debug=true"), std::string::npos);
    EXPECT_NE(help.out.find("vemtix.warning=false"), std::string::npos);
    const ChildRun version = runProgram({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("vemtix 0.94\nLicense MIT: ", 0), 0u) << version.out;
}

TEST_P(RefusedStart, SaysWhyInOneLineAndEndsWithStatusTwo)
{
    TempDir dir;
    std::vector<std::string> args{"--headless", "--drive-root", dir.Path(), "--windir", dir.Path()};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const ChildRun run = runProgram(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, GetParam().error + "\n");
    // Refused before any window: no first display, so no log file.
    EXPECT_FALSE(std::filesystem::exists(dir.File("Vemtix.LOG")));
}

INSTANTIATE_TEST_SUITE_P(Starts, RefusedStart, testing::Values(
    RefusedCase{{"--frobnicate"}, "vemtix: unknown option '--frobnicate' (try --help)"},
    RefusedCase{{"--port", "COM2"},
                "vemtix: --port wants COMn=DEVICE with an absolute device path, not \"COM2\" (try --help)"},
    RefusedCase{{"--port", "COM9=/dev/null"}, "vemtix: --port names COM1 to COM4, not \"COM9\" (try --help)"},
    RefusedCase{{"--port", "COM1=/dev/null", "--port", "com5=/dev/null"},
                "vemtix: --port names COM1 to COM4, not \"com5\" (try --help)"},
    RefusedCase{{"--driver", NO_PUT_MESSAGE_DRIVER_MODULE},
                std::string("vemtix: driver module '") + NO_PUT_MESSAGE_DRIVER_MODULE +
                    "' lacks the export 'CapiPutMessage'"},
    RefusedCase{{"--driver", REFUSING_DRIVER_MODULE},
                std::string("vemtix: driver module '") + REFUSING_DRIVER_MODULE +
                    "' refused to attach (CapiAttachHost returned 1)"}), CaseName());

namespace {

struct DisplayCase {
    std::string name;
    std::vector<std::string> environment;
    std::string error;  // the one line on standard error
};

void PrintTo(const DisplayCase& row, std::ostream* out)
{
    *out << row.environment.back();
}

class UnreachableDisplay : public testing::TestWithParam<DisplayCase> {};

} // namespace

// Qt's own way out here is an abort with a core dump (status 134).
TEST_P(UnreachableDisplay, EndsWithOneLineAndStatusOne)
{
    TempDir dir;
    // The first of a name counts: the case's own come before the defaults.
    std::vector<std::string> environment(GetParam().environment);
    environment.insert(environment.end(), {"WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + dir.Path()});
    const ChildRun run = runProgram({"--drive-root", dir.Path(), "--windir", dir.Path()}, environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, GetParam().error + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("Vemtix.LOG")));
}

// A display number that no X server here has.
INSTANTIATE_TEST_SUITE_P(Displays, UnreachableDisplay, testing::Values(
    DisplayCase{"StaleDisplay", {"QT_QPA_PLATFORM=xcb", "DISPLAY=:9371"},
                "vemtix: the Qt platform 'xcb' cannot open the display ':9371': could not connect to display :9371; "
                "run with --headless to run without a display"},
    // X's platform is not told Wayland's display.
    DisplayCase{"X11WithWaylandOnly", {"QT_QPA_PLATFORM=xcb", "DISPLAY=", "WAYLAND_DISPLAY=wayland-9371"},
                "vemtix: the Qt platform 'xcb' cannot open the display: could not connect to display; run with "
                "--headless to run without a display"},
    DisplayCase{"StaleWaylandDisplay", {"QT_QPA_PLATFORM=wayland", "DISPLAY=", "WAYLAND_DISPLAY=wayland-9371"},
                "vemtix: the Qt platform 'wayland' cannot open the display 'wayland-9371': Failed to create "
                "wl_display (No such file or directory); run with --headless to run without a display"},
    DisplayCase{"UnknownPlatform", {"DISPLAY=", "QT_QPA_PLATFORM=bogus"},
                "vemtix: the Qt platform plugin 'bogus' is not installed; run with --headless to run without a "
                "display"}), CaseName());

TEST(ProgramRun, AModuleThatCannotBeLoadedIsNamed)
{
    TempDir dir;
    const ChildRun run = runProgram({"--headless", "--drive-root", dir.Path(), "--driver", dir.File("none.so")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.rfind("vemtix: cannot load driver module '" + dir.File("none.so") + "'", 0), 0u);
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
}

TEST(ProgramRun, ALogFileThatCannotBeMadeEndsTheProgramWithStatusOne)
{
    TempDir dir;
    WriteFileText(dir.File("file"), "");
    // The module reports each call on the debugger output.
    const ChildRun run = runProgram({"--headless", "--windir", dir.Path(), "--drive-root", dir.File("file/root"),
                                     "--driver", GOOD_DRIVER_MODULE},
                                    {"QT_LOGGING_RULES=vemtix.debug=true"});
    EXPECT_EQ(run.exitCode, 1);
    const auto set = run.err.find("CapiControl 1 ");
    const auto ready = run.err.find("CapiControl 5 0");
    ASSERT_NE(set, std::string::npos) << run.err;
    ASSERT_NE(ready, std::string::npos) << run.err;
    EXPECT_LT(set, ready);
    EXPECT_EQ(run.err.find("Capi", ready + 1), std::string::npos) << "announced after the log failed:\n" << run.err;
}

TEST(ProgramRun, ALogFileThatCannotBeMadeIsNamedWithItsReason)
{
    TempDir dir;
    WriteFileText(dir.File("file"), "");
    const std::vector<std::string> args{"--headless", "--windir", dir.Path(), "--drive-root", dir.File("file/root")};
    const ChildRun run = runProgram(args, {"XDG_RUNTIME_DIR=" + dir.Path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "vemtix: cannot create the trace log " + dir.File("file/root") + "/Vemtix.LOG: Not a directory\n");
    const ChildRun quiet = runProgram(args, {"XDG_RUNTIME_DIR=" + dir.Path(), "QT_LOGGING_RULES=vemtix.warning=false"});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.err, "");
}

// A folder that cannot be made is the cause to name, not the open that fails after it.
TEST(ProgramRun, ALogFolderThatFindsNoInodeLeftSaysNoSpace)
{
    if (std::string(UNSHARE_PATH).empty())
        GTEST_SKIP() << "no unshare";
    TempDir dir;
    const std::string small = dir.File("small");
    std::filesystem::create_directory(small);
    // A file system with room for one folder, in a mount namespace of the run's own.
    const std::string script = "mount -t tmpfs -o size=1m,nr_inodes=2 tmpfs \"$1\" || exit 97\n"
                               "exec \"$2\" --headless --windir \"$3\" --drive-root \"$1/state/vemtix\"\n";
    const ChildRun run = RunChild(UNSHARE_PATH, {"-rm", "sh", "-c", script, "sh", small, VEMTIX_PATH, dir.Path()},
                                  {"XDG_RUNTIME_DIR=" + dir.Path()});
    if (run.exitCode == 97 || run.exitCode == -1 || run.err.rfind("unshare:", 0) == 0)
        GTEST_SKIP() << "no mount namespace here: " << run.err;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "vemtix: cannot create the trace log " + small + "/state/vemtix/Vemtix.LOG: No space left on "
                       "device\n");
}

// In a log folder that others may write, a link planted as Vemtix.LOG would have the
// log truncate and overwrite its target, a file of the user's.
TEST(ProgramRun, AnotherUsersLinkInPlaceOfTheLogIsRefusedAndItsTargetKept)
{
    TempDir dir;
    const std::string shared = dir.File("shared");
    std::filesystem::create_directory(shared);
    WriteFileText(dir.File("victim"), "the user's own\n");
    if (!PlantForeignLink(shared, dir.File("victim"), shared + "/Vemtix.LOG"))
        GTEST_SKIP() << "only root plants a link as another user";
    const TempDir runtime;
    const ChildRun run = runProgram({"--headless", "--windir", runtime.Path(), "--drive-root", shared},
                                    {"XDG_RUNTIME_DIR=" + runtime.Path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "vemtix: cannot create the trace log " + shared + "/Vemtix.LOG: the symbolic link " + shared +
                           "/Vemtix.LOG belongs to another user (65534), so it is not followed\n");
    EXPECT_EQ(ReadFileText(dir.File("victim")), "the user's own\n");
}

// Told at start, before anything else, not first when the number dialog reads it.
TEST(ProgramRun, ASettingsFileThatCannotBeReadIsToldAtStart)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("Vemtix.INI"));
    WriteFileText(dir.File("file"), "");
    const ChildRun run = runProgram({"--headless", "--windir", dir.Path(), "--drive-root", dir.File("file/root")},
                                    {"XDG_RUNTIME_DIR=" + dir.Path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.find("vemtix: the settings file " + dir.File("Vemtix.INI") +
                           " cannot be read (not a regular file); it is used as missing\n"),
              0u)
        << run.err;
}

// The module reports each call on the debugger output, which is on here: a second
// instance says why it ends, and calls no module.
TEST(ProgramRun, ASecondInstanceEndsAtOnceWithoutAWindowOrADriverCall)
{
    CVemtixApp first;
    ASSERT_FALSE(first.PreviousInstanceRunning());
    TempDir dir;
    const std::vector<std::string> args{"--headless", "--drive-root", dir.Path(), "--windir", dir.Path(), "--driver",
                                        GOOD_DRIVER_MODULE};
    const ChildRun run = runProgram(args, {"QT_LOGGING_RULES=vemtix.debug=true"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, "vemtix: another instance is running (" + first.InstanceLockPath() + " is held by process " +
                           std::to_string(getpid()) + "); this one ends\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("Vemtix.LOG")));
    const ChildRun quiet = runProgram(args, {"QT_LOGGING_RULES=vemtix.warning=false"});
    EXPECT_EQ(quiet.exitCode, 3);
    EXPECT_EQ(quiet.err, "");
}

// Nothing shows on the screen, so the first line says so, where the trace lines
// go, and how to end the run. Without a display the run is headless without being
// asked; an empty variable is none, as Qt takes it.
TEST(ProgramRun, AHeadlessRunsFirstLineSaysThereIsNoWindowWhereTheLogIsAndThatCtrlCEndsIt)
{
    struct Run {
        std::vector<std::string> option;
        std::vector<std::string> environment;
    };
    for (const Run& run : {Run{{"--headless"}, {}},
                           Run{{}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}}}) {
        TempDir dir;
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        std::vector<std::string> args{"--drive-root", dir.Path(), "--windir", dir.Path()};
        args.insert(args.begin(), run.option.begin(), run.option.end());
        std::vector<std::string> environment(run.environment);
        environment.push_back("XDG_RUNTIME_DIR=" + dir.Path());
        const pid_t pid = SpawnChild(VEMTIX_PATH, args, devNull, out[1], environment);
        close(devNull);
        close(out[1]);
        ASSERT_GT(pid, 0);
        const std::string first = ReadPipe(out[0], "\n", 20000);
        kill(pid, SIGTERM);
        EXPECT_EQ(ReapChild(pid, 20000), 0);
        close(out[0]);
        EXPECT_EQ(first, "vemtix: no window (headless); the trace log is " + dir.File("Vemtix.LOG") +
                             "; Ctrl+C ends the program\n");
    }
}
