// The installed program, as a user or a packager gets it: the build tree installed
// with cmake --install into a temporary DESTDIR, each package's component on its
// own with exactly its files, stripped, the installed programs running, a driver
// module of another project built through pkg-config against the installed header
// alone and loaded, an application built with the development package's pkg-config
// file alone, and the Debian packages themselves as lintian sees them.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

constexpr int kPatienceMs = 20000;
// cpack and lintian on a busy machine.
constexpr int kPackagingPatienceMs = 180000;
const std::string kLibDir = LIBDIR;

// Installs the components (the packages' contents) into DESTDIR `dest`, stripped as
// the packages are.
ChildRun InstallComponents(const std::string& dest, const std::vector<std::string>& components)
{
    ChildRun last;
    for (const std::string& component : components) {
        last = RunChild(CMAKE_PATH, {"--install", BUILD_DIR, "--prefix", "/usr", "--component", component, "--strip"},
                        {"DESTDIR=" + dest}, kPatienceMs);
        if (last.exitCode != 0)
            break;
    }
    return last;
}

// The files and links under `root`, relative to it.
std::set<std::string> FilesUnder(const std::string& root)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_directory() || entry.is_symlink())
            files.insert(entry.path().lexically_relative(root).string());
    }
    return files;
}

std::set<std::string> Docs(const std::string& package, std::set<std::string> files)
{
    files.insert({"usr/share/doc/" + package + "/copyright", "usr/share/doc/" + package + "/changelog.gz"});
    return files;
}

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

// Each component is one Debian package: the program's, the library alone (named
// after its soname), its development files, and the driver module header.
TEST(InstalledPackages, EachHoldsExactlyItsOwnFilesStripped)
{
    const std::string lib = "usr/" + kLibDir + "/";
    const std::string icons = "usr/share/icons/hicolor/";
    const std::map<std::string, std::set<std::string>> packages = {
        {"vemtix", Docs("vemtix", {"usr/bin/vemtix", "usr/bin/vemtix-msn", "usr/bin/vemtix-capi", "usr/bin/ta-sim",
                                   "usr/share/applications/vemtix.desktop", icons + "scalable/apps/vemtix.svg",
                                   icons + "16x16/apps/vemtix.png", icons + "32x32/apps/vemtix.png",
                                   icons + "48x48/apps/vemtix.png", icons + "64x64/apps/vemtix.png",
                                   icons + "128x128/apps/vemtix.png", icons + "256x256/apps/vemtix.png",
                                   "usr/share/man/man1/vemtix.1.gz", "usr/share/man/man1/vemtix-msn.1.gz",
                                   "usr/share/man/man1/vemtix-capi.1.gz", "usr/share/man/man1/ta-sim.1.gz",
                                   "usr/share/doc/vemtix/README.md"})},
        {"lib", Docs("libvemtix-capi0", {lib + "libvemtix-capi.so.0", lib + "libvemtix-capi.so." PROJECT_VERSION})},
        {"dev", Docs("libvemtix-capi-dev", {"usr/include/vemtix/capi-app.h", "usr/include/vemtix/capi-gateway.h",
                                            lib + "libvemtix-capi.so", lib + "pkgconfig/libvemtix-capi.pc"})},
        {"sdk", Docs("vemtix-dev", {"usr/include/vemtix/CapiModule.h", "usr/share/pkgconfig/vemtix-capi.pc"})},
    };
    for (const auto& [component, files] : packages) {
        const TempDir dest;
        const ChildRun install = InstallComponents(dest.Path(), {component});
        ASSERT_EQ(install.exitCode, 0) << component << ": " << install.out << install.err;
        EXPECT_EQ(FilesUnder(dest.Path()), files) << component;
        // Stripped of symbols and of the compilers' notes, as Debian's strip leaves them.
        for (const std::string& file : files) {
            const std::string bytes = ReadFileText(dest.File(file));
            if (std::filesystem::is_symlink(dest.File(file)) || bytes.rfind("\x7f" "ELF", 0) != 0)
                continue;
            for (const char* section : {".symtab", ".comment"})
                EXPECT_EQ(bytes.find(std::string(1, '\0') + section + '\0'), std::string::npos) << file << " " << section;
        }
        for (const std::string& file : files) {
            if (file.ends_with("/copyright")) {
                EXPECT_NE(ReadFileText(dest.File(file)).find("MIT License"), std::string::npos) << file;
            }
        }
    }
}

TEST_F(Installed, TheIconsAreRendered)
{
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

// A developer installs the library's two packages: the application builds with the
// development package's pkg-config file alone and runs on the library package.
TEST(InstalledPackages, AnApplicationBuildsWithTheDevelopmentPackagesPkgConfigFileAlone)
{
    const TempDir dest;
    const ChildRun install = InstallComponents(dest.Path(), {"lib", "dev"});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    const std::vector<std::string> pkgEnvironment{"PKG_CONFIG_LIBDIR=" + dest.File("usr/" + kLibDir + "/pkgconfig"),
                                                  "PKG_CONFIG_PATH=", "PKG_CONFIG_SYSROOT_DIR="};
    const ChildRun flags = RunChild(PKG_CONFIG_PATH, {"--cflags", "--libs", "libvemtix-capi"}, pkgEnvironment);
    ASSERT_EQ(flags.exitCode, 0) << flags.err;
    const ChildRun libdir = RunChild(PKG_CONFIG_PATH, {"--variable=libdir", "libvemtix-capi"}, pkgEnvironment);
    EXPECT_EQ(std::filesystem::canonical(Words(libdir.out).at(0)), std::filesystem::canonical(dest.File("usr/" + kLibDir)));
    TempDir work;
    std::vector<std::string> compile{"-std=c11", "-pedantic-errors", "-Wall", "-Werror", "-o", work.File("app"),
                                     INSTALLED_APP_SOURCE};
    for (const std::string& flag : Words(flags.out))
        compile.push_back(flag);
    for (const std::string& flag : Words(SANITIZE_FLAGS))
        compile.push_back(flag);
    const ChildRun build = RunChild(C_COMPILER_PATH, compile, {}, kPatienceMs);
    ASSERT_EQ(build.exitCode, 0) << flags.out << build.err;
    // No vemtix runs for this runtime folder.
    const std::vector<std::string> environment{"LD_LIBRARY_PATH=" + Words(libdir.out).at(0),
                                               "XDG_RUNTIME_DIR=" + work.Path()};
    const ChildRun app = RunChild(work.File("app"), {}, environment);
    EXPECT_EQ(app.exitCode, 0) << app.err;
    EXPECT_EQ(app.out, "0x10F0 vemtix is not running\n");
}

TEST_F(Installed, TheToolSaysTheProjectsVersionOnTheInstalledLibrary)
{
    const ChildRun tool = RunChild(Usr("bin/vemtix-capi"), {"--version"}, {"LD_LIBRARY_PATH=" + Usr(kLibDir)});
    EXPECT_EQ(tool.out.substr(0, tool.out.find('\n') + 1), "vemtix-capi " PROJECT_VERSION "\n") << tool.err;
}

// make run builds vemtix_programs: the programs, the library and what is installed
// beside them, and nothing of the tests, benchmarks and fuzz targets, although this
// build has them. make's dry run, with every target taken as out of date, lists what
// it would compile and changes nothing.
TEST(ProgramsTarget, BuildsWhatIsInstalledAndNoTest)
{
    if (std::string(GENERATOR) != "Unix Makefiles")
        GTEST_SKIP() << "the dry run is make's";
    const ChildRun dry = RunChild(MAKE_PATH, {"-C", BUILD_DIR, "-n", "-B", "vemtix_programs"}, {}, kPatienceMs);
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    for (const char* source : {"/app/main.cpp", "/adapter/main.cpp", "/cli/main.cpp", "/cli/CapiToolMain.cpp",
                               "/client/CapiApp.c", "/res/vemtix.svg"})
        EXPECT_NE(dry.out.find(SOURCE_DIR + std::string(source)), std::string::npos) << source;
    for (const char* folder : {"/tests/", "/bench/", "/fuzz/"})
        EXPECT_EQ(dry.out.find(SOURCE_DIR + std::string(folder)), std::string::npos) << folder;
}

// The packages as make deb builds them, as a Debian maintainer checks them.
TEST(DebianPackages, PassLintianAndTheLibraryRunsLdconfigByTrigger)
{
    // A sanitized build is never packaged: its programs need the sanitizers' runtime.
    if (std::string(SANITIZE_FLAGS) != "")
        GTEST_SKIP() << "packages are built from a build without the sanitizers";
    const TempDir out;
    const ChildRun cpack =
        RunChild(CPACK_PATH, {"-G", "DEB", "--config", BUILD_DIR "/CPackConfig.cmake", "-B", out.Path()}, {},
                 kPackagingPatienceMs);
    ASSERT_EQ(cpack.exitCode, 0) << cpack.out << cpack.err;
    std::map<std::string, std::string> debs;
    for (const auto& entry : std::filesystem::directory_iterator(out.Path())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".deb")
            debs[name.substr(0, name.find('_'))] = entry.path().string();
    }
    std::vector<std::string> names;
    for (const auto& [name, path] : debs) {
        names.push_back(name);
        // make deb names each package it built.
        EXPECT_NE(cpack.out.find(path + " generated"), std::string::npos) << cpack.out;
    }
    ASSERT_EQ(names, (std::vector<std::string>{"libcapi20-vemtix", "libvemtix-capi-dev", "libvemtix-capi0", "vemtix",
                                               "vemtix-dev"}));

    std::vector<std::string> lintian{"--pedantic", "-I"};
    for (const auto& [name, path] : debs)
        lintian.push_back(path);
    const ChildRun check = RunChild(LINTIAN_PATH, lintian, {}, kPackagingPatienceMs);
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(check.out, "");

    // ldconfig runs through dpkg's trigger, not through maintainer scripts.
    const ChildRun control = RunChild(DPKG_DEB_PATH, {"--info", debs["libvemtix-capi0"]});
    for (const char* member : {" shlibs", " symbols", " triggers"})
        EXPECT_NE(control.out.find(member), std::string::npos) << member << "\n" << control.out;
    for (const char* member : {"postinst", "postrm"})
        EXPECT_EQ(control.out.find(member), std::string::npos) << member << "\n" << control.out;
    const auto controlFile = [&](const std::string& name) {
        return RunChild("/bin/sh", {"-c", "\"$0\" --ctrl-tarfile \"$1\" | tar -xO ./" + name, DPKG_DEB_PATH,
                                    debs["libvemtix-capi0"]}).out;
    };
    EXPECT_EQ(controlFile("triggers"), "activate-noawait ldconfig\n");
    EXPECT_EQ(controlFile("shlibs"), "libvemtix-capi 0 libvemtix-capi0 (>= " PROJECT_VERSION ")\n");
    // Every export of the library, each with the version it came with: a new one
    // is added to the file in packaging/ with the version it is new in.
    EXPECT_EQ(controlFile("symbols"), ReadFileText(SOURCE_DIR "/packaging/libvemtix-capi0.symbols"));
    const ChildRun depends = RunChild(DPKG_DEB_PATH, {"--field", debs["vemtix"], "Depends"});
    EXPECT_EQ(depends.out.rfind("libvemtix-capi0 (= " PROJECT_VERSION "), ", 0), 0u) << depends.out;
}
