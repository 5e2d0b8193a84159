// The driver's timer slots: one watchdog per request waiting for its
// confirmation, and a heartbeat while the R&D trace is on. The tick runs only
// while one of them is taken.
#include "driver/StandInDriver.h"

#include <algorithm>

namespace {

constexpr LRESULT kSlotCount = 8;

std::string WaitingText(WORD appId, BYTE command, WORD number)
{
    return "app " + std::to_string(appId) + " " + CapiMessage::Name(command, CapiMessage::kReq) + " #" +
           std::to_string(number);
}

std::string Count(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

void StandInDriver::CapiTimerExpired(WORD slot, WORD)
{
    if (slot != 0 && slot == m_nHeartbeatSlot) {
        Trace(Level::RD, "timer slot " + std::to_string(slot) + " expired: " + HeartbeatText());
        return;
    }
    // The confirmation may be among bytes held behind noise: once taken, the
    // watchdog has nothing left to time.
    const auto watches = [this, slot] {
        return std::any_of(m_waiting.begin(), m_waiting.end(), [slot](const Waiting& w) { return w.slot == slot; });
    };
    if (watches()) {
        TakeHeldBytes();
        if (!watches()) {
            UpdateTick();
            return;
        }
    }
    for (auto waiting = m_waiting.begin(); waiting != m_waiting.end(); ++waiting) {
        if (waiting->slot != slot)
            continue;
        const Waiting expired = *waiting;
        m_waiting.erase(waiting);
        const std::string what = WaitingText(expired.appId, expired.command, expired.number);
        Trace(Level::RD, "timer slot " + std::to_string(slot) + " expired: watchdog of " + what);
        Trace(Level::User, what + " timed out: no confirmation within " + std::to_string(kWatchdogTicks / 100) + " s");
        FreeSlot(slot);
        UpdateTick();
        return;
    }
    Trace(Level::RD, "timer slot " + std::to_string(slot) + " expired, which the driver does not use");
}

// A slot keeps the count it had when it was last freed, so a slot just taken is
// restarted to give it its whole period.
WORD StandInDriver::TakeSlot(WORD period)
{
    const LRESULT slot = SendRequest(REQ_SET_TIMER, period);
    if (slot < 1 || slot > kSlotCount)
        return 0;
    SendRequest(REQ_RESET_TIMER, slot);
    return static_cast<WORD>(slot);
}

void StandInDriver::FreeSlot(WORD slot)
{
    SendRequest(REQ_CLEAR_TIMER, slot);
}

void StandInDriver::UpdateTick()
{
    const bool needed = m_nHeartbeatSlot != 0 || !m_waiting.empty();
    if (needed && !m_bTickOn) {
        SendRequest(REQ_START_TIMER);
        m_bTickOn = true;
    } else if (!needed && m_bTickOn) {
        SendRequest(REQ_STOP_TIMER);
        m_bTickOn = false;
    }
}

void StandInDriver::WatchRequest(const CapiMessage::Header& header)
{
    const WORD slot = TakeSlot(kWatchdogTicks);
    if (slot == 0) {
        Trace(Level::RD, "no timer slot free: " + WaitingText(header.appId, header.command, header.number) +
                             " goes unwatched");
        return;
    }
    m_waiting.push_back(Waiting{slot, header.appId, header.command, header.number});
}

// The oldest request the confirmation answers: same application, command and number.
void StandInDriver::ConfirmRequest(const CapiMessage::Header& header)
{
    for (auto waiting = m_waiting.begin(); waiting != m_waiting.end(); ++waiting) {
        if (waiting->appId == header.appId && waiting->command == header.command && waiting->number == header.number) {
            const WORD slot = waiting->slot;
            m_waiting.erase(waiting);
            FreeSlot(slot);
            return;
        }
    }
}

void StandInDriver::ForgetRequestsOf(WORD appId)
{
    std::vector<WORD> slots;
    for (auto waiting = m_waiting.begin(); waiting != m_waiting.end();) {
        if (waiting->appId == appId) {
            slots.push_back(waiting->slot);
            waiting = m_waiting.erase(waiting);
        } else {
            ++waiting;
        }
    }
    for (const WORD slot : slots)
        FreeSlot(slot);
}

void StandInDriver::StartHeartbeat()
{
    if (m_nHeartbeatSlot == 0) {
        m_nHeartbeatSlot = TakeSlot(kHeartbeatTicks);
        if (m_nHeartbeatSlot == 0)
            Trace(Level::RD, "no timer slot free for the heartbeat");
    }
    UpdateTick();
}

void StandInDriver::StopHeartbeat()
{
    if (m_nHeartbeatSlot != 0) {
        const WORD slot = m_nHeartbeatSlot;
        m_nHeartbeatSlot = 0;
        FreeSlot(slot);
    }
    UpdateTick();
}

// Traffic shows the driver is alive: the heartbeat marks quiet stretches only.
void StandInDriver::RestartHeartbeat()
{
    if (m_nHeartbeatSlot != 0)
        SendRequest(REQ_RESET_TIMER, m_nHeartbeatSlot);
}

std::string StandInDriver::HeartbeatText() const
{
    const std::string line = m_bLineOpen ? "line open on comm " + std::to_string(m_nCommId) : "line closed";
    return "heartbeat, " + line + ", " + Count(m_apps.size(), "app", "apps") + ", " +
           Count(m_waiting.size(), "request", "requests") + " waiting";
}
