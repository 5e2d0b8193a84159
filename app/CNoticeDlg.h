#pragma once

// A line of text in a small modal box without title bar or buttons, which ends
// itself when its timer expires (result 1); Enter (1) and Escape (2) end it early.
#include "framework/CDialog.h"

#include <string>

class CNoticeDlg : public CDialog {
public:
    explicit CNoticeDlg(CWnd* parent = nullptr);
    ~CNoticeDlg() override;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    LRESULT OnTimer(WPARAM wParam, LPARAM lParam);

    std::string m_strText;
    // Whoever runs the notice sets both. The timer id is the one asked for before the
    // run, and the started timer's during it (0 when none could be started: then only
    // Enter or Escape end the notice).
    WORD m_nTimerId = 0;
    WORD m_nMilliseconds = 0;

protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    static const MessageEntry<CNoticeDlg> s_messages[];
};
