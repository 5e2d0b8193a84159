// The program started in this process on the Qt platform that the environment
// names, for the Wayland test, which can type nothing into a headless compositor:
// it gives the About, TEST and MSN Setting commands one after the other, as their
// keys would, and closes every modal window that comes up (message boxes too) as
// its title bar's close does, but for the number dialog, where it types a number
// and presses OK. The first one is minimised first, as the title bar's minimise
// does. Each step is one line on standard output:
//   shown TITLE        a modal window is mapped and exposed
//   minimised TITLE    it was asked to minimise
//   back TITLE         a moment later it is exposed and still the modal one
//   closed TITLE       it has gone after its close (or OK)
// and "done" at the end, with status 0; a step that does not come ends the probe
// with status 1.
#include "framework/QtMessageBoxPresenter.h"
#include "platform/Comm.h"
#include "platform/QtBinding.h"
#include "res/ResourceIds.h"
#include "tests/support/RunningProgram.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <vector>

namespace {

constexpr int kPatienceMs = 20000;
// How long no modal window may be up before the next command is given: a chain of
// message boxes shows its next box at once.
constexpr int kQuietMs = 1500;
// How long a minimised window is given to come back.
constexpr int kComeBackMs = 1000;

bool exposed(const QWidget* window)
{
    return window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

class Probe : public QObject {
public:
    explicit Probe(RunningProgram& program) : m_program(program)
    {
        connect(&m_watch, &QTimer::timeout, this, &Probe::tick);
        m_watch.start(50);
        m_step.start();
        m_quiet.start();
    }

private:
    struct Handled {
        QPointer<QWidget> window;
        QString title;
    };

    void say(const char* what, const QString& title)
    {
        std::printf("%s %s\n", what, title.toUtf8().constData());
        std::fflush(stdout);
        m_step.restart();
    }

    void tick()
    {
        if (m_step.elapsed() > kPatienceMs) {
            std::printf("timed out\n");
            QCoreApplication::exit(1);
            return;
        }
        for (auto handled = m_handled.begin(); handled != m_handled.end();) {
            if (handled->window && handled->window->isVisible()) {
                ++handled;
                continue;
            }
            say("closed", handled->title);
            handled = m_handled.erase(handled);
            m_quiet.restart();
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (m_minimised) {
            if (m_step.elapsed() > kComeBackMs && exposed(m_minimised) && modal == m_minimised) {
                say("back", m_minimised->windowTitle());
                end(m_minimised);
                m_minimised = nullptr;
            }
            return;
        }
        if (exposed(modal) && !handled(modal)) {
            say("shown", modal->windowTitle());
            if (m_bMinimiseNext) {
                m_bMinimiseNext = false;
                modal->windowHandle()->setWindowState(Qt::WindowMinimized);
                say("minimised", modal->windowTitle());
                m_minimised = modal;
            } else {
                end(modal);
            }
        } else if (!modal && m_handled.empty() && m_quiet.elapsed() > kQuietMs) {
            nextCommand();
        }
    }

    bool handled(const QWidget* window) const
    {
        for (const Handled& one : m_handled)
            if (one.window == window)
                return true;
        return false;
    }

    // The number dialog gets a number typed and its OK, which writes it to a port
    // that is not there: the message boxes are the dialog's own; the dialog, which
    // stays, is then closed. Any other window is closed as the decoration's close
    // button does.
    void end(QWidget* window)
    {
        m_handled.push_back({window, window->windowTitle()});
        if (window->windowTitle() != "Phone Numbers") {
            window->windowHandle()->close();
            return;
        }
        // A timer of its own: the boxes' loops run inside the command.
        QTimer::singleShot(0, this, [window = QPointer<QWidget>(window)] {
            if (QLineEdit* field = window ? window->findChild<QLineEdit*>() : nullptr)
                field->setText("0301234567");
            if (CWnd* dialog = window ? CWnd::FromWidget(window) : nullptr)
                dialog->SendMessage(WM_COMMAND, IDOK, 0);
            if (window && window->isVisible())
                window->windowHandle()->close();
        });
    }

    void nextCommand()
    {
        static const std::vector<UINT> commands{ID_ABOUT, ID_TEST, ID_MSN_SETTING};
        m_quiet.restart();
        if (m_nNext == commands.size()) {
            std::printf("done\n");
            QCoreApplication::exit(0);
            return;
        }
        const UINT command = commands[m_nNext++];
        m_step.restart();
        // A timer of its own: its modal loop runs inside the call, and this one's
        // ticks go on in there.
        QTimer::singleShot(0, this, [this, command] { m_program.Frame()->SendMessage(WM_COMMAND, command, 0); });
    }

    RunningProgram& m_program;
    QTimer m_watch;
    QElapsedTimer m_step;
    QElapsedTimer m_quiet;
    std::vector<Handled> m_handled;
    QPointer<QWidget> m_minimised;
    bool m_bMinimiseNext = true;
    std::size_t m_nNext = 0;
};

} // namespace

int main(int argc, char** argv)
{
    BindPlatformToQt();
    QApplication application(argc, argv);
    InstallQtMessageBoxPresenter();
    RunningProgram program;
    if (!program.Started())
        return 1;
    // No port has a device: MSN Setting brings its chain of message boxes, then the
    // dialog.
    for (const char* port : {"COM1", "COM2", "COM3", "COM4"})
        SetCommPortFromOption(std::string(port) + "=" + program.dir.File("absent"));
    Probe probe(program);
    return QApplication::exec();
}
