/* A driver module of another project: it sees only the installed header, found
 * through pkg-config. It hands over its blocks, writes one trace line once the
 * program is ready and says so on the debugger output. */
#include <vemtix/CapiModule.h>

#include <string.h>

enum { kTraceBlockSize = 128, kReadyValue = 1 };

static const struct CapiHostApi *g_host;
static uint16_t g_notifyMessage;
static uint16_t g_window;
static uint16_t g_trace;

static int32_t Request(uint16_t type, int32_t argument)
{
    return g_host->SendMessage(g_window, g_notifyMessage, type, argument);
}

static uint16_t Allocate(uint32_t bytes)
{
    return g_host->GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, bytes);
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
        const uint16_t settings = Allocate(64);
        unsigned char *block = g_host->GlobalLock(settings);
        if (block) {
            block[0] = 0; /* COM1 */
            block[2] = 2; /* 38400 */
            memcpy(block + 4, "ATZ", 4);
            g_host->GlobalUnlock(settings);
        }
        g_trace = Allocate(kTraceBlockSize);
        Request(REQ_SET_SETTINGS, settings);
        Request(REQ_SET_TRACE_BLOCK, g_trace);
    } else if (code == CTL_READY) {
        /* The log file is made after this call returns. */
        g_host->PostMessage(g_window, g_notifyMessage, REQ_CALLBACK, kReadyValue);
    }
}

void CapiServiceEvent(uint16_t kind, uint16_t word, uint32_t value)
{
    (void)word;
    if (kind != EVT_CALLBACK || value != kReadyValue)
        return;
    char *block = g_host->GlobalLock(g_trace);
    if (block) {
        strcpy(block, "installed module: ready");
        g_host->GlobalUnlock(g_trace);
        Request(REQ_ADD_LIST, 0);
    }
    g_host->OutputDebugString("installed module: ready\n");
}

void CapiTimerExpired(uint16_t slot, uint16_t param)
{
    (void)slot, (void)param;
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
