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

std::optional<WORD> Info(const std::string& message)
{
    capi11_message decoded;
    const capi11_result read = capi11_decode(message.data(), message.size(), &decoded);
    if (read == CAPI11_DECODED && capi11_field_index(decoded.layout, "info") >= 0)
        return static_cast<WORD>(capi11_get(&decoded, "info"));
    if (read == CAPI11_UNKNOWN && decoded.subcommand == kConf && decoded.length == kHeaderSize + 2)
        return GetWord(reinterpret_cast<const BYTE*>(message.data()) + kHeaderSize);
    return std::nullopt;
}

} // namespace CapiMessage
