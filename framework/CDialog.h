#pragma once

// A modal dialog on a dialog template. Its window exists only during DoModal.
//
// Enter sends command IDOK (or the focused or default push button's id), Escape and
// the close button send IDCANCEL; commands 1 and 2 run OnOK and OnCancel unless the
// derived table takes them. While it runs, its owner (without a parent: the main
// window) is disabled; posted messages keep being delivered to every window.
#include "framework/CWnd.h"

#include <vector>

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // The result given to EndDialog, or -1 when the window could not be made.
    virtual int DoModal();
    // Once the controls exist: moves the members into them (UpdateData(FALSE)). TRUE
    // lets the framework put the focus on the first tab stop.
    virtual BOOL OnInitDialog();
    // Takes the controls into the members (UpdateData(TRUE)); if that passed, ends the
    // dialog with IDOK.
    virtual void OnOK();
    virtual void OnCancel();
    // Ends the modal run with `result` (also from inside OnInitDialog).
    void EndDialog(int result);

    UINT GetTemplateId() const { return m_nTemplateId; }

    // The dialogs whose modal loop runs now, innermost first; one that has been ended
    // already, and whose loop is only unwinding, is left out.
    static std::vector<CDialog*> RunningModalDialogs();

    LRESULT OnClose(WPARAM wParam, LPARAM lParam);

protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    bool OnCmdMsg(UINT id, CCmdUI* state) override;

    CWnd* m_pParentWnd;

private:
    static const MessageEntry<CDialog> s_messages[];

    UINT m_nTemplateId;
    int m_nResult = 0;
    bool m_bEnded = false;
};
