#pragma once

// The command line of vemtix-capi: the command, --json, --register and the
// messages to send, all checked before vemtix is asked anything.
#include <cstdint>
#include <string>
#include <vector>

enum class CapiToolCommand { None, Info, Send, Monitor, Call, Answer };

struct CapiToolOptions {
    CapiToolCommand command = CapiToolCommand::None;
    bool json = false;
    // Message buffer size and the three register numbers.
    std::uint16_t registerNumbers[4] = {1024, 2, 7, 2048};
    // send and call: how long to wait for what comes back, in milliseconds; answer
    // waits for a call without end unless --wait is given.
    int waitMs = 5000;
    bool waitGiven = false;
    std::string number;   // call: the number called
    std::string data;     // call: --data
    std::string dataFile; // call: --file
    bool echo = false;    // answer: send each block back
    std::vector<std::string> messages; // send: each a whole message, as bytes
    bool help = false;
    bool version = false;
    std::string error; // one line; empty when the command line is sound
};

// `arguments` begins with the program's name.
CapiToolOptions ParseCapiToolOptions(const std::vector<std::string>& arguments);
// Hex digits, two a byte, with spaces or colons between bytes allowed; the length
// word must say the message's length (8..180). false with the reason otherwise.
bool ParseHexMessage(const std::string& text, std::string& message, std::string& why);

std::string CapiToolUsageText();
// The version in the form of GNU programs, with the licence.
std::string CapiToolVersionText(const char* version);
