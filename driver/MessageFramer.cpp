#include "driver/MessageFramer.h"

#include "capi11/MessageTable.h"
#include "driver/CapiMessage.h"

namespace {
constexpr DWORD kStaleMs = 500;
} // namespace

void MessageFramer::Feed(const BYTE* bytes, std::size_t count, DWORD now, Output& out)
{
    // Moves a start index over the buffer and cuts it once at the end, so that a
    // long run of noise costs one pass.
    std::size_t start = 0;
    if (!m_pending.empty() && static_cast<DWORD>(now - m_since) >= kStaleMs) {
        start = 1;
        ++out.skipped;
    }
    // The start held from before, still waiting for its bytes.
    const bool heldStart = start == 0 && !m_pending.empty();
    if (count > 0)
        m_pending.append(reinterpret_cast<const char*>(bytes), count);
    while (m_pending.size() - start >= 2) {
        const auto* head = reinterpret_cast<const BYTE*>(m_pending.data() + start);
        const WORD length = CapiMessage::GetWord(head);
        if (!CapiMessage::IsValidLength(length)) {
            ++start;
            ++out.skipped;
            continue;
        }
        if (m_pending.size() - start < length)
            break;
        // A DATA_B3_IND's data follows it; the message waits for the last byte.
        const std::size_t whole = length + capi11_data_length(head, length);
        if (m_pending.size() - start < whole)
            break;
        out.messages.emplace_back(m_pending, start, whole);
        start += whole;
    }
    m_pending.erase(0, start);
    if (!m_pending.empty() && !(heldStart && start == 0))
        m_since = now;
}
