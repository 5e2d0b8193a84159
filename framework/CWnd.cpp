/*
 * Binds window objects to Qt widgets and turns window calls and messages into operations on those
 * widgets. The objects share one map from widget to window: Attach adds an entry together with a
 * handle, Detach removes both, and lookups by widget, id or parent read the map. Messages enter at
 * WindowProc and pass the class's handlers; a WM_COMMAND left over goes on to OnCommandMessage and
 * the command routing. Code that touches the widget checks for it first, so an object may outlive
 * its widget.
 */
#include "framework/CWnd.h"

#include "framework/CCmdUI.h"
#include "framework/CFileException.h"
#include "framework/CWinApp.h"
#include "framework/Latin1.h"
#include "platform/Timer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <unordered_map>

namespace {

std::unordered_map<const QWidget*, CWnd*>& widgetWindows()
{
    static std::unordered_map<const QWidget*, CWnd*> windows;
    return windows;
}

// The usable area of the widget's screen, or of the primary screen for a null widget; a fixed
// rectangle stands in when Qt reports no screen, so callers can calculate without a check.
QRect screenArea(const QWidget* widget)
{
    QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// A handler that fails leaves the window as it was; the user learns why.
void reportException(const std::string& text) { AfxMessageBox(text, MB_ICONSTOP); }

} // namespace

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    DeleteControls();
    DropWidget();
}

// The cast gives null for a handle whose target is not a CWnd, as well as for a null target.
CWnd* CWnd::FromHandle(HWND hwnd) { return dynamic_cast<CWnd*>(WindowFromHandle(hwnd)); }

CWnd* CWnd::FromWidget(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    auto found = widgetWindows().find(widget);
    return found == widgetWindows().end() ? nullptr : found->second;
}

BOOL CWnd::Attach(QWidget* widget, int id, DWORD style, bool owned)
{
    // One widget per window and one window per widget: a second binding would overwrite the map
    // entry and leave the first object pointing at a widget it no longer answers for.
    if (!widget || m_pWidget || FromWidget(widget))
        return FALSE;
    // The handle is obtained before any member changes, so a failure leaves the object as it was.
    const HWND hwnd = CreateWindowHandle(*this);
    if (hwnd == 0)
        return FALSE;
    m_hWnd = hwnd;
    m_pWidget = widget;
    m_bOwnsWidget = owned;
    m_nID = id;
    m_dwStyle = style;
    widgetWindows()[widget] = this;
    // The widget may go first (its Qt parent deleted it): the window then ends with it.
    m_destroyedConnection = QObject::connect(widget, &QObject::destroyed, [this] { Detach(); });
    return TRUE;
}

// Also runs from the widget's destroyed signal, when the QWidget part is already gone. The pointer
// may therefore serve as a map key here but must not be used to call widget methods.
QWidget* CWnd::Detach()
{
    QWidget* widget = m_pWidget;
    if (!widget)
        return nullptr;
    // The connected lambda holds this object's address; without the disconnect it could run after
    // the object is gone.
    QObject::disconnect(m_destroyedConnection);
    widgetWindows().erase(widget);
    DestroyWindowHandle(m_hWnd);
    m_hWnd = 0;
    m_pWidget = nullptr;
    m_bOwnsWidget = false;
    return widget;
}

void CWnd::DropWidget()
{
    // Read before Detach, which clears the flag.
    const bool owned = m_bOwnsWidget;
    QWidget* widget = Detach();
    // Past the application object's end Qt can no longer delete widgets safely.
    if (widget && owned && QCoreApplication::instance())
        delete widget;
}

void CWnd::DetachTree(QWidget* root)
{
    for (QWidget* child : root->findChildren<QWidget*>())
        if (CWnd* window = FromWidget(child))
            window->Detach();
}

BOOL CWnd::DestroyWindow()
{
    QWidget* widget = m_pWidget;
    if (!widget)
        return FALSE;
    // The widget lives on until the event loop deletes it, so the inner windows are detached now;
    // otherwise their handles would keep receiving messages until then.
    DetachTree(widget);
    // This also clears the ownership flag, so the destructor will not delete the widget a second
    // time.
    Detach();
    widget->hide();
    // Later, as this may run inside one of the widget's own event handlers.
    widget->deleteLater();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(int id, CWnd* parent)
{
    if (!parent)
        return FALSE;
    // A repeated call finds this object already bound and succeeds without changes.
    CWnd* current = parent->GetDlgItem(id);
    if (current == this)
        return TRUE;
    if (!current || m_pWidget || !AcceptsWidget(current->GetWidget()))
        return FALSE;
    auto stand = std::find_if(parent->m_controls.begin(), parent->m_controls.end(),
                              [current](const std::unique_ptr<CWnd>& c) { return c.get() == current; });
    // A control bound to another object already stays with it.
    if (stand == parent->m_controls.end())
        return FALSE;
    QWidget* widget = current->GetWidget();
    const DWORD style = current->m_dwStyle;
    parent->m_controls.erase(stand);
    return Attach(widget, id, style, false);
}

// A plain CWnd suits any widget; a class that needs a particular Qt type overrides this, and
// SubclassDlgItem then refuses the others.
bool CWnd::AcceptsWidget(QWidget*) const { return true; }

void CWnd::AdoptControl(std::unique_ptr<CWnd> control) { m_controls.push_back(std::move(control)); }

void CWnd::DeleteControls() { m_controls.clear(); }

QWidget* CWnd::GetWidget() const { return m_pWidget; }

DWORD CWnd::GetStyle() const
{
    DWORD style = m_dwStyle & ~(WS_VISIBLE | WS_DISABLED);
    if (!m_pWidget)
        return style;
    // A child is measured against its parent only, so a control that is not hidden itself counts
    // as visible even while its dialog is hidden.
    const bool visible = m_pWidget->isWindow() ? m_pWidget->isVisible()
                                               : m_pWidget->isVisibleTo(m_pWidget->parentWidget());
    if (visible)
        style |= WS_VISIBLE;
    if (!IsWindowEnabled())
        style |= WS_DISABLED;
    return style;
}

CWnd* CWnd::GetDlgItem(int id) const
{
    if (!m_pWidget)
        return nullptr;
    // The search covers all depths, but the parent test keeps only windows whose nearest enclosing
    // window is this one; plain widgets in between do not matter. With duplicate ids the first one
    // found wins.
    for (QWidget* child : m_pWidget->findChildren<QWidget*>()) {
        CWnd* window = FromWidget(child);
        if (window && window->m_nID == id && window->GetParent() == this)
            return window;
    }
    return nullptr;
}

CWnd* CWnd::GetDescendantWindow(int id) const
{
    // Direct children take precedence, so a deeper window with the same id cannot hide one of
    // them.
    if (CWnd* child = GetDlgItem(id))
        return child;
    if (!m_pWidget)
        return nullptr;
    for (QWidget* descendant : m_pWidget->findChildren<QWidget*>()) {
        CWnd* window = FromWidget(descendant);
        if (window && window->m_nID == id)
            return window;
    }
    return nullptr;
}

CWnd* CWnd::GetParent() const
{
    if (!m_pWidget || m_pWidget->isWindow())
        return m_pOwner;
    // Climbs past widgets that have no window object of their own, such as the inner parts of a
    // composite widget.
    for (QWidget* up = m_pWidget->parentWidget(); up; up = up->parentWidget())
        if (CWnd* window = FromWidget(up))
            return window;
    return nullptr;
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    // The old state is taken before the change. It is TRUE as well without a widget or while a
    // modal dialog holds the window, and enabling the widget does not end that hold.
    const BOOL wasDisabled = IsWindowEnabled() ? FALSE : TRUE;
    if (m_pWidget)
        m_pWidget->setEnabled(enable != FALSE);
    return wasDisabled;
}

// Qt sets WA_ForceDisabled on a widget that was disabled explicitly, not on one disabled through
// its parent.
BOOL CWnd::IsWindowEnabled() const
{
    // The window's own state, as on the original platform: a control inside a
    // disabled dialog still counts as enabled.
    return m_pWidget && !m_pWidget->testAttribute(Qt::WA_ForceDisabled) && !m_bHeldByModal ? TRUE : FALSE;
}

BOOL CWnd::ShowWindow(int command)
{
    if (!m_pWidget)
        return FALSE;
    const BOOL wasVisible = (GetStyle() & WS_VISIBLE) ? TRUE : FALSE;
    const bool topLevel = m_pWidget->isWindow();
    // Minimized and normal states apply to top-level widgets; for a child these commands just show
    // it, as does any command not listed.
    switch (command) {
    case SW_HIDE:
        m_pWidget->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        if (topLevel)
            m_pWidget->showMinimized();
        else
            m_pWidget->show();
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        if (topLevel)
            m_pWidget->showNormal();
        else
            m_pWidget->show();
        break;
    default:
        m_pWidget->show();
        break;
    }
    return wasVisible;
}

// Stricter than WS_VISIBLE from GetStyle: the ancestors must be shown too.
BOOL CWnd::IsWindowVisible() const { return m_pWidget && m_pWidget->isVisible() ? TRUE : FALSE; }

BOOL CWnd::IsIconic() const
{
    return m_pWidget && m_pWidget->isWindow() && m_pWidget->isMinimized() ? TRUE : FALSE;
}

void CWnd::SetWindowText(const std::string& text)
{
    if (!m_pWidget)
        return;
    const QString value = ToQString(text);
    // The top-level test comes first, so a control class used as a window gets a caption.
    // GetWindowText tests in the same order, which lets it read back what was set here; keep the
    // two in step.
    if (m_pWidget->isWindow())
        m_pWidget->setWindowTitle(value);
    else if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget))
        edit->setText(value);
    else if (auto* label = qobject_cast<QLabel*>(m_pWidget))
        label->setText(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(m_pWidget))
        button->setText(value);
    else if (auto* group = qobject_cast<QGroupBox*>(m_pWidget))
        group->setTitle(value);
    else if (auto* combo = qobject_cast<QComboBox*>(m_pWidget)) {
        // A list that cannot be edited keeps its selection.
        if (combo->isEditable())
            combo->setEditText(value);
    } else
        m_pWidget->setWindowTitle(value);
}

std::string CWnd::GetWindowText() const
{
    if (!m_pWidget)
        return std::string();
    if (m_pWidget->isWindow())
        return FromQString(m_pWidget->windowTitle());
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget))
        return FromQString(edit->text());
    if (auto* label = qobject_cast<QLabel*>(m_pWidget))
        return FromQString(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(m_pWidget))
        return FromQString(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(m_pWidget))
        return FromQString(group->title());
    if (auto* combo = qobject_cast<QComboBox*>(m_pWidget))
        return FromQString(combo->currentText());
    return FromQString(m_pWidget->windowTitle());
}

CWnd* CWnd::SetFocus()
{
    CWnd* previous = nullptr;
    // Looked up before the focus moves. The focus may sit on an inner widget without a window
    // object, so the nearest enclosing window is reported, or null when there is none.
    for (QWidget* w = QApplication::focusWidget(); w && !previous; w = w->parentWidget())
        previous = FromWidget(w);
    if (m_pWidget)
        m_pWidget->setFocus(Qt::OtherFocusReason);
    return previous;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The :: is needed here and in the wrappers below: the bare name would find the member instead
    // of the platform function.
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

UINT CWnd::SetTimer(UINT id, UINT elapseMs) { return ::SetTimer(m_hWnd, id, elapseMs); }

BOOL CWnd::KillTimer(UINT id) { return ::KillTimer(m_hWnd, id); }

int CWnd::MessageBox(const std::string& text, const char* caption, UINT type)
{
    // Only a null caption is replaced; an empty one stays empty.
    const std::string title = caption ? std::string(caption) : AfxGetAppName();
    return ::MessageBox(m_hWnd, text.c_str(), title.c_str(), type);
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    if (!m_pWidget)
        return;
    QWidget* window = m_pWidget;
    // The frame's size is known only once the window has been shown; before that the client size
    // has to do.
    const QSize size = window->isVisible() ? window->frameGeometry().size() : window->size();
    const QRect screen = screenArea(window);
    QRect over = screen;
    // A child's position is relative to its parent, so it is centred in the parent's own rectangle
    // and the owner is not considered.
    if (!window->isWindow()) {
        if (QWidget* parent = window->parentWidget())
            over = parent->rect();
    } else {
        CWnd* owner = alternateOwner ? alternateOwner : m_pOwner;
        // The owner may be a child window, so its top-level window is used; a hidden or minimized
        // one falls back to the screen.
        QWidget* ownerWidget = owner && owner->GetWidget() ? owner->GetWidget()->window() : nullptr;
        if (ownerWidget && ownerWidget->isVisible() && !ownerWidget->isMinimized())
            over = ownerWidget->frameGeometry();
    }
    // For a 400 by 300 window over an area of 1024 by 768 at the origin, the centre is (511, 383),
    // which gives x = 311 and y = 233.
    int x = over.center().x() - size.width() / 2;
    int y = over.center().y() - size.height() / 2;
    if (window->isWindow()) {
        // right() is the last pixel inside, hence the + 1: on a screen 1024 wide, a 400 wide
        // window wanted at x = 900 moves to 624. The left and top limits are applied last, so an
        // oversized window keeps its upper left corner on the screen.
        x = std::max(screen.left(), std::min(x, screen.right() + 1 - size.width()));
        y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - size.height()));
    }
    window->move(x, y);
}

void CWnd::Invalidate(BOOL)
{
    // Only schedules a repaint, which lets Qt merge several requests; UpdateWindow paints at once.
    if (m_pWidget)
        m_pWidget->update();
}

void CWnd::UpdateWindow()
{
    if (m_pWidget && m_pWidget->isVisible())
        m_pWidget->repaint();
}

void CWnd::DoDataExchange(CDataExchange*) {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages can be sent from inside Qt signals, such as a button click, and Qt does not support
    // exceptions passing through its event delivery.
    try {
        LRESULT result = 0;
        if (OnWndMsg(message, wParam, lParam, &result))
            return result;
        if (message == WM_COMMAND) {
            OnCommandMessage(wParam, lParam);
            return 0;
        }
        return DefWindowProc(message, wParam, lParam);
    } catch (const CFileException& error) {
        reportException(error.GetErrorMessage());
    } catch (const std::exception& error) {
        reportException(std::string("An unexpected error occurred: ") + error.what());
    } catch (...) {
        reportException("An unexpected error occurred.");
    }
    // A window whose creation failed must not come up half made.
    return message == WM_CREATE ? -1 : 0;
}

bool CWnd::OnWndMsg(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

void CWnd::OnCommandMessage(WPARAM wParam, LPARAM lParam)
{
    const UINT id = wParam;
    // The low word is the control's handle and the high word the notification code: 0x00010000
    // means no control and code 1, an accelerator.
    const WORD control = LOWORD(static_cast<DWORD>(lParam));
    const WORD code = HIWORD(static_cast<DWORD>(lParam));
    if (control == 0) {
        // A menu item (0) or an accelerator (1). Its state may have changed since its
        // popup was last opened; a command now disabled is not carried out.
        if (code > 1)
            return;
        // The first routing only asks for the state. If nothing answers it, the command still
        // runs.
        CCmdUI probe(id);
        if (RouteCommand(id, &probe) && !probe.IsEnabled())
            return;
    } else if (code != BN_CLICKED) {
        return;
    }
    // A null state means carry the command out; when no table takes it, nothing happens.
    RouteCommand(id, nullptr);
}

bool CWnd::OnCmdMsg(UINT, CCmdUI*) { return false; }

bool CWnd::RouteCommand(UINT id, CCmdUI* state) { return OnCmdMsg(id, state); }
