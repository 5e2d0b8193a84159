// Start-up of the program, headless, to the end of its first display (the driver
// module ends the run on the first turn of the loop), beside a bare Qt main window
// in the same run: wall time and peak resident memory of the whole process. The
// goals are in kGoals.
#include "bench/BenchGoal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

std::string scratch();

// Runs the program to its end, its standard error in a file (the offscreen platform's
// warnings are no figure); its peak resident memory in MB, or -1 on failure.
double runOnce(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (scratch() + "/stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void measure(benchmark::State& state, const std::vector<std::string>& words)
{
    double peakMb = 0;
    for (auto _ : state) {
        const double mb = runOnce(words);
        if (mb < 0) {
            std::ifstream errors(scratch() + "/stderr");
            const std::string said((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
            state.SkipWithError(("the program did not end with status 0: " + said).c_str());
            return;
        }
        peakMb = std::max(peakMb, mb);
    }
    state.counters["peak_rss_mb"] = peakMb;
}

std::string scratch()
{
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vemtix-bench-XXXXXX").string();
        return std::string(mkdtemp(pattern.data()));
    }();
    return dir;
}

void program(benchmark::State& state)
{
    measure(state, {VEMTIX_PATH, "--headless", "--windir", scratch(), "--drive-root", scratch(), "--driver",
                    QUIT_AFTER_START_MODULE});
}

void bareQtWindow(benchmark::State& state)
{
    measure(state, {BARE_QT_WINDOW_PATH});
}

} // namespace

BENCHMARK(program)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(bareQtWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Under 100 ms and under 40 MB.
const BenchGoal kGoals[] = {
    {"start-up to the first display, headless", {"program", "real_time"}, "ms", GoalBound::AtMost, 100,
     "a bare Qt window", {"bareQtWindow", "real_time"}},
    {"peak resident memory of that start-up", {"program", "peak_rss_mb"}, "MB", GoalBound::AtMost, 40,
     "a bare Qt window", {"bareQtWindow", "peak_rss_mb"}},
};

int main(int argc, char** argv)
{
    if (PrintGoalsIfAsked(argc, argv, kGoals))
        return 0;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", scratch().c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch());
    return 0;
}
