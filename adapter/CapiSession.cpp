#include "adapter/CapiSession.h"

bool CapiSession::Feed(char byte, std::string& /*out*/)
{
    m_tail += byte;
    if (m_tail.size() > kEscape.size())
        m_tail.erase(0, 1);
    return m_tail == kEscape;
}
