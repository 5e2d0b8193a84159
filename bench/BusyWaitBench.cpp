// A 2000 ms BusyWait beside a pure spin on the tick count: the share of one core
// that each uses, and how long each took, the shortest wait as well as the longest,
// so that a wait that ends early shows as plainly as one that ends late. The tick
// count has whole milliseconds: a wait that begins just before one ends counts it,
// so the shortest possible wait is one millisecond short. The goals are in kGoals.
#include "bench/BenchApplication.h"
#include "platform/Clock.h"
#include "serial/BusyWait.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

void pureSpin(DWORD ms)
{
    const DWORD start = GetTickCount();
    while (static_cast<DWORD>(GetTickCount() - start) < ms) {
    }
}

constexpr DWORD kWaitMs = 2000;

template <void (*Wait)(DWORD)>
void measureWait(benchmark::State& state)
{
    double cpu = 0;
    double wall = 0;
    double worstOvershootMs = 0;
    double shortestMs = 1e9;
    for (auto _ : state) {
        const double wallStart = Seconds(CLOCK_MONOTONIC);
        const double cpuStart = Seconds(CLOCK_THREAD_CPUTIME_ID);
        Wait(kWaitMs);
        const double cpuUsed = Seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        const double wallUsed = Seconds(CLOCK_MONOTONIC) - wallStart;
        cpu += cpuUsed;
        wall += wallUsed;
        const double overshootMs = wallUsed * 1000.0 - kWaitMs;
        if (overshootMs > worstOvershootMs)
            worstOvershootMs = overshootMs;
        shortestMs = std::min(shortestMs, wallUsed * 1000.0);
    }
    state.counters["core_percent"] = 100.0 * cpu / wall;
    state.counters["worst_overshoot_ms"] = worstOvershootMs;
    state.counters["worst_ms"] = kWaitMs + worstOvershootMs;
    state.counters["shortest_ms"] = shortestMs;
    state.counters["worst_early_ms"] = std::max(0.0, kWaitMs - shortestMs);
    state.counters["length_ms"] = kWaitMs;
}

} // namespace

BENCHMARK(measureWait<BusyWait>)->Name("BusyWait_2000ms")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(measureWait<pureSpin>)->Name("PureSpin_2000ms")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Never sooner than the tick count allows; limits within three times of the figures
// when they were set (0.18 ms late, 0.001% of one core).
const BenchGoal kGoals[] = {
    {"BusyWait(2000): the shortest of its waits", {"BusyWait_2000ms", "shortest_ms"}, "ms", GoalBound::AtLeast,
     kWaitMs - 1, "its length", {"BusyWait_2000ms", "length_ms"}},
    {"BusyWait(2000): the longest of its waits", {"BusyWait_2000ms", "worst_ms"}, "ms", GoalBound::AtMost,
     kWaitMs + 0.5, "its length", {"BusyWait_2000ms", "length_ms"}},
    {"BusyWait(2000): share of one core", {"BusyWait_2000ms", "core_percent"}, "%", GoalBound::AtMost, 0.003,
     "a pure spin", {"PureSpin_2000ms", "core_percent"}},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
