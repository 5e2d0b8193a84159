#pragma once

// The program's own options. Qt's options have been taken out of the arguments by
// the time these are parsed; whatever text is left starts the window minimised.
#include <string>
#include <vector>

struct CommandLine {
    bool help = false;
    bool version = false;
    bool headless = false;
    std::string driverPath;
    std::vector<std::string> ports;   // "COMn=DEVICE"
    std::string windowsDirectory;
    std::string driveRoot;
    std::string remainingText;        // the command line's text after the options
    std::string error;                // set when the arguments cannot be used
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Whether the arguments ask for a headless run; read before Qt starts, since
// it decides the Qt platform.
bool WantsHeadless(int argc, char** argv);

std::string UsageText(const std::string& programName);
