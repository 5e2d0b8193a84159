#pragma once

// CAPI 1.1 messages as the stand-in driver sees them: an 8-byte header of total
// length, application id, command, subcommand and message number (the words
// little-endian), then the parameters. The names and layouts come from the
// message table that ta-sim and vemtix-capi read too (capi11/).
#include "platform/Types.h"

#include <cstddef>
#include <optional>
#include <string>

namespace CapiMessage {

constexpr WORD kHeaderSize = 8;
constexpr WORD kMinLength = kHeaderSize;
constexpr WORD kMaxLength = 180;

constexpr BYTE kReq = 0x00;
constexpr BYTE kConf = 0x01;
constexpr BYTE kInd = 0x02;
constexpr BYTE kResp = 0x03;

struct Header {
    WORD length;
    WORD appId;
    BYTE command;
    BYTE subcommand;
    WORD number;
};

inline WORD GetWord(const BYTE* bytes)
{
    return static_cast<WORD>(bytes[0] | (bytes[1] << 8));
}

inline bool IsValidLength(WORD length)
{
    return length >= kMinLength && length <= kMaxLength;
}

// The header of a message of at least kHeaderSize bytes.
Header DecodeHeader(const BYTE* bytes);

// The header of a whole message (at least kHeaderSize bytes).
inline Header HeaderOf(const std::string& message)
{
    return DecodeHeader(reinterpret_cast<const BYTE*>(message.data()));
}

// "CONNECT_REQ"; a pair that CAPI 1.1 does not name gives its numbers,
// "command 0x42 subcommand 0x00".
std::string Name(BYTE command, BYTE subcommand);

// The name and the message number, "CONNECT_REQ #5", as trace lines give them.
std::string Text(const Header& header);

// The Info field of a whole message whose layout has one; none for a message
// without, or one that does not fit its layout. A confirmation the table does not
// hold is the header and its info word.
std::optional<WORD> Info(const std::string& message);

} // namespace CapiMessage
