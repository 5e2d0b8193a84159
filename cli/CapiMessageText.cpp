#include "cli/CapiMessageText.h"

#include "capi11/MessageTable.h"

#include <vemtix/capi-app.h>

#include <algorithm>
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
    char name[48];
    capi11_message_name(static_cast<std::uint8_t>(message[4]), static_cast<std::uint8_t>(message[5]), name,
                        sizeof name);
    return name;
}

// The parameters' bytes, without B3 data that follows the message.
std::string Parameters(const std::string& message, const char* between)
{
    std::string text;
    const std::size_t end = std::min<std::size_t>(message.size(), Word(message, 0));
    for (std::size_t i = 8; i < end; ++i) {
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
    // By its layout where the table has one that fits, else as bytes.
    capi11_message decoded;
    std::string parameters;
    if (capi11_decode(message.data(), message.size(), &decoded) == CAPI11_DECODED) {
        parameters.resize(capi11_format_parameters(&decoded, nullptr, 0) + 1);
        capi11_format_parameters(&decoded, parameters.data(), parameters.size());
        parameters.pop_back();
    } else {
        parameters = Parameters(message, " ");
    }
    if (message.size() > Word(message, 0))
        parameters += " + " + std::to_string(message.size() - Word(message, 0)) + " bytes of data";
    return parameters.empty() ? line : line + ": " + parameters;
}

std::string MessageJsonFields(const std::string& message)
{
    if (message.size() < 8)
        return "{\"length\":" + std::to_string(message.size());
    std::string json = "{\"name\":" + JsonString(Name(message)) + ",\"command\":\"" +
                       Hex(static_cast<unsigned char>(message[4]), 2) + "\",\"subcommand\":\"" +
                       Hex(static_cast<unsigned char>(message[5]), 2) + "\",\"app_id\":" +
                       std::to_string(Word(message, 2)) + ",\"number\":\"" + Hex(Word(message, 6), 4) +
                       "\",\"length\":" + std::to_string(Word(message, 0)) + ",\"parameters\":\"" +
                       Parameters(message, "") + "\"";
    capi11_message decoded;
    if (capi11_decode(message.data(), message.size(), &decoded) == CAPI11_DECODED) {
        json += ",\"fields\":{";
        for (unsigned i = 0; i < decoded.layout->count; ++i) {
            const capi11_value& value = decoded.values[i];
            json += (i > 0 ? ",\"" : "\"") + std::string(decoded.layout->fields[i].name) + "\":";
            if (decoded.layout->fields[i].type != CAPI11_STRUCT) {
                json += std::to_string(value.number);
                continue;
            }
            json += "\"";
            for (unsigned k = 0; k < value.size; ++k) {
                char byte[3];
                std::snprintf(byte, sizeof byte, "%02x", value.bytes[k]);
                json += byte;
            }
            json += "\"";
        }
        json += "}";
    }
    if (message.size() > Word(message, 0))
        json += ",\"data_bytes\":" + std::to_string(message.size() - Word(message, 0));
    return json;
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
