/*
 * Acts as the driver that writes trace lines into shared global memory. The constructor hands the
 * block over once; each send then fills it, unlocks it and notifies the window, whose answer is
 * returned.
 */
#include "tests/support/TraceDriver.h"

#include "capi/CapiModule.h"
#include "platform/GlobalMemory.h"
#include "platform/Window.h"
#include "service/CVemtixView.h"

#include <algorithm>
#include <cstring>

TraceDriver::TraceDriver(HWND serviceWindow, DWORD blockSize)
    : m_window(serviceWindow), m_block(GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, blockSize)), m_size(blockSize)
{
    SendMessage(m_window, g_nCapiNotifyMsg, REQ_SET_TRACE_BLOCK, m_block);
}

TraceDriver::~TraceDriver()
{
    GlobalFree(m_block);
}

LRESULT TraceDriver::Send(const std::string& line)
{
    if (auto* block = static_cast<char*>(GlobalLock(m_block))) {
        // One byte stays reserved for the NUL: a 256-byte block takes at most 255 bytes of the
        // line.
        const std::size_t length = std::min<std::size_t>(line.size(), m_size - 1);
        std::memcpy(block, line.data(), length);
        block[length] = '\0';
        GlobalUnlock(m_block);
    }
    return SendMessage(m_window, g_nCapiNotifyMsg, REQ_ADD_LIST, 0);
}

LRESULT TraceDriver::SendUnterminated(char fill)
{
    if (auto* block = static_cast<char*>(GlobalLock(m_block))) {
        std::memset(block, fill, m_size);
        GlobalUnlock(m_block);
    }
    return SendMessage(m_window, g_nCapiNotifyMsg, REQ_ADD_LIST, 0);
}

bool TraceDriver::Unlocked() const
{
    if (!GlobalLock(m_block))
        return false;
    // GlobalUnlock returns FALSE when the lock count falls to zero. The lock just taken is then
    // the only one; another holder would leave the count above zero and give TRUE.
    return GlobalUnlock(m_block) == FALSE;
}
