#pragma once

// The command line of ta-sim.
#include "adapter/CapiController.h"
#include "adapter/SimulatedNetwork.h"
#include "adapter/TableLayout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An incoming call that a switch asks for, this long after the start.
struct ScheduledCall {
    IncomingCall call;
    unsigned afterMs = 0;
};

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
    // The network behind CAPI mode.
    SimulatedNetwork network;
    std::vector<ScheduledCall> incoming;
    std::string controlPath;    // a FIFO that takes "call FROM TO [TEXT]" lines
    std::string networkLogPath; // what the far ends see; standard error without it
};

// "FROM TO [TEXT]" of the control FIFO's "call" and "FROM:TO" of --incoming: the
// call, or the reason it is refused in `error`. A caller without a text sends
// "hello from FROM".
bool ParseIncomingCall(const std::string& from, const std::string& to, const std::string& text, IncomingCall& call,
                       std::string& error);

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
