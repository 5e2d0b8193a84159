#pragma once

#include <functional>

// The main of the benchmarks that run the program in their own process: the one
// QApplication, on the offscreen platform, with the user's configuration, state
// and runtime folders pointed at a temporary directory.
// `afterwards` runs once the benchmarks are done, for a summary of their figures.
int RunBenchmarks(int argc, char** argv, const std::function<void()>& afterwards = {});

// Seconds of a clock (CLOCK_MONOTONIC, CLOCK_PROCESS_CPUTIME_ID, ...).
double Seconds(int clock);
