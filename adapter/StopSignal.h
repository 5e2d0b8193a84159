#pragma once

// SIGTERM, SIGINT and SIGHUP ask the adapter to stop. The handler writes to a pipe, so
// that a poll which includes Fd() wakes up; nothing else happens in the handler.
namespace StopSignal {

bool Install();
int Fd();
// Waits up to `ms` milliseconds; true when a stop has been asked for.
bool WaitFor(int ms);

} // namespace StopSignal
