#include "driver/StandInDriver.h"

#include "capi/SettingsBlock.h"
#include "platform/DebugOutput.h"
#include "platform/GlobalMemory.h"
#include "platform/Window.h"

#include <cstring>
#include <string>

namespace {

constexpr DWORD kSettingsBlockSize = 64;
constexpr DWORD kTraceBlockSize = 256;
constexpr DWORD kAuxBlockSize = 64;
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT;

constexpr WORD kDefaultPortIndex = 1; // COM2
constexpr WORD kDefaultSpeedIndex = 4;
constexpr char kDefaultInitString[] = "ATZ";
static_assert(sizeof(kDefaultInitString) <= SettingsBlock::kInitStringMaxLength + 1);

HGLOBAL AllocateBlock(DWORD bytes, const char* name)
{
    const HGLOBAL handle = GlobalAlloc(kBlockFlags, bytes);
    if (!handle)
        OutputDebugString((std::string("StandInDriver: cannot allocate the ") + name + "\n").c_str());
    return handle;
}

void FreeBlock(HGLOBAL handle)
{
    if (handle && GlobalFree(handle) != 0)
        OutputDebugString("StandInDriver: a block is still locked and stays allocated\n");
}

} // namespace

StandInDriver::StandInDriver() : m_nNotifyMsg(RegisterWindowMessage(CAPI_NOTIFY_MESSAGE))
{
}

StandInDriver::~StandInDriver()
{
    FreeBlock(m_hSettings);
    FreeBlock(m_hTrace);
    FreeBlock(m_hAux);
}

void StandInDriver::CapiControl(WORD code, DWORD value)
{
    if (code == CTL_SET_WINDOW)
        OnSetWindow(LOWORD(value));
}

void StandInDriver::CapiTimerExpired(WORD, WORD) {}

void StandInDriver::CapiServiceEvent(WORD, WORD, DWORD) {}

WORD StandInDriver::CapiRegister(void*, WORD, WORD, WORD, WORD)
{
    return 0;
}

WORD StandInDriver::CapiRelease(WORD)
{
    return 0;
}

WORD StandInDriver::CapiPutMessage(WORD, void*)
{
    return 0;
}

// The blocks are made once; a window announced again gets the same ones.
void StandInDriver::OnSetWindow(HWND hwnd)
{
    m_hWnd = hwnd;
    if (!m_hSettings && !m_hTrace && !m_hAux)
        AllocateBlocks();
    SendSettingsBlock();
    SendTraceBlock();
    SendAuxBlock();
}

void StandInDriver::AllocateBlocks()
{
    m_hSettings = AllocateBlock(kSettingsBlockSize, "SettingsBlock");
    m_hTrace = AllocateBlock(kTraceBlockSize, "TraceBlock");
    m_hAux = AllocateBlock(kAuxBlockSize, "aux block");
    FillSettingsBlock();
}

void StandInDriver::FillSettingsBlock()
{
    void* block = GlobalLock(m_hSettings);
    if (!block)
        return;
    SettingsBlock::PutWord(block, SettingsBlock::kPortIndexOffset, kDefaultPortIndex);
    SettingsBlock::PutWord(block, SettingsBlock::kSpeedIndexOffset, kDefaultSpeedIndex);
    std::memcpy(static_cast<char*>(block) + SettingsBlock::kInitStringOffset, kDefaultInitString,
                sizeof(kDefaultInitString));
    GlobalUnlock(m_hSettings);
}

void StandInDriver::SendSettingsBlock()
{
    if (m_hSettings)
        SendRequest(REQ_SET_SETTINGS, m_hSettings);
}

void StandInDriver::SendTraceBlock()
{
    if (m_hTrace)
        SendRequest(REQ_SET_TRACE_BLOCK, m_hTrace);
}

void StandInDriver::SendAuxBlock()
{
    if (m_hAux)
        SendRequest(REQ_SET_AUX_BLOCK, m_hAux);
}

LRESULT StandInDriver::SendRequest(WORD type, LPARAM argument)
{
    if (!m_nNotifyMsg || !m_hWnd)
        return 0;
    return SendMessage(m_hWnd, m_nNotifyMsg, type, argument);
}
