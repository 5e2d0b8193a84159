#include "app/CMainFrame.h"

#include "framework/CWinApp.h"
#include "res/ResourceIds.h"

namespace {
// The fourth popup, "&Debug", counted from 0.
constexpr UINT kDebugMenuPosition = 3;
} // namespace

const MessageEntry<CMainFrame> CMainFrame::s_messages[] = {
    OnMessage(WM_CREATE, &CMainFrame::OnCreate),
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
    if (CFrameWnd::OnCreate(wParam, lParam) == -1)
        return -1;
    if (!m_wndStatusBar.Create(this, kStatusBarStyle, IDC_STATUS_BAR))
        return -1;
    static const UINT indicators[] = {ID_SEPARATOR};
    if (!m_wndStatusBar.SetIndicators(indicators, 1))
        return -1;
    if (CMenu* menu = GetMenu())
        menu->DeleteMenu(kDebugMenuPosition, MF_BYPOSITION);
    return 0;
}

CMainFrame* MainFrame()
{
    return dynamic_cast<CMainFrame*>(AfxGetMainWnd());
}
