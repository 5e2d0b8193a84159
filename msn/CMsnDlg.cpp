#include "msn/CMsnDlg.h"

#include "framework/CDataExchange.h"
#include "framework/CWinApp.h"
#include "msn/MsnPort.h"
#include "platform/DebugOutput.h"
#include "platform/EndingClock.h"
#include "platform/TerminationRequest.h"
#include "res/ResourceIds.h"

#include <vector>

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

namespace {

// One sentence of the writes' failures; empty when none failed that way.
std::string writeFailure(const MsnWrites& writes, MsnWrite kind, const char* one, const char* many)
{
    const std::vector<int> digits = NumbersWhere([&](int n) { return writes[n] == kind; });
    if (digits.empty())
        return {};
    return NumberList(digits, "MSN") + (digits.size() == 1 ? one : many) + "\n";
}

} // namespace

int CMsnDlg::MsnSetup()
{
    MsnNumbers numbers;
    MsnAnswer answer;
    const MsnPortChoice choice = ReadMsnPortChoice();
    m_strDevice = MsnPortDevice(choice.portIndex);
    const int result = ::MsnSetup(Report(), numbers, choice, &answer);
    // The numbers are taken only once the whole answer is there; until then all
    // ten stay empty.
    for (int n = 0; n < kMsnCount; ++n)
        Number(n) = numbers[n];
    m_readNumbers = numbers;
    m_read = result ? answer.read : MsnRead{};
    m_bEchoes = answer.echoed;
    if (result) {
        Record({m_readNumbers, m_read});
        ReportUnreadNumbers();
    }
    return result;
}

// What the adapter holds is kept for vemtix's CAPI applications, which cannot ask
// it while the line holds the port. A record that cannot be written costs them
// only the numbers, so it is told as a warning, not in a box.
void CMsnDlg::Record(const KnownNumbers& numbers) const
{
    std::string why;
    RecordNumbers(m_strDevice, numbers, why);
    if (!why.empty())
        OutputWarning(why);
}

void CMsnDlg::ReportUnreadNumbers() const
{
    const std::vector<int> missing = NumbersWhere([&](int n) { return !m_read[n]; });
    if (!missing.empty()) {
        const bool one = missing.size() == 1;
        const std::string text = NumberList(missing, "MSN") + (one ? " was" : " were") +
                                 " not found in the adapter's answer; OK does not change " + (one ? "it" : "them") +
                                 " unless you type a number there.";
        Report().Show(text.c_str());
    }
    const std::vector<int> unsendable =
        NumbersWhere([&](int n) { return m_read[n] && !IsSendableNumber(m_readNumbers[n]); });
    if (!unsendable.empty()) {
        const bool one = unsendable.size() == 1;
        const std::string text = NumberList(unsendable, "MSN") + (one ? " holds" : " hold") +
                                 " characters that cannot be sent back to the adapter; OK does not change " +
                                 (one ? "it unless you replace it." : "them unless you replace them.");
        Report().Show(text.c_str());
    }
}

void CMsnDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    for (int n = 0; n < kMsnCount; ++n) {
        DDX_Text(pDX, IDC_MSN0 + n, Number(n));
        // A longer number is refused when OK takes the fields.
        DDV_MaxChars(pDX, Number(n), kMsnMaxChars);
        if (!pDX->m_bSaveAndValidate)
            m_shown[n] = GetDlgItem(IDC_MSN0 + n)->GetWindowText();
    }
}

void CMsnDlg::OnOK()
{
    // A refused field leaves everything as it is for the user to correct.
    if (!UpdateData(TRUE))
        return;
    MsnNumbers numbers;
    MsnWriteSet which{};
    for (int n = 0; n < kMsnCount; ++n) {
        const bool typed = Number(n) != m_shown[n];
        // An untouched field writes back the bytes read, not the field's idea of them.
        numbers[n] = typed ? Number(n) : m_readNumbers[n];
        which[n] = typed || (m_read[n] && IsSendableNumber(m_readNumbers[n]));
    }
    const MsnWrites writes = WriteMsnNumbers(Report(), numbers, which, m_bEchoes);
    Record(AfterWrites({m_readNumbers, m_read}, numbers, writes));
    if (AllStored(writes)) {
        ReleaseMsnPort();
        CDialog::OnOK();
        return;
    }
    // What was stored is what the adapter holds now.
    for (int n = 0; n < kMsnCount; ++n) {
        if (writes[n] != MsnWrite::Stored)
            continue;
        m_readNumbers[n] = numbers[n];
        m_read[n] = true;
        m_shown[n] = Number(n);
    }
    const std::string text = writeFailure(writes, MsnWrite::Refused, " was refused by the adapter (ERROR).",
                                          " were refused by the adapter (ERROR).") +
                             writeFailure(writes, MsnWrite::Unanswered, ": the adapter did not answer its write.",
                                          ": the adapter did not answer their writes.") +
                             writeFailure(writes, MsnWrite::NotWritten, " could not be written to the port.",
                                          " could not be written to the port.") +
                             "Press OK to try again, or Cancel.";
    Report().Show(text.c_str());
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

// Before the window exists (while the set-up runs) the boxes have no owner.
ModemReport CMsnDlg::Report() const
{
    return ModemReport{GetSafeHwnd(), AfxGetAppName()};
}
