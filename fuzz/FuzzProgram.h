#pragma once

// The program for the fuzz targets that drive its service window: started once,
// inside the fuzzer's process, on the fuzz home, with the test driver.
#include "tests/support/RunningProgram.h"

// Starts the program (once; later calls give the same one). `options` counts only
// on the first call.
RunningProgram& FuzzProgram(const RunningProgram::Options& options = {});
// Begins the trace log anew once it has grown large, so that a long run does not
// fill the disk; the log is flushed either way.
void KeepTraceLogSmall(CVemtixView& view);
// Ends the process as a crash when `holds` is false, so that the fuzzer keeps the input.
void Check(bool holds);
