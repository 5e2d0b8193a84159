// The line's bring-up (REQ_OPEN_LINE) against ta-sim over a pseudo-terminal, and
// its release (REQ_CLOSE_LINE): the wall time beside the prescribed waits (400 ms
// of settle times; 2000 ms for the release) and the CPU the process used meanwhile.
// The goals of the bring-up are in kGoals.
#include "bench/BenchApplication.h"
#include "capi/CapiModule.h"
#include "platform/Comm.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TaSim.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

constexpr WORD kPortIndex = 1;
constexpr double kBringUpWaitsMs = 400;
constexpr double kReleaseWaitMs = 2000;

struct Span {
    double wallMs;
    double cpuMs;
};

template <typename Step>
Span Measure(Step step)
{
    const double wall = Seconds(CLOCK_MONOTONIC);
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    step();
    return {(Seconds(CLOCK_MONOTONIC) - wall) * 1e3, (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1e3};
}

void BringUp(benchmark::State& state)
{
    TaSim sim;
    if (sim.DevicePath().empty()) {
        state.SkipWithError("ta-sim did not start");
        return;
    }
    SetCommPortDevice(kPortIndex + 1, sim.DevicePath());
    std::int16_t id = -1;
    RunningProgram::Options options;
    options.settings = {kPortIndex, 4, "AT&F", 64};
    options.onControl = [&id](WORD code, DWORD value) {
        if (code == CTL_SET_COMM_ID)
            id = static_cast<std::int16_t>(value);
    };
    RunningProgram program(options);

    Span open{0, 0};
    Span release{0, 0};
    double worstOpenOverheadMs = 0;
    int failures = 0;
    for (auto _ : state) {
        LRESULT opened = 0;
        const Span one = Measure([&] { opened = program.Request(REQ_OPEN_LINE, kPortIndex); });
        state.SetIterationTime(one.wallMs / 1e3);
        LRESULT closed = 0;
        const Span off = Measure([&] { closed = program.Request(REQ_CLOSE_LINE, id); });
        failures += (opened != 1) + (closed != 1);
        open.wallMs += one.wallMs;
        open.cpuMs += one.cpuMs;
        release.wallMs += off.wallMs;
        release.cpuMs += off.cpuMs;
        worstOpenOverheadMs = std::max(worstOpenOverheadMs, one.wallMs - kBringUpWaitsMs);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["open_waits_ms"] = kBringUpWaitsMs;
    state.counters["open_overhead_ms"] = open.wallMs / runs - kBringUpWaitsMs;
    state.counters["open_overhead_worst_ms"] = worstOpenOverheadMs;
    state.counters["open_cpu_ms"] = open.cpuMs / runs;
    state.counters["open_core_percent"] = 100.0 * open.cpuMs / open.wallMs;
    state.counters["release_overhead_ms"] = release.wallMs / runs - kReleaseWaitMs;
    state.counters["release_core_percent"] = 100.0 * release.cpuMs / release.wallMs;
    state.counters["failures"] = failures;
    // The times of steps that failed are no figures of the goals.
    if (failures > 0)
        state.SkipWithError("a bring-up or a release failed");
}

} // namespace

BENCHMARK(BringUp)->Name("BringUp_over_pty_against_ta_sim")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Limits within three times of the figures when they were set (0.3 ms beyond the
// waits, 0.08% of one core). The run's time is the bring-up's.
const BenchGoal kGoals[] = {
    {"line bring-up against ta-sim: wall time", {"BringUp_over_pty_against_ta_sim", "real_time"}, "ms",
     GoalBound::AtMost, kBringUpWaitsMs + 0.8, "its prescribed waits",
     {"BringUp_over_pty_against_ta_sim", "open_waits_ms"}},
    {"line bring-up against ta-sim: share of one core", {"BringUp_over_pty_against_ta_sim", "open_core_percent"},
     "%", GoalBound::AtMost, 0.24},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
