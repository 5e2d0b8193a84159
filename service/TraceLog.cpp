// The trace log: each line the driver puts into its TraceBlock goes to the log
// file and to the end of the trace list, which keeps the newest 512 of them.
// The lines that explain a crash are the last ones, so none waits in the file's
// buffer for long: a timer writes the buffer out soon after a line went in.
#include "service/CVemtixView.h"

#include "platform/GlobalMemory.h"
#include "platform/Timer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::int16_t kTraceListMax = 512;
// A line, its line feed and its NUL fit in 256 bytes.
constexpr DWORD kTraceLineMax = 254;
// The log's own window timer, beside the tick's (it calls its own function, so it is
// never counted as a tick). At half the 100 ms that a line may wait, a late turn of
// the loop still keeps within it.
constexpr UINT kLogFlushTimerId = 2;
constexpr UINT kLogFlushMs = 50;

// Holds a lock on a block for one scope, whatever leaves it.
class BlockLock {
public:
    explicit BlockLock(HGLOBAL handle) : m_handle(handle), m_data(static_cast<const char*>(GlobalLock(handle))) {}
    ~BlockLock()
    {
        if (m_data)
            GlobalUnlock(m_handle);
    }
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

    const char* Data() const { return m_data; }

private:
    HGLOBAL m_handle;
    const char* m_data;
};

// While a log error is on the screen, later failing lines add no further box: the
// driver goes on sending while the box's loop runs, and each box would stack up
// another loop.
bool g_bShowingLogError = false;

void showLogError(CWnd& window, const CFileException& error)
{
    if (g_bShowingLogError)
        return;
    g_bShowingLogError = true;
    window.MessageBox(error.GetErrorMessage(), nullptr, MB_ICONSTOP);
    g_bShowingLogError = false;
}

void onLogFlushTimer(HWND hwnd, UINT, UINT id, DWORD)
{
    KillTimer(hwnd, id);
    if (auto* view = dynamic_cast<CVemtixView*>(CWnd::FromHandle(hwnd)))
        view->FlushTraceLog();
}

} // namespace

void CVemtixView::FlushTraceLog()
{
    m_bLogFlushPending = FALSE;
    try {
        m_logFile.Flush();
    } catch (const CFileException& error) {
        showLogError(*this, error);
    }
}

WORD CVemtixView::AddTraceLine()
{
    if (m_hTrace == 0 || !m_logFile.IsOpen())
        return 1;
    const BlockLock block(m_hTrace);
    if (!block.Data())
        return 1;
    // A line without its NUL is cut at the limit, or at the block's end.
    const DWORD room = std::min(kTraceLineMax, GlobalSize(m_hTrace));
    char line[kTraceLineMax + 2];
    const std::size_t length = strnlen(block.Data(), room);
    std::memcpy(line, block.Data(), length);
    line[length] = '\n';
    line[length + 1] = '\0';

    try {
        m_logFile.WriteString(line, length + 1);
    } catch (const CFileException& error) {
        showLogError(*this, error);
        return 1;
    }
    if (!m_bLogFlushPending && m_logFile.HasUnwritten())
        m_bLogFlushPending = ::SetTimer(GetSafeHwnd(), kLogFlushTimerId, kLogFlushMs, onLogFlushTimer) != 0;

    if (++m_nTraceCount >= kTraceListMax) {
        m_listTrace.DeleteString(0);
        --m_nTraceCount;
    }
    m_listTrace.AddString(std::string_view(line, length));
    return 1;
}

void CVemtixView::ClearTraceList()
{
    m_listTrace.ResetContent();
    m_nTraceCount = -1;
}

void CVemtixView::SaveTrace()
{
    ClearTraceList();
    m_logFile.Flush();
}
