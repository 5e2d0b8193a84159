// The number dialog's whole read (open, probe, switch, "AT&Z?" and its answer) and
// its whole write (ten numbers, the OK, the release) against ta-sim over a
// pseudo-terminal: the wall time beside the prescribed waits (500 ms of settle times
// for the read, 1000 ms of pauses for the write) and the CPU the process used. The
// goals are in kGoals.
#include "bench/BenchApplication.h"
#include "msn/MsnPort.h"
#include "platform/Comm.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

constexpr double kReadWaitsMs = 500;
constexpr double kWriteWaitsMs = 1000;

struct Totals {
    double wallMs = 0;
    double cpuMs = 0;
    double worstOverheadMs = 0;
    int count = 0;
};

// The step's wall time in ms.
template <typename Step>
double Measure(Totals& totals, double waitsMs, Step step)
{
    const double wall = Seconds(CLOCK_MONOTONIC);
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    step();
    const double wallMs = (Seconds(CLOCK_MONOTONIC) - wall) * 1e3;
    totals.wallMs += wallMs;
    totals.cpuMs += (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1e3;
    totals.worstOverheadMs = std::max(totals.worstOverheadMs, wallMs - waitsMs);
    ++totals.count;
    return wallMs;
}

void Report(benchmark::State& state, const char* name, const Totals& totals, double waitsMs)
{
    const std::string prefix = name;
    state.counters[prefix + "_ms"] = totals.wallMs / totals.count;
    state.counters[prefix + "_waits_ms"] = waitsMs;
    state.counters[prefix + "_overhead_ms"] = totals.wallMs / totals.count - waitsMs;
    state.counters[prefix + "_worst_overhead_ms"] = totals.worstOverheadMs;
    state.counters[prefix + "_core_percent"] = 100.0 * totals.cpuMs / totals.wallMs;
}

void ReadAndWrite(benchmark::State& state)
{
    TempDir dir;
    TaSim sim({"--state", dir.File("numbers")});
    if (sim.DevicePath().empty()) {
        state.SkipWithError("ta-sim did not start");
        return;
    }
    // No settings file: COM3 at 38400.
    SetCommPortDevice(3, sim.DevicePath());
    const ModemReport report{0, "bench"};
    MsnNumbers numbers{"0301", "4711", "", "", "", "", "", "", "", "12345678901234567890"};

    Totals read;
    Totals write;
    int failures = 0;
    for (auto _ : state) {
        MsnNumbers taken;
        const double readMs = Measure(read, kReadWaitsMs, [&] { failures += MsnSetup(report, taken) != 1; });
        const double writeMs = Measure(write, kWriteWaitsMs, [&] {
            WriteMsnNumbers(report, numbers, AllNumbers(), true);
            ReleaseMsnPort();
        });
        state.SetIterationTime((readMs + writeMs) / 1e3);
    }
    Report(state, "read", read, kReadWaitsMs);
    Report(state, "write", write, kWriteWaitsMs);
    state.counters["failures"] = failures;
    // The times of steps that failed are no figures of the goals.
    if (failures > 0)
        state.SkipWithError("a read failed");
}

} // namespace

BENCHMARK(ReadAndWrite)->Name("MsnReadAndWrite")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Limits within three times of the figures when they were set (0.7 ms and 2.8 ms
// beyond the waits, 0.08% and 0.064% of one core).
const BenchGoal kGoals[] = {
    {"number dialog's read: wall time", {"MsnReadAndWrite", "read_ms"}, "ms", GoalBound::AtMost,
     kReadWaitsMs + 2, "its prescribed waits", {"MsnReadAndWrite", "read_waits_ms"}},
    {"number dialog's read: share of one core", {"MsnReadAndWrite", "read_core_percent"}, "%", GoalBound::AtMost,
     0.24},
    {"number dialog's write: wall time", {"MsnReadAndWrite", "write_ms"}, "ms", GoalBound::AtMost,
     kWriteWaitsMs + 8, "its prescribed waits", {"MsnReadAndWrite", "write_waits_ms"}},
    {"number dialog's write: share of one core", {"MsnReadAndWrite", "write_core_percent"}, "%",
     GoalBound::AtMost, 0.19},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
