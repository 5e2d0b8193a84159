#pragma once

// vemtix-capi call and answer: whole CAPI 1.1 calls from the shell. The data that
// comes back (call) or in (answer) goes to standard output as it is, what happens
// to the call to standard error; with --json both are JSON objects on standard
// output, one a line ({"event":"answered",...}, {"event":"data","length":5,
// "text":"hello"}, {"event":"cleared","info":"0x3491","info_name":"user busy"}).
#include "cli/CapiToolOptions.h"

// Exit statuses beyond 0 (done), 1 (failure) and 2 (a bad command line).
constexpr int kExitBusy = 3;
constexpr int kExitNoAnswer = 4; // call: not answered; answer: no call came
constexpr int kExitCleared = 5;  // rejected or cleared by the network

int RunCall(const CapiToolOptions& options);
int RunAnswer(const CapiToolOptions& options);
