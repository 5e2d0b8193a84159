#pragma once

// Qt ends a program whose display it cannot reach (a stale DISPLAY, a platform
// plugin that is not installed) with an abort and a core dump, after lines of its
// own. While this object lives, around the making of the QApplication, Qt's
// messages are held back: a fatal one ends the program with status 1 and one line
// on standard error that tells what Qt found wrong with each platform it tried,
// names the display that platform uses and how to run headless. Once the object
// goes, the held messages are passed on as they would have been.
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

// One message Qt gave while it started its platform.
struct QtStartMessage {
    std::string category;
    std::string text;
};

// The displays that the environment names, by the variable each platform reads.
struct DisplayNames {
    std::string x11;      // DISPLAY
    std::string wayland;  // WAYLAND_DISPLAY
};

// The line for a start that Qt gave up, from what it said on the way (`said`, in
// order) and its last word (`fatal`).
std::string UnreachableDisplayText(const std::vector<QtStartMessage>& said, const std::string& fatal,
                                   const DisplayNames& displays);
