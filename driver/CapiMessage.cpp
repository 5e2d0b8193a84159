#include "driver/CapiMessage.h"

#include "capi11/MessageTable.h"

namespace CapiMessage {

Header DecodeHeader(const BYTE* bytes)
{
    return Header{GetWord(bytes), GetWord(bytes + 2), bytes[4], bytes[5], GetWord(bytes + 6)};
}

std::string Name(BYTE command, BYTE subcommand)
{
    char name[48];
    capi11_message_name(command, subcommand, name, sizeof name);
    return name;
}

std::string Text(const Header& header)
{
    return Name(header.command, header.subcommand) + " #" + std::to_string(header.number);
}

} // namespace CapiMessage
