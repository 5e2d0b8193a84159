/*
 * Builds the output as one string for the caller to print, with unsafe bytes replaced on the way
 * in: by TerminalText in the lines, by JsonString in the object.
 */
#include "cli/NumberOutput.h"

#include "platform/TerminalText.h"

#include <cstdio>

std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (IsControlByte(byte) || byte >= 0x80) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string FormatNumbers(const MsnNumbers& numbers, bool json)
{
    std::string text = json ? "{" : "";
    for (int n = 0; n < kMsnCount; ++n) {
        const std::string digit = std::to_string(n);
        if (json)
            text += (n ? ", \"" : "\"") + digit + "\": " + JsonString(numbers[n]);
        else
            text += digit + "\t" + TerminalText(numbers[n]) + "\n";
    }
    return json ? text + "}\n" : text;
}
