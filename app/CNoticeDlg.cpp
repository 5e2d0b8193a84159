/*
 * Runs a modal notice that a timer closes. ShowTimedNotice sets the text, the timer id and the
 * time before DoModal, because OnInitDialog needs them to fill the box and start the timer.
 * OnTimer, reached through s_messages, then ends the dialog with IDOK.
 */
#include "app/CNoticeDlg.h"

#include "framework/CDataExchange.h"
#include "res/ResourceIds.h"
#include "service/CVemtixView.h"

const MessageEntry<CNoticeDlg> CNoticeDlg::s_messages[] = {
    OnMessage(WM_TIMER, &CNoticeDlg::OnTimer),
};

CNoticeDlg::CNoticeDlg(CWnd* parent) : CDialog(IDD_NOTICE, parent) {}

CNoticeDlg::~CNoticeDlg() = default;

bool CNoticeDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    return DispatchFromTable(this, s_messages, message, wParam, lParam, result) ||
           CDialog::OnWndMsg(message, wParam, lParam, result);
}

void CNoticeDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_NOTICE_TEXT, m_strText);
}

BOOL CNoticeDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CenterWindow();
    // The platform may start the timer under another id than the one asked for; the
    // expiry is matched against the id it answers.
    m_nTimerId = static_cast<WORD>(SetTimer(m_nTimerId, m_nMilliseconds));
    return TRUE;
}

LRESULT CNoticeDlg::OnTimer(WPARAM wParam, LPARAM lParam)
{
    // An id of 0 means that no timer runs, so not even a message with id 0 may end the notice;
    // other timers' messages take the default way.
    if (m_nTimerId == 0 || wParam != m_nTimerId)
        return DefWindowProc(WM_TIMER, wParam, lParam);
    // A window timer repeats until it is killed.
    KillTimer(m_nTimerId);
    EndDialog(IDOK);
    return 0;
}

int CVemtixView::ShowTimedNotice(WORD milliseconds, const std::string& text)
{
    CNoticeDlg notice;
    notice.m_strText = text;
    notice.m_nTimerId = 1;
    notice.m_nMilliseconds = milliseconds;
    return notice.DoModal();
}
