// A trace line written while the thread stays away from its event loop (a driver
// call that does not return): how long until it is in the file, by the write-out
// timer alone, spinning on the clock meanwhile as such a call does. Beside it, how
// long a plain write(2) of the same line takes, the floor of any write-out. The goal
// is in kGoals.
#include "bench/BenchApplication.h"
#include "framework/CStdioFile.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kWriteOutMs = 500;
const char kLine[] = "CAPI 1: DATA_B3_IND appl=1 ncci=0x00010101 handle=7\n";

off_t sizeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

void stuckWriteOut(benchmark::State& state)
{
    TempDir dir;
    const std::string path = dir.File("Vemtix.LOG");
    CStdioFile log;
    if (!CStdioFile::WriteOutKeptFileWithin(kWriteOutMs) ||
        !log.Open(path.c_str(), CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText)) {
        state.SkipWithError("no write-out timer or no log");
        return;
    }
    log.KeepThroughFatalSignals();
    double worstMs = 0;
    for (auto _ : state) {
        const off_t before = sizeOf(path);
        const double start = Seconds(CLOCK_MONOTONIC);
        log.WriteString(kLine);
        while (sizeOf(path) == before && Seconds(CLOCK_MONOTONIC) - start < 5) {
        }
        worstMs = std::max(worstMs, (Seconds(CLOCK_MONOTONIC) - start) * 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
    log.Close();
}

void plainWrite(benchmark::State& state)
{
    TempDir dir;
    const int fd = open(dir.File("plain").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    double worstMs = 0;
    for (auto _ : state) {
        const double start = Seconds(CLOCK_MONOTONIC);
        benchmark::DoNotOptimize(write(fd, kLine, sizeof kLine - 1));
        worstMs = std::max(worstMs, (Seconds(CLOCK_MONOTONIC) - start) * 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
    close(fd);
}

} // namespace

BENCHMARK(stuckWriteOut)->Name("StuckWriteOut")->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plainWrite)->Name("PlainWrite")->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A kill -9 after a hang loses nothing older than a second.
const BenchGoal kGoals[] = {
    {"a line traced while a driver call does not return: until it is in the file, the longest",
     {"StuckWriteOut", "worst_ms"}, "ms", GoalBound::AtMost, 1000, "a plain write", {"PlainWrite", "worst_ms"}},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
