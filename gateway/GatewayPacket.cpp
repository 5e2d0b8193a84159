#include "gateway/GatewayPacket.h"

#include <vemtix/capi-app.h>
#include <vemtix/capi-gateway.h>

namespace GatewayPacket {

namespace {

WORD GetWord(const BYTE* bytes)
{
    return static_cast<WORD>(bytes[0] | (bytes[1] << 8));
}

void AddWord(std::string& to, WORD value)
{
    to += static_cast<char>(value & 0xFF);
    to += static_cast<char>(value >> 8);
}

void AddDword(std::string& to, DWORD value)
{
    AddWord(to, static_cast<WORD>(value & 0xFFFF));
    AddWord(to, static_cast<WORD>(value >> 16));
}

void AddText(std::string& to, const std::string& text, std::size_t room)
{
    const std::string kept = text.substr(0, room - 1);
    to += kept;
    to.append(room - kept.size(), '\0');
}

Request Refuse(WORD op, WORD info)
{
    Request request;
    request.op = op;
    request.info = info;
    return request;
}

DWORD GetDword(const BYTE* bytes)
{
    return GetWord(bytes) | (static_cast<DWORD>(GetWord(bytes + 2)) << 16);
}

// The bytes that follow a message of `length` bytes, of which `carried` came: a
// DATA_B3_REQ's data, and nothing after any other message. False when they do
// not match what the message says of them.
bool DataFits(const BYTE* message, std::size_t length, std::size_t carried)
{
    if (!IsDataB3(message, kRequest))
        return carried == length;
    return length >= VEMTIX_CAPI_DATA_B3_LENGTH && GetDword(message + VEMTIX_CAPI_DATA_B3_DATA) == length &&
           length + DataLength(message) == carried;
}

Request ParsePut(const BYTE* bytes, std::size_t size, WORD ownAppId)
{
    if (ownAppId == 0)
        return Refuse(VEMTIX_CAPI_OP_PUT, VEMTIX_CAPI_WRONG_APP_ID);
    if (size > VEMTIX_CAPI_PACKET_MAX || size < VEMTIX_CAPI_HEADER_SIZE + VEMTIX_CAPI_MESSAGE_MIN)
        return Refuse(VEMTIX_CAPI_OP_PUT, VEMTIX_CAPI_MESSAGE_ERROR);
    const std::size_t carried = size - VEMTIX_CAPI_HEADER_SIZE;
    const BYTE* message = bytes + VEMTIX_CAPI_HEADER_SIZE;
    const WORD length = GetWord(message);
    if (length < VEMTIX_CAPI_MESSAGE_MIN || length > VEMTIX_CAPI_MESSAGE_MAX || length > carried ||
        !DataFits(message, length, carried))
        return Refuse(VEMTIX_CAPI_OP_PUT, VEMTIX_CAPI_MESSAGE_ERROR);
    // A client speaks for its own application only.
    if (GetWord(message + 2) != ownAppId)
        return Refuse(VEMTIX_CAPI_OP_PUT, VEMTIX_CAPI_WRONG_APP_ID);
    Request request;
    request.kind = Kind::Put;
    request.op = VEMTIX_CAPI_OP_PUT;
    request.message.assign(reinterpret_cast<const char*>(message), carried);
    return request;
}

} // namespace

Request Parse(const BYTE* bytes, std::size_t size, WORD ownAppId)
{
    if (size < VEMTIX_CAPI_HEADER_SIZE)
        return Refuse(0, VEMTIX_CAPI_MESSAGE_ERROR);
    const WORD op = GetWord(bytes);
    // Answered as an operation of its own, it would read as the answer to another.
    if (op & VEMTIX_CAPI_REPLY)
        return Refuse(0, VEMTIX_CAPI_WRONG_COMMAND);
    Request request;
    request.op = op;
    switch (op) {
    case VEMTIX_CAPI_OP_REGISTER:
        if (size != VEMTIX_CAPI_REGISTER_SIZE)
            return Refuse(op, VEMTIX_CAPI_MESSAGE_ERROR);
        if (ownAppId != 0)
            return Refuse(op, VEMTIX_CAPI_REGISTER_ERROR);
        for (int i = 0; i < 4; ++i)
            request.numbers[i] = GetWord(bytes + 4 + 2 * i);
        // The message buffer is made of this size: none is no buffer. No packet
        // carries a longer block than the wire's most.
        if (request.numbers[0] == 0 || request.numbers[3] > VEMTIX_CAPI_DATA_MAX)
            return Refuse(op, VEMTIX_CAPI_REGISTER_ERROR);
        request.kind = Kind::Register;
        return request;
    case VEMTIX_CAPI_OP_PUT:
        return ParsePut(bytes, size, ownAppId);
    case VEMTIX_CAPI_OP_RELEASE:
        if (size != VEMTIX_CAPI_HEADER_SIZE)
            return Refuse(op, VEMTIX_CAPI_MESSAGE_ERROR);
        if (ownAppId == 0)
            return Refuse(op, VEMTIX_CAPI_WRONG_APP_ID);
        request.kind = Kind::Release;
        return request;
    case VEMTIX_CAPI_OP_QUERY:
        if (size != VEMTIX_CAPI_HEADER_SIZE)
            return Refuse(op, VEMTIX_CAPI_MESSAGE_ERROR);
        request.kind = Kind::Query;
        return request;
    case VEMTIX_CAPI_OP_NUMBERS:
        if (size != VEMTIX_CAPI_HEADER_SIZE)
            return Refuse(op, VEMTIX_CAPI_MESSAGE_ERROR);
        request.kind = Kind::Numbers;
        return request;
    default:
        return Refuse(op, VEMTIX_CAPI_WRONG_COMMAND);
    }
}

std::string Reply(WORD op, WORD info, const std::string& payload)
{
    std::string packet;
    AddWord(packet, static_cast<WORD>(op | VEMTIX_CAPI_REPLY));
    AddWord(packet, info);
    return packet + payload;
}

std::string RegisterReply(WORD info, WORD appId)
{
    std::string payload;
    AddWord(payload, appId);
    return Reply(VEMTIX_CAPI_OP_REGISTER, info, payload);
}

std::string MessagePacket(const BYTE* message)
{
    const WORD length = GetWord(message);
    if (length < VEMTIX_CAPI_MESSAGE_MIN || length > VEMTIX_CAPI_MESSAGE_MAX)
        return {};
    std::size_t size = length;
    if (IsDataB3(message, kIndication)) {
        if (length < VEMTIX_CAPI_DATA_B3_LENGTH || GetDword(message + VEMTIX_CAPI_DATA_B3_DATA) != length ||
            DataLength(message) > VEMTIX_CAPI_DATA_MAX)
            return {};
        size += DataLength(message);
    }
    std::string packet;
    AddWord(packet, VEMTIX_CAPI_OP_MESSAGE);
    AddWord(packet, VEMTIX_CAPI_OK);
    packet.append(reinterpret_cast<const char*>(message), size);
    return packet;
}

std::string LostPacket(DWORD count)
{
    std::string packet;
    AddWord(packet, VEMTIX_CAPI_OP_LOST);
    AddWord(packet, VEMTIX_CAPI_MESSAGES_LOST);
    AddDword(packet, count);
    return packet;
}

std::string QueryReply(const DriverFacts& facts)
{
    std::string payload;
    AddDword(payload, facts.offers);
    for (const DWORD part : facts.version)
        AddDword(payload, part);
    AddText(payload, facts.manufacturer, 64);
    AddText(payload, facts.serialNumber, 8);
    return Reply(VEMTIX_CAPI_OP_QUERY, facts.installed, payload);
}

std::string NumbersReply(const AdapterNumbers& numbers)
{
    static_assert(VEMTIX_CAPI_MSN_COUNT == 10 &&
                  VEMTIX_CAPI_NUMBERS_MSN + VEMTIX_CAPI_MSN_COUNT * VEMTIX_CAPI_MSN_SIZE == VEMTIX_CAPI_NUMBERS_REPLY_SIZE);
    WORD known = 0;
    std::string texts;
    for (int n = 0; n < VEMTIX_CAPI_MSN_COUNT; ++n) {
        // A number cut to its room would be another number.
        const bool fits = numbers.known[n] && numbers.msn[n].size() < VEMTIX_CAPI_MSN_SIZE &&
                          numbers.msn[n].find('\0') == std::string::npos;
        if (fits)
            known = static_cast<WORD>(known | (1u << n));
        AddText(texts, fits ? numbers.msn[n] : std::string(), VEMTIX_CAPI_MSN_SIZE);
    }
    std::string payload;
    AddWord(payload, known);
    return Reply(VEMTIX_CAPI_OP_NUMBERS, VEMTIX_CAPI_OK, payload + texts);
}

bool IsDataB3(const BYTE* message, BYTE subcommand)
{
    return message[4] == VEMTIX_CAPI_COMMAND_DATA_B3 && message[5] == subcommand;
}

WORD DataLength(const BYTE* message)
{
    return GetWord(message + VEMTIX_CAPI_DATA_B3_DATA_LENGTH);
}

WORD Word(const std::string& packet, std::size_t offset)
{
    if (offset + 2 > packet.size())
        return 0;
    return GetWord(reinterpret_cast<const BYTE*>(packet.data()) + offset);
}

} // namespace GatewayPacket
