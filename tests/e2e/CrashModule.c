/* A driver module that misbehaves where the environment tells it to.
 * VEMTIX_TEST_CRASH_IN names the place: "a constructor of the library",
 * "CapiAttachHost", "CapiControl" (code 1), "CapiServiceEvent" (once the line is
 * open on COM2) or "CapiTimerExpired" (the first tick after that); in the last two
 * it traces five lines first. It dies of signal VEMTIX_TEST_CRASH_SIGNAL (SIGSEGV
 * is a real write to a read-only page). With "spin" it opens the line, traces five lines, says
 * "spinning" on standard output and then keeps its CapiServiceEvent busy for a
 * minute, as a module that never returns. */
#define _DEFAULT_SOURCE /* MAP_ANONYMOUS */
#include "capi/CapiModule.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

enum { kTraceBlockSize = 256, kStartValue = 1, kSpinSeconds = 60 };

static const struct CapiHostApi *g_host;
static uint16_t g_window;
static uint16_t g_notifyMessage;
static uint16_t g_trace;

static int CrashesIn(const char *place)
{
    const char *chosen = getenv("VEMTIX_TEST_CRASH_IN");
    return chosen && strcmp(chosen, place) == 0;
}

static int32_t Request(uint16_t type, int32_t argument)
{
    return g_host->SendMessage(g_window, g_notifyMessage, type, argument);
}

static void Trace(const char *text)
{
    char *block = g_trace ? g_host->GlobalLock(g_trace) : NULL;
    if (!block)
        return;
    snprintf(block, kTraceBlockSize, "%s", text);
    g_host->GlobalUnlock(g_trace);
    Request(REQ_ADD_LIST, 0);
}

static void TraceFive(void)
{
    for (int i = 1; i <= 5; ++i) {
        char line[32];
        snprintf(line, sizeof line, "misbehave: line %d", i);
        Trace(line);
    }
}

static void Crash(void)
{
    const char *chosen = getenv("VEMTIX_TEST_CRASH_SIGNAL");
    const int signal = chosen ? atoi(chosen) : SIGSEGV;
    if (signal == SIGSEGV) {
        /* A page that may not be written: a real fault, which no sanitizer takes
         * for a null pointer of its own. */
        volatile int *page = mmap(NULL, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED)
            *page = 1;
    }
    if (signal == SIGABRT)
        abort();
    raise(signal);
}

static void Spin(void)
{
    const time_t until = time(NULL) + kSpinSeconds;
    while (time(NULL) < until) {
    }
}

__attribute__((constructor)) static void OnLoad(void)
{
    if (CrashesIn("a constructor of the library"))
        Crash();
}

static uint16_t Allocate(uint32_t bytes)
{
    return g_host->GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, bytes);
}

/* A SettingsBlock for COM2 at 38400 with "ATE1", a TraceBlock and an aux block. */
static void HandOver(uint16_t window)
{
    g_window = window;
    const uint16_t settings = Allocate(64);
    g_trace = Allocate(kTraceBlockSize);
    unsigned char *block = g_host->GlobalLock(settings);
    if (block) {
        block[0] = 1;
        block[2] = 2;
        memcpy(block + 4, "ATE1", 5);
        g_host->GlobalUnlock(settings);
    }
    Request(REQ_SET_SETTINGS, settings);
    Request(REQ_SET_TRACE_BLOCK, g_trace);
    Request(REQ_SET_AUX_BLOCK, Allocate(16));
}

int CapiAttachHost(const struct CapiHostApi *host)
{
    if (!host || host->size < sizeof(struct CapiHostApi))
        return 3;
    g_host = host;
    g_notifyMessage = host->RegisterWindowMessage(CAPI_NOTIFY_MESSAGE);
    if (CrashesIn("CapiAttachHost"))
        Crash();
    return 0;
}

void CapiControl(uint16_t code, uint32_t value)
{
    if (code == CTL_SET_WINDOW) {
        HandOver((uint16_t)value);
        if (CrashesIn("CapiControl"))
            Crash();
    } else if (code == CTL_READY) {
        g_host->PostMessage(g_window, g_notifyMessage, REQ_CALLBACK, kStartValue);
    }
}

void CapiServiceEvent(uint16_t kind, uint16_t word, uint32_t value)
{
    (void)word;
    if (kind != EVT_CALLBACK || value != kStartValue)
        return;
    Trace(Request(REQ_OPEN_LINE, 1) == 1 ? "misbehave: line open" : "misbehave: line not open");
    if (CrashesIn("CapiTimerExpired")) {
        Request(REQ_START_TIMER, 0);
        Request(REQ_SET_TIMER, 1);
        return;
    }
    TraceFive();
    if (CrashesIn("CapiServiceEvent"))
        Crash();
    if (CrashesIn("spin")) {
        printf("spinning\n");
        fflush(stdout);
        Spin();
    }
}

void CapiTimerExpired(uint16_t slot, uint16_t param)
{
    (void)slot, (void)param;
    TraceFive();
    Crash();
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
