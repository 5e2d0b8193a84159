// The trace log: lines from the driver's TraceBlock into the log file and the
// trace list, the list's cap, Clear Log and Save Trace, and a log file that cannot
// be written.
#include "capi/CapiModule.h"
#include "platform/Directories.h"
#include "platform/GlobalMemory.h"
#include "platform/MessageBox.h"
#include "platform/TestClock.h"
#include "res/ResourceIds.h"
#include "tests/support/FullDisk.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TraceDriver.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace {

// Copies the list from the top down, which is oldest line first because new lines go to the end.
std::vector<std::string> listed(const CVemtixView* view)
{
    std::vector<std::string> lines;
    for (int i = 0; i < view->m_listTrace.GetCount(); ++i)
        lines.push_back(view->m_listTrace.GetText(i));
    return lines;
}

std::string numbered(int n)
{
    return "line " + std::to_string(n);
}

// Runs a fresh program for each test and sends it lines as the driver would. The tests compare
// three things: the list, the view's m_nTraceCount and the log file, which may lag behind because
// of its buffer.
class TraceLog : public testing::Test {
protected:
    // What the log file holds once its buffer is written out.
    std::string logged()
    {
        view->m_logFile.Flush();
        return onDisk();
    }
    // Reads the file without a flush, so lines still in the buffer are missing. Use this one to
    // check when something is written, and logged() to check what.
    std::string onDisk() const { return ReadFileText(TraceLogPath()); }
    void command(UINT id) { program.Frame()->SendMessage(WM_COMMAND, id, 0); }
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with fewer
    // lines than it expects.
    void sendNumbered(int from, int to)
    {
        for (int n = from; n <= to; ++n)
            ASSERT_EQ(trace.Send(numbered(n)), 1);
    }
    // The file's expected text for a run of lines. The list's cap has no part in it: the file also
    // keeps lines that have dropped out of the list.
    static std::string numberedLog(int from, int to)
    {
        std::string text;
        for (int n = from; n <= to; ++n)
            text += numbered(n) + "\r\n";
        return text;
    }

    // The order of these members matters: view is fetched from the running program, and trace is
    // built on the view's window handle.
    RunningProgram program;
    CVemtixView* view = program.View();
    TraceDriver trace{view->GetSafeHwnd()};
};

// `line` is what the driver sends; `logged` is the exact bytes expected in the file, line ending
// included.
struct LineCase {
    std::string line;
    std::string logged;
};

// PrintToString quotes and escapes the text, so the empty line and the control bytes stay readable
// in a failure message.
void PrintTo(const LineCase& row, std::ostream* out)
{
    *out << testing::PrintToString(row.line);
}

class TraceLine : public TraceLog, public testing::WithParamInterface<LineCase> {};

} // namespace

TEST_P(TraceLine, GoesToTheLogWithCrLfAndToTheListAsItIs)
{
    EXPECT_EQ(trace.Send(GetParam().line), 1);
    EXPECT_EQ(listed(view), std::vector<std::string>{GetParam().line});
    // m_nTraceCount is one less than the number of traced lines in the list: -1 when there are
    // none, 0 after the first, 511 at the cap.
    EXPECT_EQ(view->m_nTraceCount, 0);
    EXPECT_EQ(view->m_listTrace.GetCurSel(), LB_ERR);
    EXPECT_TRUE(trace.Unlocked());
    EXPECT_EQ(logged(), GetParam().logged);
}

// An empty line still gets its line ending. A line feed inside a line becomes CR LF in the file
// but stays a bare line feed in the single list entry. Bytes outside printable ASCII pass through
// unchanged.
INSTANTIATE_TEST_SUITE_P(Lines, TraceLine, testing::Values(
    LineCase{"abc", "abc\r\n"},
    LineCase{"", "\r\n"},
    LineCase{"two\nparts", "two\r\nparts\r\n"},
    LineCase{"caf\xE9 \x01\x7F", "caf\xE9 \x01\x7F\r\n"}), CaseName());

TEST_F(TraceLog, KeepsTheNewest512Lines)
{
    sendNumbered(1, 512);
    EXPECT_EQ(view->m_listTrace.GetCount(), 512);
    EXPECT_EQ(view->m_nTraceCount, 511);
    EXPECT_EQ(view->m_listTrace.GetText(0), numbered(1));

    sendNumbered(513, 513);
    EXPECT_EQ(view->m_listTrace.GetCount(), 512);
    EXPECT_EQ(view->m_nTraceCount, 511);
    EXPECT_EQ(view->m_listTrace.GetText(0), numbered(2));
    EXPECT_EQ(view->m_listTrace.GetText(511), numbered(513));
    EXPECT_EQ(logged(), numberedLog(1, 513));
}

TEST_F(TraceLog, ClearLogEmptiesTheListAndLeavesTheFile)
{
    sendNumbered(1, 600);
    // Read without a flush on purpose: the comparison below then also shows that Clear Log does
    // not write the buffer out.
    const std::string before = onDisk();
    command(ID_CLEAR_LOG);
    EXPECT_EQ(view->m_listTrace.GetCount(), 0);
    EXPECT_EQ(view->m_nTraceCount, -1);
    EXPECT_EQ(onDisk(), before);

    // A full 512 fit again before the oldest goes.
    sendNumbered(601, 1112);
    EXPECT_EQ(view->m_listTrace.GetCount(), 512);
    EXPECT_EQ(view->m_listTrace.GetText(0), numbered(601));
    sendNumbered(1113, 1113);
    EXPECT_EQ(view->m_listTrace.GetText(0), numbered(602));
    EXPECT_EQ(logged(), numberedLog(1, 1113));
}

TEST_F(TraceLog, SaveTraceEmptiesTheListAndFlushesTheFileEvenWhenTheListIsEmpty)
{
    sendNumbered(1, 3);
    // Three short lines stay in the file's buffer.
    EXPECT_EQ(onDisk(), "");
    // Clearing first leaves Save Trace with an empty list, so the lines can reach the file only
    // from the buffer, not from the list.
    command(ID_CLEAR_LOG);
    command(ID_SAVE_TRACE);
    EXPECT_EQ(onDisk(), numberedLog(1, 3));
    EXPECT_EQ(view->m_listTrace.GetCount(), 0);
    EXPECT_EQ(view->m_nTraceCount, -1);
    EXPECT_TRUE(view->m_logFile.IsOpen());

    sendNumbered(4, 4);
    command(ID_SAVE_TRACE);
    EXPECT_EQ(onDisk(), numberedLog(1, 4));
    EXPECT_EQ(view->m_listTrace.GetCount(), 0);
}

// The lines that explain a crash are the last ones: none waits in the buffer for
// more than 100 ms of a running loop.
TEST(TraceLogOnTheClock, EveryLineReachesTheFileWithin100Ms)
{
    TestClock clock;
    RunningProgram program;
    TraceDriver trace(program.View()->GetSafeHwnd());
    trace.Send("first");
    clock.Advance(40);
    trace.Send("second");
    EXPECT_EQ(ReadFileText(TraceLogPath()), "");
    // This makes 100 ms since "first" but only 60 since "second". Both are written, so a later
    // line does not put off the write that an earlier one is waiting for.
    clock.Advance(60);
    EXPECT_EQ(ReadFileText(TraceLogPath()), "first\r\nsecond\r\n");

    // A later line after a quiet spell is written as soon.
    clock.Advance(5000);
    trace.Send("third");
    clock.Advance(100);
    EXPECT_EQ(ReadFileText(TraceLogPath()), "first\r\nsecond\r\nthird\r\n");
}

// A line every 30 ms never lets the log go quiet: each line still reaches the disk
// within 100 ms of being sent, the first one too.
TEST(TraceLogOnTheClock, ASteadyStreamOfLinesStillReachesTheFileWithin100Ms)
{
    TestClock clock;
    RunningProgram program;
    TraceDriver trace(program.View()->GetSafeHwnd());
    std::string sent;
    std::vector<std::size_t> sizeAt;  // the log's size that each 30 ms step adds
    for (int n = 0; n < 40; ++n) {
        trace.Send(numbered(n));
        sent += numbered(n) + "\r\n";
        sizeAt.push_back(sent.size());
        clock.Advance(30);
        // Lines sent 100 ms ago or earlier (four steps back) are on disk.
        const std::string onDisk = ReadFileText(TraceLogPath());
        if (n >= 3) {
            ASSERT_GE(onDisk.size(), sizeAt[static_cast<std::size_t>(n - 3)]) << "after line " << n;
        }
        ASSERT_EQ(sent.compare(0, onDisk.size(), onDisk), 0);
    }
}

TEST(TraceLogOnTheClock, TheLogsTimerIsNoTickOfTheDriver)
{
    TestClock clock;
    RunningProgram program;
    TraceDriver trace(program.View()->GetSafeHwnd());
    ASSERT_EQ(program.Request(REQ_START_TIMER), 1);
    ASSERT_EQ(program.Request(REQ_SET_TIMER, 1), 1);
    trace.Send("line");
    // Drops the calls made during set-up, so only those from the next 100 ms are counted.
    program.driver.calls.clear();
    clock.Advance(100);
    // With period 1 the slot expires on each 10 ms tick, which gives 10 in 100 ms. The log's own
    // timer falls due in the same span and would make it 11 if it were taken for a tick.
    EXPECT_EQ(program.driver.CallsOf("CapiTimerExpired").size(), 10u);
}

TEST_F(TraceLog, LinesOthersPutIntoTheListAreNotCounted)
{
    view->m_listTrace.AddString("from elsewhere");
    sendNumbered(1, 1);
    // The list holds two entries, but only one came through the trace: 0 stands for that one.
    EXPECT_EQ(view->m_nTraceCount, 0);
    EXPECT_EQ(listed(view), (std::vector<std::string>{"from elsewhere", numbered(1)}));
}

TEST(TraceLogWithoutABlock, AnswersOneAndReadsAndWritesNothing)
{
    RunningProgram program;
    CVemtixView* view = program.View();
    MessageBoxCapture boxes;
    EXPECT_EQ(program.Request(REQ_ADD_LIST), 1);

    // A handle that names no block (any more).
    const HGLOBAL gone = GlobalAlloc(GMEM_MOVEABLE, 16);
    // The handle keeps its value after the free, so a check for null alone would not turn it away.
    GlobalFree(gone);
    EXPECT_EQ(program.Request(REQ_SET_TRACE_BLOCK, gone), 1);
    EXPECT_EQ(program.Request(REQ_ADD_LIST), 1);

    EXPECT_EQ(view->m_listTrace.GetCount(), 0);
    EXPECT_EQ(view->m_nTraceCount, -1);
    view->m_logFile.Flush();
    EXPECT_EQ(ReadFileText(TraceLogPath()), "");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// With the log closed, a line is dropped altogether: it does not go to the list either, and no box
// appears. The driver still gets 1, so the answer does not tell it whether the line was kept.
TEST(TraceLogWithoutAFile, AnswersOneAndShowsNothing)
{
    RunningProgram program;
    CVemtixView* view = program.View();
    TraceDriver trace(view->GetSafeHwnd());
    view->m_logFile.Close();
    MessageBoxCapture boxes;
    EXPECT_EQ(trace.Send("abc"), 1);
    EXPECT_EQ(view->m_listTrace.GetCount(), 0);
    EXPECT_EQ(view->m_nTraceCount, -1);
    EXPECT_TRUE(trace.Unlocked());
    EXPECT_TRUE(boxes.Boxes().empty());
}

namespace {

// `blockSize` is the size of the driver's block, and `kept` is how many characters of the
// unterminated line must survive.
struct UnterminatedCase {
    DWORD blockSize;
    std::size_t kept;
};

void PrintTo(const UnterminatedCase& row, std::ostream* out) { *out << row.blockSize << "-byte block"; }

class UnterminatedLine : public testing::TestWithParam<UnterminatedCase> {};

} // namespace

TEST_P(UnterminatedLine, IsCutAtTheLimitOrTheBlocksEnd)
{
    RunningProgram program;
    CVemtixView* view = program.View();
    TraceDriver trace(view->GetSafeHwnd(), GetParam().blockSize);
    EXPECT_EQ(trace.SendUnterminated('x'), 1);
    const std::string kept(GetParam().kept, 'x');
    EXPECT_EQ(listed(view), std::vector<std::string>{kept});
    view->m_logFile.Flush();
    EXPECT_EQ(ReadFileText(TraceLogPath()), kept + "\r\n");
}

// The expected length is the smaller of the block's size and 254. A 255-byte block is therefore
// cut by one character, a 254-byte block is kept whole, and in the smaller ones the block's end
// stops the read.
INSTANTIATE_TEST_SUITE_P(Blocks, UnterminatedLine, testing::Values(
    UnterminatedCase{300, 254},
    UnterminatedCase{255, 254},
    UnterminatedCase{254, 254},
    UnterminatedCase{10, 10},
    UnterminatedCase{1, 1}), CaseName());

namespace {

// Writes past `bytes` fail with EFBIG (after a short write up to the limit) while
// this lives, instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // Ignored before the limit is lowered: by default this signal ends the process, and only
        // when it is ignored does the write return an error.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back first, while the signal is still ignored, so no write can meet the
        // low limit with the old handler in place.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    // A copy would put the old limit back a second time, possibly while the other object still
    // needs its own. The limit holds for the whole process, not just for the log.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

const std::string kLongLine(99, 'x');  // 101 bytes in the file
// How many of them the log's buffer takes before one needs room that a write must make.
const int kLongLinesBuffered = static_cast<int>(CStdioFile::kBufferSize / (kLongLine.size() + 2));

} // namespace

TEST(TraceLogOnAFullDisk, ShowsTheReasonOnceAndNeitherCountsNorShowsTheLine)
{
    RunningProgram program;
    ASSERT_TRUE(program.Started());
    const FullDisk full;
    CVemtixView* view = program.View();
    TraceDriver trace(view->GetSafeHwnd());
    MessageBoxCapture boxes;
    int sent = 0;
    while (boxes.Boxes().empty() && sent < 2 * kLongLinesBuffered) {
        ASSERT_EQ(trace.Send(kLongLine), 1);
        ++sent;
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The buffer took the lines before; the one that needed room in it failed.
    EXPECT_EQ(sent, kLongLinesBuffered + 1);
    EXPECT_EQ(view->m_listTrace.GetCount(), std::min(kLongLinesBuffered, 512));
    EXPECT_EQ(view->m_nTraceCount, std::min(kLongLinesBuffered, 512) - 1);
    EXPECT_TRUE(trace.Unlocked());
    const MessageBoxRecord& box = boxes.Boxes()[0];
    EXPECT_NE(box.text.find("No space left on device"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("Vemtix.LOG"), std::string::npos) << box.text;
    EXPECT_EQ(box.caption, "Vemtix Windows Application");
    EXPECT_EQ(box.type, MB_ICONSTOP);

    // Save Trace empties the list, then its flush fails.
    program.Frame()->SendMessage(WM_COMMAND, ID_SAVE_TRACE, 0);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_NE(boxes.Boxes()[1].text.find("No space left on device"), std::string::npos);
    EXPECT_EQ(view->m_listTrace.GetCount(), 0);
    EXPECT_EQ(view->m_nTraceCount, -1);

    // A close whose buffer cannot be written keeps the frame and the file open.
    program.Frame()->SendMessage(WM_CLOSE);
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_NE(program.Frame(), nullptr);
    EXPECT_TRUE(view->m_logFile.IsOpen());
}

TEST(TraceLogOnAFullDisk, ALineSentWhileTheBoxIsUpAddsNoSecondBox)
{
    RunningProgram program;
    const FullDisk full;
    CVemtixView* view = program.View();
    TraceDriver trace(view->GetSafeHwnd());
    int shown = 0;
    SetMessageBoxPresenter([&](const MessageBoxRecord&) {
        if (++shown == 1) {
            EXPECT_EQ(trace.Send(kLongLine), 1);
        }
        return IDOK;
    });
    for (int sent = 0; shown == 0 && sent < 2 * kLongLinesBuffered; ++sent)
        trace.Send(kLongLine);
    SetMessageBoxPresenter({});
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(view->m_listTrace.GetCount(), std::min(kLongLinesBuffered, 512));
    // The next failure is shown again.
    MessageBoxCapture boxes;
    trace.Send(kLongLine);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST(TraceLogOnAFullDisk, LosesNothingWrittenBeforeAndWritesTheRestOnceThereIsRoom)
{
    RunningProgram program;
    CVemtixView* view = program.View();
    TraceDriver trace(view->GetSafeHwnd());
    MessageBoxCapture boxes;
    std::string accepted;
    {
        const FileSizeLimit limit(6000);
        for (int n = 1; boxes.Boxes().empty() && n < 2 * kLongLinesBuffered; ++n) {
            const std::string line = numbered(n) + " " + kLongLine;
            trace.Send(line);
            // The line that brought up the box was refused, so it must not turn up in the file
            // later and is left out here.
            if (boxes.Boxes().empty())
                accepted += line + "\r\n";
        }
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("File too large"), std::string::npos) << boxes.Boxes()[0].text;
    // What reached the file before the failure is all there, whole lines or not.
    const std::string partial = ReadFileText(TraceLogPath());
    EXPECT_EQ(partial.size(), 6000u);
    // The file must be an exact beginning of the accepted text, even where it stops in mid-line.
    EXPECT_EQ(accepted.compare(0, partial.size(), partial), 0);

    trace.Send("after");
    accepted += "after\r\n";
    program.Frame()->SendMessage(WM_COMMAND, ID_SAVE_TRACE, 0);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    // The rest has to go on from byte 6000. Writing the whole buffer again would repeat the part
    // that had already reached the file, and dropping it would leave a gap.
    EXPECT_EQ(ReadFileText(TraceLogPath()), accepted);
}

TEST(TraceLogOnAFullDiskOnTheClock, TheTimedWriteShowsTheFailureOnceAndKeepsTheLine)
{
    TestClock clock;
    RunningProgram program;
    const FullDisk full;
    CVemtixView* view = program.View();
    TraceDriver trace(view->GetSafeHwnd());
    MessageBoxCapture boxes;
    trace.Send("kept");
    clock.Advance(100);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("No space left on device"), std::string::npos);
    EXPECT_EQ(view->m_logFile.UnwrittenLines(), 1u);
    EXPECT_EQ(listed(view), std::vector<std::string>{"kept"});
}
