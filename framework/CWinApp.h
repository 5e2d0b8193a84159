#pragma once

// The application object: one per program, constructed as a static object before
// Qt starts. The program's main creates the QApplication, then calls InitInstance
// and, if that succeeded, Run.
#include "framework/DialogColors.h"
#include "framework/MessageMap.h"
#include "platform/MessageBox.h"
#include "platform/Types.h"

#include <memory>
#include <string>
#include <vector>

class CSingleDocTemplate;
class CWnd;
class InstanceLock;

class CWinApp {
public:
    // Without a name the application's name is string AFX_IDS_APP_TITLE (57344),
    // looked up when it is needed, since resources are registered later.
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // FALSE ends the program.
    virtual BOOL InitInstance();
    // Runs the Qt event loop until the main window is destroyed (not at all when there
    // is none), then ExitInstance, then destroys documents and frames. Returns the exit
    // code.
    virtual int Run();
    // The exit code.
    virtual int ExitInstance();

    // Whether another instance runs: the first call takes the instance lock (a lock
    // file in $XDG_RUNTIME_DIR, that of a dead process taken over) and holds it while
    // this object lives; later calls repeat the first answer.
    bool PreviousInstanceRunning();
    // Once PreviousInstanceRunning has answered: the lock file, and the process that
    // holds it when another instance runs (0 when it cannot be told).
    const std::string& InstanceLockPath() const { return m_strInstanceLockPath; }
    long long PreviousInstanceProcess() const { return m_nPreviousProcess; }
    // Colours of every dialog, form view and message box made from now on.
    void SetDialogBkColor(COLORREF background = RGB(192, 192, 192), COLORREF text = RGB(0, 0, 0));
    // The standard profile settings are a recent-file list and a print-preview page
    // count, which this program neither shows nor uses: nothing is read or written.
    void LoadStdProfileSettings(UINT maxMru = 4);
    void AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate);
    // Runs the new-document operation of the (single) template.
    void OnFileNew();
    // The ID_APP_EXIT command: WM_CLOSE to the main window.
    void OnAppExit();

    std::string GetAppName() const;

    // The application's command table (CWinApp's: ID_APP_EXIT); the last stop of a
    // frame's command routing.
    virtual bool OnCmdMsg(UINT id, CCmdUI* state);

    CWnd* m_pMainWnd = nullptr;
    std::string m_lpCmdLine;           // the command line's text after the options
    int m_nCmdShow = 1;                // SW_SHOWNORMAL; how the frame is first shown
    UINT m_nMaxMru = 0;

private:
    friend class CFrameWnd;
    // Ends Run's loop, if it runs: an exit asked for outside it would end the next
    // loop that starts, a modal dialog's included.
    void MainWindowDestroyed();

    static const MessageEntry<CWinApp> s_messages[];

    std::string m_strAppName;
    bool m_bNamed;
    std::unique_ptr<InstanceLock> m_instanceLock;
    int m_nPreviousInstance = -1;      // -1 not asked yet
    std::string m_strInstanceLockPath;
    long long m_nPreviousProcess = 0;
    int m_nExitCode = 0;
    bool m_bRunning = false;
    std::vector<std::unique_ptr<CSingleDocTemplate>> m_templates;
    CWinApp* m_pPreviousApp;
};

// The application object (the last one constructed that still lives).
CWinApp* AfxGetApp();
// The application's main window; null when there is none.
CWnd* AfxGetMainWnd();
// The application's name ("" without an application object).
std::string AfxGetAppName();
// A message box with no owner and the application's name as caption.
int AfxMessageBox(const std::string& text, UINT type = MB_OK);
