// What the adapter sends: read when the program forwards a serial notification,
// cut into messages, and handed to the application through a posted callback, so
// that the application never runs inside the serial notification.
#include "driver/StandInDriver.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <optional>

namespace {

// A peer that never stops sending cannot hold the program here: what is left
// notifies again. Read in as few pieces as the bytes allow, so that a DATA_B3_IND
// and its data take one read.
constexpr std::int16_t kBytesPerNotification = 4096;
// Messages on their way to one application; more are lost to it, and said so.
constexpr std::size_t kMaxReceived = 64;

} // namespace

void StandInDriver::OnCommNotify(WORD commId)
{
    // A trace line below may show a message box whose loop forwards the next
    // notification before this one is done: this loop reads those bytes in their
    // turn, and its messages wait until those read before them have been taken.
    if (!m_bLineOpen || static_cast<std::int16_t>(commId) != m_nCommId)
        return;
    if (m_bReadingComm) {
        m_bNotifiedWhileReading = true;
        return;
    }
    m_bReadingComm = true;
    // A round reads what is there and takes its messages; a notification that a
    // trace line let through meanwhile asks for another round.
    do {
        m_bNotifiedWhileReading = false;
        MessageFramer::Output out;
        BYTE chunk[kBytesPerNotification];
        for (std::int16_t left = kBytesPerNotification; left > 0;) {
            const std::int16_t taken = m_host.ReadComm(m_nCommId, chunk, left);
            if (taken < 0)
                Trace(Level::RD, "reading comm " + std::to_string(m_nCommId) + " failed");
            if (taken <= 0)
                break;
            TraceBytes("from adapter", chunk, static_cast<std::size_t>(taken));
            m_framer.Feed(chunk, static_cast<std::size_t>(taken), m_host.GetTickCount(), out);
            // Fewer bytes than asked for are all there were: what comes later notifies.
            if (taken < left)
                break;
            left = static_cast<std::int16_t>(left - taken);
        }
        TakeFramed(out);
    } while (m_bNotifiedWhileReading && m_bLineOpen);
    m_bReadingComm = false;
    UpdateTick();
}

// Noise that read as a length holds the bytes behind it until more come; a watchdog
// looks at them again before it gives up on a confirmation.
void StandInDriver::TakeHeldBytes()
{
    if (!m_bLineOpen || m_framer.Pending() == 0)
        return;
    MessageFramer::Output out;
    m_framer.Feed(nullptr, 0, m_host.GetTickCount(), out);
    TakeFramed(out);
}

void StandInDriver::TakeFramed(const MessageFramer::Output& out)
{
    if (out.skipped > 0)
        Trace(Level::RD, "skipped " + std::to_string(out.skipped) + " bytes that start no message");
    for (const std::string& message : out.messages)
        OnMessageReceived(message);
}

void StandInDriver::OnMessageReceived(const std::string& message)
{
    const CapiMessage::Header header = CapiMessage::HeaderOf(message);
    if (header.subcommand == CapiMessage::kConf)
        ConfirmRequest(header);
    RestartHeartbeat();
    if (m_apps.count(header.appId) == 0) {
        Trace(Level::User, "adapter sent " + CapiMessage::Text(header) + " for app " + std::to_string(header.appId) +
                               ", which is not registered; dropped");
        return;
    }
    AppQueue& queue = m_queues[header.appId];
    if (queue.onTheirWay >= kMaxReceived) {
        Trace(Level::User, "app " + std::to_string(header.appId) + " lost " + CapiMessage::Text(header) +
                               ": too many messages waiting");
        Lose(header.appId);
        return;
    }
    if (++m_nLastSerial == kStartUpCallback)
        ++m_nLastSerial;
    const DWORD serial = m_nLastSerial;
    m_received[serial] = message;
    ++queue.onTheirWay;
    if (!PostRequest(REQ_CALLBACK, static_cast<LPARAM>(serial))) {
        m_received.erase(serial);
        --queue.onTheirWay;
        Deliver(message);
    }
}

void StandInDriver::OnCallback(DWORD serial)
{
    if (serial == kStartUpCallback) {
        OnStartUpOver();
        return;
    }
    const auto found = m_received.find(serial);
    if (found == m_received.end())
        return;
    const std::string message = found->second;
    m_received.erase(found);
    const auto queue = m_queues.find(CapiMessage::HeaderOf(message).appId);
    if (queue != m_queues.end() && queue->second.onTheirWay > 0)
        --queue->second.onTheirWay;
    Deliver(message);
}

// The trace line, then the application's queue.
void StandInDriver::Deliver(const std::string& message)
{
    const CapiMessage::Header header = CapiMessage::HeaderOf(message);
    if (Traces(Level::User)) {
        std::string text = "app " + std::to_string(header.appId) + " got " + CapiMessage::Text(header) + ", ";
        if (const std::optional<WORD> info = CapiMessage::Info(message)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%04X", *info);
            text += std::string("info ") + hex;
        } else {
            text += std::to_string(message.size()) + " bytes";
        }
        Trace(Level::User, text);
    }
    Enqueue(header, message);
}

void StandInDriver::Enqueue(const CapiMessage::Header& header, const std::string& message)
{
    const auto found = m_queues.find(header.appId);
    if (found == m_queues.end())
        return;
    AppQueue& queue = found->second;
    if (queue.messages.size() >= kMaxQueued) {
        Trace(Level::User, "app " + std::to_string(header.appId) + " lost " + CapiMessage::Text(header) +
                               ": its queue is full");
        Lose(header.appId);
        return;
    }
    queue.messages.push_back(message);
    Notify(header.appId);
}

// The application's next get says so, as CAPI 1.1's 0x1007; the program is told
// at once, so that it hears of it even when nothing follows.
void StandInDriver::Lose(WORD appId)
{
    const auto found = m_queues.find(appId);
    if (found == m_queues.end())
        return;
    found->second.lost = true;
    Notify(appId);
}

void StandInDriver::Notify(WORD appId)
{
    // A host table of an older program ends before the entry.
    if (m_host.size >= offsetof(CapiHostApi, NotifyApplication) + sizeof m_host.NotifyApplication &&
        m_host.NotifyApplication)
        m_host.NotifyApplication(appId);
}

unsigned StandInDriver::Offers() const
{
    return kOffersGetMessage | kOffersInstalled | kOffersManufacturer | kOffersVersion | kOffersSerialNumber;
}

WORD StandInDriver::CapiGetMessage(WORD appId, void** message)
{
    *message = nullptr;
    const auto found = m_queues.find(appId);
    if (found == m_queues.end())
        return CAPI_INFO_WRONG_APP_ID;
    AppQueue& queue = found->second;
    queue.given.clear();
    if (queue.lost) {
        queue.lost = false;
        return CAPI_INFO_MESSAGES_LOST;
    }
    if (queue.messages.empty())
        return CAPI_INFO_QUEUE_EMPTY;
    queue.given = std::move(queue.messages.front());
    queue.messages.pop_front();
    *message = queue.given.data();
    return CAPI_INFO_OK;
}

WORD StandInDriver::CapiInstalled()
{
    return m_hWnd ? CAPI_INFO_OK : CAPI_INFO_REGISTER_ERROR;
}

WORD StandInDriver::CapiGetManufacturer(char* buffer)
{
    std::snprintf(buffer, CAPI_MANUFACTURER_SIZE, "%s", kManufacturer);
    return CAPI_INFO_OK;
}

WORD StandInDriver::CapiGetVersion(DWORD* version)
{
    std::copy(std::begin(kVersion), std::end(kVersion), version);
    return CAPI_INFO_OK;
}

WORD StandInDriver::CapiGetSerialNumber(char* buffer)
{
    std::snprintf(buffer, CAPI_SERIAL_NUMBER_SIZE, "%s", kSerialNumber);
    return CAPI_INFO_OK;
}
