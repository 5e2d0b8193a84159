#include "driver/CapiMessage.h"

#include <cstdio>

namespace CapiMessage {

namespace {

struct Command {
    BYTE code;
    const char* name;
};

constexpr Command kCommands[] = {
    {0x01, "RESET_B3"},
    {0x02, "CONNECT"},
    {0x03, "CONNECT_ACTIVE"},
    {0x04, "DISCONNECT"},
    {0x05, "LISTEN"},
    {0x06, "GET_PARAMS"},
    {0x07, "INFO"},
    {0x08, "DATA"},
    {0x09, "CONNECT_INFO"},
    {0x40, "SELECT_B2_PROTOCOL"},
    {0x80, "SELECT_B3_PROTOCOL"},
    {0x81, "LISTEN_B3"},
    {0x82, "CONNECT_B3"},
    {0x83, "CONNECT_B3_ACTIVE"},
    {0x84, "DISCONNECT_B3"},
    {0x85, "GET_B3_PARAMS"},
    {0x86, "DATA_B3"},
    {0xFF, "MANUFACTURER"},
};

constexpr const char* kSubcommands[] = {"REQ", "CONF", "IND", "RESP"};

const char* CommandName(BYTE code)
{
    for (const Command& command : kCommands)
        if (command.code == code)
            return command.name;
    return nullptr;
}

} // namespace

Header DecodeHeader(const BYTE* bytes)
{
    return Header{GetWord(bytes), GetWord(bytes + 2), bytes[4], bytes[5], GetWord(bytes + 6)};
}

std::string Name(BYTE command, BYTE subcommand)
{
    const char* name = CommandName(command);
    if (name && subcommand <= kResp)
        return std::string(name) + "_" + kSubcommands[subcommand];
    char text[40];
    std::snprintf(text, sizeof text, "command 0x%02X subcommand 0x%02X", command, subcommand);
    return text;
}

std::string Text(const Header& header)
{
    return Name(header.command, header.subcommand) + " #" + std::to_string(header.number);
}

} // namespace CapiMessage
