// SIGTERM and SIGINT: the log file is flushed at once, then the signal is a close
// request through the close guard; and the built program ending on the signal.
#include "app/TerminationSignals.h"
#include "capi/CapiModule.h"
#include "platform/DebugOutput.h"
#include "platform/Directories.h"
#include "platform/MessageBox.h"
#include "platform/TestClock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TraceDriver.h"

#include <QApplication>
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
