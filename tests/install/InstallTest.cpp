// The installed program, as a user or a packager gets it: the build tree installed
// with cmake --install into a temporary DESTDIR, its files in their places and
// valid, the installed programs running, and a driver module of another project
// built through pkg-config against the installed header alone and loaded.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {

// Given in full to each of the two waits in the module test, first for the debug text and then for
// the program's end, so it is not a budget for both together.
constexpr int kPatienceMs = 20000;

// Installs the build tree once for the whole test program.
class Installed : public testing::Test {
protected:
    // Runs once before the first test and only stores the result of the install. SetUp checks it,
    // so a failed install fails each test with the installer's own output.
    static void SetUpTestSuite()
    {
        s_dest = new TempDir;
        // DESTDIR goes in front of the prefix without becoming part of it: bin/vemtix is installed
        // for /usr but lands in <temp>/usr/bin/vemtix, the path that Usr("bin/vemtix") returns.
        s_install = RunChild(CMAKE_PATH, {"--install", BUILD_DIR, "--prefix", "/usr"}, {"DESTDIR=" + s_dest->Path()});
    }
    static void TearDownTestSuite()
    {
        delete s_dest;
        s_dest = nullptr;
    }
    // A fatal failure here makes GoogleTest skip the test's body, so the tests can take a finished
    // install for granted.
    void SetUp() override { ASSERT_EQ(s_install.exitCode, 0) << s_install.out << s_install.err; }

    // Takes a path without a leading slash, and only works while s_dest is set, between the
    // suite's set-up and tear-down.
    static std::string Usr(const std::string& path) { return s_dest->Path() + "/usr/" + path; }

    static TempDir* s_dest;
    static ChildRun s_install;
};

TempDir* Installed::s_dest = nullptr;
ChildRun Installed::s_install;

// Splits at whitespace and drops the line end that pkg-config prints. Quotes have no meaning here,
// so each flag must be free of blanks. Empty text gives no words.
std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

} // namespace

TEST_F(Installed, PutsEveryFileInItsPlace)
{
    for (const char* path : {"bin/vemtix", "bin/vemtix-msn", "bin/vemtix-capi", "bin/ta-sim",
                             "include/vemtix/CapiModule.h", "include/vemtix/capi-app.h",
                             "include/vemtix/capi-gateway.h", "share/pkgconfig/libvemtix-capi.pc",
                             "share/man/man1/vemtix-capi.1.gz",
                             "share/pkgconfig/vemtix-capi.pc", "share/applications/vemtix.desktop",
                             "share/icons/hicolor/scalable/apps/vemtix.svg",
                             "share/icons/hicolor/16x16/apps/vemtix.png", "share/icons/hicolor/32x32/apps/vemtix.png",
                             "share/icons/hicolor/48x48/apps/vemtix.png", "share/icons/hicolor/64x64/apps/vemtix.png",
                             "share/icons/hicolor/128x128/apps/vemtix.png",
                             "share/icons/hicolor/256x256/apps/vemtix.png", "share/man/man1/vemtix.1.gz",
                             "share/man/man1/vemtix-msn.1.gz", "share/man/man1/ta-sim.1.gz",
                             "share/doc/vemtix/README.md", "share/doc/vemtix/copyright",
                             "share/doc/vemtix/changelog.gz"})
        EXPECT_TRUE(std::filesystem::is_regular_file(Usr(path))) << path;
    EXPECT_NE(ReadFileText(Usr("share/doc/vemtix/copyright")).find("MIT License"), std::string::npos);
    // The PNGs are PNGs, not empty files of a failed render.
    EXPECT_EQ(ReadFileText(Usr("share/icons/hicolor/48x48/apps/vemtix.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(Installed, TheInstalledProgramsRunAndSayTheProjectsVersion)
{
    const ChildRun help = RunChild(Usr("bin/vemtix"), {"--help"}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    // Searching backwards from position 0 can only match at position 0, so this checks that the
    // output starts with the text.
    EXPECT_EQ(help.out.rfind("Usage: vemtix [options] [text]\n", 0), 0u) << help.out;
    // The package is named after the project's version; the program must say the same.
    const ChildRun version = RunChild(Usr("bin/vemtix"), {"--version"});
    // Compares the first line including its line end. Without a line end, npos + 1 wraps to 0, the
    // substring is empty and the check fails.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1), "vemtix " PROJECT_VERSION "\n");
    const ChildRun simulator = RunChild(Usr("bin/ta-sim"), {"--help"});
    EXPECT_EQ(simulator.exitCode, 0) << simulator.err;
    EXPECT_EQ(simulator.out.rfind("Usage: ta-sim [options]\n", 0), 0u) << simulator.out;
    // The tool runs without a display and says the same version.
    const ChildRun tool = RunChild(Usr("bin/vemtix-msn"), {"--help"}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(tool.exitCode, 0) << tool.err;
    EXPECT_EQ(tool.out.rfind("Usage: vemtix-msn [OPTION]... COMMAND\n", 0), 0u) << tool.out;
    // The same licence lines as the program's.
    const std::string licence = version.out.substr(version.out.find('\n') + 1);
    EXPECT_EQ(licence.rfind("License MIT: <https://opensource.org/licenses/MIT>.\n", 0), 0u) << licence;
    // The whole output must match, with the licence text taken from what vemtix printed, so
    // rewording it in one program alone fails here.
    EXPECT_EQ(RunChild(Usr("bin/vemtix-msn"), {"--version"}).out, "vemtix-msn " PROJECT_VERSION "\n" + licence);
    EXPECT_EQ(RunChild(Usr("bin/ta-sim"), {"--version"}).out, "ta-sim " PROJECT_VERSION "\n" + licence);
}

TEST_F(Installed, TheDesktopEntryAndTheManualPagesAreValid)
{
    const ChildRun desktop = RunChild(DESKTOP_FILE_VALIDATE_PATH, {Usr("share/applications/vemtix.desktop")});
    EXPECT_EQ(desktop.exitCode, 0);
    // The validator can print warnings and still exit with 0, so its output must be empty as well.
    EXPECT_EQ(desktop.out + desktop.err, "");
    const std::string entry = ReadFileText(Usr("share/applications/vemtix.desktop"));
    // The line ends on both sides make this match a whole line: "TryExec=vemtix" or "Exec=vemtix
    // %f" would not do.
    EXPECT_NE(entry.find("\nExec=vemtix\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=vemtix\n"), std::string::npos) << entry;
    for (const char* page :
         {"share/man/man1/vemtix.1.gz", "share/man/man1/vemtix-msn.1.gz", "share/man/man1/vemtix-capi.1.gz",
          "share/man/man1/ta-sim.1.gz"}) {
        // With -l the page is read from the given file, not looked up among the system's manuals.
        // The warnings go to standard error, which must stay empty. Width and locale are fixed so
        // that the text does not depend on the caller's environment.
        const ChildRun man = RunChild(MAN_PATH, {"--warnings", "-l", Usr(page)}, {"MANWIDTH=80", "LC_ALL=C.UTF-8"});
        EXPECT_EQ(man.exitCode, 0) << page;
        EXPECT_EQ(man.err, "") << page;
        EXPECT_NE(man.out.find("EXIT STATUS"), std::string::npos) << page;
        // Stamped by the build: the footer names the project's version and a date.
        const std::string footer = man.out.substr(man.out.rfind('\n', man.out.size() - 2) + 1);
        EXPECT_TRUE(std::regex_search(footer, std::regex("^ *vemtix " PROJECT_VERSION " +[0-9]{4}-[0-9]{2}-[0-9]{2} ")))
            << page << ": " << footer;
        // Catches an @NAME@ placeholder that the build left unfilled. It also means that no page
        // may show an @ for another reason.
        EXPECT_EQ(man.out.find('@'), std::string::npos) << page;
    }
}

TEST_F(Installed, AModuleBuiltThroughPkgConfigAgainstTheInstalledHeaderLoads)
{
    // Only the installed .pc file is seen, none of the system's.
    const ChildRun flags = RunChild(PKG_CONFIG_PATH, {"--cflags", "vemtix-capi"},
                                    {"PKG_CONFIG_LIBDIR=" + Usr("share/pkgconfig"), "PKG_CONFIG_PATH="});
    ASSERT_EQ(flags.exitCode, 0) << flags.err;
    TempDir work;
    // Strict C11 with warnings as errors: the installed header has to compile cleanly in another
    // project's C code.
    std::vector<std::string> compile{"-std=c11", "-pedantic-errors", "-Wall", "-Werror", "-shared", "-fPIC"};
    // Compile flags are enough, as the module calls the program through the table passed to
    // CapiAttachHost and links no library of the project.
    for (const std::string& flag : Words(flags.out))
        compile.push_back(flag);
    compile.insert(compile.end(), {"-o", work.File("module.so"), INSTALLED_MODULE_SOURCE});
    const ChildRun build = RunChild(C_COMPILER_PATH, compile);
    ASSERT_EQ(build.exitCode, 0) << flags.out << build.err;

    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const pid_t program = SpawnChild(Usr("bin/vemtix"),
                                     {"--headless", "--windir", work.Path(), "--drive-root", work.Path(), "--driver",
                                      work.File("module.so")},
                                     -1, err[1], {"QT_LOGGING_RULES=vemtix.debug=true", "XDG_RUNTIME_DIR=" + work.Path()});
    // While this copy of the write end is open, the pipe cannot report its end, even if the
    // program dies early.
    close(err[1]);
    ASSERT_GT(program, 0);
    // The module requests its log line before it prints this text, so the program is not told to
    // end before that request.
    const std::string debug = ReadPipe(err[0], "installed module: ready", kPatienceMs);
    kill(program, SIGTERM);
    const int status = ReapChild(program, kPatienceMs);
    // Closed only after the program has ended: a late write to a pipe without a reader would raise
    // SIGPIPE in it and spoil its status.
    close(err[0]);
    EXPECT_NE(debug.find("installed module: ready"), std::string::npos) << debug;
    EXPECT_EQ(status, 0);
    // The module's text has no line end, so the program adds the CR LF. The exact comparison also
    // rules out further lines in the log.
    EXPECT_EQ(ReadFileText(work.File("Vemtix.LOG")), "installed module: ready\r\n");
}

TEST_F(Installed, AnApplicationBuiltThroughPkgConfigAgainstTheInstalledLibraryRuns)
{
    // The empty sysroot keeps a value from the caller's environment from being put in front of the
    // paths.
    const std::vector<std::string> pkgEnvironment{"PKG_CONFIG_LIBDIR=" + Usr("share/pkgconfig"), "PKG_CONFIG_PATH=",
                                                  "PKG_CONFIG_SYSROOT_DIR="};
    const ChildRun flags = RunChild(PKG_CONFIG_PATH, {"--cflags", "--libs", "libvemtix-capi"}, pkgEnvironment);
    ASSERT_EQ(flags.exitCode, 0) << flags.err;
    const ChildRun libdir = RunChild(PKG_CONFIG_PATH, {"--variable=libdir", "libvemtix-capi"}, pkgEnvironment);
    TempDir work;
    std::vector<std::string> compile{"-std=c11", "-pedantic-errors", "-Wall", "-Werror", "-o", work.File("app"),
                                     INSTALLED_APP_SOURCE};
    // The library flags follow the source file, because a linker may drop a library named before
    // the code that needs it.
    for (const std::string& flag : Words(flags.out))
        compile.push_back(flag);
    // A library built with a sanitizer needs its runtime in the executable that loads it, so the
    // application is built with the same flags.
    for (const std::string& flag : Words(SANITIZE_FLAGS))
        compile.push_back(flag);
    const ChildRun build = RunChild(C_COMPILER_PATH, compile);
    ASSERT_EQ(build.exitCode, 0) << flags.out << build.err;
    // No vemtix runs for this runtime folder.
    const std::vector<std::string> environment{"LD_LIBRARY_PATH=" + Words(libdir.out).at(0),
                                               "XDG_RUNTIME_DIR=" + work.Path()};
    const ChildRun app = RunChild(work.File("app"), {}, environment);
    EXPECT_EQ(app.exitCode, 0) << app.err;
    // The application returns 0 whatever the library answers, so this line is what checks the
    // answer.
    EXPECT_EQ(app.out, "0x10F0 vemtix is not running\n");
    const ChildRun tool = RunChild(Usr("bin/vemtix-capi"), {"--version"}, environment);
    EXPECT_EQ(tool.out.substr(0, tool.out.find('\n') + 1), "vemtix-capi " PROJECT_VERSION "\n") << tool.err;
}
