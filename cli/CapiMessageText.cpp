#include "cli/CapiMessageText.h"

#include <vemtix/capi-app.h>

#include <cstdio>

namespace {

unsigned Word(const std::string& message, std::size_t at)
{
    return static_cast<unsigned char>(message[at]) | (static_cast<unsigned char>(message[at + 1]) << 8);
}

std::string Hex(unsigned value, int digits)
{
    char text[12];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string Name(const std::string& message)
{
    const auto command = static_cast<std::uint8_t>(message[4]);
    const auto subcommand = static_cast<std::uint8_t>(message[5]);
    const char* name = vemtix_capi_command_name(command);
    const char* sub = vemtix_capi_subcommand_name(subcommand);
    if (name && sub)
        return std::string(name) + "_" + sub;
    return "command " + Hex(command, 2) + " subcommand " + Hex(subcommand, 2);
}

std::string Parameters(const std::string& message, const char* between)
{
    std::string text;
    for (std::size_t i = 8; i < message.size(); ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(message[i]));
        text += (i > 8 ? between : "") + std::string(byte);
    }
    return text;
}

} // namespace

std::string MessageLine(const std::string& message)
{
    if (message.size() < 8)
        return "a message of " + std::to_string(message.size()) + " bytes, too short for its header";
    std::string line = Name(message) + " app " + std::to_string(Word(message, 2)) + " number " +
                       Hex(Word(message, 6), 4) + " length " + std::to_string(Word(message, 0));
    const std::string parameters = Parameters(message, " ");
    return parameters.empty() ? line : line + ": " + parameters;
}

std::string MessageJsonFields(const std::string& message)
{
    if (message.size() < 8)
        return "{\"length\":" + std::to_string(message.size());
    return "{\"name\":" + JsonString(Name(message)) + ",\"command\":\"" + Hex(static_cast<unsigned char>(message[4]), 2) +
           "\",\"subcommand\":\"" + Hex(static_cast<unsigned char>(message[5]), 2) +
           "\",\"app_id\":" + std::to_string(Word(message, 2)) + ",\"number\":\"" + Hex(Word(message, 6), 4) +
           "\",\"length\":" + std::to_string(Word(message, 0)) + ",\"parameters\":\"" + Parameters(message, "") + "\"";
}

std::string InfoText(unsigned info)
{
    return Hex(info, 4) + " " + vemtix_capi_info_name(info);
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}
