// Trace lines through the real REQ_ADD_LIST path (the driver fills its TraceBlock and
// sends the request; the service window writes the log file and fills the list),
// beside a bare loop that writes the same lines to a buffered file, in the same run:
// with the window hidden, shown with a burst of lines in one turn of the event loop,
// and shown with one line per turn (the driver's posted callback sends a line and
// posts the next). The goals are in kGoals.
#include "bench/BenchApplication.h"
#include "capi/CapiModule.h"
#include "platform/Window.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TraceDriver.h"

#include <QApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <cstdio>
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

void bareFileLoop(benchmark::State& state)
{
    const std::vector<std::string>& lines = traceLines();
    TempDir dir;
    std::FILE* file = std::fopen(dir.File("bare.log").c_str(), "w");
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string& line = lines[next++ % lines.size()];
        std::fwrite(line.data(), 1, line.size(), file);
        std::fwrite("\r\n", 1, 2, file);
    }
    std::fclose(file);
    state.SetItemsProcessed(state.iterations());
}

// `shown`: the frame on the (offscreen) screen, so that the list paints.
void burst(benchmark::State& state, bool shown)
{
    RunningProgram program;
    if (!shown)
        program.Frame()->ShowWindow(SW_HIDE);
    QCoreApplication::processEvents();
    TraceDriver driver(program.View()->GetSafeHwnd());
    const std::vector<std::string>& lines = traceLines();
    std::size_t next = 0;
    for (auto _ : state)
        driver.Send(lines[next++ % lines.size()]);
    state.SetItemsProcessed(state.iterations());
    if (program.View()->m_listTrace.GetCount() > 512)
        state.SkipWithError("the list holds more than 512 lines");
}

void traceHidden(benchmark::State& state) { burst(state, false); }

void traceShownBurst(benchmark::State& state) { burst(state, true); }

// The driver posts REQ_CALLBACK to itself; each callback sends one line and posts the
// next, so every line is a turn of the event loop, with its paint events and timers.
void traceShownPerTurn(benchmark::State& state)
{
    constexpr int kLinesPerRun = 20000;
    RunningProgram program;
    QCoreApplication::processEvents();
    const HWND window = program.View()->GetSafeHwnd();
    TraceDriver driver(window);
    const std::vector<std::string>& lines = traceLines();
    QEventLoop loop;
    int left = 0;
    std::size_t next = 0;
    program.driver.onServiceEvent = [&](WORD kind, WORD, DWORD) {
        if (kind != EVT_CALLBACK)
            return;
        driver.Send(lines[next++ % lines.size()]);
        if (--left > 0)
            PostMessage(window, g_nCapiNotifyMsg, REQ_CALLBACK, 0);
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
}

} // namespace

// Rates are of wall time, as a user sees the lines come.
BENCHMARK(bareFileLoop)->UseRealTime();
BENCHMARK(traceHidden)->UseRealTime();
BENCHMARK(traceShownBurst)->UseRealTime();
BENCHMARK(traceShownPerTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

// Hidden: at least 1,000,000 lines/s and a fifth of the bare loop; shown: at least
// 100,000 lines/s in a burst and 20,000 lines/s one per turn.
const BenchGoal kGoals[] = {
    {"trace lines, window hidden", {"traceHidden", "items_per_second"}, "lines/s", GoalBound::AtLeast, 1e6,
     "a bare file loop", {"bareFileLoop", "items_per_second"}},
    {"trace lines, window hidden, beside the bare loop", {"traceHidden", "items_per_second"}, "lines/s",
     GoalBound::AtLeastTimesBaseline, 0.2, "a bare file loop", {"bareFileLoop", "items_per_second"}},
    {"trace lines, window shown, a burst in one turn", {"traceShownBurst", "items_per_second"}, "lines/s",
     GoalBound::AtLeast, 1e5, "a bare file loop", {"bareFileLoop", "items_per_second"}},
    {"trace lines, window shown, one line per turn", {"traceShownPerTurn", "items_per_second"}, "lines/s",
     GoalBound::AtLeast, 2e4, "a bare file loop", {"bareFileLoop", "items_per_second"}},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
