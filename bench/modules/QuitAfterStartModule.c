/* A driver module for the start-up benchmark: it hands over a SettingsBlock as a
 * real driver does, and once the window is ready posts a click of its Exit button,
 * so the program ends on the first turn of its message loop. */
#include "capi/CapiModule.h"

static const struct CapiHostApi *g_host;
static uint16_t g_message;
static uint16_t g_window;
static uint16_t g_settings;

int CapiAttachHost(const struct CapiHostApi *host)
{
    g_host = host;
    g_message = host->RegisterWindowMessage(CAPI_NOTIFY_MESSAGE);
    return 0;
}

void CapiControl(uint16_t code, uint32_t value)
{
    if (code == CTL_SET_WINDOW) {
        g_window = (uint16_t)value;
        g_settings = g_host->GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, 64);
        g_host->SendMessage(g_window, g_message, REQ_SET_SETTINGS, g_settings);
    } else if (code == CTL_READY) {
        /* WM_COMMAND for button 1029, the Exit button. */
        g_host->PostMessage(g_window, 0x0111, 1029, 0);
    }
}

void CapiTimerExpired(uint16_t slot, uint16_t param) { (void)slot; (void)param; }
void CapiServiceEvent(uint16_t kind, uint16_t word, uint32_t value) { (void)kind; (void)word; (void)value; }
uint16_t CapiRegister(void *buffer, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    (void)buffer; (void)a; (void)b; (void)c; (void)d;
    return 0;
}
uint16_t CapiRelease(uint16_t appId) { (void)appId; return 0; }
uint16_t CapiPutMessage(uint16_t appId, void *message) { (void)appId; (void)message; return 0; }
