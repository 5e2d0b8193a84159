#include "service/CVemtixView.h"

#include "capi/Capi.h"
#include "capi/CapiModule.h"
#include "framework/CDataExchange.h"
#include "framework/CFrameWnd.h"
#include "framework/CWinApp.h"
#include "platform/DebugOutput.h"
#include "platform/Directories.h"
#include "platform/FileLinks.h"
#include "res/ResourceIds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

const UINT g_nCapiNotifyMsg = RegisterWindowMessage("CAPI_NOTIFY_MESSAGE");

namespace {
constexpr int kInitStringMax = 30;
} // namespace

const MessageEntry<CVemtixView> CVemtixView::s_messages[] = {
    OnRegisteredMessage(&g_nCapiNotifyMsg, &CVemtixView::OnCapiNotify),
    OnMessage(WM_COMMNOTIFY, &CVemtixView::OnCommNotify),
    OnMessage(WM_TIMER, &CVemtixView::OnTickTimer),
    OnCommand(IDC_APPLY, &CVemtixView::ApplySettings),
    OnCommand(IDC_EXIT, &CVemtixView::OnExit),
};

CVemtixView::CVemtixView() : CFormView(IDD_VEMTIX_FORM)
{
}

CVemtixView::~CVemtixView() = default;

bool CVemtixView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    return DispatchFromTable(this, s_messages, message, wParam, lParam, result) ||
           CFormView::OnWndMsg(message, wParam, lParam, result);
}

bool CVemtixView::OnCmdMsg(UINT id, CCmdUI* state)
{
    return DispatchCommandFromTable(this, s_messages, id, state) || CFormView::OnCmdMsg(id, state);
}

void CVemtixView::DoDataExchange(CDataExchange* pDX)
{
    CFormView::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_INIT_STRING, m_editInit);
    DDX_Control(pDX, IDC_TRACE_LIST, m_listTrace);
    DDX_Control(pDX, IDC_PORT, m_comboPort);
    DDX_Control(pDX, IDC_BAUD, m_comboBaud);
    DDX_Control(pDX, IDC_APPLY, m_btnApply);
    DDX_CBString(pDX, IDC_BAUD, m_strBaud);
    DDX_CBString(pDX, IDC_PORT, m_strPort);
    DDX_LBString(pDX, IDC_TRACE_LIST, m_strTraceSel);
    DDX_Text(pDX, IDC_INIT_STRING, m_strInitString);
    DDV_MaxChars(pDX, m_strInitString, kInitStringMax);
}

void CVemtixView::OnInitialUpdate()
{
    CFormView::OnInitialUpdate();
    m_editInit.LimitText(kInitStringMax);
    if (CFrameWnd* frame = GetParentFrame())
        frame->RecalcLayout();
    ResizeParentToFit(FALSE);

    CapiControl(CTL_SET_WINDOW, GetSafeHwnd());
    CapiControl(CTL_READY, 0);
    FreeAllSlots(m_timers);
    // The driver hands the SettingsBlock over while it handles the two calls above.
    LoadSettingsPage();
    CreateLogFile();
    // What it holds explains a crash: a fatal signal writes it out.
    m_logFile.KeepThroughFatalSignals();
}

namespace {

// Whether the folder has a block left for the log's lines: a disk that is full at
// the start ends the program as one without an inode left does, where the log
// cannot even be made. Root may use the blocks kept for it.
bool hasRoom(const std::string& folder)
{
    struct statvfs info {};
    // A file system that counts no blocks at all cannot tell.
    if (statvfs(folder.c_str(), &info) != 0 || info.f_blocks == 0)
        return true;
    return info.f_bavail > 0 || (geteuid() == 0 && info.f_bfree > 0);
}

// The log of the run before goes to NAME.old, when both names are regular files of
// the user's (or the old one is missing): a link is not followed, and nothing of
// another user's, or that is no file, is touched. A log of an older version may be
// readable by others: the kept one is the owner's alone, as the new one is.
void keepPreviousLog(const std::string& path)
{
    if (!WhyNotOwnRegularFile(path).empty())
        return;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    const std::string old = path + ".old";
    struct stat info {};
    std::string why = WhyNotOwnRegularFile(old);
    if (why.empty() && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()))
        why = "the log changed while it was looked at";
    if (why.empty() && (info.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0)
        why = std::string("cannot make it private: ") + std::strerror(errno);
    if (why.empty() && rename(path.c_str(), old.c_str()) != 0)
        why = std::string("cannot rename it: ") + std::strerror(errno);
    close(fd);
    if (!why.empty())
        OutputWarning("the previous trace log is not kept as " + old + ": " + why);
}

} // namespace

// The trace lines carry subscriber numbers: the log is its owner's alone. Its folder
// may be one that others can write, where a link of theirs could aim the log at a
// file of ours: only the user's and root's links are followed, and the file at the
// end is opened without following a link put in its place meanwhile. Only a regular
// file of the user's is emptied; anything else in its place ends the program.
void CVemtixView::CreateLogFile()
{
    // A folder that could not be made (no inode left) explains the failed open
    // better than the open's own "No such file or directory".
    const int folderError = MakeDirectories(GetDriveRoot()) ? 0 : errno;
    const std::string path = TraceLogPath();
    std::string reason = "there is no home folder to keep it in";
    // Without a home folder the log would land in the root folder.
    const std::optional<std::string> target =
        GetDriveRoot().empty() ? std::nullopt : FollowOwnLinks(path, reason);
    if (target)
        reason = WhyNotOwnRegularFile(*target);
    if (target && reason.empty() && folderError == 0 && !hasRoom(GetDriveRoot()))
        reason = std::strerror(ENOSPC);
    CFileException error;
    if (target && reason.empty()) {
        if (*target == path)
            keepPreviousLog(path);
        if (!m_logFile.Open(target->c_str(),
                            CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText |
                                CStdioFile::modeOwnerOnly | CStdioFile::modeNoFollow,
                            &error))
            reason = folderError != 0 && error.m_lOsError == ENOENT ? std::strerror(folderError)
                                                                     : error.GetSystemReason();
    }
    if (!reason.empty()) {
        OutputWarning("cannot create the trace log " + (GetDriveRoot().empty() ? "Vemtix.LOG" : path) + ": " + reason);
        // At once: the windows, and the timers the driver may have started, cannot
        // be taken down from inside their own creation, nor after the clock's static
        // state is gone, as the exit handlers would.
        std::fflush(nullptr);
        _exit(1);
    }
    m_logFile.SetFilePath(path);
}

LRESULT CVemtixView::OnCapiNotify(WPARAM wParam, LPARAM lParam)
{
    const WORD argument = LOWORD(static_cast<DWORD>(lParam));
    switch (wParam) {
    case REQ_OPEN_LINE:
        return OpenLine(static_cast<std::int16_t>(argument));
    case REQ_CLOSE_LINE:
        return CloseLine(static_cast<std::int16_t>(argument));
    case REQ_SET_SETTINGS:
        m_hSettings = argument;
        return 1;
    case REQ_START_TIMER:
        return StartTickTimer();
    case REQ_SET_TIMER:
        return TakeSlot(m_timers, argument);
    case REQ_CLEAR_TIMER:
        return ClearSlot(m_timers, argument);
    case REQ_RESET_TIMER:
        return ResetSlot(m_timers, argument);
    case REQ_STOP_TIMER:
        return StopTickTimer();
    case REQ_CALLBACK:
        CapiServiceEvent(EVT_CALLBACK, REQ_CALLBACK, static_cast<DWORD>(lParam));
        return 1;
    case REQ_ADD_LIST:
        return AddTraceLine();
    case REQ_SET_TRACE_BLOCK:
        m_hTrace = argument;
        return 1;
    case REQ_SET_AUX_BLOCK:
        m_hAux = argument;
        return 1;
    default:
        return 1;
    }
}

LRESULT CVemtixView::OnCommNotify(WPARAM wParam, LPARAM lParam)
{
    CapiServiceEvent(EVT_COMM_NOTIFY, wParam, static_cast<DWORD>(lParam));
    return 1;
}

void CVemtixView::OnExit()
{
    // Exactly what a close request of the main window does.
    if (CWnd* main = AfxGetMainWnd())
        main->SendMessage(WM_CLOSE);
}

std::string TraceLogPath()
{
    return GetDriveRoot() + "/Vemtix.LOG";
}

CVemtixView* ServiceWindow()
{
    auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
    return frame ? dynamic_cast<CVemtixView*>(frame->GetActiveView()) : nullptr;
}
