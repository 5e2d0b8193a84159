// A million random requests from a driver module, loaded as --driver loads it, into
// the program running in this process and into the headless program: requests of every type and beyond, random
// arguments and handles, blocks freed under the program, nested requests, timer
// churn and trace lines. Afterwards the program still closes through its guard,
// its trace list never held more than 512 lines, its log holds exactly the lines it
// accepted, in order, and the resident memory stayed flat after the first 100,000
// requests. The headless program takes the same flood and ends on SIGTERM, saying
// nothing on standard error.
#include "capi/DriverModule.h"
#include "platform/Comm.h"
#include "tests/e2e/FloodModule.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace {

constexpr long kRequests = 1000000;
// Only ends a test that hangs; nothing is timed.
constexpr auto kPatience = std::chrono::minutes(15);
// Once the trace list is full and every kind of request has been seen, the
// program holds nothing more per request. The margin takes the allocator's ups and
// downs; a leak of 5 bytes a request over the 900,000 that follow would exceed it.
constexpr long kRssMarginBytes = 4L << 20;

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer keeps freed blocks in quarantine up to its own limit, so
// the resident size grows by design there; its leak check stands in.
constexpr bool kRssMeaningful = false;
#else
constexpr bool kRssMeaningful = true;
#endif
// The ending after SIGTERM: the flush of the log and the release.
constexpr int kEndingMs = 3000;

long Count(const std::string& text, char c)
{
    return std::count(text.begin(), text.end(), c);
}

// A fixed seed keeps a run repeatable; VEMTIX_FLOOD_SEED tries another, and a seed
// that ever failed is rerun with it.
std::uint64_t FloodSeed()
{
    const char* chosen = std::getenv("VEMTIX_FLOOD_SEED");
    return chosen ? std::strtoull(chosen, nullptr, 10) : 2169433394u;
}

void ExpectSameBytes(const std::string& log, const std::string& wanted)
{
    EXPECT_TRUE(log == wanted) << "the log differs from the accepted lines from byte "
                               << std::mismatch(log.begin(), log.end(), wanted.begin(), wanted.end()).first -
                                      log.begin();
}

} // namespace

TEST(DriverFlood, AMillionRandomRequestsLeaveTheProgramWorkingAndItsLogWhole)
{
    TempDir dir;
    // Every port names a device that is not there: a bring-up fails at once.
    for (int port = 1; port <= 4; ++port)
        SetCommPortDevice(port, dir.File("no-device"));
    DriverModuleLoad load = LoadDriverModule(FLOOD_DRIVER_MODULE);
    ASSERT_TRUE(load.driver) << load.error;
    void* module = dlopen(FLOOD_DRIVER_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    const auto configure = reinterpret_cast<FloodConfigureProc>(dlsym(module, "FloodConfigure"));
    const auto progress = reinterpret_cast<FloodProgressProc>(dlsym(module, "FloodProgress"));
    ASSERT_TRUE(configure && progress);

    const std::uint64_t seed = FloodSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string expected = dir.File("expected");
    configure(seed, kRequests, expected.c_str());

    RunningProgram::Options options;
    options.installed = load.driver.get();
    RunningProgram program(options);
    ASSERT_TRUE(program.Started());
    CVemtixView* view = program.View();
    const FloodReport& report = *progress();
    int mostListed = 0;
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (!report.done && std::chrono::steady_clock::now() < giveUp) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        mostListed = std::max(mostListed, view->m_listTrace.GetCount());
    }
    ASSERT_TRUE(report.done) << report.requests << " requests out";
    ASSERT_FALSE(report.failed);
    // What the last batch posted.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    EXPECT_EQ(report.requests, kRequests);
    EXPECT_LE(mostListed, 512);
    const int listed = view->m_listTrace.GetCount();
    EXPECT_EQ(listed, static_cast<int>(std::min<long>(512, report.accepted)));
    EXPECT_EQ(view->m_nTraceCount, listed - 1);
    ASSERT_GT(listed, 0);
    EXPECT_EQ(view->m_listTrace.GetText(listed - 1), report.lastLine);

    // The guard closes the log with its buffer and ends the program.
    program.Frame()->SendMessage(WM_CLOSE);
    EXPECT_EQ(program.Frame(), nullptr);
    const std::string log = ReadFileText(program.DriveRoot() + "/Vemtix.LOG");
    const std::string wanted = ReadFileText(expected);
    EXPECT_EQ(Count(log, '\n'), Count(wanted, '\n'));
    ExpectSameBytes(log, wanted);

    ASSERT_EQ(report.rssCount, static_cast<int>(kRequests / 100000));
    const long page = sysconf(_SC_PAGESIZE);
    const long first = report.rssPages[0] * page;
    const long most = *std::max_element(report.rssPages + 1, report.rssPages + report.rssCount) * page;
    std::cout << report.requests << " requests (" << report.posted << " posted, " << report.nested
              << " nested, depth up to " << report.maxDepth << "), " << report.timerExpiries << " timer expiries, "
              << report.callbacks << " callbacks, " << report.traceRequests << " trace requests, "
              << report.accepted << " lines logged; resident " << first / 1024 << " KiB after 100,000, at most "
              << most / 1024 << " KiB later\n";
    if (kRssMeaningful) {
        EXPECT_LE(most, first + kRssMarginBytes);
    }
    dlclose(module);
}

TEST(DriverFlood, TheHeadlessProgramTakesAMillionAndEndsWithItsLogWhole)
{
    TempDir dir;
    const std::uint64_t seed = FloodSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string expected = dir.File("expected");
    int out[2];
    int err[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    std::vector<std::string> args{"--headless", "--windir", dir.File("windows"), "--drive-root", dir.File("root"),
                                  "--driver", FLOOD_DRIVER_MODULE};
    // Every port names a device that is not there: a bring-up fails at once.
    for (int port = 1; port <= 4; ++port)
        args.insert(args.end(), {"--port", "COM" + std::to_string(port) + "=" + dir.File("no-device")});
    const pid_t pid = SpawnChild(VEMTIX_PATH, args, out[1], err[1],
                                 {"XDG_RUNTIME_DIR=" + dir.Path(),
                                  // The flood's bring-ups fail on ports without a device, and
                                  // the program warns of each; a report or a crash must stand out.
                                  "QT_LOGGING_RULES=vemtix.warning=false",
                                  "VEMTIX_FLOOD=" + std::to_string(seed) + " " + std::to_string(kRequests) + " " +
                                      expected});
    close(out[1]);
    close(err[1]);
    ASSERT_GT(pid, 0);

    const int patienceMs = static_cast<int>(std::chrono::milliseconds(kPatience).count());
    const std::string said = ReadPipe(out[0], "\n", patienceMs);
    long accepted = 0;
    long first = 0;
    long most = 0;
    int failed = 1;
    const bool done = std::sscanf(said.c_str(), "flood done %ld %ld %ld %d", &accepted, &first, &most, &failed) == 4;
    kill(pid, SIGTERM);
    EXPECT_EQ(ReapChild(pid, kEndingMs), 0);
    const std::string complaints = ReadPipe(err[0], "", 1000);
    close(out[0]);
    close(err[0]);
    ASSERT_TRUE(done) << "the program said: " << said << complaints;
    EXPECT_EQ(failed, 0);
    // No sanitizer report and no complaint beyond the warnings turned off: the
    // headless run's first line alone.
    EXPECT_EQ(complaints, "vemtix: no window (headless); the trace log is " + dir.File("root") +
                              "/Vemtix.LOG; Ctrl+C ends the program\n");

    const std::string log = ReadFileText(dir.File("root") + "/Vemtix.LOG");
    const std::string wanted = ReadFileText(expected);
    // A line may hold a line feed of its own: the count is of the lines' ends and more.
    EXPECT_GE(Count(wanted, '\n'), accepted);
    EXPECT_GT(accepted, 0);
    ExpectSameBytes(log, wanted);
    const long page = sysconf(_SC_PAGESIZE);
    std::cout << accepted << " lines logged by the headless program; resident " << first * page / 1024
              << " KiB after 100,000, at most " << most * page / 1024 << " KiB later\n";
    if (kRssMeaningful) {
        EXPECT_LE(most * page, first * page + kRssMarginBytes);
    }
}
