#include "adapter/CapiSession.h"

#include "capi11/MessageTable.h"

namespace {

std::size_t LengthField(const std::string& message)
{
    // With a signed char and no cast, 0xB4 would turn negative instead of giving 180.
    return static_cast<unsigned char>(message[0]) | static_cast<unsigned char>(message[1]) << 8;
}

} // namespace

CapiSession::Event CapiSession::Feed(char byte)
{
    if (m_complete) {
        m_message.clear();
        m_length = 0;
        m_complete = false;
    }
    const bool inData = m_length != 0 && m_message.size() >= LengthField(m_message);
    if (!inData) {
        m_tail += byte;
        if (m_tail.size() > kEscape.size())
            m_tail.erase(0, 1);
        if (m_tail == kEscape) {
            Reset();
            return Event::Escape;
        }
    } else {
        m_tail.clear();
    }

    m_message += byte;
    if (m_message.size() < 2)
        return Event::None;
    if (m_length == 0) {
        const std::size_t length = LengthField(m_message);
        if (length < CAPI11_HEADER_SIZE || length > CAPI11_MAX_LENGTH) {
            m_message.erase(0, 1);
            return Event::None;
        }
        if (m_message.size() < length)
            return Event::None;
        m_length = length + capi11_data_length(m_message.data(), m_message.size());
    }
    if (m_message.size() < m_length)
        return Event::None;
    m_complete = true;
    return Event::Message;
}

std::size_t CapiSession::DataBytesAhead() const
{
    if (m_complete || m_length == 0 || m_message.size() < LengthField(m_message))
        return 0;
    return m_length - m_message.size() - 1;
}

void CapiSession::TakeData(std::string_view bytes)
{
    m_tail.clear();
    m_message.append(bytes.substr(0, DataBytesAhead()));
}

void CapiSession::Reset()
{
    m_tail.clear();
    m_message.clear();
    m_length = 0;
    m_complete = false;
}
