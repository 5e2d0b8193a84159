#include "framework/DialogFrame.h"

#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// Ends the loop when the dialog is done, goes or is hidden, as QDialog::exec does;
// a hide of its own, to map the window again, leaves the loop running.
class ModalRun : public QObject {
public:
    ModalRun(QDialog& dialog, QEventLoop& loop) : m_dialog(&dialog), m_pWatched(&dialog), m_loop(loop)
    {
        connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        connect(&dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
        dialog.installEventFilter(this);
    }

    ~ModalRun() override
    {
        if (m_dialog)
            m_dialog->removeEventFilter(this);
    }

    // Once the window exists: a minimise that the compositor was asked for is undone.
    void WatchMinimise()
    {
        if (!onWayland() || !m_dialog->windowHandle())
            return;
        connect(m_dialog->windowHandle(), &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
            if (state == Qt::WindowMinimized)
                QTimer::singleShot(0, this, &ModalRun::mapAgain);
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_pWatched && event->type() == QEvent::Hide && !m_bRemapping)
            m_loop.quit();
        return false;
    }

private:
    // xdg-shell has no request that takes a minimise back; a new toplevel, made by
    // hiding and showing the window, is mapped normally, still over its owner.
    void mapAgain()
    {
        if (!m_dialog || !m_dialog->isVisible())
            return;
        m_bRemapping = true;
        m_dialog->hide();
        m_dialog->setWindowState(Qt::WindowNoState);
        m_dialog->show();
        m_bRemapping = false;
        WatchMinimise();
    }

    QPointer<QDialog> m_dialog;
    // Compared only: a dialog that is being destroyed is a QDialog no more.
    const QObject* m_pWatched;
    QEventLoop& m_loop;
    bool m_bRemapping = false;
};

} // namespace

Qt::WindowFlags CloseOnlyDialogFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

int RunModal(QDialog& dialog)
{
    QPointer<QDialog> guard(&dialog);
    QEventLoop loop;
    ModalRun run(dialog, loop);
    dialog.setResult(0);
    dialog.show();
    run.WatchMinimise();
    if (guard && guard->isVisible())
        loop.exec(QEventLoop::DialogExec);
    return guard ? guard->result() : QDialog::Rejected;
}

int CaptionWidth(const QString& caption)
{
    QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    title.setBold(true);
    // Desktops write titles somewhat larger than their dialogs' text.
    title.setPointSizeF(title.pointSizeF() * 1.25);
    const QFontMetrics metrics(title);
    // The icon, up to three buttons and the margins between them take about as much
    // as six lines of the title's height.
    return metrics.horizontalAdvance(caption) + 6 * metrics.height();
}
