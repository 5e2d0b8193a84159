// The main frame's commands: the trace levels go to the driver, the trace list and
// log file are cleared or flushed, the status bar is shown or hidden, and every
// close request passes the close guard.
#include "app/CMainFrame.h"

#include "app/EndingLog.h"
#include "capi/Capi.h"
#include "capi/CapiModule.h"
#include "diag/CTestDlg.h"
#include "msn/CMsnDlg.h"
#include "msn/SettingsFile.h"
#include "platform/DebugOutput.h"
#include "res/ResourceIds.h"
#include "service/CVemtixView.h"

namespace {
constexpr WORD kBusyNoticeMs = 5000;
constexpr const char* kBusyNotice = "There may have some CAPI(AP) running\n";
} // namespace

// The driver's answers are not looked at: the flag and its check mark follow the
// user's choice whatever the driver makes of it.
void CMainFrame::OnUserTrace()
{
    m_bUserTrace = m_bUserTrace ? 0 : 1;
    CapiControl(m_bUserTrace ? CTL_USER_TRACE_ON : CTL_USER_TRACE_OFF, 0);
}

void CMainFrame::OnUpdateUserTrace(CCmdUI* pCmdUI) { pCmdUI->SetCheck(m_bUserTrace ? 1 : 0); }

void CMainFrame::OnRdTrace()
{
    m_bRDTrace = m_bRDTrace ? 0 : 1;
    CapiControl(m_bRDTrace ? CTL_RD_TRACE_ON : CTL_RD_TRACE_OFF, 0);
}

void CMainFrame::OnUpdateRdTrace(CCmdUI* pCmdUI) { pCmdUI->SetCheck(m_bRDTrace ? 1 : 0); }

void CMainFrame::OnClearLog()
{
    if (CVemtixView* view = ServiceWindow())
        view->ClearTraceList();
}

// A failed flush raises the file error, which the window's message handling shows;
// the list has been emptied by then.
void CMainFrame::OnSaveTrace()
{
    if (CVemtixView* view = ServiceWindow())
        view->SaveTrace();
}

// The panel shows nothing of what it did, so its result says nothing either.
void CMainFrame::OnTest()
{
    CTestDlg dialog;
    dialog.DoModal();
}

void CMainFrame::OnUpdateTest(CCmdUI* pCmdUI) { pCmdUI->Enable(TRUE); }

void CMainFrame::OnSaveSettings() { WriteSettingsFile(this); }

void CMainFrame::OnStatusBar()
{
    CWnd* bar = GetDescendantWindow(IDC_STATUS_BAR);
    if (!bar)
        return;
    bar->ShowWindow((bar->GetStyle() & WS_VISIBLE) ? SW_HIDE : SW_SHOWNORMAL);
    RecalcLayout();
}

// The bar's own visibility, so that a minimised frame still reports it right.
void CMainFrame::OnUpdateStatusBar(CCmdUI* pCmdUI)
{
    if (CWnd* bar = GetDescendantWindow(IDC_STATUS_BAR))
        pCmdUI->SetCheck((bar->GetStyle() & WS_VISIBLE) ? 1 : 0);
}

// The dialog is shown whatever its set-up made of the adapter, and its result is
// not looked at.
void CMainFrame::OnMsnSetting()
{
    CMsnDlg dialog;
    dialog.DoModal();
}

void CMainFrame::OnUpdateMsnSetting(CCmdUI* pCmdUI)
{
    OutputDebugString(m_bMsn ? "m_bMsn is True" : "m_bMsn is False");
    pCmdUI->Enable(m_bMsn ? TRUE : FALSE);
}

// While the driver has the line open the program must not end under it: the user
// gets the notice and the frame stays as it is. A log file that cannot be closed
// (its buffer cannot be written) raises the file error and keeps the frame open too,
// once: the next close request ends the program, telling what was lost.
LRESULT CMainFrame::OnClose(WPARAM wParam, LPARAM lParam)
{
    CVemtixView* view = ServiceWindow();
    if (view && view->m_bLineOpen) {
        view->ShowTimedNotice(kBusyNoticeMs, kBusyNotice);
        return 0;
    }
    if (view && m_bLogCloseFailed) {
        CloseLogForEnding(view->m_logFile);
    } else if (view) {
        try {
            view->m_logFile.Close();
        } catch (const CFileException&) {
            m_bLogCloseFailed = 1;
            throw;
        }
    }
    return CFrameWnd::OnClose(wParam, lParam);
}
