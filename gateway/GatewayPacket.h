#pragma once

// The packets of <vemtix/capi-gateway.h> as the program reads and writes them:
// pure functions over bytes, so that every check of a client's packet is in one
// place that a table of byte strings (and the fuzzer) reaches.
#include "platform/Types.h"

#include <cstddef>
#include <string>

namespace GatewayPacket {

enum class Kind { Register, Put, Release, Query, Numbers, Refused };

struct Request {
    Kind kind = Kind::Refused;
    WORD op = 0;   // the operation word as the client sent it
    WORD info = 0; // when Refused: why
    // Register: buffer size and the three register numbers.
    WORD numbers[4] = {};
    // Put: the message, whose length and id words are checked, and a
    // DATA_B3_REQ's data after it.
    std::string message;
};

// Reads one packet of `size` bytes of a connection whose application id is
// `ownAppId` (0 before it registered). Reads no more than VEMTIX_CAPI_PACKET_MAX
// bytes whatever `size` says, so a packet cut to that buffer is refused safely.
Request Parse(const BYTE* bytes, std::size_t size, WORD ownAppId);

std::string Reply(WORD op, WORD info, const std::string& payload = {});
std::string RegisterReply(WORD info, WORD appId);
// A message of the driver, a DATA_B3_IND's data after it; empty when its length
// word is not within 8..180 or a DATA_B3_IND's data is not where the rule puts it.
std::string MessagePacket(const BYTE* message);
std::string LostPacket(DWORD count);

struct DriverFacts {
    WORD installed = 0;
    DWORD offers = 0;
    DWORD version[4] = {};
    std::string manufacturer; // at most 63 characters are sent
    std::string serialNumber; // at most 7
};
std::string QueryReply(const DriverFacts& facts);

// The adapter's ten numbers; a number that is not known, or too long for its
// room, goes as unknown.
struct AdapterNumbers {
    bool known[10] = {};
    std::string msn[10];
};
std::string NumbersReply(const AdapterNumbers& numbers);

constexpr BYTE kRequest = 0x00;
constexpr BYTE kConfirmation = 0x01;
constexpr BYTE kIndication = 0x02;
constexpr BYTE kResponse = 0x03;
// Of a message of at least 8 bytes.
bool IsDataB3(const BYTE* message, BYTE subcommand);
// The data length field of a DATA_B3_REQ or DATA_B3_IND of at least 12 bytes.
WORD DataLength(const BYTE* message);

WORD Word(const std::string& packet, std::size_t offset);

} // namespace GatewayPacket
