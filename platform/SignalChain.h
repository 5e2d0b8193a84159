#pragma once

// A handler that took a signal for a timer of its own hands a signal that someone
// else sent to what was there before, so that it still ends the program as it would
// have. Async-signal-safe.
#include <csignal>

void PassSignalOn(const struct sigaction& previous, int signal, siginfo_t* info, void* context);
