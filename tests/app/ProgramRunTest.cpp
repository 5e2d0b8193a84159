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
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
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

namespace {

constexpr uid_t kNobody = 65534;

// Where a hostile run plants its things: the log's folder, open to nobody when the
// row runs the program as nobody, and a file outside the program's own.
struct HostilePlace {
    std::string root;
    std::string log;
    std::string outside;
};

struct HostileLogCase {
    std::string name;
    std::function<void(const HostilePlace& place)> plant;
    // The reason after "cannot create the trace log LOG: "; "%" stands for the log,
    // "@" for `outside`.
    std::string reason;
    bool needsRoot = false;
    bool asNobody = false;
};

void PrintTo(const HostileLogCase& row, std::ostream* out) { *out << row.name; }

class HostileLog : public testing::TestWithParam<HostileLogCase> {};

// "mode:owner size text" of `path` (not followed), to tell that nothing of it changed.
std::string fingerprint(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return "missing";
    const std::string text = S_ISREG(info.st_mode) ? ReadFileText(path) : "";
    return std::to_string(info.st_mode) + ":" + std::to_string(info.st_uid) + " " + text;
}

void ownedBy(const std::string& path, uid_t owner, mode_t mode)
{
    EXPECT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
    if (mode != 0) {
        EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
    }
}

} // namespace

// Whatever stands in place of the log, the start neither hangs nor changes anything
// that is not the program's own: it names what it found and ends with status 1.
TEST_P(HostileLog, IsRefusedByNameWithoutAHangAndLeftAsItWas)
{
    const HostileLogCase& row = GetParam();
    if ((row.needsRoot || row.asNobody) && geteuid() != 0)
        GTEST_SKIP() << "only root gives files away";
    TempDir dir;
    const HostilePlace place{dir.File("root"), dir.File("root/Vemtix.LOG"), dir.File("outside")};
    std::filesystem::create_directory(place.root);
    const std::string runtime = dir.File("runtime");
    std::filesystem::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    if (row.asNobody) {
        chmod(dir.Path().c_str(), 0755);
        ownedBy(place.root, kNobody, 0700);
        ownedBy(runtime, kNobody, 0700);
    }
    row.plant(place);
    const std::string before = fingerprint(place.log) + " / " + fingerprint(place.outside);
    std::vector<std::string> args{"--headless", "--windir", runtime, "--drive-root", place.root};
    std::string program = VEMTIX_PATH;
    if (row.asNobody) {
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program});
        program = SETPRIV_PATH;
    }
    const ChildRun run = RunChild(program, args, {"XDG_RUNTIME_DIR=" + runtime});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::string reason = row.reason;
    if (const auto at = reason.find('@'); at != std::string::npos)
        reason.replace(at, 1, place.outside);
    if (const auto at = reason.find('%'); at != std::string::npos)
        reason.replace(at, 1, place.log);
    EXPECT_EQ(run.err, "vemtix: cannot create the trace log " + place.log + ": " + reason + "\n");
    EXPECT_EQ(fingerprint(place.log) + " / " + fingerprint(place.outside), before);
    EXPECT_FALSE(std::filesystem::exists(place.log + ".old"));
}

INSTANTIATE_TEST_SUITE_P(Places, HostileLog, testing::Values(
    HostileLogCase{"FifoWithoutAReader", [](const HostilePlace& at) { mkfifo(at.log.c_str(), 0600); },
                   "% is a FIFO, not a regular file"},
    HostileLogCase{"Folder", [](const HostilePlace& at) { mkdir(at.log.c_str(), 0700); },
                   "% is a folder, not a regular file"},
    HostileLogCase{"LinkToADevice", [](const HostilePlace& at) { EXPECT_EQ(symlink("/dev/null", at.log.c_str()), 0); },
                   "/dev/null is a device, not a regular file"},
    HostileLogCase{"LinkToAnotherUsersFile",
                   [](const HostilePlace& at) {
                       WriteFileText(at.outside, "theirs\n");
                       ownedBy(at.outside, kNobody, 0666);
                       EXPECT_EQ(symlink(at.outside.c_str(), at.log.c_str()), 0);
                   },
                   "@ belongs to another user (65534)", true},
    HostileLogCase{"LinkToRootsFileAsNobody",
                   [](const HostilePlace& at) {
                       WriteFileText(at.outside, "root's\n");
                       chmod(at.outside.c_str(), 0666);
                       EXPECT_EQ(symlink(at.outside.c_str(), at.log.c_str()), 0);
                       ownedBy(at.log, kNobody, 0);
                   },
                   "@ belongs to another user (0)", false, true},
    HostileLogCase{"AnotherUsersDanglingLink",
                   [](const HostilePlace& at) {
                       EXPECT_EQ(symlink(at.outside.c_str(), at.log.c_str()), 0);
                       ownedBy(at.log, kNobody, 0);
                       chmod(at.root.c_str(), 01777);
                   },
                   "the symbolic link % belongs to another user (65534), so it is not followed",
                   true}), CaseName());

// A FIFO with a reader that never reads: the open neither waits nor writes a byte.
TEST(ProgramRun, AFifoWithAReaderInPlaceOfTheLogIsRefusedWithoutAByte)
{
    TempDir dir;
    const std::string log = dir.File("Vemtix.LOG");
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    const int reader = open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const ChildRun run = runProgram({"--headless", "--windir", dir.Path(), "--drive-root", dir.Path()},
                                    {"XDG_RUNTIME_DIR=" + dir.Path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "vemtix: cannot create the trace log " + log + ": " + log + " is a FIFO, not a regular file\n");
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
}

// A disk that is full at the start ends it as one without an inode left does.
TEST(ProgramRun, ALogFolderWithoutRoomEndsTheStartAsOneWithoutAnInode)
{
    if (std::string(UNSHARE_PATH).empty())
        GTEST_SKIP() << "no unshare";
    TempDir dir;
    const std::string small = dir.File("small");
    std::filesystem::create_directory(small);
    // Room for the folder and an empty log, but not one block more.
    const std::string script = "mount -t tmpfs -o size=4k tmpfs \"$1\" || exit 97\n"
                               "mkdir -p \"$1/state/vemtix\" && head -c 4096 /dev/zero > \"$1/fill\"\n"
                               "exec \"$2\" --headless --windir \"$3\" --drive-root \"$1/state/vemtix\"\n";
    const ChildRun run = RunChild(UNSHARE_PATH, {"-rm", "sh", "-c", script, "sh", small, VEMTIX_PATH, dir.Path()},
                                  {"XDG_RUNTIME_DIR=" + dir.Path()});
    if (run.exitCode == 97 || run.exitCode == -1 || run.err.rfind("unshare:", 0) == 0)
        GTEST_SKIP() << "no mount namespace here: " << run.err;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "vemtix: cannot create the trace log " + small + "/state/vemtix/Vemtix.LOG: No space left on "
                       "device\n");
}

// An account without a home folder, and no HOME: the program says so and makes
// nothing in the folder it was started in, nor in the root folder.
TEST(ProgramRun, WithoutAnyHomeFolderTheStartSaysSoAndMakesNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root runs the program as an account that does not exist";
    constexpr uid_t kNoAccount = 54321;
    ASSERT_EQ(getpwuid(kNoAccount), nullptr);
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const std::string started = dir.File("started");
    const std::string runtime = dir.File("runtime");
    for (const std::string& folder : {started, runtime}) {
        std::filesystem::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), kNoAccount, kNoAccount), 0);
        chmod(folder.c_str(), 0700);
    }
    const std::string script = "cd \"$1\" && exec env -u HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME "
                               "XDG_RUNTIME_DIR=\"$2\" \"$3\" --reuid=54321 --regid=54321 --clear-groups -- "
                               "\"$4\" --headless";
    const ChildRun run = RunChild("/bin/sh", {"-c", script, "sh", started, runtime, SETPRIV_PATH, VEMTIX_PATH});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("vemtix: no home folder: HOME is not set to a folder and the account has none"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("vemtix: cannot create the trace log Vemtix.LOG: there is no home folder to keep it in\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(started));
    EXPECT_FALSE(std::filesystem::exists("/Vemtix.LOG"));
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
