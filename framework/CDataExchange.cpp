/*
 * Runs one exchange between members and controls: UpdateData creates the CDataExchange and hands
 * it to DoDataExchange, whose steps are the DDX_ and DDV_ functions. A refusal travels as an
 * exception from Fail() back to UpdateData, which turns it into FALSE. Members saved before the
 * refusal keep their new values. A DDV_ check belongs right after the DDX_Text of its field,
 * because Fail() focuses the edit control prepared last.
 */
#include "framework/CDataExchange.h"

#include "framework/CComboBox.h"
#include "framework/CListBox.h"
#include "framework/CWinApp.h"
#include "framework/CWnd.h"
#include "platform/DebugOutput.h"

#include <QLineEdit>
#include <QWidget>

namespace {

// Thrown by a refusing step; caught by UpdateData only.
struct ExchangeRefused {};

void reportMissing(const char* what, int id)
{
    const std::string text = std::string("Data exchange: ") + what + " " + std::to_string(id) + "\n";
    OutputDebugString(text.c_str());
}

} // namespace

// UpdateData lives here, beside the failure it catches.
BOOL CWnd::UpdateData(BOOL saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    try {
        DoDataExchange(&exchange);
    } catch (const ExchangeRefused&) {
        return FALSE;
    }
    return TRUE;
}

CDataExchange::CDataExchange(CWnd* dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog)
{
}

CWnd* CDataExchange::PrepareCtrl(int id)
{
    CWnd* control = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(id) : nullptr;
    if (!control) {
        reportMissing("no control", id);
        Fail();
    }
    return control;
}

CWnd* CDataExchange::PrepareEditCtrl(int id)
{
    // Throws when the control is missing, so the remembered id then stays that of the previous
    // edit control.
    CWnd* control = PrepareCtrl(id);
    m_nLastEditId = id;
    m_bHaveLastEdit = true;
    return control;
}

void CDataExchange::Fail()
{
    // A refusal while loading, or before any edit control was prepared, leaves the focus alone.
    if (m_bSaveAndValidate && m_bHaveLastEdit && m_pDlgWnd) {
        if (CWnd* control = m_pDlgWnd->GetDlgItem(m_nLastEditId)) {
            control->SetFocus();
            if (auto* edit = qobject_cast<QLineEdit*>(control->GetWidget()))
                edit->selectAll();
        }
    }
    throw ExchangeRefused{};
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    // Later exchanges come through here again; a member already bound is left as it is.
    if (control.GetWidget())
        return;
    if (!control.SubclassDlgItem(id, pDX->m_pDlgWnd)) {
        reportMissing("cannot bind control", id);
        pDX->Fail();
    }
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value)
{
    CWnd* control = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = control->GetWindowText();
    else
        control->SetWindowText(value);
}

void DDX_CBString(CDataExchange* pDX, int id, std::string& value)
{
    auto* combo = dynamic_cast<CComboBox*>(pDX->PrepareCtrl(id));
    if (!combo) {
        reportMissing("not a combo box:", id);
        pDX->Fail();
    }
    if (pDX->m_bSaveAndValidate) {
        const int selected = combo->GetCurSel();
        value = selected == CB_ERR ? std::string() : combo->GetLBText(selected);
        return;
    }
    // SelectString would take an empty prefix as a match and select the first entry.
    if (value.empty())
        return;
    // With the entries "Reddish" and "Red", the value "Red" selects "Reddish", the first that
    // begins with it.
    if (combo->SelectString(-1, value) == CB_ERR)
        combo->SetWindowText(value);
}

void DDX_LBString(CDataExchange* pDX, int id, std::string& value)
{
    auto* list = dynamic_cast<CListBox*>(pDX->PrepareCtrl(id));
    if (!list) {
        reportMissing("not a list box:", id);
        pDX->Fail();
    }
    if (pDX->m_bSaveAndValidate) {
        const int selected = list->GetCurSel();
        value = selected == LB_ERR ? std::string() : list->GetText(selected);
        return;
    }
    if (!value.empty())
        list->SelectString(-1, value);
}

void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int maxChars)
{
    // Clamped to 0 before the cast, as a negative int would become a huge size_t. With maxChars 5,
    // a length of 5 passes and 6 is refused.
    if (!pDX->m_bSaveAndValidate || value.size() <= static_cast<std::size_t>(std::max(maxChars, 0)))
        return;
    AfxMessageBox("Please enter no more than " + std::to_string(maxChars) + " characters.", MB_ICONEXCLAMATION);
    pDX->Fail();
}
