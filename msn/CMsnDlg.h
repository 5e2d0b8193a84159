#pragma once

// The "Phone Numbers" dialog: the ten subscriber numbers stored in the adapter.
// Constructing it opens the port of the settings file and reads the numbers (its
// window does not exist yet, so the failures' boxes have no owner); OK writes all
// ten back and releases the port, Cancel releases it without writing.
#include "framework/CDialog.h"
#include "msn/ModemReport.h"
#include "msn/NumberTable.h"

#include <string>

class CMsnDlg : public CDialog {
public:
    explicit CMsnDlg(CWnd* parent = nullptr);
    ~CMsnDlg() override;

    void DoDataExchange(CDataExchange* pDX) override;
    void OnCancel() override;
    void OnOK() override;

    // Opens and configures the port and reads the numbers; 1 or 0.
    int MsnSetup();

    std::string m_strMsn0;
    std::string m_strMsn1;
    std::string m_strMsn2;
    std::string m_strMsn3;
    std::string m_strMsn4;
    std::string m_strMsn5;
    std::string m_strMsn9;
    std::string m_strMsn6;
    std::string m_strMsn7;
    std::string m_strMsn8;

protected:
    bool OnCmdMsg(UINT id, CCmdUI* state) override;

private:
    // The member that holds number n.
    std::string& Number(int n);
    MsnNumbers Numbers();
    ModemReport Report() const;

    static const MessageEntry<CMsnDlg> s_messages[];
};
