#pragma once

// The "Phone Numbers" dialog: the ten subscriber numbers stored in the adapter.
// Constructing it opens the port of the settings file and reads the numbers (its
// window does not exist yet, so the failures' boxes have no owner). OK writes back
// the numbers that were read and those the user typed, never one that it did not
// read, and checks every write's answer: when all were stored it releases the port
// and ends; otherwise it names the numbers that failed and stays open for another
// try or Cancel. Cancel releases the port without writing. What it read, and what
// the adapter stored, goes to the number record for the port's device.
#include "framework/CDialog.h"
#include "msn/ModemReport.h"
#include "msn/NumberRecord.h"
#include "msn/NumberTable.h"

#include <array>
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
    // Tells of the entries the answer lacked and of numbers that cannot be sent.
    void ReportUnreadNumbers() const;
    ModemReport Report() const;
    // Keeps what the adapter holds in the number record.
    void Record(const KnownNumbers& numbers) const;

    // What the set-up read, byte for byte, and which entries it found.
    MsnNumbers m_readNumbers;
    MsnRead m_read{};
    bool m_bEchoes = true;
    // The device of the port the set-up opened, as the port map names it.
    std::string m_strDevice;
    // The fields' texts as the dialog filled them: a field whose text differs was
    // typed by the user.
    std::array<std::string, kMsnCount> m_shown;

    static const MessageEntry<CMsnDlg> s_messages[];
};
