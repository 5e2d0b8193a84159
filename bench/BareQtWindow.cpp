// The yardstick of the start-up benchmark: a bare Qt main window, shown, ending on
// the first turn of its event loop.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.show();
    QTimer::singleShot(0, &application, &QApplication::quit);
    return application.exec();
}
