// SIGTERM and SIGINT: the log file is flushed at once, open dialogs end through their
// cancel step, then the signal is a close request through the close guard; and the
// built program ending on the signal.
#include "app/TerminationSignals.h"
#include "capi/CapiModule.h"
#include "framework/CDialog.h"
#include "platform/DebugOutput.h"
#include "platform/Directories.h"
#include "platform/MessageBox.h"
#include "platform/TestClock.h"
#include "res/ResourceIds.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TraceDriver.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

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

TEST_F(Termination, WhileTheLineIsOpenTheLogIsFlushedAndTheCloseGuardRefuses)
{
    TestClock clock;
    CVemtixView* view = program.View();
    view->m_bLineOpen = 1;
    std::string duringNotice;
    QTimer::singleShot(0, [&] {
        duringNotice = onDisk();
        clock.Advance(5000);
    });
    OnTerminationRequest();
    EXPECT_EQ(duringNotice, "one\r\ntwo\r\n");
    EXPECT_NE(program.Frame(), nullptr);
    EXPECT_TRUE(view->m_logFile.IsOpen());
    EXPECT_EQ(view->m_listTrace.GetCount(), 2);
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
        if (!refuse)
            CDialog::OnCancel();
    }

    bool refuse = false;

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
    // The frame goes only once no DoModal is left on the stack.
    EXPECT_TRUE(frameAfterInner);
    EXPECT_NE(program.Frame(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(program.Frame(), nullptr);
    EXPECT_FALSE(view->m_logFile.IsOpen());
    EXPECT_EQ(onDisk(), "one\r\ntwo\r\n");
}

TEST_F(Termination, WhileTheLineIsOpenTheTestDialogEndsButTheFrameStays)
{
    TestClock clock;
    CVemtixView* view = program.View();
    view->m_bLineOpen = 1;
    // Lets the close guard's notice run its time whenever it shows, noting its text.
    std::string notice;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* open = QApplication::activeModalWidget();
        if (auto* text = open ? open->findChild<QLabel*>() : nullptr) {
            notice = text->text().toStdString();
            clock.Advance(5000);
        }
    });
    answer.start(0);
    std::string dialog;
    QTimer::singleShot(0, [&] {
        if (QWidget* open = QApplication::activeModalWidget())
            dialog = open->windowTitle().toStdString();
        OnTerminationRequest();
        QTimer::singleShot(0, [] {
            if (QWidget* open = QApplication::activeModalWidget(); open && open->windowTitle() == "TEST")
                QTest::keyClick(open, Qt::Key_Escape);
        });
    });
    program.Frame()->SendMessage(WM_COMMAND, ID_TEST, 0);
    EXPECT_EQ(dialog, "TEST");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The close request that follows meets the close guard, which refuses.
    EXPECT_EQ(notice, "");
    QCoreApplication::processEvents();
    EXPECT_EQ(notice, "There may have some CAPI(AP) running\n");
    EXPECT_NE(program.Frame(), nullptr);
    EXPECT_TRUE(view->m_logFile.IsOpen());
    EXPECT_EQ(view->m_listTrace.GetCount(), 2);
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

TEST(TerminationOnAFullDisk, AFailedFlushGoesToTheDebuggerAndTheFailedCloseToTheUser)
{
    RunningProgram::Options options;
    options.onControl = [](WORD code, DWORD) {
        if (code == CTL_READY) {
            std::filesystem::create_directories(GetDriveRoot());
            std::filesystem::create_symlink("/dev/full", TraceLogPath());
        }
    };
    RunningProgram program(options);
    TraceDriver trace(program.View()->GetSafeHwnd());
    trace.Send("one");
    DebugOutputCapture debug;
    MessageBoxCapture boxes;
    OnTerminationRequest();
    EXPECT_NE(debug.Joined().find("No space left on device"), std::string::npos) << debug.Joined();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("No space left on device"), std::string::npos);
    EXPECT_NE(program.Frame(), nullptr);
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
    kill(pid, GetParam());
    EXPECT_TRUE(started);
    EXPECT_EQ(ReapChild(pid, 5000), 0);
    EXPECT_TRUE(std::filesystem::exists(log));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledProgram, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });
