// A driver module for the start-up benchmark: it hands over a SettingsBlock as a real
// driver does, and at the end of the main window's first paint writes the moment to
// standard output and posts a click of the Exit button, so the program ends. With
// VEMTIX_BENCH_GRAB set it first saves the window's picture to that file, for the
// benchmark to compare with the bare window's.
#include "bench/FirstPaint.h"
#include "capi/CapiModule.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>

namespace {

const CapiHostApi* g_host;
uint16_t g_message;
uint16_t g_window;
FirstPaintWatch* g_watch;

void atFirstPaint(double moment)
{
    if (const char* grab = std::getenv("VEMTIX_BENCH_GRAB"))
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow*>(window))
                window->grab().save(QString::fromLocal8Bit(grab), "PNG");
    std::printf("%.9f\n", moment);
    std::fflush(stdout);
    // WM_COMMAND for button 1029, the Exit button.
    g_host->PostMessage(g_window, 0x0111, 1029, 0);
}

} // namespace

extern "C" {

int CapiAttachHost(const CapiHostApi* host)
{
    g_host = host;
    g_message = host->RegisterWindowMessage(CAPI_NOTIFY_MESSAGE);
    return 0;
}

void CapiControl(uint16_t code, uint32_t value)
{
    if (code == CTL_SET_WINDOW) {
        g_window = static_cast<uint16_t>(value);
        const uint16_t settings = g_host->GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, 64);
        g_host->SendMessage(g_window, g_message, REQ_SET_SETTINGS, settings);
    } else if (code == CTL_READY && !g_watch) {
        g_watch = new FirstPaintWatch(&atFirstPaint);
    }
}

void CapiTimerExpired(uint16_t, uint16_t) {}
void CapiServiceEvent(uint16_t, uint16_t, uint32_t) {}
uint16_t CapiRegister(void*, uint16_t, uint16_t, uint16_t, uint16_t) { return 0; }
uint16_t CapiRelease(uint16_t) { return 0; }
uint16_t CapiPutMessage(uint16_t, void*) { return 0; }

} // extern "C"
