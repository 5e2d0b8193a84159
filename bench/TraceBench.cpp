// Trace lines through the real REQ_ADD_LIST path (the driver fills a TraceBlock and
// sends or posts the request; the service window writes the log file and fills the
// list), each case beside its bare baseline in the same run:
// - a burst, the window hidden, beside a loop that writes the same lines to a
//   buffered file, the two taking turns round by round (their medians are the
//   figures), so that a change of the machine's load or of the kernel's page cache
//   meets both alike;
// - a burst shown (the whole burst in one turn of the event loop, so the list
//   catches up only after it);
// - one line sent per turn of the loop (the driver's posted callback sends a line and
//   posts the next), and lines that the driver posts, eight per turn of its own,
//   beside a bare Qt loop whose posted event writes one line and posts the next.
// After the timed part every case checks that each request answered 1 and that
// every line reached the log file and the list. The goals are in kGoals.
#include "bench/BenchApplication.h"
#include "capi/CapiModule.h"
#include "platform/GlobalMemory.h"
#include "platform/Window.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TraceDriver.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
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
    std::size_t expected = 0;
    for (std::size_t n = 0; n < count; ++n)
        expected += lineNumber(n).size() + 2;
    // The log of a long run is large: its size, and its last line.
    std::error_code error;
    const auto size = std::filesystem::file_size(TraceLogPath(), error);
    if (error || size != expected)
        return "the log holds " + std::to_string(size) + " bytes, not " + std::to_string(expected);
    if (count == 0)
        return {};
    const std::string last = lineNumber(count - 1) + "\r\n";
    std::ifstream log(TraceLogPath(), std::ios::binary);
    log.seekg(-static_cast<std::streamoff>(last.size()), std::ios::end);
    std::string tail(last.size(), '\0');
    log.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    if (tail != last)
        return "the log's last line is not the last line sent";
    return {};
}

void check(benchmark::State& state, RunningProgram& program, std::size_t count, std::size_t refused)
{
    std::string why = refused ? std::to_string(refused) + " requests did not answer 1" : linesArrived(program, count);
    if (!why.empty())
        state.SkipWithError(why.c_str());
}

double now()
{
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

constexpr std::size_t kLinesPerRound = 100000;

// Each iteration is a round: the bare loop writes kLinesPerRound lines to a buffered
// file, and the program takes as many through REQ_ADD_LIST, the window hidden; which
// of the two goes first changes round by round.
void traceHiddenBesideBare(benchmark::State& state)
{
    RunningProgram program;
    program.Frame()->ShowWindow(SW_HIDE);
    QCoreApplication::processEvents();
    TraceDriver driver(program.View()->GetSafeHwnd());
    TempDir dir;
    std::FILE* file = std::fopen(dir.File("bare.log").c_str(), "w");
    std::size_t next = 0;
    std::size_t bareNext = 0;
    std::size_t refused = 0;
    std::vector<double> programRates;
    std::vector<double> bareRates;
    const auto bareRound = [&] {
        const double start = now();
        for (std::size_t i = 0; i < kLinesPerRound; ++i) {
            const std::string& line = lineNumber(bareNext++);
            std::fwrite(line.data(), 1, line.size(), file);
            std::fwrite("\r\n", 1, 2, file);
        }
        bareRates.push_back(static_cast<double>(kLinesPerRound) / (now() - start));
    };
    const auto programRound = [&] {
        const double start = now();
        for (std::size_t i = 0; i < kLinesPerRound; ++i)
            refused += driver.Send(lineNumber(next++)) != 1;
        programRates.push_back(static_cast<double>(kLinesPerRound) / (now() - start));
    };
    for (auto _ : state) {
        if (programRates.size() % 2) {
            programRound();
            bareRound();
        } else {
            bareRound();
            programRound();
        }
    }
    std::fclose(file);
    state.counters["program_lines_per_second"] = median(programRates);
    state.counters["bare_lines_per_second"] = median(bareRates);
    check(state, program, next, refused);
}

// The frame on the (offscreen) screen, so that the list paints.
void traceShownBurst(benchmark::State& state)
{
    RunningProgram program;
    QCoreApplication::processEvents();
    TraceDriver driver(program.View()->GetSafeHwnd());
    std::size_t next = 0;
    std::size_t refused = 0;
    for (auto _ : state)
        refused += driver.Send(lineNumber(next++)) != 1;
    state.SetItemsProcessed(state.iterations());
    check(state, program, next, refused);
}

constexpr int kLinesPerRun = 20000;

// The bare loop of one line per turn: a posted event writes a line and posts the next.
class BareTurns : public QObject {
public:
    explicit BareTurns(std::FILE* file) : m_file(file) {}

    void Run(int lines)
    {
        m_left = lines;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        m_loop.exec();
    }

    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        const std::string& line = lineNumber(m_next++);
        std::fwrite(line.data(), 1, line.size(), m_file);
        std::fwrite("\r\n", 1, 2, m_file);
        if (--m_left > 0)
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        else
            m_loop.quit();
        return true;
    }

private:
    std::FILE* m_file;
    QEventLoop m_loop;
    int m_left = 0;
    std::size_t m_next = 0;
};

void bareLoopPerTurn(benchmark::State& state)
{
    TempDir dir;
    std::FILE* file = std::fopen(dir.File("bare.log").c_str(), "w");
    BareTurns turns(file);
    for (auto _ : state)
        turns.Run(kLinesPerRun);
    std::fclose(file);
    state.SetItemsProcessed(state.iterations() * kLinesPerRun);
}

// The driver posts REQ_CALLBACK to itself; each callback sends one line and posts the
// next, so every line is a turn of the event loop, with its paint events and timers.
void traceShownPerTurn(benchmark::State& state)
{
    RunningProgram program;
    QCoreApplication::processEvents();
    const HWND window = program.View()->GetSafeHwnd();
    TraceDriver driver(window);
    QEventLoop loop;
    int left = 0;
    std::size_t next = 0;
    std::size_t refused = 0;
    program.driver.onServiceEvent = [&](WORD kind, WORD, DWORD) {
        if (kind != EVT_CALLBACK)
            return;
        refused += driver.Send(lineNumber(next++)) != 1;
        if (--left > 0)
            refused += PostMessage(window, g_nCapiNotifyMsg, REQ_CALLBACK, 0) != TRUE;
        else
            loop.quit();
    };
    for (auto _ : state) {
        left = kLinesPerRun;
        PostMessage(window, g_nCapiNotifyMsg, REQ_CALLBACK, 0);
        loop.exec();
        // The fake driver records each call; keep it from growing for ever.
        program.driver.calls.clear();
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerRun);
    check(state, program, next, refused);
}

// A driver that posts its lines: a line waits in its TraceBlock until the service
// window takes it, so each of the lines of one turn has a block of its own, handed
// over with REQ_SET_TRACE_BLOCK just before its REQ_ADD_LIST. Then the driver posts
// its next turn (REQ_CALLBACK).
constexpr int kPostedPerTurn = 8;

void tracePostedPerTurn(benchmark::State& state)
{
    RunningProgram program;
    QCoreApplication::processEvents();
    const HWND window = program.View()->GetSafeHwnd();
    std::vector<HGLOBAL> blocks;
    for (int i = 0; i < kPostedPerTurn; ++i)
        blocks.push_back(GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 256));
    QEventLoop loop;
    int left = 0;
    std::size_t next = 0;
    std::size_t refused = 0;
    const auto post = [&](WORD type, LPARAM argument) {
        refused += PostMessage(window, g_nCapiNotifyMsg, type, argument) != TRUE;
    };
    program.driver.onServiceEvent = [&](WORD kind, WORD, DWORD) {
        if (kind != EVT_CALLBACK)
            return;
        for (const HGLOBAL block : blocks) {
            const std::string& line = lineNumber(next++);
            auto* text = static_cast<char*>(GlobalLock(block));
            std::memcpy(text, line.c_str(), line.size() + 1);
            GlobalUnlock(block);
            post(REQ_SET_TRACE_BLOCK, block);
            post(REQ_ADD_LIST, 0);
        }
        left -= kPostedPerTurn;
        if (left > 0)
            post(REQ_CALLBACK, 0);
        else
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    for (auto _ : state) {
        left = kLinesPerRun;
        post(REQ_CALLBACK, 0);
        loop.exec();
        program.driver.calls.clear();
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerRun);
    check(state, program, next, refused);
    for (const HGLOBAL block : blocks)
        GlobalFree(block);
}

} // namespace

// Rates are of wall time, as a user sees the lines come.
BENCHMARK(traceHiddenBesideBare)->Iterations(31)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(traceShownBurst)->UseRealTime();
BENCHMARK(bareLoopPerTurn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(traceShownPerTurn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tracePostedPerTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

// Hidden: at least 1,000,000 lines/s and 0.8 of the bare loop; shown: at least
// 100,000 lines/s in a burst and 20,000 lines/s one per turn; posted lines at least
// 1.5 times the bare loop of one line per turn.
const BenchGoal kGoals[] = {
    {"trace lines, window hidden (median of the rounds)", {"traceHiddenBesideBare", "program_lines_per_second"},
     "lines/s", GoalBound::AtLeast, 1e6, "a bare file loop, taking turns",
     {"traceHiddenBesideBare", "bare_lines_per_second"}},
    {"trace lines, window hidden, beside the bare loop", {"traceHiddenBesideBare", "program_lines_per_second"},
     "lines/s", GoalBound::AtLeastTimesBaseline, 0.8, "a bare file loop, taking turns",
     {"traceHiddenBesideBare", "bare_lines_per_second"}},
    {"trace lines, window shown, a burst in one turn (the list catches up after it)",
     {"traceShownBurst", "items_per_second"}, "lines/s", GoalBound::AtLeast, 1e5, "a bare file loop, taking turns",
     {"traceHiddenBesideBare", "bare_lines_per_second"}},
    {"trace lines, window shown, one line sent per turn", {"traceShownPerTurn", "items_per_second"}, "lines/s",
     GoalBound::AtLeast, 2e4, "a bare Qt loop, a line per turn", {"bareLoopPerTurn", "items_per_second"}},
    {"trace lines, window shown, posted by the driver 8 per turn", {"tracePostedPerTurn", "items_per_second"},
     "lines/s", GoalBound::AtLeastTimesBaseline, 1.5, "a bare Qt loop, a line per turn",
     {"bareLoopPerTurn", "items_per_second"}},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
