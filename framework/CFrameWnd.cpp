#include "framework/CFrameWnd.h"

#include "framework/AcceleratorTable.h"
#include "framework/CCreateContext.h"
#include "framework/CView.h"
#include "framework/CWinApp.h"
#include "framework/Latin1.h"
#include "framework/Resources.h"

#include <algorithm>

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>

namespace {

// Close requests become WM_CLOSE for the frame's message table to decide; status
// tips (menu prompts) are never shown.
class FrameWidget : public QMainWindow {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        if (CWnd* frame = CWnd::FromWidget(this))
            frame->SendMessage(WM_CLOSE);
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::StatusTip)
            return true;
        return QMainWindow::event(event);
    }
};

int qtKey(WORD key)
{
    if (key >= 'A' && key <= 'Z')
        return Qt::Key_A + (key - 'A');
    if (key >= '0' && key <= '9')
        return Qt::Key_0 + (key - '0');
    if (key >= VK_F1 && key < VK_F1 + 12)
        return Qt::Key_F1 + (key - VK_F1);
    return 0;
}

QKeySequence keySequence(const Accelerator& entry)
{
    const int key = qtKey(entry.key);
    if (key == 0)
        return QKeySequence();
    int modifiers = 0;
    if (entry.modifiers & FCONTROL)
        modifiers |= Qt::CTRL;
    if (entry.modifiers & FALT)
        modifiers |= Qt::ALT;
    if (entry.modifiers & FSHIFT)
        modifiers |= Qt::SHIFT;
    return QKeySequence(key | modifiers);
}

std::string firstField(const std::string& text) { return text.substr(0, text.find('\n')); }

} // namespace

const MessageEntry<CFrameWnd> CFrameWnd::s_messages[] = {
    OnMessage(WM_CREATE, &CFrameWnd::OnCreate),
    OnMessage(WM_CLOSE, &CFrameWnd::OnClose),
};

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd()
{
    // The view's object goes before the frame's widget, which holds the view's.
    m_pActiveView = nullptr;
    m_view.reset();
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context)
{
    if (GetWidget())
        return FALSE;
    // The end of the run is the main frame's destruction, not the last window closed.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    auto* window = new FrameWidget;
    m_pClient = new QWidget(window);
    m_pClientLayout = new QVBoxLayout(m_pClient);
    m_pClientLayout->setContentsMargins(0, 0, 0, 0);
    m_pClientLayout->setSpacing(0);
    window->setCentralWidget(m_pClient);
    // The offscreen platform takes no size hints and warns of each the layout gives.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        window->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    if (!Attach(window, 0, style, true)) {
        delete window;
        return FALSE;
    }
    SetOwner(parent);
    window->setWindowTitle(ToQString(firstField(LoadString(resourceId))));
    const QIcon icon = FindIcon(resourceId);
    if (!icon.isNull())
        window->setWindowIcon(icon);
    if (const MenuResource* menu = FindMenu(resourceId)) {
        // A menu bar in the window on every desktop, so that it behaves the same.
        window->menuBar()->setNativeMenuBar(false);
        m_menu = std::make_unique<CMenu>();
        m_menu->LoadMenuBar(window->menuBar(), *menu, GetSafeHwnd());
    }
    BindAccelerators(resourceId);

    m_pCreateContext = context;
    const LRESULT created = SendMessage(WM_CREATE, 0, 0);
    m_pCreateContext = nullptr;
    if (created == -1) {
        DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

namespace {

// Accelerators come before the control with the focus, as on the original
// platform: an edit field would otherwise take Ctrl+C as Copy, and the frame's
// command for that key would never run.
class AcceleratorsFirst : public QObject {
public:
    AcceleratorsFirst(QWidget* window, std::vector<QKeySequence> keys)
        : QObject(window), m_window(window), m_keys(std::move(keys))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != m_window)
            return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        if (std::find(m_keys.begin(), m_keys.end(), pressed) == m_keys.end())
            return false;
        // Unclaimed, so the shortcut of the frame takes the key.
        event->ignore();
        return true;
    }

private:
    QWidget* m_window;
    std::vector<QKeySequence> m_keys;
};

} // namespace

void CFrameWnd::BindAccelerators(UINT resourceId)
{
    const AcceleratorTable* table = FindAccelerators(resourceId);
    if (!table)
        return;
    QWidget* window = GetWidget();
    std::vector<QKeySequence> bound;
    for (const Accelerator& entry : table->entries) {
        const QKeySequence keys = keySequence(entry);
        if (keys.isEmpty())
            continue;
        bound.push_back(keys);
        // Window context: a modal dialog in front keeps the frame's keys from firing.
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        const UINT id = entry.command;
        QObject::connect(shortcut, &QShortcut::activated, shortcut, [window, id] {
            if (CWnd* frame = CWnd::FromWidget(window))
                frame->SendMessage(WM_COMMAND, id, static_cast<LPARAM>(1) << 16);
        });
        m_shortcuts.push_back(shortcut);
    }
    new AcceleratorsFirst(window, std::move(bound));
}

void CFrameWnd::ActivateFrame(int command)
{
    QWidget* window = GetWidget();
    if (!window)
        return;
    ShowWindow(command == -1 ? SW_SHOW : command);
    if (m_pActiveView)
        m_pActiveView->OnActivateView();
    if (!window->isMinimized() && window->isVisible()) {
        // The offscreen platform has no stacking order and warns of each raise().
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            window->raise();
        window->activateWindow();
    }
}

void CFrameWnd::RecalcLayout()
{
    if (m_pClientLayout) {
        m_pClientLayout->invalidate();
        m_pClientLayout->activate();
    }
    if (QWidget* window = GetWidget(); window && window->layout()) {
        window->layout()->invalidate();
        window->layout()->activate();
    }
    if (m_pClientLayout)
        m_pClientLayout->activate();
}

QWidget* CFrameWnd::ClientArea() const { return m_pClient; }

void CFrameWnd::PlaceView(QWidget* view)
{
    if (m_pClientLayout)
        m_pClientLayout->insertWidget(0, view, 1);
}

void CFrameWnd::DockBottomBar(QWidget* bar)
{
    if (m_pClientLayout)
        m_pClientLayout->addWidget(bar, 0);
}

bool CFrameWnd::RouteCommand(UINT id, CCmdUI* state)
{
    if (m_pActiveView && m_pActiveView->OnCmdMsg(id, state))
        return true;
    if (OnCmdMsg(id, state))
        return true;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(id, state);
}

BOOL CFrameWnd::DestroyWindow()
{
    CWinApp* app = AfxGetApp();
    const bool mainWindow = app && app->m_pMainWnd == this;
    m_shortcuts.clear();
    m_pClient = nullptr;
    m_pClientLayout = nullptr;
    const BOOL destroyed = CWnd::DestroyWindow();
    if (mainWindow)
        app->MainWindowDestroyed();
    return destroyed;
}

bool CFrameWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    return DispatchFromTable(this, s_messages, message, wParam, lParam, result) ||
           CWnd::OnWndMsg(message, wParam, lParam, result);
}

LRESULT CFrameWnd::OnCreate(WPARAM, LPARAM)
{
    if (!m_pCreateContext || !m_pCreateContext->newView)
        return 0;
    std::unique_ptr<CView> view = m_pCreateContext->newView();
    if (!view || !view->Create(this, AFX_IDW_PANE_FIRST, m_pCreateContext))
        return -1;
    m_view = std::move(view);
    SetActiveView(m_view.get());
    return 0;
}

LRESULT CFrameWnd::OnClose(WPARAM, LPARAM)
{
    // The document is never modified, so there is nothing to ask before closing.
    DestroyWindow();
    return 0;
}
