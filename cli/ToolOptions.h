#pragma once

// The command line of vemtix-msn: options, the command, and for "set" the numbers
// to store. Everything is checked here, before any port is touched, so that a bad
// command line writes nothing.
#include "msn/NumberTable.h"

#include <string>
#include <vector>

enum class ToolCommand { None, List, Set, Identify, Ports };

// Exit statuses.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the adapter failed or refused
constexpr int kExitUsage = 2;    // a bad command line
constexpr int kExitNoPort = 3;   // the port could not be opened

struct NumberChange {
    int digit = 0;
    std::string number;
};

struct ToolOptions {
    ToolCommand command = ToolCommand::None;
    // "COMn=DEVICE" as given, in order; checked as they are put into the port map.
    std::vector<std::string> portMaps;
    std::string windowsDirectory;
    // 1 to 4 for COM1 to COM4; 0: the port of the settings file.
    int com = 0;
    // Opened for the port in place of the port map's device, when not empty.
    std::string device;
    // The speed index of --baud (0 for 9600 to 4 for 115200); -1: the settings file's.
    int speedIndex = -1;
    bool json = false;
    bool verbose = false;
    bool statusText = false;
    std::vector<NumberChange> changes;
    bool help = false;
    bool version = false;
    // One line; empty when the command line is sound.
    std::string error;
};

// `arguments` begins with the program's name.
ToolOptions ParseToolOptions(const std::vector<std::string>& arguments);
// Takes "N=NUMBER": a digit 0 to 9, "=", and a number of at most 20 printable
// ASCII characters (a CR or LF would end the adapter's command early and start
// another), without parentheses and without "OK" or "ERROR" in it, so that the
// adapter's answers and its list of numbers read back right. false with the
// reason in `why` otherwise.
bool ParseNumberChange(const std::string& text, NumberChange& change, std::string& why);

std::string ToolUsageText();
// The version and licence lines of --version.
std::string ToolVersionText(const char* version);
