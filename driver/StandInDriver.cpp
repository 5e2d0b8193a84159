#include "driver/StandInDriver.h"

#include "capi/SettingsBlock.h"
// Constants only: every call goes through the host table.
#include "platform/GlobalMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kSettingsBlockSize = 64;
constexpr DWORD kTraceBlockSize = 256;
constexpr DWORD kAuxBlockSize = 64;
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT;

// The settings that Save Settings writes; read back at the driver's start.
constexpr char kSettingsFile[] = "Vemtix.INI";
constexpr char kSettingsSection[] = "CapiInfo";
constexpr WORD kLastPortIndex = 3;
constexpr WORD kLastSpeedIndex = 4;
constexpr WORD kDefaultPortIndex = 0;  // COM1
constexpr WORD kDefaultSpeedIndex = 2; // 38400
constexpr char kDefaultInitString[] = "ATZ";
static_assert(sizeof(kDefaultInitString) <= SettingsBlock::kInitStringMaxLength + 1);
static_assert(kSettingsBlockSize >= SettingsBlock::kMinimumSize);

constexpr const char* kSpeedNames[] = {"9600", "19200", "38400", "57600", "115200"};

// A missing key reads as this text: no value in a file holds a line feed.
constexpr char kMissing[] = "\n";

constexpr std::size_t kBytesPerTraceLine = 64;

} // namespace

StandInDriver::StandInDriver(const CapiHostApi& host)
    : m_host(host), m_nNotifyMsg(host.RegisterWindowMessage(CAPI_NOTIFY_MESSAGE))
{
}

StandInDriver::~StandInDriver()
{
    for (const HGLOBAL handle : {m_hSettings, m_hTrace, m_hAux})
        if (handle && m_host.GlobalFree(handle) != 0)
            m_host.OutputDebugString("StandInDriver: a block is still locked and stays allocated\n");
}

void StandInDriver::CapiControl(WORD code, DWORD value)
{
    switch (code) {
    case CTL_SET_WINDOW:
        OnSetWindow(LOWORD(value));
        break;
    case CTL_READY:
        OnReady();
        break;
    case CTL_SET_COMM_ID:
        m_nCommId = static_cast<std::int16_t>(LOWORD(value));
        break;
    case CTL_USER_TRACE_ON:
        m_bUserTrace = true;
        break;
    case CTL_USER_TRACE_OFF:
        m_bUserTrace = false;
        break;
    case CTL_RD_TRACE_ON:
        m_bRDTrace = true;
        StartHeartbeat();
        break;
    case CTL_RD_TRACE_OFF:
        m_bRDTrace = false;
        StopHeartbeat();
        break;
    default:
        break;
    }
}

void StandInDriver::CapiServiceEvent(WORD kind, WORD word, DWORD value)
{
    if (kind == EVT_COMM_NOTIFY)
        OnCommNotify(word);
    else if (kind == EVT_CALLBACK)
        OnCallback(value);
}

// The blocks are made once; a window announced again gets the same ones.
void StandInDriver::OnSetWindow(HWND hwnd)
{
    m_hWnd = hwnd;
    if (!m_hSettings && !m_hTrace && !m_hAux)
        AllocateBlocks();
    if (m_hSettings)
        SendRequest(REQ_SET_SETTINGS, m_hSettings);
    if (m_hTrace)
        SendRequest(REQ_SET_TRACE_BLOCK, m_hTrace);
    if (m_hAux)
        SendRequest(REQ_SET_AUX_BLOCK, m_hAux);
}

void StandInDriver::OnReady()
{
    SendRequest(REQ_START_TIMER);
    // On even when the program answers 0: then it was on already.
    m_bTickOn = true;
    // The program opens its log and frees every timer slot only after this call,
    // so the start-up line and the look at the tick wait for a posted callback.
    if (!PostRequest(REQ_CALLBACK, kStartUpCallback))
        OnStartUpOver();
}

void StandInDriver::OnStartUpOver()
{
    const WORD speed = SettingsWord(SettingsBlock::kSpeedIndexOffset);
    Trace(Level::Always, "CAPI 1.1 stand-in driver ready on " + PortName() + " at " +
                             (speed <= kLastSpeedIndex ? kSpeedNames[speed] : "an unknown speed") + " bit/s");
    // Nothing to time yet: the tick stays on only while there is.
    UpdateTick();
}

void StandInDriver::AllocateBlocks()
{
    const auto allocate = [this](DWORD bytes, const char* name) {
        const HGLOBAL handle = m_host.GlobalAlloc(kBlockFlags, bytes);
        if (!handle)
            m_host.OutputDebugString((std::string("StandInDriver: cannot allocate the ") + name + "\n").c_str());
        return handle;
    };
    m_hSettings = allocate(kSettingsBlockSize, "SettingsBlock");
    m_hTrace = allocate(kTraceBlockSize, "TraceBlock");
    m_hAux = allocate(kAuxBlockSize, "aux block");
    FillSettingsBlock();
}

// The file is outside input: an index counts only as one digit in range, and the
// string is cut to what the block holds.
void StandInDriver::FillSettingsBlock()
{
    const auto readIndex = [this](const char* key, WORD last, WORD fallback) {
        char value[4] = {};
        m_host.GetPrivateProfileString(kSettingsSection, key, "", value, sizeof value, kSettingsFile);
        const bool digit = value[0] >= '0' && value[0] <= static_cast<char>('0' + last) && value[1] == '\0';
        return digit ? static_cast<WORD>(value[0] - '0') : fallback;
    };
    char init[SettingsBlock::kInitStringMaxLength + 1] = {};
    m_host.GetPrivateProfileString(kSettingsSection, "InitString", kMissing, init, sizeof init, kSettingsFile);
    if (std::strcmp(init, kMissing) == 0)
        std::strcpy(init, kDefaultInitString);

    auto* block = static_cast<BYTE*>(m_host.GlobalLock(m_hSettings));
    if (!block)
        return;
    const WORD port = readIndex("ComId", kLastPortIndex, kDefaultPortIndex);
    const WORD speed = readIndex("BaudRate", kLastSpeedIndex, kDefaultSpeedIndex);
    SettingsBlock::PutWord(block, SettingsBlock::kPortIndexOffset, port);
    SettingsBlock::PutWord(block, SettingsBlock::kSpeedIndexOffset, speed);
    std::memcpy(block + SettingsBlock::kInitStringOffset, init, std::strlen(init) + 1);
    m_host.GlobalUnlock(m_hSettings);
}

// The program's Apply may have changed the block since the driver filled it.
WORD StandInDriver::SettingsWord(DWORD offset) const
{
    const auto* block = static_cast<const BYTE*>(m_host.GlobalLock(m_hSettings));
    if (!block)
        return 0xFFFF;
    const WORD value = SettingsBlock::GetWord(block, offset);
    m_host.GlobalUnlock(m_hSettings);
    return value;
}

std::string StandInDriver::PortName() const
{
    const WORD port = SettingsWord(SettingsBlock::kPortIndexOffset);
    return port <= kLastPortIndex ? "COM" + std::to_string(port + 1) : "port index " + std::to_string(port);
}

LRESULT StandInDriver::SendRequest(WORD type, LPARAM argument)
{
    if (!m_nNotifyMsg || !m_hWnd)
        return 0;
    return m_host.SendMessage(m_hWnd, m_nNotifyMsg, type, argument);
}

bool StandInDriver::PostRequest(WORD type, LPARAM argument)
{
    return m_nNotifyMsg && m_hWnd && m_host.PostMessage(m_hWnd, m_nNotifyMsg, type, argument) != 0;
}

void StandInDriver::Trace(Level level, const std::string& text)
{
    if ((level == Level::User && !m_bUserTrace) || (level == Level::RD && !m_bRDTrace))
        return;
    auto* block = static_cast<char*>(m_host.GlobalLock(m_hTrace));
    if (!block)
        return;
    const std::string line = level == Level::RD ? "R&D: " + text : text;
    const std::size_t length = std::min({line.size(), kTraceLineMax, std::size_t{kTraceBlockSize - 1}});
    std::memcpy(block, line.data(), length);
    block[length] = '\0';
    m_host.GlobalUnlock(m_hTrace);
    SendRequest(REQ_ADD_LIST);
}

// As many lines as the bytes need, each within the line limit.
void StandInDriver::TraceBytes(const char* direction, const BYTE* bytes, std::size_t count)
{
    if (!m_bRDTrace)
        return;
    const std::size_t lines = (count + kBytesPerTraceLine - 1) / kBytesPerTraceLine;
    for (std::size_t line = 0; line < lines; ++line) {
        std::string text = std::string(direction) + " " + std::to_string(count) + " bytes";
        if (lines > 1)
            text += " (" + std::to_string(line + 1) + "/" + std::to_string(lines) + ")";
        text += ":";
        const std::size_t end = std::min(count, (line + 1) * kBytesPerTraceLine);
        for (std::size_t i = line * kBytesPerTraceLine; i < end; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
            text += hex;
        }
        Trace(Level::RD, text);
    }
}
