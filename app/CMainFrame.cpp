/*
 * Connects the main window's messages and menu commands to its methods. OnWndMsg and OnCmdMsg try
 * s_messages first and pass on to CFrameWnd what the table does not handle. OnCreate completes the
 * window with its status bar and takes one popup out of the menu.
 */
#include "app/CMainFrame.h"

#include "framework/CWinApp.h"
#include "res/ResourceIds.h"

namespace {
// The fourth popup, "&Debug", counted from 0.
constexpr UINT kDebugMenuPosition = 3;
} // namespace

// The rows with a null state method name CMainFrame explicitly, since the compiler cannot deduce
// the class from nullptr.
const MessageEntry<CMainFrame> CMainFrame::s_messages[] = {
    OnMessage(WM_CREATE, &CMainFrame::OnCreate),
    OnCommand(ID_USER_TRACE, &CMainFrame::OnUserTrace),
    OnCommandState(ID_USER_TRACE, &CMainFrame::OnUpdateUserTrace),
    OnCommand(ID_CLEAR_LOG, &CMainFrame::OnClearLog),
    OnCommandState<CMainFrame>(ID_CLEAR_LOG, nullptr),
    OnCommand(ID_TEST, &CMainFrame::OnTest),
    OnCommandState(ID_TEST, &CMainFrame::OnUpdateTest),
    OnCommand(ID_SAVE_TRACE, &CMainFrame::OnSaveTrace),
    OnCommandState<CMainFrame>(ID_SAVE_TRACE, nullptr),
    OnCommand(ID_SAVE_SETTINGS, &CMainFrame::OnSaveSettings),
    OnMessage(WM_CLOSE, &CMainFrame::OnClose),
    OnCommand(ID_STATUS_BAR, &CMainFrame::OnStatusBar),
    OnCommandState(ID_STATUS_BAR, &CMainFrame::OnUpdateStatusBar),
    OnCommand(ID_RD_TRACE, &CMainFrame::OnRdTrace),
    OnCommandState(ID_RD_TRACE, &CMainFrame::OnUpdateRdTrace),
    OnCommand(ID_MSN_SETTING, &CMainFrame::OnMsnSetting),
    OnCommandState(ID_MSN_SETTING, &CMainFrame::OnUpdateMsnSetting),
};

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

bool CMainFrame::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    return DispatchFromTable(this, s_messages, message, wParam, lParam, result) ||
           CFrameWnd::OnWndMsg(message, wParam, lParam, result);
}

bool CMainFrame::OnCmdMsg(UINT id, CCmdUI* state)
{
    return DispatchCommandFromTable(this, s_messages, id, state) || CFrameWnd::OnCmdMsg(id, state);
}

LRESULT CMainFrame::OnCreate(WPARAM wParam, LPARAM lParam)
{
    // The base class goes first. Answering WM_CREATE with -1 makes the window's creation fail, so
    // there is no main window without its status bar.
    if (CFrameWnd::OnCreate(wParam, lParam) == -1)
        return -1;
    if (!m_wndStatusBar.Create(this, kStatusBarStyle, IDC_STATUS_BAR))
        return -1;
    static const UINT indicators[] = {ID_SEPARATOR};
    if (!m_wndStatusBar.SetIndicators(indicators, 1))
        return -1;
    // Deleting by position moves any popup behind it one place forward; later positions must be
    // counted without it.
    if (CMenu* menu = GetMenu())
        menu->DeleteMenu(kDebugMenuPosition, MF_BYPOSITION);
    return 0;
}

CMainFrame* MainFrame()
{
    // The cast gives null both for a missing main window and for one of another class.
    return dynamic_cast<CMainFrame*>(AfxGetMainWnd());
}
