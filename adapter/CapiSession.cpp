/*
 * Collects bytes until a message is as long as its own length field says, then appends a
 * confirmation if it was a request and starts afresh. The escape is checked before the byte joins
 * the message, so its CR can never complete one.
 */
#include "adapter/CapiSession.h"

namespace {

constexpr char kRequest = 0x00;
constexpr char kConfirmation = 0x01;

std::size_t LengthField(const std::string& message)
{
    // With a signed char and no cast, 0xB4 would turn negative instead of giving 180.
    return static_cast<unsigned char>(message[0]) | static_cast<unsigned char>(message[1]) << 8;
}

} // namespace

CapiSession::Event CapiSession::Feed(char byte, std::string& out)
{
    m_tail += byte;
    if (m_tail.size() > kEscape.size())
        m_tail.erase(0, 1);
    if (m_tail == kEscape) {
        Reset();
        return Event::Escape;
    }

    m_message += byte;
    if (m_message.size() < 2)
        return Event::None;
    const std::size_t length = LengthField(m_message);
    if (length < kHeaderLength || length > kMaxLength) {
        // Only one byte goes: after 05 08 00, the pair 05 08 reads as 2053, then 08 00 as 8.
        m_message.erase(0, 1);
        return Event::None;
    }
    if (m_message.size() < length)
        return Event::None;
    const bool request = m_message[5] == kRequest;
    if (request)
        Confirm(out);
    m_message.clear();
    return request ? Event::Confirmation : Event::None;
}

void CapiSession::Reset()
{
    m_tail.clear();
    m_message.clear();
}

void CapiSession::Confirm(std::string& out) const
{
    out += static_cast<char>(kConfirmationLength);
    out += '\0';
    out.append(m_message, 2, 3); // application id and command
    out += kConfirmation;
    out.append(m_message, 6, 2); // message number
    out.append(2, '\0');         // info: done
}
