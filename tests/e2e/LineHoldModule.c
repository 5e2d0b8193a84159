/* A driver module that brings the line up on COM2 as soon as the first display is
 * over and then holds it open, tracing each step. It says on standard output when
 * the bring-up has returned, so that a test knows the line is open. */
#include "capi/CapiModule.h"

#include <stdio.h>
#include <string.h>

enum { kTraceBlockSize = 256, kStartValue = 1 };

static const struct CapiHostApi *g_host;
static uint16_t g_notifyMessage;
static uint16_t g_window;
static uint16_t g_settings, g_trace;

static int32_t Request(uint16_t type, int32_t argument)
{
    return g_host->SendMessage(g_window, g_notifyMessage, type, argument);
}

static void Trace(const char *text)
{
    char *block = g_host->GlobalLock(g_trace);
    if (!block)
        return;
    snprintf(block, kTraceBlockSize, "%s", text);
    g_host->GlobalUnlock(g_trace);
    Request(REQ_ADD_LIST, 0);
}

static void HandOver(void)
{
    g_settings = g_host->GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, 64);
    g_trace = g_host->GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, kTraceBlockSize);
    unsigned char *settings = g_host->GlobalLock(g_settings);
    if (settings) {
        settings[0] = 1; /* COM2 */
        settings[2] = 2; /* 38400 */
        memcpy(settings + 4, "ATE1", 5);
        g_host->GlobalUnlock(g_settings);
    }
    Request(REQ_SET_SETTINGS, g_settings);
    Request(REQ_SET_TRACE_BLOCK, g_trace);
}

int CapiAttachHost(const struct CapiHostApi *host)
{
    if (!host || host->size < sizeof(struct CapiHostApi))
        return 3;
    g_host = host;
    g_notifyMessage = host->RegisterWindowMessage(CAPI_NOTIFY_MESSAGE);
    return 0;
}

void CapiControl(uint16_t code, uint32_t value)
{
    if (code == CTL_SET_WINDOW) {
        g_window = (uint16_t)value;
        HandOver();
    } else if (code == CTL_READY) {
        /* The log file is made only after this call. */
        g_host->PostMessage(g_window, g_notifyMessage, REQ_CALLBACK, kStartValue);
    }
}

void CapiTimerExpired(uint16_t slot, uint16_t param)
{
    (void)slot, (void)param;
}

void CapiServiceEvent(uint16_t kind, uint16_t word, uint32_t value)
{
    (void)word;
    if (kind != EVT_CALLBACK || value != kStartValue)
        return;
    Trace("hold: opening the line");
    const int32_t opened = Request(REQ_OPEN_LINE, 1);
    Trace(opened == 1 ? "hold: line open" : "hold: line not open");
    printf("line open %ld\n", (long)opened);
    fflush(stdout);
}
