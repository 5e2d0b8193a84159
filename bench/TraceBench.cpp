// Trace lines through the real REQ_ADD_LIST path (the driver fills its TraceBlock and
// sends the request; the service window writes the log file and fills the list),
// beside a bare loop that writes the same lines to a buffered file, in the same run.
// Goals:
// - window hidden: at least 1,000,000 lines/s and at least a fifth of the bare loop;
// - window shown, a burst within one turn of the event loop: at least 100,000 lines/s;
// - window shown, one line per turn (the driver's posted callback sends a line and
//   posts the next): at least 20,000 lines/s.
#include "bench/BenchApplication.h"
#include "capi/CapiModule.h"
#include "platform/Window.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TraceDriver.h"

#include <QApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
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

// Lines per second of each benchmark's last run, for the summary.
std::map<std::string, double> g_rates;

class Stopwatch {
public:
    void Start() { m_start = std::chrono::steady_clock::now(); }
    void Stop() { m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
    double Seconds() const { return m_seconds; }

private:
    std::chrono::steady_clock::time_point m_start;
    double m_seconds = 0;
};

void finish(benchmark::State& state, const char* name, const Stopwatch& watch, std::int64_t lines)
{
    state.SetItemsProcessed(lines);
    if (watch.Seconds() > 0)
        g_rates[name] = static_cast<double>(lines) / watch.Seconds();
}

void bareFileLoop(benchmark::State& state)
{
    const std::vector<std::string>& lines = traceLines();
    TempDir dir;
    std::FILE* file = std::fopen(dir.File("bare.log").c_str(), "w");
    Stopwatch watch;
    std::size_t next = 0;
    watch.Start();
    for (auto _ : state) {
        const std::string& line = lines[next++ % lines.size()];
        std::fwrite(line.data(), 1, line.size(), file);
        std::fwrite("\r\n", 1, 2, file);
    }
    watch.Stop();
    std::fclose(file);
    finish(state, "bare", watch, state.iterations());
}

// `shown`: the frame on the (offscreen) screen, so that the list paints.
void burst(benchmark::State& state, bool shown, const char* name)
{
    RunningProgram program;
    if (!shown)
        program.Frame()->ShowWindow(SW_HIDE);
    QCoreApplication::processEvents();
    TraceDriver driver(program.View()->GetSafeHwnd());
    const std::vector<std::string>& lines = traceLines();
    Stopwatch watch;
    std::size_t next = 0;
    watch.Start();
    for (auto _ : state)
        driver.Send(lines[next++ % lines.size()]);
    watch.Stop();
    finish(state, name, watch, state.iterations());
    if (program.View()->m_listTrace.GetCount() > 512)
        state.SkipWithError("the list holds more than 512 lines");
}

void traceHidden(benchmark::State& state) { burst(state, false, "hidden"); }

void traceShownBurst(benchmark::State& state) { burst(state, true, "shown burst"); }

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
    Stopwatch watch;
    watch.Start();
    for (auto _ : state) {
        left = kLinesPerRun;
        PostMessage(window, g_nCapiNotifyMsg, REQ_CALLBACK, 0);
        loop.exec();
        // The fake driver records each call; keep it from growing for ever.
        program.driver.calls.clear();
    }
    watch.Stop();
    finish(state, "shown per turn", watch, state.iterations() * kLinesPerRun);
}

void printSummary()
{
    const double bare = g_rates["bare"];
    std::printf("\n%-16s %14s   goal\n", "lines/s", "rate");
    std::printf("%-16s %14.0f\n", "bare file loop", bare);
    auto row = [](const char* name, double rate, const std::string& goal, bool met) {
        std::printf("%-16s %14.0f   %s: %s\n", name, rate, goal.c_str(), met ? "met" : "MISSED");
    };
    const double hidden = g_rates["hidden"];
    row("hidden", hidden, ">= 1,000,000 and >= bare/5 (" + std::to_string(static_cast<long>(bare / 5)) + ")",
        hidden >= 1e6 && hidden >= bare / 5);
    row("shown burst", g_rates["shown burst"], ">= 100,000", g_rates["shown burst"] >= 1e5);
    row("shown per turn", g_rates["shown per turn"], ">= 20,000", g_rates["shown per turn"] >= 2e4);
}

} // namespace

BENCHMARK(bareFileLoop);
BENCHMARK(traceHidden);
BENCHMARK(traceShownBurst);
BENCHMARK(traceShownPerTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, printSummary);
}
