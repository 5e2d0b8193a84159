// vemtix-msn list and set as a user runs them: the whole process, from its start to
// its end, against ta-sim over a pseudo-terminal. The wall time beside the waits
// that the number dialog prescribes (500 ms of settle times for the read, and
// 1000 ms of pauses more for the write and 500 ms for set's reading back), and the
// CPU the process used; beside them the CPU of a start that does nothing (--version), most of it the loading of Qt
// Core. The goals are in kGoals.
#include "bench/BenchApplication.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double kListWaitsMs = 500;
constexpr double kSetWaitsMs = 2000;

double cpuMs(const rusage& usage)
{
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void measure(benchmark::State& state, const std::vector<std::string>& command, double waitsMs)
{
    TempDir dir;
    TaSim sim({"--state", dir.File("numbers")});
    if (sim.DevicePath().empty()) {
        state.SkipWithError("ta-sim did not start");
        return;
    }
    std::vector<std::string> args{"--windir", dir.File("windows"), "--port", "COM3=" + sim.DevicePath()};
    args.insert(args.end(), command.begin(), command.end());
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The tool's last line on standard error says why a run failed.
    const std::string errorsPath = dir.File("stderr");
    double wallMs = 0;
    double usedMs = 0;
    double worstMs = 0;
    int runs = 0;
    for (auto _ : state) {
        const int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const double start = Seconds(CLOCK_MONOTONIC);
        const pid_t pid = SpawnChild(VEMTIX_MSN_PATH, args, quiet, errors, {"XDG_RUNTIME_DIR=" + dir.Path()});
        close(errors);
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            const std::string said = ReadFileText(errorsPath);
            state.SkipWithError(("vemtix-msn did not end with status 0: " + said).c_str());
            break;
        }
        const double ms = (Seconds(CLOCK_MONOTONIC) - start) * 1e3;
        state.SetIterationTime(ms / 1e3);
        wallMs += ms;
        usedMs += cpuMs(usage);
        worstMs = std::max(worstMs, ms - waitsMs);
        ++runs;
    }
    close(quiet);
    if (runs == 0)
        return;
    state.counters["waits_ms"] = waitsMs;
    state.counters["overhead_ms"] = wallMs / runs - waitsMs;
    state.counters["worst_overhead_ms"] = worstMs;
    state.counters["cpu_ms"] = usedMs / runs;
    state.counters["core_percent"] = 100.0 * usedMs / wallMs;
}

void list(benchmark::State& state)
{
    measure(state, {"list"}, kListWaitsMs);
}

void set(benchmark::State& state)
{
    measure(state, {"set", "0=0301", "9=12345678901234567890"}, kSetWaitsMs);
}

void start(benchmark::State& state)
{
    measure(state, {"--version"}, 0);
}

} // namespace

BENCHMARK(list)->Name("MsnToolList")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(set)->Name("MsnToolSet")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(start)->Name("MsnToolStart")->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Limits within three times of the figures when they were set: 3 ms and 6 ms beyond
// the waits, 0.8 ms and 1.9 ms of CPU beyond what a start that does nothing costs in
// the same run (most of it the loading of the libraries). That start is the tool's
// own, no bare program.
constexpr const char* kToolsOwnStart = "the tool's own start, --version (not bare)";

const BenchGoal kGoals[] = {
    {"vemtix-msn list: wall time beyond the waits", {"MsnToolList", "overhead_ms"}, "ms", GoalBound::AtMost, 9},
    {"vemtix-msn list: CPU time", {"MsnToolList", "cpu_ms"}, "ms", GoalBound::AtMostPlusBaseline,
     2.4, kToolsOwnStart, {"MsnToolStart", "cpu_ms"}},
    {"vemtix-msn set: wall time beyond the waits", {"MsnToolSet", "overhead_ms"}, "ms", GoalBound::AtMost, 17},
    {"vemtix-msn set: CPU time", {"MsnToolSet", "cpu_ms"}, "ms", GoalBound::AtMostPlusBaseline,
     5.8, kToolsOwnStart, {"MsnToolStart", "cpu_ms"}},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
