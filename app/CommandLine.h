#pragma once

// The program's own options. Parsed twice: before Qt starts, for --help, --version
// and --headless (Qt's own options are still in the arguments then, and the errors
// they cause are ignored), and after Qt has taken its options out, for the rest.
// Whatever text is left after the options starts the window minimised.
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
    std::string serialLog;            // transcript of every byte of the ports
    std::string remainingText;        // the command line's text after the options
    std::string error;                // set when the arguments cannot be used
};

// `arguments` without the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string UsageText(const std::string& programName);
// What --version prints, in the form of GNU programs: the name and version, then
// the licence.
std::string VersionText(const std::string& programName, const std::string& version);
