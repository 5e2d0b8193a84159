#include "framework/CWinApp.h"

#include "framework/CSingleDocTemplate.h"
#include "framework/CWnd.h"
#include "framework/Resources.h"
#include "platform/Directories.h"

#include "framework/InstanceLock.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace {

CWinApp* g_app = nullptr;

} // namespace

const MessageEntry<CWinApp> CWinApp::s_messages[] = {
    OnCommand(ID_APP_EXIT, &CWinApp::OnAppExit),
};

CWinApp::CWinApp(const char* appName)
    : m_strAppName(appName ? appName : ""), m_bNamed(appName != nullptr), m_pPreviousApp(g_app)
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    // Past the end of the Qt application the windows cannot be taken down safely;
    // the process is ending then, so they are left.
    if (QCoreApplication::instance())
        m_templates.clear();
    else
        for (auto& docTemplate : m_templates)
            (void)docTemplate.release();
    if (g_app == this)
        g_app = m_pPreviousApp;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run()
{
    if (m_pMainWnd && m_pMainWnd->GetSafeHwnd() && QCoreApplication::instance()) {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        m_bRunning = true;
        m_nExitCode = QCoreApplication::exec();
        m_bRunning = false;
    }
    const int exitCode = ExitInstance();
    for (auto& docTemplate : m_templates)
        docTemplate->CloseAllDocuments();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // While Qt is still there: the application object outlives it, and would have
    // to leave them.
    m_templates.clear();
    return exitCode;
}

int CWinApp::ExitInstance() { return m_nExitCode; }

bool CWinApp::PreviousInstanceRunning()
{
    if (m_nPreviousInstance >= 0)
        return m_nPreviousInstance == 1;
    const QString path = QString::fromStdString(GetInstanceLockPath());
    QDir().mkpath(QFileInfo(path).path());
    m_strInstanceLockPath = path.toStdString();
    m_instanceLock = std::make_unique<InstanceLock>(m_strInstanceLockPath);
    // Only a lock whose process has died is taken over; a live one never is, however
    // old. A lock file that cannot be written at all says nothing about another
    // instance.
    const InstanceLock::Result result = m_instanceLock->TryLock();
    m_nPreviousInstance = result == InstanceLock::Result::HeldByAnother ? 1 : 0;
    if (m_nPreviousInstance == 1)
        m_nPreviousProcess = m_instanceLock->Holder();
    if (result != InstanceLock::Result::Taken)
        m_instanceLock.reset();
    return m_nPreviousInstance == 1;
}

void CWinApp::SetDialogBkColor(COLORREF background, COLORREF text) { SetDialogColors(background, text); }

void CWinApp::LoadStdProfileSettings(UINT maxMru) { m_nMaxMru = maxMru; }

void CWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate)
{
    if (docTemplate)
        m_templates.push_back(std::move(docTemplate));
}

void CWinApp::OnFileNew()
{
    if (!m_templates.empty())
        m_templates.front()->OpenDocumentFile(nullptr);
}

void CWinApp::MainWindowDestroyed()
{
    m_pMainWnd = nullptr;
    if (m_bRunning)
        QCoreApplication::exit(0);
}

void CWinApp::OnAppExit()
{
    if (m_pMainWnd)
        m_pMainWnd->SendMessage(WM_CLOSE);
}

std::string CWinApp::GetAppName() const
{
    if (m_bNamed)
        return m_strAppName;
    if (HasString(AFX_IDS_APP_TITLE))
        return LoadString(AFX_IDS_APP_TITLE);
    return QCoreApplication::instance() ? QCoreApplication::applicationName().toStdString() : std::string();
}

bool CWinApp::OnCmdMsg(UINT id, CCmdUI* state) { return DispatchCommandFromTable(this, s_messages, id, state); }

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

std::string AfxGetAppName() { return g_app ? g_app->GetAppName() : std::string(); }

int AfxMessageBox(const std::string& text, UINT type)
{
    const std::string caption = AfxGetAppName();
    return ::MessageBox(0, text.c_str(), caption.c_str(), type);
}
