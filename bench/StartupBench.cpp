// Start-up of the program, headless, to the end of the first paint of its main
// window (its bench driver module writes the moment and ends the run), beside bare
// Qt programs measured the same way: one that builds the program's window directly
// with Qt (bench/BareQtWindow.cpp; before the timed runs, the first frames of the
// two are compared, and must be equal), and one whose window shows a line of text.
// Run by run the three take turns, so that a change of the machine's load meets
// them all alike. Figures: the median time from the spawn to the end of the first
// paint, and the median peak resident memory of the whole process. The goals are
// in kGoals.
#include "bench/BenchGoal.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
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

std::string scratch()
{
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vemtix-bench-XXXXXX").string();
        return std::string(mkdtemp(pattern.data()));
    }();
    return dir;
}

double now()
{
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
}

struct Run {
    double firstPaintMs = -1;
    double peakMb = -1;
    std::string failure;
};

std::string contentOf(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the program to its end, its standard output (the moment of the first paint's
// end) and standard error (the offscreen platform's warnings are no figure) in files.
Run runOnce(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string out = scratch() + "/stdout";
    const std::string err = scratch() + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Run run;
    pid_t pid = -1;
    const double start = now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.failure = "cannot start " + words[0];
        return run;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.failure = words[0] + " did not end with status 0: " + contentOf(err);
        return run;
    }
    const double painted = std::atof(contentOf(out).c_str());
    if (painted <= start) {
        run.failure = words[0] + " ended without a first paint: " + contentOf(err);
        return run;
    }
    run.firstPaintMs = (painted - start) * 1e3;
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Series {
    std::vector<std::string> words;
    const char* name;
    std::vector<double> ms = {};
    std::vector<double> mb = {};
};

std::vector<std::string> programWords()
{
    return {VEMTIX_PATH, "--headless", "--windir", scratch(), "--drive-root", scratch(), "--driver",
            QUIT_AFTER_PAINT_MODULE};
}

// Why the first frames of the program and of the bare window differ, or nothing.
std::string firstFramesDiffer()
{
    const std::string programGrab = scratch() + "/program.png";
    const std::string bareGrab = scratch() + "/bare.png";
    setenv("VEMTIX_BENCH_GRAB", programGrab.c_str(), 1);
    Run run = runOnce(programWords());
    unsetenv("VEMTIX_BENCH_GRAB");
    if (run.failure.empty())
        run = runOnce({BARE_QT_WINDOW_PATH, "--form", "--grab", bareGrab});
    if (!run.failure.empty())
        return run.failure;
    const QImage program(QString::fromStdString(programGrab));
    const QImage bare(QString::fromStdString(bareGrab));
    if (program.isNull() || bare.isNull())
        return "no picture of a first frame";
    if (program != bare)
        return "the bare window's first frame is not the program's";
    return {};
}

void Startup(benchmark::State& state)
{
    if (const std::string why = firstFramesDiffer(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<Series> series{
        {programWords(), "program"},
        {{BARE_QT_WINDOW_PATH, "--form"}, "bare_form"},
        {{BARE_QT_WINDOW_PATH}, "bare_text"},
    };
    std::size_t turn = 0;
    for (auto _ : state) {
        // Each run starts with another of the three.
        for (std::size_t i = 0; i < series.size(); ++i) {
            Series& one = series[(turn + i) % series.size()];
            const Run run = runOnce(one.words);
            if (!run.failure.empty()) {
                state.SkipWithError(run.failure.c_str());
                return;
            }
            one.ms.push_back(run.firstPaintMs);
            one.mb.push_back(run.peakMb);
        }
        ++turn;
    }
    for (const Series& one : series) {
        state.counters[std::string(one.name) + "_first_paint_ms"] = median(one.ms);
        state.counters[std::string(one.name) + "_peak_rss_mb"] = median(one.mb);
    }
}

} // namespace

BENCHMARK(Startup)->Name("Startup_to_first_paint")->Iterations(21)->Unit(benchmark::kMillisecond)->UseRealTime();

// At most 1.1 times the bare program that builds the same window, in time and in
// memory; under limits within three times of the figures when they were set (24 ms,
// 28 MB). The ratio to a bare window with a line of text is shown, as a figure.
const BenchGoal kGoals[] = {
    {"start-up to the end of the first paint, headless (median)", {"Startup_to_first_paint", "program_first_paint_ms"},
     "ms", GoalBound::AtMost, 60, "the same window, bare Qt", {"Startup_to_first_paint", "bare_form_first_paint_ms"}},
    {"start-up to the end of the first paint, beside the same window built with bare Qt",
     {"Startup_to_first_paint", "program_first_paint_ms"}, "ms", GoalBound::AtMostTimesBaseline, 1.1,
     "the same window, bare Qt", {"Startup_to_first_paint", "bare_form_first_paint_ms"}},
    {"start-up to the end of the first paint, beside a bare window with a line of text",
     {"Startup_to_first_paint", "program_first_paint_ms"}, "ms", GoalBound::Figure, 0, "a bare window with text",
     {"Startup_to_first_paint", "bare_text_first_paint_ms"}},
    {"peak resident memory of a start-up (median)", {"Startup_to_first_paint", "program_peak_rss_mb"}, "MB",
     GoalBound::AtMost, 40, "the same window, bare Qt", {"Startup_to_first_paint", "bare_form_peak_rss_mb"}},
    {"peak resident memory, beside the same window built with bare Qt",
     {"Startup_to_first_paint", "program_peak_rss_mb"}, "MB", GoalBound::AtMostTimesBaseline, 1.1,
     "the same window, bare Qt", {"Startup_to_first_paint", "bare_form_peak_rss_mb"}},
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
