#pragma once

// Inside the serial comm layer: what the receive watch of EnableCommNotification
// (CommNotification.cpp) needs of the ports. The watch runs on Qt's event loop and
// so lives apart from Comm.cpp, which vemtix-msn links without Qt; Comm.cpp tells
// it of each port's events through a hook, set when the first watch starts.
#include <cstddef>
#include <cstdint>
#include <string>

// One port per name (COM1 to COM9), so never more open ports than names.
constexpr std::size_t kMaxCommPorts = 9;

enum class CommWatchEvent {
    Taken, // the program read or discarded the input: watch again
    Gone,  // the port closed or its device went away: stop watching
};
using CommWatchHook = void (*)(std::int16_t id, CommWatchEvent event);
void SetCommWatchHook(CommWatchHook hook);

// The descriptor of the open port `id` whose device is still there; otherwise -1,
// with the reason logged for `call`.
int LiveCommDescriptor(std::int16_t id, const char* call);
// "COM2 (/dev/ttyS1)", as the debugger output names ports.
std::string CommPortName(std::int16_t id);
// The device hung up: every call but CloseComm fails from now on.
void MarkCommPortDead(std::int16_t id);
