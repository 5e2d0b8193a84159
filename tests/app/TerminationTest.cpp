// SIGTERM, SIGINT and SIGHUP: the log file is flushed at once, open dialogs end
// through their cancel step, the line is released and the program ends, whatever
// the close guard would say; a log on a full disk, whose loss is told on standard
// error; the waits of an ending release; and the built program ending on a signal.
#include "platform/EndingClock.h"
#include "app/TerminationSignals.h"
#include "capi/CapiModule.h"
#include "framework/CDialog.h"
#include "platform/Comm.h"
#include "platform/DebugOutput.h"
#include "platform/Directories.h"
#include "platform/MessageBox.h"
#include "platform/TestClock.h"
#include "res/ResourceIds.h"
#include "serial/BusyWait.h"
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PtyPair.h"
#include "tests/support/FullDisk.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TraceDriver.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace {

// While it lives, standard error goes to a file; Lines() gives the program's own
// lines ("vemtix: ...") written meanwhile.
class StandardErrorCapture {
public:
    StandardErrorCapture() : m_file(std::tmpfile()), m_saved(dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StandardErrorCapture()
    {
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        std::fclose(m_file);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    std::vector<std::string> Lines() const
    {
        std::fflush(stderr);
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = pread(fileno(m_file), buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("vemtix: ", 0) == 0)
                lines.push_back(line);
        return lines;
    }

private:
    std::FILE* m_file;
    int m_saved;
};

std::string onDisk()
{
    return ReadFileText(TraceLogPath());
}

class Termination : public testing::Test {
protected:
    void SetUp() override
    {
        trace.Send("one");
        trace.Send("two");
        ASSERT_EQ(onDisk(), "");  // still in the buffer
    }

    RunningProgram program;
    TraceDriver trace{program.View()->GetSafeHwnd()};
    MessageBoxCapture boxes;
};

} // namespace

TEST_F(Termination, FlushesTheLogThenClosesTheProgram)
{
    CVemtixView* view = program.View();
    OnTerminationRequest();
    EXPECT_EQ(program.Frame(), nullptr);
    EXPECT_FALSE(view->m_logFile.IsOpen());
    EXPECT_EQ(onDisk(), "one\r\ntwo\r\n");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Termination, WhileTheLineIsOpenTheProgramEndsAllTheSameWithoutTheNotice)
{
    TestClock clock;
    CVemtixView* view = program.View();
    // Open as far as the close guard can tell, with no port that could be released.
    view->m_bLineOpen = 1;
    StandardErrorCapture err;
    std::string modal;
    QTimer::singleShot(0, [&] {
        if (QWidget* open = QApplication::activeModalWidget())
            modal = open->windowTitle().toStdString();
        clock.Advance(5000);
    });
    OnTerminationRequest();
    EXPECT_EQ(program.Frame(), nullptr);
    EXPECT_FALSE(view->m_logFile.IsOpen());
    EXPECT_EQ(onDisk(), "one\r\ntwo\r\n");
    EXPECT_EQ(err.Lines(), std::vector<std::string>{"vemtix: line could not be released"});
    QCoreApplication::processEvents();
    EXPECT_EQ(modal, "");
}

namespace {

// A dialog on the About box's template that notes its cancel step, which may refuse
// to end it.
class CancelNotingDlg : public CDialog {
public:
    CancelNotingDlg(std::string name, std::vector<std::string>& noted)
        : CDialog(IDD_ABOUTBOX), m_name(std::move(name)), m_noted(noted)
    {
    }

    void OnCancel() override
    {
        m_noted.push_back(m_name);
        logAtCancel = onDisk();
        if (!refuse)
            CDialog::OnCancel();
    }

    bool refuse = false;
    // The log file's bytes on disk when the cancel step ran.
    std::string logAtCancel;

private:
    std::string m_name;
    std::vector<std::string>& m_noted;
};

} // namespace

TEST_F(Termination, OpenDialogsEndThroughTheirCancelInnermostFirstThenTheProgramCloses)
{
    CVemtixView* view = program.View();
    std::vector<std::string> cancelled;
    CancelNotingDlg outer("outer", cancelled);
    CancelNotingDlg inner("inner", cancelled);
    int innerResult = 0;
    bool frameAfterInner = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            OnTerminationRequest();
            // Whatever the request left open is ended, so that the test cannot hang.
            QTimer::singleShot(0, [] {
                for (CDialog* dialog : CDialog::RunningModalDialogs())
                    dialog->EndDialog(-1);
            });
        });
        innerResult = inner.DoModal();
        frameAfterInner = program.Frame() != nullptr;
    });
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(innerResult, IDCANCEL);
    EXPECT_EQ(cancelled, (std::vector<std::string>{"inner", "outer"}));
    // The log was written out before anything else was ended.
    EXPECT_EQ(inner.logAtCancel, "one\r\ntwo\r\n");
    // The frame goes only once no DoModal is left on the stack.
    EXPECT_TRUE(frameAfterInner);
    EXPECT_NE(program.Frame(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(program.Frame(), nullptr);
    EXPECT_FALSE(view->m_logFile.IsOpen());
    EXPECT_EQ(onDisk(), "one\r\ntwo\r\n");
}

TEST_F(Termination, WhileTheLineIsOpenTheTestDialogEndsAndTheProgramWithIt)
{
    CVemtixView* view = program.View();
    view->m_bLineOpen = 1;
    StandardErrorCapture err;
    std::string dialog;
    QTimer::singleShot(0, [&] {
        if (QWidget* open = QApplication::activeModalWidget())
            dialog = open->windowTitle().toStdString();
        OnTerminationRequest();
    });
    program.Frame()->SendMessage(WM_COMMAND, ID_TEST, 0);
    EXPECT_EQ(dialog, "TEST");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(program.Frame(), nullptr);
    EXPECT_FALSE(view->m_logFile.IsOpen());
    EXPECT_EQ(onDisk(), "one\r\ntwo\r\n");
}

TEST_F(Termination, ADialogWhoseCancelRefusesKeepsTheProgram)
{
    std::vector<std::string> cancelled;
    CancelNotingDlg stubborn("stubborn", cancelled);
    stubborn.refuse = true;
    bool openAfterRequest = false;
    QTimer::singleShot(0, [&] {
        OnTerminationRequest();
        openAfterRequest = stubborn.GetWidget()->isVisible();
        stubborn.EndDialog(IDOK);
    });
    EXPECT_EQ(stubborn.DoModal(), IDOK);
    QCoreApplication::processEvents();
    EXPECT_EQ(cancelled, std::vector<std::string>{"stubborn"});
    EXPECT_TRUE(openAfterRequest);
    EXPECT_NE(program.Frame(), nullptr);
}

TEST_F(Termination, ASignalReachesTheHandlerThroughTheEventLoop)
{
    CVemtixView* view = program.View();
    {
        const TerminationSignals handlers;
        ASSERT_TRUE(handlers.Installed());
        ASSERT_EQ(std::raise(SIGINT), 0);
        // Nothing happens inside the signal handler itself.
        EXPECT_NE(program.Frame(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return program.Frame() == nullptr; }, 5000));
    }
    EXPECT_EQ(onDisk(), "one\r\ntwo\r\n");
    EXPECT_FALSE(view->m_logFile.IsOpen());
}

// Once the work is done, a late signal must not end the program by its default
// action while it takes itself apart: the status would no longer be 0.
TEST(TerminationSignalsAfterTheWork, AreIgnoredFromThenOn)
{
    {
        TerminationSignals handlers;
        ASSERT_TRUE(handlers.Installed());
        handlers.IgnoreFromNowOn();
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction now {};
        ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN) << sigabbrev_np(signal);
        std::signal(signal, SIG_DFL);
    }
}

namespace {

// A program whose log is on a disk that is full once it runs.
class OnAFullDisk : public testing::Test {
protected:
    RunningProgram program;
    const FullDisk full;
    TraceDriver trace{program.View()->GetSafeHwnd()};
    MessageBoxCapture boxes;
    StandardErrorCapture err;
    const std::string lost = "vemtix: the trace log " + TraceLogPath() +
                             " could not be written (No space left on device): 1 line lost";
};

} // namespace

TEST_F(OnAFullDisk, ASignalEndsTheProgramAndTellsWhatWasLost)
{
    trace.Send("one");
    OnTerminationRequest();
    EXPECT_EQ(program.Frame(), nullptr);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(err.Lines(), std::vector<std::string>{lost});
}

// Those still in the buffer and those whose write was refused before.
TEST_F(OnAFullDisk, EveryLineNotWrittenCountsAsLost)
{
    const std::string line(99, 'x');
    const int sent = static_cast<int>(CStdioFile::kBufferSize / (line.size() + 2)) + 3;
    for (int i = 0; i < sent; ++i)
        trace.Send(line);
    ASSERT_FALSE(boxes.Boxes().empty());
    OnTerminationRequest();
    EXPECT_EQ(program.Frame(), nullptr);
    EXPECT_EQ(err.Lines(), std::vector<std::string>{"vemtix: the trace log " + TraceLogPath() +
                                                    " could not be written (No space left on device): " +
                                                    std::to_string(sent) + " lines lost"});
}

TEST_F(OnAFullDisk, TheFirstCloseRequestFailsAndTheSecondEndsTheProgram)
{
    trace.Send("one");
    program.Frame()->SendMessage(WM_CLOSE);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("No space left on device"), std::string::npos);
    ASSERT_NE(program.Frame(), nullptr);
    EXPECT_TRUE(program.View()->m_logFile.IsOpen());
    EXPECT_TRUE(err.Lines().empty());

    program.Frame()->SendMessage(WM_CLOSE);
    EXPECT_EQ(program.Frame(), nullptr);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(err.Lines(), std::vector<std::string>{lost});
}

TEST_F(OnAFullDisk, SaveTraceEmptiesTheListThenShowsTheFailedFlush)
{
    trace.Send("one");
    CVemtixView* view = program.View();
    ASSERT_EQ(view->m_listTrace.GetCount(), 1);
    program.Frame()->SendMessage(WM_COMMAND, ID_SAVE_TRACE, 0);
    EXPECT_EQ(view->m_listTrace.GetCount(), 0);
    EXPECT_EQ(view->m_nTraceCount, -1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("No space left on device"), std::string::npos);
    EXPECT_TRUE(view->m_logFile.IsOpen());
    EXPECT_NE(program.Frame(), nullptr);
}

TEST(EndingRelease, TheSettleTimeIsKeptButNoWaitOutlastsTheLimit)
{
    TestClock clock(1000);
    const EndingClock ending(200, [] { return false; });
    const DWORD noted = GetTickCount();
    BusyWaitSince(noted, 100);
    EXPECT_EQ(clock.Now(), 1100u);
    BusyWaitSince(noted, 2000);
    EXPECT_EQ(clock.Now(), 1200u);
}

TEST(EndingRelease, ASecondSignalEndsEveryWaitAtOnce)
{
    TestClock clock(1000);
    bool hurry = false;
    const EndingClock ending(200, [&] { return hurry; });
    const DWORD noted = GetTickCount();
    BusyWaitSince(noted, 50);
    EXPECT_EQ(clock.Now(), 1050u);
    hurry = true;
    BusyWaitSince(noted, 100);
    BusyWait(2000);
    EXPECT_EQ(clock.Now(), 1050u);
}

// The release of an ending program keeps the settle time after "ATCM0" but not the
// rest of the 2000 ms, which only a next bring-up would need.
TEST(EndingRelease, AnOpenLineIsReleasedIn200ms)
{
    PtyPair adapter;
    SetCommPortDevice(2, adapter.DevicePath());
    RunningProgram program;
    // The line as a bring-up leaves it; the adapter's answers play no part here.
    CVemtixView* view = program.View();
    view->m_nLineCommId = OpenComm("COM2", 16384, 16384);
    ASSERT_GE(view->m_nLineCommId, 0);
    view->m_strLinePort = "COM2";
    view->m_bLineOpen = 1;
    StandardErrorCapture err;
    TestClock clock(70000);
    OnTerminationRequest();
    EXPECT_EQ(clock.Now() - 70000, 200u);
    EXPECT_EQ(program.Frame(), nullptr);
    EXPECT_EQ(err.Lines(), std::vector<std::string>{"vemtix: line released on COM2"});
}

namespace {

class SignalledProgram : public testing::TestWithParam<int> {};

} // namespace

TEST_P(SignalledProgram, EndsWithStatusZeroAndLeavesItsLog)
{
    TempDir dir;
    const std::string log = dir.File("Vemtix.LOG");
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = SpawnChild(VEMTIX_PATH, {"--headless", "--drive-root", dir.Path(), "--windir", dir.Path()},
                                 devNull, devNull);
    close(devNull);
    ASSERT_GT(pid, 0);
    // The log file exists once the first display ran; the handlers are in place by then.
    const bool started = QTest::qWaitFor([&] { return std::filesystem::exists(log); }, 5000);
    // The driver's start-up line comes through a posted callback: once it is there,
    // the program has done its start-up and holds the line in its log's buffer.
    ASSERT_TRUE(started);
    QTest::qWait(200);
    kill(pid, GetParam());
    // The ending's bound, not a timing goal: a program that overstays is killed.
    EXPECT_EQ(ReapChild(pid, 3000), 0);
    // The buffered line was written out before the end.
    EXPECT_EQ(ReadFileText(log), "CAPI 1.1 stand-in driver ready on COM1 at 38400 bit/s\r\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledProgram, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         CaseName(SignalName));
