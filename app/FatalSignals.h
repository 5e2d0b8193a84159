#pragma once

// When the program dies of SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT, the lines
// that explain the crash must not die with it: the handler writes out what the
// trace log's buffer holds, gives the open serial ports their settings back, names
// on standard error the driver module and its call that crashed, and then lets the
// signal's default action end the program (a core dump stays possible). It makes
// async-signal-safe calls alone: the crash may have come anywhere, inside malloc too.
#include <initializer_list>

// Installed first thing, before a driver module is loaded, so that a crash in its
// constructors is reported too.
void InstallFatalSignalHandlers();

// The steps shared with other endings in a signal handler; async-signal-safe.
// Writes out the trace log's buffer and restores the open ports.
void SaveWhatASignalHandlerCan();
// One line "vemtix: " + parts on standard error, in one write.
void SayInSignalHandler(std::initializer_list<const char*> parts);
