#pragma once

// The main of the benchmarks that run the program in their own process: the one
// QApplication, on the offscreen platform, with the user's configuration, state
// and runtime folders pointed at a temporary directory.
int RunBenchmarks(int argc, char** argv);

// Seconds of a clock (CLOCK_MONOTONIC, CLOCK_PROCESS_CPUTIME_ID, ...).
double Seconds(int clock);
