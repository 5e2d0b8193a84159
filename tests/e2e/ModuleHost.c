#include "tests/e2e/ModuleHost.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

enum { kTraceBlockSize = 256 };

const struct CapiHostApi *g_host;
uint16_t g_window;
static uint16_t g_notifyMessage;
static uint16_t g_trace;

int32_t Request(uint16_t type, int32_t argument)
{
    return g_host->SendMessage(g_window, g_notifyMessage, type, argument);
}

void PostCallback(int32_t value)
{
    g_host->PostMessage(g_window, g_notifyMessage, REQ_CALLBACK, value);
}

void Trace(const char *format, ...)
{
    char *block = g_host->GlobalLock(g_trace);
    if (!block)
        return;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(block, kTraceBlockSize, format, arguments);
    va_end(arguments);
    g_host->GlobalUnlock(g_trace);
    Request(REQ_ADD_LIST, 0);
}

static uint16_t Allocate(uint32_t bytes)
{
    return g_host->GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, bytes);
}

void HandOver(uint16_t window)
{
    g_window = window;
    const uint16_t settings = Allocate(64);
    g_trace = Allocate(kTraceBlockSize);
    const uint16_t aux = Allocate(16);
    unsigned char *block = g_host->GlobalLock(settings);
    if (block) {
        block[0] = 1; /* COM2 */
        block[2] = 2; /* 38400 */
        memcpy(block + 4, "ATE1", 5);
        g_host->GlobalUnlock(settings);
    }
    Request(REQ_SET_SETTINGS, settings);
    Request(REQ_SET_TRACE_BLOCK, g_trace);
    Request(REQ_SET_AUX_BLOCK, aux);
}

int CapiAttachHost(const struct CapiHostApi *host)
{
    if (!host || host->size < sizeof(struct CapiHostApi))
        return 3;
    g_host = host;
    g_notifyMessage = host->RegisterWindowMessage(CAPI_NOTIFY_MESSAGE);
    return 0;
}

uint16_t CapiRegister(void *buffer, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    (void)buffer, (void)a, (void)b, (void)c, (void)d;
    return 0;
}

uint16_t CapiRelease(uint16_t appId)
{
    (void)appId;
    return 0;
}

uint16_t CapiPutMessage(uint16_t appId, void *message)
{
    (void)appId, (void)message;
    return 0;
}
