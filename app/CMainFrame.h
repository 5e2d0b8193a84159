#pragma once

// The program's single top-level window: menu, status bar and the service window
// as its only view. The three flags are read and written by the rest of the program
// through the main window.
#include "framework/CFrameWnd.h"
#include "framework/CStatusBar.h"

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    LRESULT OnCreate(WPARAM wParam, LPARAM lParam);

    // The commands of the menu and the keys, and the states of their menu items.
    void OnUserTrace();
    void OnUpdateUserTrace(CCmdUI* pCmdUI);
    void OnClearLog();
    void OnTest();
    void OnUpdateTest(CCmdUI* pCmdUI);
    void OnSaveTrace();
    void OnSaveSettings();
    void OnStatusBar();
    void OnUpdateStatusBar(CCmdUI* pCmdUI);
    void OnRdTrace();
    void OnUpdateRdTrace(CCmdUI* pCmdUI);
    void OnMsnSetting();
    void OnUpdateMsnSetting(CCmdUI* pCmdUI);
    // The close guard: every close request passes it.
    LRESULT OnClose(WPARAM wParam, LPARAM lParam);

    BOOL m_bUserTrace = 0;
    BOOL m_bRDTrace = 0;
    // The serial port is free for the number dialog.
    BOOL m_bMsn = 1;
    CStatusBar m_wndStatusBar;
    // A close request could not write the log out; the next one ends the program
    // whatever becomes of the log.
    BOOL m_bLogCloseFailed = 0;

protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    bool OnCmdMsg(UINT id, CCmdUI* state) override;

private:
    static const MessageEntry<CMainFrame> s_messages[];
};

// The status bar's style: child, visible, along the bottom, with a line on top.
constexpr DWORD kStatusBarStyle = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;
static_assert(kStatusBarStyle == 0x50008200);

// The main frame, through the application's main window; null when there is none.
CMainFrame* MainFrame();
