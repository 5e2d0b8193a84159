// Trace lines through the real REQ_ADD_LIST path (the driver fills a TraceBlock and
// sends or posts the request; the service window writes the log file and fills the
// list), each case beside a bare baseline that does the same work the plain way.
// Program and baseline take turns round by round in one benchmark, which of them
// goes first changing each round, and the medians of the rounds are the figures,
// so that a change of the machine's load or of the page cache meets both alike:
// - a burst, the window hidden, beside a loop that writes the same lines to a
//   buffered file;
// - a burst, the window shown, until the list has caught up and painted, beside a
//   loop that writes the lines to a file and shows the last 512 in a bare list
//   widget (thread CPU time, so that the list's refresh timer's wait is no figure);
// - N lines a turn of the event loop, sent or posted by the driver from its posted
//   callback, beside a bare Qt loop whose posted event writes N lines and posts the
//   next.
// After the timed part every case checks that each request answered 1, that every
// line reached the log file and the list, and that the bare loop wrote every byte.
// The goals are in kGoals.
#include "bench/BenchApplication.h"
#include "capi/Capi.h"
#include "capi/CapiModule.h"
#include "platform/GlobalMemory.h"
#include "platform/Window.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TraceDriver.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Lines of the lengths a driver writes, 30 to 130 characters.
const std::vector<std::string>& traceLines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> made;
        for (int i = 0; i < 64; ++i) {
            std::string line = "CAPI " + std::to_string(i) + ": DATA_B3_IND appl=1 ncci=0x00010101 handle=" +
                               std::to_string(i * 7);
            line.append(static_cast<std::size_t>((i * 37) % 90), '.');
            made.push_back(line);
        }
        return made;
    }();
    return lines;
}

const std::string& lineNumber(std::size_t n)
{
    return traceLines()[n % traceLines().size()];
}

// The bytes of the first `count` lines of the sequence, each with its CR LF.
std::uintmax_t bytesOf(std::size_t count)
{
    std::uintmax_t bytes = 0;
    for (std::size_t n = 0; n < count; ++n)
        bytes += lineNumber(n).size() + 2;
    return bytes;
}

std::string lastLineOfFile(const std::string& path, const std::string& expected)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(-static_cast<std::streamoff>(expected.size()), std::ios::end);
    std::string tail(expected.size(), '\0');
    file.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    return tail;
}

// Whether the file holds the first `count` lines of the sequence (its size, and its
// last line); why not, when it does not.
std::string fileHoldsLines(const std::string& path, std::size_t count)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size != bytesOf(count))
        return path + " holds " + std::to_string(size) + " bytes, not " + std::to_string(bytesOf(count));
    const std::string last = count ? lineNumber(count - 1) + "\r\n" : std::string();
    if (count > 0 && lastLineOfFile(path, last) != last)
        return "the last line of " + path + " is not the last line written";
    return {};
}

// Whether the first `count` lines of the sequence, and nothing else, reached the log
// file and the list; why not, when they did not.
std::string linesArrived(RunningProgram& program, std::size_t count)
{
    CVemtixView& view = *program.View();
    const auto listed = static_cast<std::size_t>(view.m_listTrace.GetCount());
    if (listed != std::min<std::size_t>(count, 512) || view.m_nTraceCount != static_cast<int>(listed) - 1)
        return "the list holds " + std::to_string(listed) + " lines after " + std::to_string(count);
    if (count > 0 && view.m_listTrace.GetText(static_cast<int>(listed) - 1) != lineNumber(count - 1))
        return "the list's last line is not the last line sent";
    view.m_logFile.Flush();
    return fileHoldsLines(TraceLogPath(), count);
}

double clockSeconds(clockid_t clock)
{
    timespec at{};
    clock_gettime(clock, &at);
    return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A round of the program and one of the baseline each iteration, which goes first
// changing each time; each round takes `lines` lines, timed on `clock`. The
// medians are the figures: ns per line, and lines per second.
void alternate(benchmark::State& state, std::size_t lines, clockid_t clock, const std::function<void()>& program,
               const std::function<void()>& bare)
{
    std::vector<double> programNs;
    std::vector<double> bareNs;
    const auto timed = [&](const std::function<void()>& round, std::vector<double>& into) {
        const double start = clockSeconds(clock);
        round();
        into.push_back((clockSeconds(clock) - start) * 1e9 / static_cast<double>(lines));
    };
    for (auto _ : state) {
        if (programNs.size() % 2) {
            timed(program, programNs);
            timed(bare, bareNs);
        } else {
            timed(bare, bareNs);
            timed(program, programNs);
        }
    }
    const double programMedian = median(programNs);
    const double bareMedian = median(bareNs);
    state.counters["program_ns_per_line"] = programMedian;
    state.counters["bare_ns_per_line"] = bareMedian;
    state.counters["program_lines_per_second"] = programMedian > 0 ? 1e9 / programMedian : 0;
    state.counters["bare_lines_per_second"] = bareMedian > 0 ? 1e9 / bareMedian : 0;
}

// The first failure of the checks after a run, as the run's error.
void check(benchmark::State& state, std::size_t refused, const std::vector<std::string>& whys)
{
    if (refused) {
        state.SkipWithError((std::to_string(refused) + " requests did not answer 1").c_str());
        return;
    }
    for (const std::string& why : whys)
        if (!why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
}

// The baseline's lines: a buffered file, written the plain way.
class BareFile {
public:
    BareFile() : m_file(std::fopen(Path().c_str(), "w")) {}
    ~BareFile() { std::fclose(m_file); }
    BareFile(const BareFile&) = delete;
    BareFile& operator=(const BareFile&) = delete;

    void Write(const std::string& line)
    {
        std::fwrite(line.data(), 1, line.size(), m_file);
        std::fwrite("\r\n", 1, 2, m_file);
        ++m_written;
    }
    const std::string& Next() { return lineNumber(m_written); }
    std::string Check()
    {
        std::fflush(m_file);
        return fileHoldsLines(Path(), m_written);
    }

private:
    std::string Path() const { return m_dir.File("bare.log"); }

    TempDir m_dir;
    std::FILE* m_file;
    std::size_t m_written = 0;
};

constexpr std::size_t kHiddenLinesPerRound = 100000;

void traceHiddenBurst(benchmark::State& state)
{
    RunningProgram program;
    program.Frame()->ShowWindow(SW_HIDE);
    QCoreApplication::processEvents();
    TraceDriver driver(program.View()->GetSafeHwnd());
    BareFile bare;
    std::size_t next = 0;
    std::size_t refused = 0;
    alternate(
        state, kHiddenLinesPerRound, CLOCK_MONOTONIC,
        [&] {
            for (std::size_t i = 0; i < kHiddenLinesPerRound; ++i)
                refused += driver.Send(lineNumber(next++)) != 1;
        },
        [&] {
            for (std::size_t i = 0; i < kHiddenLinesPerRound; ++i)
                bare.Write(bare.Next());
        });
    check(state, refused, {linesArrived(program, next), bare.Check()});
}

constexpr std::size_t kShownLinesPerRound = 20000;
constexpr int kListMax = 512;

// Runs the loop until `done`, sleeping between its events, for at most a second (a
// refresh that never comes).
void serveUntil(const std::function<bool()>& done)
{
    bool late = false;
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, [&late] { late = true; });
    patience.start(1000);
    while (!done() && !late)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void traceShownBurst(benchmark::State& state)
{
    RunningProgram program;
    QCoreApplication::processEvents();
    TraceDriver driver(program.View()->GetSafeHwnd());
    auto* shown = static_cast<QListWidget*>(program.View()->m_listTrace.GetWidget());
    QListWidget bareList;
    bareList.resize(shown->size());
    bareList.setUniformItemSizes(true);
    bareList.show();
    BareFile bare;
    std::vector<std::string> kept;
    std::size_t next = 0;
    std::size_t refused = 0;
    alternate(
        state, kShownLinesPerRound, CLOCK_THREAD_CPUTIME_ID,
        [&] {
            for (std::size_t i = 0; i < kShownLinesPerRound; ++i)
                refused += driver.Send(lineNumber(next++)) != 1;
            const QString last = QString::fromStdString(lineNumber(next - 1));
            serveUntil([&] { return shown->count() > 0 && shown->item(shown->count() - 1)->text() == last; });
            shown->repaint();
        },
        [&] {
            kept.clear();
            for (std::size_t i = 0; i < kShownLinesPerRound; ++i) {
                const std::string& line = bare.Next();
                bare.Write(line);
                kept.push_back(line);
            }
            QStringList texts;
            for (std::size_t at = kept.size() - kListMax; at < kept.size(); ++at)
                texts.append(QString::fromStdString(kept[at]));
            bareList.clear();
            bareList.addItems(texts);
            bareList.scrollToBottom();
            bareList.repaint();
        });
    const bool caughtUp = shown->count() == kListMax &&
                          shown->item(kListMax - 1)->text().toStdString() == lineNumber(next - 1);
    check(state, refused, {caughtUp ? "" : "the list's widget did not catch up", linesArrived(program, next),
                           bare.Check()});
}

// The bare loop of N lines per turn: a posted event writes N lines and posts the next.
class BareTurns : public QObject {
public:
    BareTurns(BareFile& file, int perTurn) : m_file(file), m_perTurn(perTurn) {}

    void Run(std::size_t lines)
    {
        m_left = lines;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        m_loop.exec();
    }

    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        for (int i = 0; i < m_perTurn; ++i)
            m_file.Write(m_file.Next());
        m_left -= static_cast<std::size_t>(m_perTurn);
        if (m_left > 0)
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        else
            m_loop.quit();
        return true;
    }

private:
    BareFile& m_file;
    int m_perTurn;
    QEventLoop m_loop;
    std::size_t m_left = 0;
};

// A driver whose posted callback (REQ_CALLBACK) is one turn of its work; it keeps no
// record of the calls, as a real driver would not, so that only the program is timed.
class TurnDriver : public CapiDriver {
public:
    void CapiControl(WORD, DWORD) override {}
    void CapiTimerExpired(WORD, WORD) override {}
    void CapiServiceEvent(WORD kind, WORD, DWORD) override
    {
        if (kind == EVT_CALLBACK)
            onTurn();
    }
    WORD CapiRegister(void*, WORD, WORD, WORD, WORD) override { return 0; }
    WORD CapiRelease(WORD) override { return 0; }
    WORD CapiPutMessage(WORD, void*) override { return 0; }

    std::function<void()> onTurn;
};

enum LineWay { kSent = 0, kPosted = 1 };

constexpr std::size_t kTurnLinesPerRound = 20000;

// Each turn the driver hands over N lines: sent, each with REQ_ADD_LIST from inside
// the callback; or posted, each waiting in a TraceBlock of its own until the
// service window takes it, handed over with REQ_SET_TRACE_BLOCK just before its
// REQ_ADD_LIST (one line a turn needs no more than the one block). Then the driver
// posts its next turn.
void tracePerTurn(benchmark::State& state)
{
    const auto way = static_cast<LineWay>(state.range(0));
    const auto perTurn = static_cast<int>(state.range(1));
    TurnDriver turns;
    RunningProgram::Options options;
    options.installed = &turns;
    RunningProgram program(options);
    QCoreApplication::processEvents();
    const HWND window = program.View()->GetSafeHwnd();
    TraceDriver sender(window);
    std::vector<HGLOBAL> blocks;
    for (int i = 0; i < perTurn; ++i)
        blocks.push_back(perTurn == 1 ? sender.Block() : GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 256));
    QEventLoop loop;
    std::size_t left = 0;
    std::size_t next = 0;
    std::size_t refused = 0;
    const auto post = [&](WORD type, LPARAM argument) {
        refused += PostMessage(window, g_nCapiNotifyMsg, type, argument) != TRUE;
    };
    turns.onTurn = [&] {
        for (const HGLOBAL block : blocks) {
            const std::string& line = lineNumber(next++);
            if (way == kSent) {
                refused += sender.Send(line) != 1;
                continue;
            }
            auto* text = static_cast<char*>(GlobalLock(block));
            std::memcpy(text, line.c_str(), line.size() + 1);
            GlobalUnlock(block);
            if (perTurn > 1)
                post(REQ_SET_TRACE_BLOCK, block);
            post(REQ_ADD_LIST, 0);
        }
        left -= static_cast<std::size_t>(perTurn);
        if (left > 0)
            post(REQ_CALLBACK, 0);
        else
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    BareFile bareFile;
    BareTurns bare(bareFile, perTurn);
    alternate(
        state, kTurnLinesPerRound, CLOCK_MONOTONIC,
        [&] {
            left = kTurnLinesPerRound;
            post(REQ_CALLBACK, 0);
            loop.exec();
        },
        [&] { bare.Run(kTurnLinesPerRound); });
    check(state, refused, {linesArrived(program, next), bareFile.Check()});
    for (const HGLOBAL block : blocks)
        if (block != sender.Block())
            GlobalFree(block);
}

} // namespace

// Wall time, as a user sees the lines come, but for the shown burst (see above).
BENCHMARK(traceHiddenBurst)->Iterations(21)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(traceShownBurst)->Iterations(21)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tracePerTurn)
    ->ArgNames({"posted", "per_turn"})
    ->Args({kSent, 1})
    ->Args({kPosted, 1})
    ->Args({kPosted, 8})
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

constexpr BenchFigure program(const char* run, const char* counter = "program_ns_per_line")
{
    return {run, counter};
}
constexpr BenchFigure bare(const char* run, const char* counter = "bare_ns_per_line")
{
    return {run, counter};
}

// Each beside its own bare loop; the limits stay within three times of the figures
// measured when they were set (about 7,000,000 lines/s hidden, 4,000,000 shown).
const BenchGoal kGoals[] = {
    {"trace lines, window hidden (median of the rounds)",
     program("traceHiddenBurst", "program_lines_per_second"), "lines/s", GoalBound::AtLeast, 3e6,
     "a bare file loop", bare("traceHiddenBurst", "bare_lines_per_second")},
    {"trace lines, window hidden, beside the bare loop", program("traceHiddenBurst"), "ns",
     GoalBound::AtMostTimesBaseline, 1.25, "a bare file loop", bare("traceHiddenBurst")},
    {"trace lines, window shown, a burst until the list has caught up (thread CPU)",
     program("traceShownBurst", "program_lines_per_second"), "lines/s", GoalBound::AtLeast, 1.5e6,
     "a bare file loop and list widget", bare("traceShownBurst", "bare_lines_per_second")},
    {"trace lines, window shown, a burst, beside the bare loop", program("traceShownBurst"), "ns",
     GoalBound::AtMostTimesBaseline, 1.5, "a bare file loop and list widget", bare("traceShownBurst")},
    {"trace lines, window shown, one line sent per turn", program("tracePerTurn/posted:0/per_turn:1"), "ns",
     GoalBound::AtMostTimesBaseline, 1.15, "a bare Qt loop, a line per turn", bare("tracePerTurn/posted:0/per_turn:1")},
    {"trace lines, window shown, one line posted per turn", program("tracePerTurn/posted:1/per_turn:1"), "ns",
     GoalBound::AtMostTimesBaseline, 1.15, "a bare Qt loop, a line per turn", bare("tracePerTurn/posted:1/per_turn:1")},
    {"trace lines, window shown, 8 lines posted per turn", program("tracePerTurn/posted:1/per_turn:8"), "ns",
     GoalBound::AtMostTimesBaseline, 2, "a bare Qt loop, 8 lines per turn", bare("tracePerTurn/posted:1/per_turn:8")},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
