// The applications' calls: registering opens the line for the first one and
// releasing closes it after the last; each message put is checked, then passed to
// the adapter exactly as the application wrote it (its length field frames it), a
// DATA_B3_REQ's data right behind it. A put answers as CAPI 1.1 does: 0 when the
// message went on, else the info value that refuses it.
#include "driver/StandInDriver.h"

#include "capi/SettingsBlock.h"
#include "capi11/MessageTable.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

std::string AppName(WORD appId)
{
    return "app " + std::to_string(appId);
}

// A DATA_B3_REQ, whose data follows it by the rule of capi/CapiModule.h.
bool CarriesData(const BYTE* message)
{
    return message[4] == CAPI_COMMAND_DATA_B3 && message[5] == CapiMessage::kReq;
}

WORD DataLength(const BYTE* message)
{
    return CapiMessage::GetWord(message + CAPI_DATA_B3_DATA_LENGTH);
}

DWORD DataOffset(const BYTE* message)
{
    return CapiMessage::GetWord(message + CAPI_DATA_B3_DATA) |
           (static_cast<DWORD>(CapiMessage::GetWord(message + CAPI_DATA_B3_DATA + 2)) << 16);
}

} // namespace

WORD StandInDriver::CapiRegister(void*, WORD, WORD, WORD, WORD)
{
    // Nothing of the buffer or the four values is kept, so the caller may free the
    // buffer as soon as the call returns.
    const WORD appId = FreeAppId();
    if (appId == 0) {
        Trace(Level::User, "registration refused: no application id is free");
        return 0;
    }
    const bool opening = !m_bLineOpen;
    if (opening && !OpenLine()) {
        Trace(Level::User, "registration refused: the line on " + PortName() + " did not open");
        return 0;
    }
    m_apps.insert(appId);
    m_queues[appId] = AppQueue{};
    Trace(Level::User, AppName(appId) + " registered" + (opening ? ", line open on " + PortName() : ""));
    return appId;
}

WORD StandInDriver::CapiRelease(WORD appId)
{
    if (m_apps.erase(appId) == 0)
        return 0;
    m_queues.erase(appId);
    for (auto message = m_received.begin(); message != m_received.end();) {
        const bool its = CapiMessage::HeaderOf(message->second).appId == appId;
        message = its ? m_received.erase(message) : std::next(message);
    }
    ForgetRequestsOf(appId);
    std::string text = AppName(appId) + " released";
    if (m_apps.empty() && m_bLineOpen)
        text += CloseLine() ? ", line closed" : "; the line did not close and stays open";
    else
        TellAdapterReleased(appId);
    Trace(Level::User, text);
    UpdateTick();
    return 1;
}

WORD StandInDriver::CapiPutMessage(WORD appId, void* message)
{
    if (m_apps.count(appId) == 0)
        return RefusePut(appId, "not registered", CAPI_INFO_WRONG_APP_ID);
    if (!message)
        return RefusePut(appId, "no message");
    // The message may start anywhere inside its block; what lies before it is not its own.
    const HGLOBAL handle = m_host.GlobalHandle(message);
    const auto* base = static_cast<const BYTE*>(handle ? m_host.GlobalLock(handle) : nullptr);
    if (!base)
        return RefusePut(appId, "the message lies in no memory block");
    const auto* bytes = static_cast<const BYTE*>(message);
    const DWORD size = m_host.GlobalSize(handle);
    const auto offset =
        static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(bytes) - reinterpret_cast<std::uintptr_t>(base));
    const DWORD room = size > offset ? size - offset : 0;

    std::string why;
    WORD info = CAPI_INFO_MESSAGE_ERROR;
    std::string copy;
    if (room < 2) {
        why = "its length field lies beyond its block";
    } else {
        const WORD length = CapiMessage::GetWord(bytes);
        if (!CapiMessage::IsValidLength(length)) {
            why = "length " + std::to_string(length) + " is not within 8..180";
        } else if (length > room) {
            why = "length " + std::to_string(length) + " goes beyond its block (" + std::to_string(room) + " bytes)";
        } else if (const WORD named = CapiMessage::GetWord(bytes + 2); named != appId) {
            // Its confirmation and its watchdog belong to the application it names.
            why = "it names application " + std::to_string(named);
            info = CAPI_INFO_WRONG_APP_ID;
        } else if (!CarriesData(bytes)) {
            copy.assign(reinterpret_cast<const char*>(bytes), length);
        } else if (length < CAPI_DATA_B3_LENGTH || DataOffset(bytes) != length) {
            why = "its data field does not give the offset " + std::to_string(length) + " of data behind it";
        } else if (length + DataLength(bytes) > room) {
            why = "its " + std::to_string(DataLength(bytes)) + " bytes of data go beyond its block";
        } else {
            copy.assign(reinterpret_cast<const char*>(bytes), length + DataLength(bytes));
        }
    }
    m_host.GlobalUnlock(handle);
    if (!why.empty())
        return RefusePut(appId, why, info);
    if (!m_bLineOpen)
        return RefusePut(appId, "the line is not open", CAPI_INFO_QUEUE_FULL);
    return SendToAdapter(appId, copy);
}

WORD StandInDriver::RefusePut(WORD appId, const std::string& why, WORD info)
{
    Trace(Level::User, AppName(appId) + " put refused: " + why);
    return info;
}

WORD StandInDriver::SendToAdapter(WORD appId, const std::string& message)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(message.data());
    const CapiMessage::Header header = CapiMessage::DecodeHeader(bytes);
    const auto length = static_cast<std::int16_t>(message.size());
    const std::int16_t written = m_host.WriteComm(m_nCommId, bytes, length);
    TraceBytes("to adapter", bytes, written > 0 ? static_cast<std::size_t>(written) : 0);
    if (written != length) {
        Trace(Level::User, AppName(appId) + " put " + CapiMessage::Text(header) + " failed: the adapter took " +
                               std::to_string(written > 0 ? written : 0) + " of " + std::to_string(length) + " bytes");
        return CAPI_INFO_QUEUE_FULL;
    }
    if (Traces(Level::User))
        Trace(Level::User, AppName(appId) + " put " + CapiMessage::Text(header) + ", " + std::to_string(length) + " bytes");
    RestartHeartbeat();
    // The adapter confirms requests only.
    if (header.subcommand == CapiMessage::kReq)
        WatchRequest(header);
    UpdateTick();
    return CAPI_INFO_OK;
}

// The adapter keeps each application's calls and listen, as an active controller
// does: told of a release, it ends them, so that the far end of a call sees it end.
// When the line closes instead, its going back to command mode ends them all. The
// adapter confirms nothing for an application that is gone.
void StandInDriver::TellAdapterReleased(WORD appId)
{
    if (!m_bLineOpen)
        return;
    capi11_message message;
    capi11_init(&message, appId, CAPI11_MANUFACTURER, CAPI11_REQ, 0);
    capi11_set(&message, "function", CAPI11_MANUFACTURER_RELEASE);
    BYTE bytes[CAPI11_MAX_LENGTH];
    const auto length = static_cast<std::int16_t>(capi11_encode(&message, bytes, sizeof bytes));
    const std::int16_t written = m_host.WriteComm(m_nCommId, bytes, length);
    TraceBytes("to adapter", bytes, written > 0 ? static_cast<std::size_t>(written) : 0);
    if (written != length)
        Trace(Level::RD, "the adapter did not take the release of " + AppName(appId));
}

// The lowest id not in use, so that an id released is given again.
WORD StandInDriver::FreeAppId() const
{
    WORD appId = 1;
    for (const WORD used : m_apps) {
        if (used != appId)
            break;
        if (appId == std::numeric_limits<WORD>::max())
            return 0;
        ++appId;
    }
    return appId;
}

// The line runs on the port that the SettingsBlock names now: the user may have
// applied another since the start.
bool StandInDriver::OpenLine()
{
    m_nCommId = -1;
    if (SendRequest(REQ_OPEN_LINE, SettingsWord(SettingsBlock::kPortIndexOffset)) == 0) {
        // The program closed the port again; the id it gave names nothing now.
        m_nCommId = -1;
        // The program brings the line up without a word of its own, so this line is
        // all the user sees of a port with no adapter behind it, whatever the levels.
        Trace(Level::Always, "line could not be brought up on " + PortName() + LineFailure());
        return false;
    }
    m_bLineOpen = true;
    m_framer.Reset();
    if (m_nCommId < 0 || !m_host.EnableCommNotification(m_nCommId, m_hWnd, 1, -1))
        Trace(Level::RD, "no serial notifications for comm " + std::to_string(m_nCommId) +
                             ": the adapter's messages cannot be read");
    return true;
}

// ": " and the program's reason for the failed bring-up, when it gives one.
std::string StandInDriver::LineFailure() const
{
    // A host table of an older program ends before the entry.
    if (m_host.size < offsetof(CapiHostApi, GetLineFailure) + sizeof m_host.GetLineFailure ||
        !m_host.GetLineFailure)
        return {};
    char cause[kTraceLineMax + 1] = {};
    m_host.GetLineFailure(cause, sizeof cause);
    return cause[0] ? std::string(": ") + cause : std::string();
}

bool StandInDriver::CloseLine()
{
    if (SendRequest(REQ_CLOSE_LINE, static_cast<WORD>(m_nCommId)) == 0)
        return false;
    m_bLineOpen = false;
    m_nCommId = -1;
    m_framer.Reset();
    m_received.clear();
    return true;
}
