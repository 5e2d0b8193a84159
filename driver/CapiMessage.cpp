#include "driver/CapiMessage.h"

#include <vemtix/capi-app.h>

#include <cstdio>

namespace CapiMessage {

Header DecodeHeader(const BYTE* bytes)
{
    return Header{GetWord(bytes), GetWord(bytes + 2), bytes[4], bytes[5], GetWord(bytes + 6)};
}

std::string Name(BYTE command, BYTE subcommand)
{
    const char* name = vemtix_capi_command_name(command);
    const char* sub = vemtix_capi_subcommand_name(subcommand);
    if (name && sub)
        return std::string(name) + "_" + sub;
    char text[40];
    std::snprintf(text, sizeof text, "command 0x%02X subcommand 0x%02X", command, subcommand);
    return text;
}

std::string Text(const Header& header)
{
    return Name(header.command, header.subcommand) + " #" + std::to_string(header.number);
}

} // namespace CapiMessage
