#pragma once

// The pieces of the platform layer that need Qt live in a library of their own
// (vemtix_platform_qt), so that vemtix-msn starts without loading Qt at all: the
// event loop's timers and receive watches, windows and their messages, and the
// Qt logging category. A program with a QCoreApplication hands them to the
// Qt-free part first thing in main.
#include <cstdlib>

// The system clock's repeating callbacks, from timerfds the Qt loop watches.
void UseLoopTimers();
// The debugger output and warnings through the logging category "vemtix".
void UseQtLogging();

// Qt's own event dispatcher rather than glib's, which wakes the loop again for
// every event posted and every change of what the loop watches: the program posts
// and changes watches around each message it carries. Before the application
// object is made; a QT_NO_GLIB of the user's own stays.
inline void UseQtEventDispatcher()
{
    setenv("QT_NO_GLIB", "1", 0);
}

inline void BindPlatformToQt()
{
    UseQtEventDispatcher();
    UseLoopTimers();
    UseQtLogging();
}
