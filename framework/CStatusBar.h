#pragma once

// A status bar of text panes, docked along the bottom of its frame. It shows only
// what the program writes: no menu prompts, no idle text.
#include "framework/CWnd.h"

#include <string>
#include <vector>

class QLabel;

class CStatusBar : public CWnd {
public:
    CStatusBar();
    ~CStatusBar() override;

    // A child of `parent` (a frame docks it at its bottom edge). CBRS_BORDER_TOP draws a
    // line along the top edge; without WS_VISIBLE it starts hidden.
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                UINT id = AFX_IDW_STATUS_BAR);
    // One pane per id: ID_SEPARATOR (0) is an empty pane that stretches; any other id
    // is a pane sized to, and starting with, string `id`. FALSE before Create.
    BOOL SetIndicators(const UINT* ids, int count);
    // FALSE for a pane that does not exist. `update` repaints at once.
    BOOL SetPaneText(int index, const std::string& text, BOOL update = TRUE);
    // "" for a pane that does not exist.
    std::string GetPaneText(int index) const;
    int GetCount() const { return static_cast<int>(m_panes.size()); }

private:
    std::vector<QLabel*> m_panes;
};
