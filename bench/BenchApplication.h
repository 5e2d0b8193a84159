#pragma once

#include "bench/BenchGoal.h"

#include <span>

// The main of the benchmarks that run the program in their own process: the one
// QApplication, on the offscreen platform, with the user's configuration, state
// and runtime folders pointed at a temporary directory. On --goals it tells `goals`
// instead.
int RunBenchmarks(int argc, char** argv, std::span<const BenchGoal> goals);

// Seconds of a clock (CLOCK_MONOTONIC, CLOCK_PROCESS_CPUTIME_ID, ...).
double Seconds(int clock);
