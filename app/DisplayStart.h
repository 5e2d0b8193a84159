#pragma once

// Qt ends a program whose display it cannot reach (a stale DISPLAY, a platform
// plugin that does not load) with an abort and a core dump, after lines of its own.
// While this object lives, around the making of the QApplication, Qt's messages are
// held back: a fatal one ends the program with one line on standard error that
// names the display and how to run headless, and status 1. Once it goes, the held
// messages are passed on as they would have been.
#include <QtGlobal>

#include <string>
#include <vector>

class DisplayStart {
public:
    DisplayStart();
    ~DisplayStart();
    DisplayStart(const DisplayStart&) = delete;
    DisplayStart& operator=(const DisplayStart&) = delete;
};

// The line for a display that cannot be reached: `display` and `platform` as the
// environment names them (DISPLAY or WAYLAND_DISPLAY, QT_QPA_PLATFORM), each may be empty.
std::string UnreachableDisplayText(const std::string& display, const std::string& platform);
