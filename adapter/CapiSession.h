#pragma once

// What the adapter speaks in CAPI mode, after "ATCM2": CAPI 1.1 messages, each framed
// by its own length field. A message is an 8-byte header, then its parameters:
//
//   bytes 0-1  total length, header included (little-endian, 8..180)
//   bytes 2-3  application id (little-endian)
//   byte  4    command
//   byte  5    subcommand: REQ 0x00, CONF 0x01, IND 0x02, RESP 0x03
//   bytes 6-7  message number (little-endian)
//
// Each request is confirmed with a CONF of the same application id, command and
// message number and info 0; other messages get no answer. A length outside 8..180
// cannot start a message: its first byte is dropped and the next one is tried, so the
// session finds the next message after bytes that are not one.
//
// "ATCM0\r", the way back to command mode, is watched for across all bytes, even
// inside a message, and always wins: the message being received is dropped.
#include <cstddef>
#include <string>
#include <string_view>

class CapiSession {
public:
    static constexpr std::string_view kEscape = "ATCM0\r";
    static constexpr std::size_t kHeaderLength = 8;
    static constexpr std::size_t kMaxLength = 180;
    static constexpr std::size_t kConfirmationLength = 10;

    enum class Event { None, Confirmation, Escape };

    // Takes one received byte. Confirmation: a request has just been completed and its
    // confirmation appended to `out`. Escape: the bytes so far end in kEscape.
    Event Feed(char byte, std::string& out);

    void Reset();

private:
    void Confirm(std::string& out) const;

    std::string m_tail;    // the last bytes received, at most the length of kEscape
    std::string m_message; // the message being received, from its length field on
};
