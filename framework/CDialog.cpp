#include "framework/CDialog.h"

#include "framework/CWinApp.h"
#include "framework/DialogBuilder.h"
#include "framework/DialogColors.h"
#include "framework/DialogFrame.h"
#include "framework/Latin1.h"
#include "framework/Resources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <qdrawutil.h>

namespace {

// Turns the keys and the close button of a dialog into its commands, so that the
// message table decides what they do.
class DialogWidget : public QDialog {
public:
    explicit DialogWidget(DWORD style) : m_bFramed((style & WS_CAPTION) == WS_CAPTION)
    {
        if (m_bFramed && (style & WS_SYSMENU))
            setWindowFlags(CloseOnlyDialogFlags());
        else if (m_bFramed)
            setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        else
            setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    }

    // QDialog calls this on Escape. The base version is not called, so the window stays open until
    // a handler ends the dialog.
    void reject() override { command(IDCANCEL, nullptr); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // The keypad's Enter carries KeypadModifier, which is masked out; Enter with Shift, Ctrl
        // or Alt goes to QDialog instead.
        if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            QDialog::keyPressEvent(event);
            return;
        }
        QPushButton* button = qobject_cast<QPushButton*>(focusWidget());
        if (!button)
            button = defaultButton();
        CWnd* control = button ? CWnd::FromWidget(button) : nullptr;
        // A disabled button swallows the key: no command is sent, not even IDOK.
        if (button && !button->isEnabled())
            return;
        command(control ? control->GetDlgCtrlID() : IDOK, control);
    }

    void closeEvent(QCloseEvent* event) override
    {
        // Keeps Qt from closing the window itself; WM_CLOSE lets the handlers decide.
        event->ignore();
        if (CWnd* dialog = CWnd::FromWidget(this))
            dialog->SendMessage(WM_CLOSE);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QDialog::paintEvent(event);
        // Without a title bar the window system draws no border; the dialog frame is
        // drawn here.
        if (!m_bFramed) {
            QPainter painter(this);
            qDrawWinPanel(&painter, rect(), palette(), false);
        }
    }

private:
    QPushButton* defaultButton() const
    {
        for (QPushButton* button : findChildren<QPushButton*>())
            if (button->isDefault())
                return button;
        return nullptr;
    }

    void command(int id, CWnd* control)
    {
        CWnd* dialog = CWnd::FromWidget(this);
        if (!dialog)
            return;
        const LPARAM lParam = control ? static_cast<LPARAM>(control->GetSafeHwnd()) : 0;
        dialog->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), lParam);
    }

    bool m_bFramed;
};

// The modal loops now running, outermost first; loops nest, so the last one pushed
// ends first.
std::vector<CDialog*> g_runningModals;

QRect screenOf(QWidget* widget)
{
    QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The top left of a window's client area on the screen: a frame's menu bar lies
// outside it.
QPoint clientOrigin(QWidget* window)
{
    QPoint origin = window->geometry().topLeft();
    if (auto* frame = qobject_cast<QMainWindow*>(window))
        if (QWidget* menu = frame->menuWidget(); menu && menu->isVisible())
            origin.ry() += menu->height();
    return origin;
}

// At the template's position within the owner's client area, kept on the screen.
void placeDialog(QWidget* dialog, QWidget* owner, const DialogTemplate& form, const DialogUnits& units)
{
    const QRect screen = screenOf(owner ? owner : dialog);
    const QPoint origin = owner && owner->isVisible() ? clientOrigin(owner) : screen.topLeft();
    int x = origin.x() + units.ToPixelsX(form.x);
    int y = origin.y() + units.ToPixelsY(form.y);
    // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 1023, a dialog
    // 400 wide gets x = 624 at most. The outer max wins, so a dialog larger than the screen keeps
    // its top left corner visible.
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - dialog->width()));
    y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - dialog->height()));
    dialog->move(x, y);
}

} // namespace

const MessageEntry<CDialog> CDialog::s_messages[] = {
    OnMessage(WM_CLOSE, &CDialog::OnClose),
};

CDialog::CDialog(UINT templateId, CWnd* parent) : m_pParentWnd(parent), m_nTemplateId(templateId) {}

CDialog::~CDialog() = default;

int CDialog::DoModal()
{
    const DialogTemplate* form = FindDialogTemplate(m_nTemplateId);
    if (!form || GetWidget())
        return -1;
    QGuiApplication::setQuitOnLastWindowClosed(false);
    auto* dialog = new DialogWidget(form->style);
    if (!Attach(dialog, 0, form->style, true)) {
        delete dialog;
        return -1;
    }
    CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    QPointer<QWidget> ownerWindow = owner && owner->GetWidget() ? owner->GetWidget()->window() : nullptr;
    SetOwner(owner);
    dialog->setWindowTitle(ToQString(form->caption));
    DeleteControls();
    const DialogUnits units = DialogBuilder::Build(*this, *form);
    dialog->setFixedSize(units.ToPixelsX(form->cx), units.ToPixelsY(form->cy));
    ApplyDialogColors(dialog);
    ApplyThreeDLook(dialog);
    placeDialog(dialog, ownerWindow, *form, units);

    m_bEnded = false;
    m_nResult = IDCANCEL;
    if (OnInitDialog())
        DialogBuilder::FocusFirstTabStop(dialog);
    if (!m_bEnded) {
        dialog->setWindowModality(Qt::ApplicationModal);
        if (ownerWindow && ownerWindow->windowHandle()) {
            dialog->winId();
            dialog->windowHandle()->setTransientParent(ownerWindow->windowHandle());
        }
        // The owner is disabled as on the original platform, but not in Qt: a disabled
        // widget tree greys every label and line in it. The application modality
        // keeps the input away from it.
        CWnd* held = CWnd::FromWidget(ownerWindow);
        const bool holdOwner = held && held->IsWindowEnabled();
        if (holdOwner)
            held->m_bHeldByModal = true;
        g_runningModals.push_back(this);
        RunModal(*dialog);
        g_runningModals.pop_back();
        if (holdOwner && (held = CWnd::FromWidget(ownerWindow)))
            held->m_bHeldByModal = false;
    }
    // The window lives for one run; the object and its members stay.
    if (QWidget* widget = GetWidget()) {
        DetachTree(widget);
        Detach();
        delete widget;
    }
    DeleteControls();
    return m_nResult;
}

std::vector<CDialog*> CDialog::RunningModalDialogs()
{
    std::vector<CDialog*> running;
    for (auto dialog = g_runningModals.rbegin(); dialog != g_runningModals.rend(); ++dialog)
        if (!(*dialog)->m_bEnded)
            running.push_back(*dialog);
    return running;
}

void CDialog::EndDialog(int result)
{
    m_nResult = result;
    // Set before done(): during OnInitDialog no loop runs yet, and this flag alone tells DoModal
    // to skip it.
    m_bEnded = true;
    if (auto* dialog = qobject_cast<QDialog*>(GetWidget()))
        dialog->done(result);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // After a refusal the dialog stays open for the user to correct the entry.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::OnClose(WPARAM, LPARAM)
{
    // Sent as a command instead of calling OnCancel() directly, so a derived table can take
    // IDCANCEL here too.
    SendMessage(WM_COMMAND, IDCANCEL, 0);
    return 0;
}

bool CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    return DispatchFromTable(this, s_messages, message, wParam, lParam, result) ||
           CWnd::OnWndMsg(message, wParam, lParam, result);
}

bool CDialog::OnCmdMsg(UINT id, CCmdUI* state)
{
    // A state probe must not act: without this return, asking about IDOK would run OnOK.
    if (state)
        return false;
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}
