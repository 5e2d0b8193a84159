#pragma once

// Cuts the byte stream from the adapter into CAPI messages by their length
// fields, a DATA_B3 message with the Data Length bytes of data that follow it (as
// the message table counts them). A length outside 8..180 cannot start a message:
// that byte is skipped
// and the next one tried, the way the adapter resynchronises on its side. A
// message that has not fully arrived waits for the next bytes, so no more than
// one message's bytes are ever held. The adapter sends a message in one piece:
// a start still incomplete 500 ms after it came was noise that read as a length,
// and would swallow the messages behind it, so its first byte is skipped then and
// the rest read again.
#include "platform/Types.h"

#include <cstddef>
#include <string>
#include <vector>

class MessageFramer {
public:
    struct Output {
        std::vector<std::string> messages; // each one whole message, header and B3 data included
        std::size_t skipped = 0;           // bytes that started no message
    };

    // Takes `count` received bytes (none: only looks at what is held) at the tick
    // count `now`; adds what they complete to `out`.
    void Feed(const BYTE* bytes, std::size_t count, DWORD now, Output& out);
    // Forgets a partly received message (the line went down).
    void Reset() { m_pending.clear(); }
    std::size_t Pending() const { return m_pending.size(); }

private:
    std::string m_pending;
    DWORD m_since = 0; // when the held start came
};
