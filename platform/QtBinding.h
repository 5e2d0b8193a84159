#pragma once

// The pieces of the platform layer that need Qt live in a library of their own
// (vemtix_platform_qt), so that vemtix-msn starts without loading Qt at all: the
// event loop's timers and receive watches, windows and their messages, and the
// Qt logging category. A program with a QCoreApplication hands them to the
// Qt-free part first thing in main.

// The system clock's repeating callbacks, from timerfds the Qt loop watches.
void UseLoopTimers();
// The debugger output and warnings through the logging category "vemtix".
void UseQtLogging();

inline void BindPlatformToQt()
{
    UseLoopTimers();
    UseQtLogging();
}
