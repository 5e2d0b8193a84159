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
constexpr int kExitFailure = 1; // the adapter or the port failed
constexpr int kExitUsage = 2;   // a bad command line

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
    bool json = false;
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
