// The program: takes its options, chooses the driver, then runs the application
// object's start-up and message loop.
#include "app/CVemtixApp.h"
#include "app/CommandLine.h"
#include "app/DisplayStart.h"
#include "app/FatalSignals.h"
#include "app/TerminationSignals.h"
#include "capi/Capi.h"
#include "capi/DriverModule.h"
#include "capi/HostApi.h"
#include "driver/StandInDriver.h"
#include "framework/CStdioFile.h"
#include "framework/QtMessageBoxPresenter.h"
#include "gateway/Gateway.h"
#include "platform/Comm.h"
#include "platform/Directories.h"
#include "platform/QtBinding.h"
#include "platform/SerialTranscript.h"
#include "platform/TerminalText.h"
#include "res/Resources.h"
#include "service/CVemtixView.h"

#include <QApplication>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

// The application object, constructed at static initialisation.
CVemtixApp theApp;

namespace {

constexpr const char* kProgramName = "vemtix";
// The project's version, one number for the program, its package and its manual.
constexpr const char* kVersion = VEMTIX_VERSION;
// The exit status of a second instance, which ends at once.
constexpr int kAnotherInstanceStatus = 3;
// Lines traced while a driver call does not return reach the disk this soon.
constexpr unsigned kStuckWriteOutMs = 500;

// Set and not empty: Qt takes an empty variable for one that is not there.
bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

bool hasDisplay() { return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"); }

// Nothing of a headless run shows on the screen, so its first line tells the
// terminal that, where the trace lines go, and how to end it. A reader that has gone
// does not end the program.
void sayHeadless()
{
    const std::string line = TerminalText("vemtix: no window (headless); the trace log is " + TraceLogPath() +
                                          "; Ctrl+C ends the program");
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    std::fprintf(stderr, "%s\n", line.c_str());
    sigaction(SIGPIPE, &saved, nullptr);
}

// Qt's Wayland plugin (6.4) can hang while it takes its connection down: its two
// reading threads wait on each other while the compositor sends nothing. The
// program's own work is done by then, so a teardown that outlasts the patience ends
// the process with the program's status.
constexpr int kTeardownPatienceMs = 2000;

void endTeardownWithin(int status, int patienceMs)
{
    std::thread([status, patienceMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(patienceMs));
        _exit(status);
    }).detach();
}

int refuse(const std::string& why)
{
    // The reason may quote what was typed, control characters and all.
    std::fprintf(stderr, "%s: %s (try --help)\n", kProgramName, TerminalText(why).c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    InstallFatalSignalHandlers();
    BindPlatformToQt();
    // --help and --version answer before Qt starts, so they work without a display;
    // --headless decides the Qt platform. Qt's own options are still there, so the
    // errors of this first look wait for the second.
    const CommandLine early = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (early.help) {
        std::fputs(UsageText(kProgramName).c_str(), stdout);
        return 0;
    }
    if (early.version) {
        std::fputs(VersionText(kProgramName, kVersion).c_str(), stdout);
        return 0;
    }

    // Without a display the program runs headless, as with --headless.
    const bool headless = early.headless || (!hasDisplay() && !isSet("QT_QPA_PLATFORM"));
    if (headless)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto displayStart = std::make_unique<DisplayStart>();
    QApplication application(argc, argv);
    displayStart.reset();

    // Qt has taken its own options out of argv by now.
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty())
        return refuse(line.error);
    if (!line.windowsDirectory.empty())
        SetWindowsDirectory(line.windowsDirectory);
    if (!line.driveRoot.empty())
        SetDriveRoot(line.driveRoot);
    LoadCommPortMap();
    for (const std::string& port : line.ports)
        if (const std::string why = TakeCommPortOption(port); !why.empty())
            return refuse(why);

    // The numbers cross the line: the transcript is its owner's alone.
    std::unique_ptr<SerialTranscript> serialLog;
    std::FILE* serialLogFile = nullptr;
    if (!line.serialLog.empty()) {
        const int fd = open(line.serialLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        serialLogFile = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (!serialLogFile)
            return refuse("--serial-log cannot write '" + line.serialLog + "': " + std::strerror(errno));
        serialLog = std::make_unique<SerialTranscript>(serialLogFile);
    }

    // Before any driver module is loaded, so that a second instance calls none.
    if (theApp.AnotherInstanceRuns())
        return kAnotherInstanceStatus;

    std::unique_ptr<CapiDriver> driver;
    if (line.driverPath.empty()) {
        driver = std::make_unique<StandInDriver>(HostApiTable());
    } else {
        DriverModuleLoad loaded = LoadDriverModule(line.driverPath);
        if (!loaded.driver) {
            std::fprintf(stderr, "%s\n", loaded.error.c_str());
            return 2;
        }
        driver = std::move(loaded.driver);
    }
    SetCapiDriver(driver.get());
    // Applications may connect from now on; the loop serves them once it runs.
    // Without the socket the program still does all else.
    auto gateway = std::make_unique<Gateway>();
    gateway->Start();

    RegisterVemtixResources();
    if (!headless)
        InstallQtMessageBoxPresenter();

    theApp.m_lpCmdLine = line.remainingText;
    // From here a termination signal waits for the loop, which takes it as a close.
    TerminationSignals terminationSignals;
    CStdioFile::WriteOutKeptFileWithin(kStuckWriteOutMs);
    int status = 0;
    if (theApp.InitInstance()) {
        if (headless)
            sayHeadless();
        status = theApp.Run();
    } else if (theApp.AnotherInstanceRuns()) {
        status = kAnotherInstanceStatus;
    }
    terminationSignals.IgnoreFromNowOn();
    // Its applications are released while the driver is still there.
    gateway.reset();
    SetCapiDriver(nullptr);
    serialLog.reset();
    if (serialLogFile)
        std::fclose(serialLogFile);
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        endTeardownWithin(status, kTeardownPatienceMs);
    return status;
}
