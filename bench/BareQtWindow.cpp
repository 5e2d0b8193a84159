// The yardsticks of the start-up benchmark: a bare Qt main window that shows one
// line of text (any window with text pays for the fonts' first set-up), or with
// --empty nothing at all. At the end of its first paint it writes the moment to
// standard output and quits.
#include "bench/FirstPaint.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const bool empty = argc > 1 && std::strcmp(argv[1], "--empty") == 0;
    QMainWindow window;
    if (!empty)
        window.setCentralWidget(new QLabel("CAPI 1.1A CONFIGURATION"));
    const FirstPaintWatch watch([](double moment) {
        std::printf("%.9f\n", moment);
        std::fflush(stdout);
        QApplication::quit();
    });
    window.show();
    return application.exec();
}
