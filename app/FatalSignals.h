#pragma once

// When the program dies of a signal, the lines that explain it must not die with
// it, nor may the adapter stay in CAPI mode and the device raw: for every signal
// whose default action ends the program (but the three of an orderly ending,
// TerminationSignals.h, and SIGKILL and SIGSTOP, which cannot be caught) the
// handler writes out what the trace log's buffer holds, sends ATCM0 where the
// line's port can take it, gives the open serial ports their settings back, says on
// standard error what ended the program (for a crash, SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP or SIGSYS, the driver module and its call), and then
// lets the signal's default action end the program (a core dump stays possible).
// It makes async-signal-safe calls alone: the signal may have come anywhere, inside
// malloc too.
//
// SIGXFSZ is ignored instead: a file over the size limit is a failed write, which
// the trace log reports as a full disk, and the program goes on.
#include <initializer_list>

// Installed first thing, before a driver module is loaded, so that a crash in its
// constructors is reported too.
void InstallFatalSignalHandlers();

// The steps shared with other endings in a signal handler; async-signal-safe.
// Writes out the trace log's buffer and restores the open ports (ATCM0 first, where
// the line's port can take it).
void SaveWhatASignalHandlerCan();
// One line "vemtix: " + parts on standard error, in one write.
void SayInSignalHandler(std::initializer_list<const char*> parts);
