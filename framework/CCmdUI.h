#pragma once

// The state of one command's user interface: a menu item, brought up to date just
// before its popup opens, or a probe the framework runs before it carries out a menu
// or accelerator command (a command left disabled is not run).
#include "platform/Types.h"

class QAction;

class CCmdUI {
public:
    explicit CCmdUI(UINT id, QAction* action = nullptr);

    void Enable(BOOL on = TRUE);
    // 0 clears the check mark, anything else sets it.
    void SetCheck(int check = 1);

    // The state as last set (from the menu item when there is one).
    bool IsEnabled() const { return m_bEnabled; }
    int GetCheck() const { return m_nCheck; }

    UINT m_nID;

private:
    QAction* m_pAction;
    bool m_bEnabled = true;
    int m_nCheck = 0;
};
