#pragma once

// The program started inside the test process: its resources, a fake driver that
// hands over a SettingsBlock while it handles CTL_SET_WINDOW, as a real driver
// does, and the application object's start-up. The trace log and the settings go
// to a fresh temporary directory. Stopped again when the object goes.
#include "app/CMainFrame.h"
#include "app/CVemtixApp.h"
#include "service/CVemtixView.h"
#include "tests/support/FakeDriver.h"
#include "tests/support/TempDir.h"

#include <functional>
#include <string>

struct SettingsContent {
    WORD port = 1;
    WORD speed = 4;
    std::string init = "ATZ";
    DWORD size = 64;
};

// A SettingsBlock of `content.size` bytes, owned by the caller.
HGLOBAL MakeSettingsBlock(const SettingsContent& content);

class RunningProgram {
public:
    struct Options {
        bool deliverSettings = true;
        SettingsContent settings;
        std::string commandLine;
        // Runs inside each CapiControl, after the SettingsBlock was handed over.
        std::function<void(WORD code, DWORD value)> onControl;
        // A driver installed in the fake driver's place (which then sees nothing);
        // the caller keeps it alive while the program runs.
        CapiDriver* installed = nullptr;
    };

    RunningProgram();
    explicit RunningProgram(const Options& options);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return m_started; }
    CMainFrame* Frame() const;
    CVemtixView* View() const;
    // A request of the driver, sent to the service window.
    LRESULT Request(WORD type, LPARAM argument = 0);
    std::string DriveRoot() const { return dir.File("root"); }

    TempDir dir;
    FakeDriver driver;
    HGLOBAL settingsBlock = 0;

private:
    ScopedCapiDriver m_scopedDriver;
    CVemtixApp m_app;
    bool m_started = false;
};
