/*
 * Stands in for the clock in use and passes waits on to it, cut short where the limit comes first.
 * The replaced clock is held by reference and put back by the destructor, so it must outlive this
 * one.
 */
#include "platform/EndingClock.h"

namespace {
constexpr DWORD kLeapMs = 60000;
} // namespace

EndingClock::EndingClock(DWORD limitMs, std::function<bool()> hurry)
    : m_inner(CurrentClock()), m_start(m_inner.Now()), m_limit(limitMs), m_hurry(std::move(hurry))
{
    InstallClock(this);
}

EndingClock::~EndingClock()
{
    InstallClock(&m_inner);
}

bool EndingClock::WaitsMustEnd()
{
    // The unsigned difference stays right when the millisecond count wraps past zero.
    return m_hurry() || static_cast<DWORD>(m_inner.Now() - m_start) >= m_limit;
}

DWORD EndingClock::Now()
{
    if (WaitsMustEnd())
        m_leap += kLeapMs;
    return m_inner.Now() + m_leap;
}

// Until the waits must end no leap has been made, so `noted` is on the inner count.
bool EndingClock::LimitComesFirst(DWORD noted, DWORD ms)
{
    const DWORD now = m_inner.Now();
    const DWORD waited = now - noted;
    const DWORD toWaitEnd = waited >= ms ? 0 : ms - waited;
    const DWORD toLimit = m_limit - (now - m_start);
    // With a start of 1000, a limit of 5000 and a count now of 3000, a wait of 4000 noted at 2500
    // has 3500 left but the limit only 3000, so the wait ends at 6000, not 6500.
    return toLimit < toWaitEnd;
}

void EndingClock::SleepUntil(DWORD noted, DWORD ms)
{
    if (WaitsMustEnd())
        return;
    if (LimitComesFirst(noted, ms))
        m_inner.SleepUntil(m_start, m_limit);
    else
        m_inner.SleepUntil(noted, ms);
}

bool EndingClock::WaitReadable(int fd, DWORD noted, DWORD ms)
{
    if (WaitsMustEnd())
        return m_inner.WaitReadable(fd, m_inner.Now(), 0);
    if (LimitComesFirst(noted, ms))
        return m_inner.WaitReadable(fd, m_start, m_limit);
    return m_inner.WaitReadable(fd, noted, ms);
}

int EndingClock::StartRepeating(unsigned intervalMs, Callback callback)
{
    return m_inner.StartRepeating(intervalMs, std::move(callback));
}

void EndingClock::StopRepeating(int key)
{
    m_inner.StopRepeating(key);
}
