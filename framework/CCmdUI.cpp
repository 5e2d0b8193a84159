/*
 * Keeps a command's enabled and checked state in members and copies changes to the menu action
 * when there is one.
 */
#include "framework/CCmdUI.h"

#include <QAction>

CCmdUI::CCmdUI(UINT id, QAction* action) : m_nID(id), m_pAction(action)
{
    if (action) {
        m_bEnabled = action->isEnabled();
        m_nCheck = action->isChecked() ? 1 : 0;
    }
}

void CCmdUI::Enable(BOOL on)
{
    m_bEnabled = on != FALSE;
    if (m_pAction)
        m_pAction->setEnabled(m_bEnabled);
}

void CCmdUI::SetCheck(int check)
{
    m_nCheck = check != 0 ? 1 : 0;
    if (m_pAction) {
        // A QAction shows no check mark until it is checkable.
        m_pAction->setCheckable(true);
        m_pAction->setChecked(m_nCheck != 0);
    }
}
