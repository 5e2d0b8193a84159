/* A driver module for the loader's tests. It reports each call as a debugger
 * text through the host table, and on CTL_SET_WINDOW hands a SettingsBlock of
 * its own to the window, as a real driver does. */
#include "capi/CapiModule.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static const struct CapiHostApi *g_host;
static uint16_t g_notifyMessage;
static int g_attachCount;

static void Report(const char *format, ...)
{
    char text[160];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    g_host->OutputDebugString(text);
}

static uint16_t MakeSettingsBlock(void)
{
    const uint16_t handle = g_host->GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, 64);
    unsigned char *block = g_host->GlobalLock(handle);
    if (!block)
        return 0;
    block[0] = 2; /* COM3 */
    block[2] = 3; /* 57600 */
    memcpy(block + 4, "ATE0", 5);
    g_host->GlobalUnlock(handle);
    return handle;
}

int CapiAttachHost(const struct CapiHostApi *host)
{
    if (!host || host->size < sizeof(struct CapiHostApi))
        return 3;
    g_host = host;
    g_notifyMessage = host->RegisterWindowMessage(CAPI_NOTIFY_MESSAGE);
    ++g_attachCount;
    Report("CapiAttachHost size=%u count=%d", (unsigned)host->size, g_attachCount);
    return 0;
}

void CapiControl(uint16_t code, uint32_t value)
{
    Report("CapiControl %u %lu", (unsigned)code, (unsigned long)value);
    if (code == CTL_SET_WINDOW) {
        const uint16_t settings = MakeSettingsBlock();
        const int32_t result =
            g_host->SendMessage((uint16_t)value, g_notifyMessage, REQ_SET_SETTINGS, settings);
        Report("REQ_SET_SETTINGS answered %ld", (long)result);
    }
}

void CapiTimerExpired(uint16_t slot, uint16_t param)
{
    Report("CapiTimerExpired %u %u at %lu", (unsigned)slot, (unsigned)param,
           (unsigned long)g_host->GetTickCount());
}

void CapiServiceEvent(uint16_t kind, uint16_t word, uint32_t value)
{
    Report("CapiServiceEvent %u %u %lu", (unsigned)kind, (unsigned)word, (unsigned long)value);
}

uint16_t CapiRegister(void *buffer, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    Report("CapiRegister %u %u %u %u", (unsigned)a, (unsigned)b, (unsigned)c, (unsigned)d);
    if (buffer)
        memcpy(buffer, "reg", 4);
    return (uint16_t)(a + b + c + d);
}

uint16_t CapiRelease(uint16_t appId)
{
    Report("CapiRelease %u", (unsigned)appId);
    return (uint16_t)(appId + 1);
}

/* A CAPI message begins with its total length, 16 bits, little-endian. */
uint16_t CapiPutMessage(uint16_t appId, void *message)
{
    const unsigned char *bytes = message;
    Report("CapiPutMessage %u length=%u", (unsigned)appId,
           bytes ? (unsigned)(bytes[0] | bytes[1] << 8) : 0u);
    return appId;
}
