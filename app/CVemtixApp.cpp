#include "app/CVemtixApp.h"

#include "app/CAboutDlg.h"
#include "app/CMainFrame.h"
#include "app/CVemtixDoc.h"
#include "framework/CSingleDocTemplate.h"
#include "framework/CWnd.h"
#include "msn/SettingsFile.h"
#include "platform/Ctl3d.h"
#include "platform/DebugOutput.h"
#include "res/ResourceIds.h"
#include "service/CVemtixView.h"

const MessageEntry<CVemtixApp> CVemtixApp::s_messages[] = {
    OnCommand(ID_ABOUT, &CVemtixApp::OnAppAbout),
};

// No name of its own: the framework takes it from the string table.
CVemtixApp::CVemtixApp() = default;

bool CVemtixApp::OnCmdMsg(UINT id, CCmdUI* state)
{
    return DispatchCommandFromTable(this, s_messages, id, state) || CWinApp::OnCmdMsg(id, state);
}

BOOL CVemtixApp::InitInstance()
{
    // A second instance ends at once, without a window.
    if (AnotherInstanceRuns())
        return FALSE;
    WarnOfUnreadableSettingsFile();

    SetDialogBkColor(RGB(192, 192, 192), RGB(0, 0, 0));
    LoadStdProfileSettings();

    AddDocTemplate(std::make_unique<CSingleDocTemplate>(
        IDR_MAINFRAME, [] { return std::make_unique<CVemtixDoc>(); },
        [] { return std::make_unique<CMainFrame>(); }, [] { return std::make_unique<CVemtixView>(); }));

    // Text on the command line asks for a minimised window. The frame is shown
    // minimised from its first appearance: a window manager may ignore a minimise
    // that comes after the window was mapped.
    if (!m_lpCmdLine.empty())
        m_nCmdShow = SW_SHOWMINIMIZED;

    // Creates the document, the frame and the service window, and gives the service
    // window its first display (which ends the program when the log file cannot be made).
    OnFileNew();
    if (!m_pMainWnd)
        return FALSE;

    Ctl3dRegister(kProgramInstance);
    Ctl3dAutoSubclass(kProgramInstance);

    m_pMainWnd->SetWindowText(kMainCaption);
    if (!m_lpCmdLine.empty())
        m_pMainWnd->ShowWindow(SW_SHOWMINIMIZED);
    else
        m_pMainWnd->UpdateWindow();
    return TRUE;
}

bool CVemtixApp::AnotherInstanceRuns()
{
    if (!PreviousInstanceRunning())
        return false;
    if (!m_bToldOfOtherInstance) {
        m_bToldOfOtherInstance = true;
        const long long holder = PreviousInstanceProcess();
        const std::string by = holder > 0 ? "process " + std::to_string(holder) : "another process";
        OutputWarning("another instance is running (" + InstanceLockPath() + " is held by " + by +
                      "); this one ends");
    }
    return true;
}

void CVemtixApp::OnAppAbout()
{
    CAboutDlg about;
    about.DoModal();
}
