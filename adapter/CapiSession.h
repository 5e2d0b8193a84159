#pragma once

// What the adapter reads in CAPI mode, after "ATCM2": CAPI 1.1 messages, each framed
// by its own length field (8..180), a DATA_B3 request followed at once by its B3 data
// (Data Length bytes). A length outside 8..180 cannot start a message: its first
// byte is dropped and the next one is tried, so the session finds the next message
// after bytes that are not one.
//
// "ATCM0\r", the way back to command mode, is watched for across all bytes, even
// inside a message, and always wins: the message being received is dropped. B3 data
// is the application's own and may hold any bytes, so it is not watched there.
#include <cstddef>
#include <string>
#include <string_view>

class CapiSession {
public:
    static constexpr std::string_view kEscape = "ATCM0\r";

    enum class Event { None, Message, Escape };

    // Takes one received byte. Message: a whole message (with its B3 data) has just
    // come, and Message() holds it until the next byte. Escape: the bytes so far end
    // in kEscape.
    Event Feed(char byte);

    const std::string& Message() const { return m_message; }

    // How many of the next bytes are B3 data that Feed would only store: all of the
    // message's data but its last byte, which Feed takes to tell the message whole.
    std::size_t DataBytesAhead() const;
    // Stores bytes as Feed would, at most DataBytesAhead() of them.
    void TakeData(std::string_view bytes);

    void Reset();

private:
    std::string m_tail;    // the last bytes received, at most the length of kEscape
    std::string m_message; // the message being received, from its length field on
    std::size_t m_length = 0; // of the message being received, B3 data included; 0 until known
    bool m_complete = false;
};
