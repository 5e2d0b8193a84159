/*
 * Holds entries first in, first out and looks only at the front, without sorting; TakeDue hands
 * over at most one entry per call, so several due together need several calls.
 */
#include "adapter/ConfirmationQueue.h"

void ConfirmationQueue::Add(std::string bytes, TimePoint due)
{
    m_waiting.push_back({due, std::move(bytes)});
}

std::optional<std::string> ConfirmationQueue::TakeDue(TimePoint now)
{
    if (m_waiting.empty() || m_waiting.front().due > now)
        return std::nullopt;
    std::string bytes = std::move(m_waiting.front().bytes);
    m_waiting.pop_front();
    return bytes;
}

int ConfirmationQueue::MsUntilNext(TimePoint now) const
{
    if (m_waiting.empty())
        return -1;
    if (m_waiting.front().due <= now)
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(m_waiting.front().due - now).count());
}
