/* A driver module that floods the program with random requests once the first
 * display is over: every request type and types beyond them, random arguments,
 * handles that name nothing or a block of the wrong kind, blocks of any size
 * allocated and freed under the program, trace lines with and without their NUL,
 * requests sent from inside the program's calls into the module, and timer churn.
 * It runs in batches, each started by a tick of a slot of its own while the tick
 * runs, else by a posted callback, so that the program's event loop, its tick
 * among it, runs in between. It writes every trace line that the program
 * must log to a file, in the log's own format, and samples its process's resident
 * memory. Loaded by a test in its own process, it is set up through FloodConfigure;
 * loaded by the program with --driver, through the variable VEMTIX_FLOOD ("SEED
 * REQUESTS EXPECTED-FILE", the file's path without blanks), and then it says on
 * standard output when every request is out. */
#include "tests/e2e/FloodModule.h"
#include "tests/e2e/ModuleHost.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    kBatch = 200,
    kMaxDepth = 4,
    kGarbageBlocks = 8,
    kMaxGarbageBytes = 400,
    kTraceBlockBytes = 256,
    kTraceLineMax = 254,
    kRssEvery = 100000,
    kPaceValue = 0x51A5F100
};

static struct FloodReport g_report;
static uint64_t g_state = 1;
static long g_target;
static FILE *g_expected;
static int g_fromEnvironment;
static int g_depth;
static uint16_t g_message;
/* The program's view of the blocks: the last handles that it was sent. */
static uint16_t g_programTrace;
static uint16_t g_settings, g_trace, g_aux;
static uint16_t g_garbage[kGarbageBlocks];
/* The tick and the pacing slot, as the results of the timer requests tell. */
static int g_tickOn;
static uint16_t g_paceSlot;
static int g_waitingForTick;

static uint64_t Next(void)
{
    /* splitmix64 */
    uint64_t z = (g_state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

static uint32_t Below(uint32_t bound)
{
    return (uint32_t)(Next() % bound);
}

void FloodConfigure(uint64_t seed, long requests, const char *expectedPath)
{
    g_state = seed;
    g_target = requests;
    g_expected = fopen(expectedPath, "wb");
    g_report.failed = g_expected == NULL;
}

static void ConfigureFromEnvironment(void)
{
    const char *run = getenv("VEMTIX_FLOOD");
    unsigned long long seed = 0;
    long requests = 0;
    char path[4096];
    if (g_target != 0 || !run || sscanf(run, "%llu %ld %4095s", &seed, &requests, path) != 3)
        return;
    FloodConfigure(seed, requests, path);
    g_fromEnvironment = 1;
}

/* "flood done ACCEPTED FIRST MOST FAILED": the lines the log must hold, the resident
 * pages after the first 100,000 requests and the most of the later samples. */
static void TellDone(void)
{
    long most = 0;
    for (int i = 1; i < g_report.rssCount; ++i)
        if (g_report.rssPages[i] > most)
            most = g_report.rssPages[i];
    printf("flood done %ld %ld %ld %d\n", g_report.accepted, g_report.rssCount > 0 ? g_report.rssPages[0] : 0L,
           most, g_report.failed);
    fflush(stdout);
}

const struct FloodReport *FloodProgress(void)
{
    return &g_report;
}

static uint16_t Allocate(uint32_t bytes)
{
    return g_host->GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, bytes);
}

/* Fills a block with bytes 1 to 255, ended by a NUL or not. */
static void Scribble(uint16_t handle)
{
    unsigned char *data = g_host->GlobalLock(handle);
    if (!data)
        return;
    const uint32_t size = g_host->GlobalSize(handle);
    for (uint32_t i = 0; i < size; ++i)
        data[i] = (unsigned char)(1 + Below(255));
    if (size > 0 && Below(2) == 0)
        data[Below(size)] = 0;
    g_host->GlobalUnlock(handle);
}

/* Mostly one of the module's own handles, live or freed; else any value. */
static uint16_t AnyHandle(void)
{
    switch (Below(8)) {
    case 0: return g_settings;
    case 1: return g_aux;
    case 2: case 3: return g_trace;
    case 4: case 5: return g_garbage[Below(kGarbageBlocks)];
    case 6: return (uint16_t)Below(32);
    default: return (uint16_t)Next();
    }
}

static int32_t AnyArgument(uint16_t low)
{
    /* The high half is noise the program must ignore where only the low word counts. */
    return (int32_t)((Below(2) ? (uint32_t)Next() << 16 : 0) | low);
}

/* The line the program logs from the block it holds as its TraceBlock, written to
 * the expected file as the log has it: LF as CR LF, then CR LF. */
static void ExpectLine(void)
{
    const char *data = g_host->GlobalLock(g_programTrace);
    if (!data)
        return;
    uint32_t room = g_host->GlobalSize(g_programTrace);
    if (room > kTraceLineMax)
        room = kTraceLineMax;
    size_t length = 0;
    while (length < room && data[length] != 0)
        ++length;
    for (size_t i = 0; i < length; ++i) {
        if (data[i] == '\n')
            fputc('\r', g_expected);
        fputc((unsigned char)data[i], g_expected);
    }
    fputs("\r\n", g_expected);
    memcpy(g_report.lastLine, data, length);
    g_report.lastLine[length] = 0;
    g_host->GlobalUnlock(g_programTrace);
    ++g_report.accepted;
}

/* A line for the block the program reads: readable text, or bytes of any value. */
static void WriteTraceLine(void)
{
    char *data = g_host->GlobalLock(g_programTrace);
    if (!data)
        return;
    const uint32_t size = g_host->GlobalSize(g_programTrace);
    if (size >= 40 && Below(4) != 0) {
        snprintf(data, size, "flood %ld%s depth %d", g_report.requests, Below(8) ? "" : "\nsecond part",
                 g_depth);
    } else {
        g_host->GlobalUnlock(g_programTrace);
        Scribble(g_programTrace);
        return;
    }
    g_host->GlobalUnlock(g_programTrace);
}

static void Churn(void)
{
    const unsigned i = Below(kGarbageBlocks);
    if (Below(3) == 0) {
        g_host->GlobalFree(g_garbage[i]);
        g_garbage[i] = Allocate(Below(kMaxGarbageBytes + 1));
    }
    Scribble(g_garbage[i]);
}

static void SampleRss(void)
{
    FILE *statm = fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (statm && fscanf(statm, "%ld %ld", &size, &resident) == 2 && g_report.rssCount < kFloodRssSamples)
        g_report.rssPages[g_report.rssCount++] = resident;
    if (statm)
        fclose(statm);
}

static void Post(uint16_t type, int32_t argument)
{
    ++g_report.posted;
    g_host->PostMessage(g_window, g_message, type, argument);
}

static void PostPace(void)
{
    g_host->PostMessage(g_window, g_message, REQ_CALLBACK, (int32_t)kPaceValue);
}

/* Timer requests are always sent, so that their results keep track of the tick and
 * of the pacing slot. */
static void TimerRequest(uint16_t type, int32_t argument)
{
    const int32_t result = Request(type, argument);
    const uint16_t low = (uint16_t)argument;
    if (type == REQ_START_TIMER && result == 1)
        g_tickOn = 1;
    const int stopped = type == REQ_STOP_TIMER && result == 1;
    const int paceFreed = type == REQ_CLEAR_TIMER && result == 1 && low == g_paceSlot && g_paceSlot != 0;
    if (stopped)
        g_tickOn = 0;
    if (paceFreed)
        g_paceSlot = 0;
    if ((stopped || paceFreed) && g_waitingForTick) {
        g_waitingForTick = 0;
        PostPace();
    }
}

static void RandomRequest(void)
{
    if (g_report.requests >= g_target)
        return;
    ++g_report.requests;
    if (g_depth > 0)
        ++g_report.nested;
    if (g_report.requests % kRssEvery == 0)
        SampleRss();
    if (Below(10) == 0)
        Churn();

    const uint32_t pick = Below(100);
    /* Posted requests are those whose moment does not matter to the expected lines. */
    const int post = Below(20) == 0;
    if (pick < 25) {
        WriteTraceLine();
        ++g_report.traceRequests;
        ExpectLine();
        Request(REQ_ADD_LIST, (int32_t)Next());
    } else if (pick < 28) {
        g_programTrace = AnyHandle();
        Request(REQ_SET_TRACE_BLOCK, AnyArgument(g_programTrace));
    } else if (pick < 53) {
        static const uint16_t kTimerTypes[] = {REQ_START_TIMER, REQ_SET_TIMER, REQ_CLEAR_TIMER,
                                               REQ_RESET_TIMER, REQ_STOP_TIMER};
        const uint16_t type = kTimerTypes[Below(5)];
        const uint16_t low = Below(4) ? (uint16_t)Below(10) : (uint16_t)Next();
        TimerRequest(type, AnyArgument(low));
    } else if (pick < 63) {
        int32_t value = (int32_t)Next();
        if ((uint32_t)value == kPaceValue)
            value ^= 1;
        if (post)
            Post(REQ_CALLBACK, value);
        else
            Request(REQ_CALLBACK, value);
    } else if (pick < 70) {
        const uint16_t type = Below(2) ? REQ_SET_SETTINGS : REQ_SET_AUX_BLOCK;
        if (post)
            Post(type, AnyArgument(AnyHandle()));
        else
            Request(type, AnyArgument(AnyHandle()));
    } else if (pick < 73) {
        const uint16_t type = Below(2) ? REQ_OPEN_LINE : REQ_CLOSE_LINE;
        const uint16_t low = Below(2) ? (uint16_t)Below(6) : (uint16_t)Next();
        if (post)
            Post(type, AnyArgument(low));
        else
            Request(type, AnyArgument(low));
    } else {
        /* Types 0 and 13 to 15, and any other 16-bit value. */
        static const uint16_t kOther[] = {0, 13, 14, 15};
        const uint16_t type = Below(2) ? kOther[Below(4)] : (uint16_t)Next();
        if (type == REQ_ADD_LIST || type == REQ_SET_TRACE_BLOCK)
            return;
        /* A timer request whose result went unseen could stop the tick or free the
         * pacing slot behind the flood's back, and the flood would wait for ever. */
        if (type >= REQ_START_TIMER && type <= REQ_STOP_TIMER)
            TimerRequest(type, (int32_t)Next());
        else if (post)
            Post(type, (int32_t)Next());
        else
            Request(type, (int32_t)Next());
    }
}

/* A few requests from inside a call of the program. */
static void Nested(unsigned most)
{
    if (g_depth >= kMaxDepth)
        return;
    ++g_depth;
    if (g_depth > g_report.maxDepth)
        g_report.maxDepth = g_depth;
    for (unsigned n = Below(most + 1); n > 0; --n)
        RandomRequest();
    --g_depth;
}

static void Batch(void)
{
    for (int i = 0; i < kBatch && g_report.requests < g_target; ++i)
        RandomRequest();
    if (g_report.requests < g_target) {
        if (g_tickOn && g_paceSlot == 0)
            g_paceSlot = (uint16_t)Request(REQ_SET_TIMER, 1);
        if (g_tickOn && g_paceSlot != 0)
            g_waitingForTick = 1;
        else
            PostPace();
        return;
    }
    if (g_expected && fclose(g_expected) != 0)
        g_report.failed = 1;
    g_expected = NULL;
    g_report.done = 1;
    if (g_fromEnvironment)
        TellDone();
}

void CapiControl(uint16_t code, uint32_t value)
{
    if (code == CTL_SET_WINDOW) {
        ConfigureFromEnvironment();
        g_window = (uint16_t)value;
        g_message = g_host->RegisterWindowMessage(CAPI_NOTIFY_MESSAGE);
        g_settings = Allocate(64);
        g_trace = Allocate(kTraceBlockBytes);
        g_aux = Allocate(16);
        for (int i = 0; i < kGarbageBlocks; ++i) {
            g_garbage[i] = Allocate(1 + Below(kMaxGarbageBytes));
            Scribble(g_garbage[i]);
        }
        unsigned char *block = g_host->GlobalLock(g_settings);
        if (block) {
            block[0] = 3; /* COM4 */
            block[2] = 2;
            memcpy(block + 4, "ATZ", 4);
            g_host->GlobalUnlock(g_settings);
        }
        g_programTrace = g_trace;
        Request(REQ_SET_SETTINGS, g_settings);
        Request(REQ_SET_TRACE_BLOCK, g_trace);
        Request(REQ_SET_AUX_BLOCK, g_aux);
    } else if (code == CTL_READY) {
        /* The log is made only after this call; the flood starts from the event loop. */
        PostPace();
    } else {
        Nested(2);
    }
}

void CapiTimerExpired(uint16_t slot, uint16_t param)
{
    (void)slot, (void)param;
    ++g_report.timerExpiries;
    if (g_waitingForTick && g_depth == 0) {
        g_waitingForTick = 0;
        Batch();
        return;
    }
    Nested(3);
}

void CapiServiceEvent(uint16_t kind, uint16_t word, uint32_t value)
{
    (void)word;
    if (kind == EVT_CALLBACK && value == kPaceValue && g_depth == 0) {
        Batch();
        return;
    }
    if (kind == EVT_CALLBACK)
        ++g_report.callbacks;
    Nested(2);
}
