#include "msn/CMsnDlg.h"

#include "framework/CDataExchange.h"
#include "framework/CWinApp.h"
#include "msn/MsnPort.h"
#include "platform/EndingClock.h"
#include "platform/TerminationRequest.h"
#include "res/ResourceIds.h"

const MessageEntry<CMsnDlg> CMsnDlg::s_messages[] = {
    OnCommand(IDOK, &CMsnDlg::OnOK),
};

CMsnDlg::CMsnDlg(CWnd* parent) : CDialog(IDD_MSN, parent)
{
    // The set-up runs before the dialog's loop, which would see a termination
    // signal: told to end, the program does not first wait out a slow adapter.
    const EndingClock ending(kNoEndingLimit, [] { return TerminationRequests() > 0; });
    if (!MsnSetup())
        Report().Show("Msn Setup failure!");
}

// The port is left alone here: OK and Cancel release it.
CMsnDlg::~CMsnDlg() = default;

bool CMsnDlg::OnCmdMsg(UINT id, CCmdUI* state)
{
    return DispatchCommandFromTable(this, s_messages, id, state) || CDialog::OnCmdMsg(id, state);
}

int CMsnDlg::MsnSetup()
{
    MsnNumbers numbers;
    const int result = ::MsnSetup(Report(), numbers);
    // The numbers are taken only once the whole answer is there; until then all
    // ten stay empty.
    for (int n = 0; n < kMsnCount; ++n)
        Number(n) = numbers[n];
    return result;
}

void CMsnDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    for (int n = 0; n < kMsnCount; ++n) {
        DDX_Text(pDX, IDC_MSN0 + n, Number(n));
        // A longer number is refused when OK takes the fields.
        DDV_MaxChars(pDX, Number(n), kMsnMaxChars);
    }
}

void CMsnDlg::OnOK()
{
    // A refused field leaves everything as it is for the user to correct.
    if (!UpdateData(TRUE))
        return;
    WriteMsnNumbers(Report(), Numbers());
    CDialog::OnOK();
}

void CMsnDlg::OnCancel()
{
    CloseMsnPort();
    CDialog::OnCancel();
}

std::string& CMsnDlg::Number(int n)
{
    std::string* const members[kMsnCount] = {&m_strMsn0, &m_strMsn1, &m_strMsn2, &m_strMsn3, &m_strMsn4,
                                             &m_strMsn5, &m_strMsn6, &m_strMsn7, &m_strMsn8, &m_strMsn9};
    return *members[n];
}

MsnNumbers CMsnDlg::Numbers()
{
    MsnNumbers numbers;
    for (int n = 0; n < kMsnCount; ++n)
        numbers[n] = Number(n);
    return numbers;
}

// Before the window exists (while the set-up runs) the boxes have no owner.
ModemReport CMsnDlg::Report() const
{
    return ModemReport{GetSafeHwnd(), AfxGetAppName()};
}
