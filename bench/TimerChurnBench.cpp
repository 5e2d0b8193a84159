// The driver starts and stops the tick 1,000,000 times inside one of its calls,
// where the event loop does not run, so nothing deferred to it is cleared: the
// resident set after the call against before it. The goals are in kGoals.
#include "bench/BenchApplication.h"
#include "capi/CapiModule.h"
#include "tests/support/RunningProgram.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kPairs = 1'000'000;

// The resident set in MB, from /proc/self/statm (its second field, in pages).
double ResidentMb()
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        long size = 0;
        if (std::fscanf(statm, "%ld %ld", &size, &pages) != 2)
            pages = 0;
        std::fclose(statm);
    }
    return static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void StartStopInsideOneCall(benchmark::State& state)
{
    RunningProgram program;
    const HWND hwnd = program.View()->GetSafeHwnd();
    int refused = 0;
    double before = 0;
    double after = 0;
    program.driver.onServiceEvent = [&](WORD, WORD, DWORD) {
        before = ResidentMb();
        for (int pair = 0; pair < kPairs; ++pair) {
            refused += SendMessage(hwnd, g_nCapiNotifyMsg, REQ_START_TIMER, 0) == 1 ? 0 : 1;
            refused += SendMessage(hwnd, g_nCapiNotifyMsg, REQ_STOP_TIMER, 0) == 1 ? 0 : 1;
        }
        after = ResidentMb();
    };
    for (auto _ : state)
        SendMessage(hwnd, g_nCapiNotifyMsg, REQ_CALLBACK, 0);
    state.counters["rss_growth_mb"] = after - before;
    state.counters["refused_requests"] = refused;
    state.counters["pairs_per_s"] = benchmark::Counter(kPairs, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(StartStopInsideOneCall)->Name("Tick_start_stop_1000000_inside_one_call")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The memory of a stopped tick is given back at once, not when the loop next runs: a
// limit within three times of the figure when it was set (0.06 MB).
const BenchGoal kGoals[] = {
    {"1,000,000 tick start/stop pairs in one driver call: resident set growth",
     {"Tick_start_stop_1000000_inside_one_call", "rss_growth_mb"}, "MB", GoalBound::AtMost, 0.2},
    {"1,000,000 tick start/stop pairs in one driver call: refused requests",
     {"Tick_start_stop_1000000_inside_one_call", "refused_requests"}, "", GoalBound::Exactly, 0},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
