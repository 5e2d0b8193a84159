// Start-up of the program inside the test process: the order of the first
// display, the main frame it builds, and the service window's request table.
#include "capi/CapiModule.h"
#include "framework/CStatusBar.h"
#include "platform/DebugOutput.h"
#include "platform/Directories.h"
#include "platform/GlobalMemory.h"
#include "res/ResourceIds.h"
#include "tests/support/CaseName.h"
#include "tests/support/RunningProgram.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> menuBarTexts(CMainFrame* frame)
{
    std::vector<std::string> texts;
    auto* window = qobject_cast<QMainWindow*>(frame->GetWidget());
    for (QAction* action : window->menuBar()->actions())
        texts.push_back(action->text().toStdString());
    return texts;
}

std::string logPath()
{
    return GetDriveRoot() + "/Vemtix.LOG";
}

} // namespace

TEST(Startup, AnnouncesTheWindowThenClearsSlotsLoadsThePageAndCreatesTheLog)
{
    RunningProgram::Options options;
    options.settings = {2, 4, "AT&F", 64};
    bool logExistedAtReady = true;
    options.onControl = [&](WORD code, DWORD) {
        if (code == CTL_READY)
            logExistedAtReady = std::filesystem::exists(logPath());
    };
    RunningProgram program(options);
    ASSERT_TRUE(program.Started());
    CVemtixView* view = program.View();
    ASSERT_NE(view, nullptr);

    EXPECT_EQ(program.driver.calls,
              (std::vector<DriverCall>{{"CapiControl", {CTL_SET_WINDOW, view->GetSafeHwnd()}},
                                       {"CapiControl", {CTL_READY, 0}}}));
    EXPECT_FALSE(logExistedAtReady);
    EXPECT_EQ(view->m_comboPort.GetWindowText(), "COM3");
    EXPECT_EQ(view->m_comboBaud.GetWindowText(), "115200");
    EXPECT_EQ(view->m_editInit.GetWindowText(), "AT&F");
    EXPECT_EQ(std::filesystem::file_size(logPath()), 0u);
    EXPECT_EQ(program.Frame()->GetWindowText(), "CAPI 1.1A CONFIGURATION");
    EXPECT_TRUE(program.Frame()->IsWindowVisible());
    EXPECT_FALSE(program.Frame()->IsIconic());
}

namespace {

struct LogAtStart {
    const char* name;
    bool exists;  // a log of an earlier run, readable by all, is there
};

void PrintTo(const LogAtStart& row, std::ostream* out) { *out << row.name; }

class StartupLog : public testing::TestWithParam<LogAtStart> {};

} // namespace

// Trace lines carry subscriber numbers.
TEST_P(StartupLog, StartsEmptyAndReadableByItsOwnerAlone)
{
    RunningProgram::Options options;
    options.onControl = [](WORD code, DWORD) {
        if (code != CTL_READY || !GetParam().exists)
            return;
        std::filesystem::create_directories(GetDriveRoot());
        WriteFileText(logPath(), "an earlier run\r\n");
        std::filesystem::permissions(logPath(), std::filesystem::perms(0644));
    };
    RunningProgram program(options);
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(std::filesystem::file_size(logPath()), 0u);
    EXPECT_EQ(std::filesystem::status(logPath()).permissions(), std::filesystem::perms(0600));
}

INSTANTIATE_TEST_SUITE_P(Logs, StartupLog,
                         testing::Values(LogAtStart{"NoneYet", false}, LogAtStart{"OneOfAnEarlierRun", true}),
                         CaseName());

namespace {

struct KeptLogCase {
    std::string name;
    // Plants the earlier run's files at CTL_READY, before the log is made.
    std::function<void(const std::string& log)> plant;
    std::string oldText;     // what Vemtix.LOG.old holds after the start ("" when not a file)
    std::string warning;     // "" for none; "%" stands for the log's path
    bool needsRoot = false;
};

void PrintTo(const KeptLogCase& row, std::ostream* out) { *out << row.name; }

class KeptLog : public testing::TestWithParam<KeptLogCase> {};

} // namespace

// The log of the run before is kept beside the new, empty one, and only a regular
// file of the user's is moved or replaced to keep it.
TEST_P(KeptLog, IsTheRunBeforesWhenBothNamesAreOwnRegularFiles)
{
    const KeptLogCase& row = GetParam();
    if (row.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "only root gives a file away";
    RunningProgram::Options options;
    options.onControl = [&row](WORD code, DWORD) {
        if (code != CTL_READY)
            return;
        std::filesystem::create_directories(GetDriveRoot());
        row.plant(logPath());
    };
    WarningCapture warnings;
    RunningProgram program(options);
    ASSERT_TRUE(program.Started());
    program.View()->m_logFile.Flush();
    EXPECT_EQ(ReadFileText(logPath()), "");
    const std::string old = logPath() + ".old";
    if (!row.oldText.empty()) {
        EXPECT_EQ(ReadFileText(old), row.oldText);
    }
    if (!row.oldText.empty() && row.warning.empty()) {
        EXPECT_EQ(std::filesystem::status(old).permissions(), std::filesystem::perms(0600));
    }
    std::vector<std::string> expected;
    if (!row.warning.empty()) {
        std::string warning = row.warning;
        for (std::size_t at; (at = warning.find('%')) != std::string::npos;)
            warning.replace(at, 1, logPath());
        expected.push_back(warning);
    }
    EXPECT_EQ(warnings.Texts(), expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, KeptLog, testing::Values(
    KeptLogCase{"FirstRun", [](const std::string&) {}, "", ""},
    KeptLogCase{"EarlierLog", [](const std::string& log) { WriteFileText(log, "run 1\r\n"); }, "run 1\r\n", ""},
    KeptLogCase{"OlderOneReplaced",
                [](const std::string& log) {
                    WriteFileText(log + ".old", "run 1\r\n");
                    WriteFileText(log, "run 2\r\n");
                },
                "run 2\r\n", ""},
    KeptLogCase{"OldNameIsAFifo",
                [](const std::string& log) {
                    WriteFileText(log, "run 1\r\n");
                    mkfifo((log + ".old").c_str(), 0600);
                },
                "", "the previous trace log is not kept as %.old: %.old is a FIFO, not a regular file"},
    KeptLogCase{"OldNameIsAnotherUsers",
                [](const std::string& log) {
                    WriteFileText(log, "run 1\r\n");
                    WriteFileText(log + ".old", "theirs\r\n");
                    EXPECT_EQ(chown((log + ".old").c_str(), 65534, 65534), 0);
                },
                "theirs\r\n", "the previous trace log is not kept as %.old: %.old belongs to another user (65534)",
                true}), CaseName());

// The earlier run's log is kept, not followed: the link stays, and no .old appears.
TEST(Startup, ALogThatIsALinkIsEmptiedThroughItAndNotMoved)
{
    RunningProgram::Options options;
    options.onControl = [](WORD code, DWORD) {
        if (code != CTL_READY)
            return;
        std::filesystem::create_directories(GetDriveRoot());
        WriteFileText(logPath() + ".target", "run 1\r\n");
        std::filesystem::create_symlink(logPath() + ".target", logPath());
    };
    RunningProgram program(options);
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(std::filesystem::is_symlink(logPath()));
    EXPECT_EQ(ReadFileText(logPath() + ".target"), "");
    EXPECT_FALSE(std::filesystem::exists(logPath() + ".old"));
}

TEST(Startup, SlotsTakenWhileAnnouncingAreClearedAfterwards)
{
    RunningProgram::Options options;
    HWND announced = 0;
    options.onControl = [&](WORD code, DWORD value) {
        if (code == CTL_SET_WINDOW)
            announced = static_cast<HWND>(value);
        if (code == CTL_READY) {
            EXPECT_EQ(SendMessage(announced, g_nCapiNotifyMsg, REQ_SET_TIMER, 5), 1);
        }
    };
    RunningProgram program(options);
    EXPECT_EQ(program.View()->m_timers[0].bUsed, 0);
    EXPECT_EQ(program.Request(REQ_SET_TIMER, 5), 1);
}

TEST(Startup, WithoutASettingsBlockThePageStaysEmpty)
{
    RunningProgram::Options options;
    options.deliverSettings = false;
    RunningProgram program(options);
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.View()->m_comboPort.GetCurSel(), CB_ERR);
    EXPECT_EQ(program.View()->m_comboBaud.GetCurSel(), CB_ERR);
    EXPECT_EQ(program.View()->m_editInit.GetWindowText(), "");
}

TEST(Startup, CommandLineTextStartsMinimised)
{
    RunningProgram::Options options;
    options.commandLine = "anything";
    RunningProgram program(options);
    EXPECT_TRUE(program.Frame()->IsIconic());
}

TEST(Startup, MenuBarHasFileOptionsAndHelpOnly)
{
    RunningProgram program;
    EXPECT_EQ(menuBarTexts(program.Frame()), (std::vector<std::string>{"&File", "&Options", "&Help"}));
}

TEST(Startup, StatusBarIsTheFramesChild107WithOneEmptyPane)
{
    RunningProgram program;
    auto* bar = dynamic_cast<CStatusBar*>(program.Frame()->GetDescendantWindow(IDC_STATUS_BAR));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar, &program.Frame()->m_wndStatusBar);
    EXPECT_EQ(bar->GetStyle(), 0x50008200u);
    EXPECT_EQ(bar->GetCount(), 1);
    EXPECT_EQ(bar->GetPaneText(0), "");
    EXPECT_TRUE(bar->IsWindowVisible());
}

// Without a SettingsBlock the page load stops before it clears the trace flags, so
// these are the frame's own starting values.
TEST(Startup, FrameStartsWithItsFlags)
{
    RunningProgram::Options options;
    options.deliverSettings = false;
    RunningProgram program(options);
    EXPECT_EQ(program.Frame()->m_bUserTrace, 0);
    EXPECT_EQ(program.Frame()->m_bRDTrace, 0);
    EXPECT_EQ(program.Frame()->m_bMsn, 1);
    EXPECT_EQ(program.View()->m_bLineOpen, 0);
    EXPECT_EQ(program.View()->m_nTraceCount, -1);
}

TEST(Startup, LoadingThePageClearsBothTraceFlags)
{
    RunningProgram::Options options;
    options.onControl = [](WORD code, DWORD) {
        if (code == CTL_READY && MainFrame()) {
            MainFrame()->m_bUserTrace = 1;
            MainFrame()->m_bRDTrace = 1;
        }
    };
    RunningProgram program(options);
    EXPECT_EQ(program.Frame()->m_bUserTrace, 0);
    EXPECT_EQ(program.Frame()->m_bRDTrace, 0);
}

// As a form view gives it: the first tab stop of the service window, the port field,
// chosen by the program as it shows the frame, not left to the window's activation.
TEST(Startup, TheFirstTabStopHasTheKeyboardFocus)
{
    RunningProgram program;
    ASSERT_TRUE(program.Started());
    QWidget* port = program.View()->m_comboPort.GetWidget();
    EXPECT_EQ(program.Frame()->GetWidget()->focusWidget(), port);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), port);
}

// The window shows the installed icon at each size a title bar or a task bar asks
// for, not a picture of its own.
TEST(Startup, TheWindowShowsTheInstalledIconAtEachSize)
{
    RunningProgram program;
    const QIcon icon = program.Frame()->GetWidget()->windowIcon();
    for (int size : {16, 32, 48}) {
        const QString file = QStringLiteral(VEMTIX_ICON_DIR "/%1x%1/vemtix.png").arg(size);
        const QImage installed = QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(installed.isNull()) << file.toStdString();
        // Compared as a pixmap holds them: premultiplied, where the edges' partly
        // transparent pixels round.
        EXPECT_EQ(icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), installed) << size;
    }
}
