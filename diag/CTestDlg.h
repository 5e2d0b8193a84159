#pragma once

// The hidden test panel, reached by Alt+T only: buttons that call the driver's
// register, release and put-message operations with fixed values, and that fill or
// empty the service window's trace list. It keeps nothing between clicks and shows
// nothing of what the driver answers.
#include "framework/CDialog.h"

class CTestDlg : public CDialog {
public:
    explicit CTestDlg(CWnd* parent = nullptr);
    ~CTestDlg() override;

    void DoDataExchange(CDataExchange* pDX) override;

    void OnAddList();
    void OnPutMessage();
    void OnRegister();
    void OnRelease();
    void OnResetList();
    // The timer buttons and TOP_LIST do nothing.
    void OnNoAction();

protected:
    bool OnCmdMsg(UINT id, CCmdUI* state) override;

private:
    static const MessageEntry<CTestDlg> s_messages[];
};
