#pragma once

// The command line of ta-sim.
#include "adapter/TableLayout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Options {
    std::string linkPath;
    std::string statePath;
    std::string transcriptPath;
    std::string replayPath; // answer as the recorded adapter did
    std::string ident = "ta-sim ISDN TA V1.0";
    bool echoOff = false;
    bool extraLine = false;
    bool lfOnly = false;
    bool longTable = false;
    TableLayout table;
    std::vector<std::string> trailers; // lines after every answer
    bool silent = false;
    bool noise = false;
    bool babble = false; // after the first answer, bytes without end in place of answers
    std::vector<std::string> errorCommands;
    unsigned byteDelayMs = 0;
    unsigned confDelayMs = 0;
    bool dropConf = false; // wins over confDelayMs
    std::optional<std::uint64_t> seed;
    unsigned hangupAfter = 0; // 0: never hang up
};

struct ParsedOptions {
    Options options;
    bool help = false;
    bool version = false;
    std::string error; // one line, empty when the command line is sound
};

// `args` excludes the program name. Accepts "--name value" and "--name=value".
ParsedOptions ParseOptions(const std::vector<std::string>& args);

std::string UsageText();
// The version and licence lines of --version.
std::string VersionText(const char* version);
