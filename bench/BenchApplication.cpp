/*
 * Prepares the process in a fixed order: environment first, then the platform binding, the
 * QApplication and last the benchmark run. Asking for the goals returns before any of this.
 */
#include "bench/BenchApplication.h"

#include "platform/QtBinding.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

int RunBenchmarks(int argc, char** argv, std::span<const BenchGoal> goals)
{
    if (PrintGoalsIfAsked(argc, argv, goals))
        return 0;
    TempDir home;
    const std::string runtime = home.File("runtime");
    // The XDG base directory rules demand mode 0700 of the runtime folder.
    mkdir(runtime.c_str(), 0700);
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
    setenv("XDG_STATE_HOME", home.File("state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Must be set before the QApplication below, whose constructor picks the platform plugin.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    BindPlatformToQt();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

double Seconds(int clock)
{
    timespec now{};
    clock_gettime(static_cast<clockid_t>(clock), &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
