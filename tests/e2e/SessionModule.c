/* A driver module that plays one whole session through the host table, paced by
 * its own timer slot: the hand-over of its blocks, the tick, trace lines, the line
 * opened, one CAPI message to the adapter and its confirmation read back, a
 * callback request to itself, and the line closed again. Each step is traced, so
 * the log file tells how far it came; the last one also goes to the debugger
 * output, so that a test knows when to end the program. */
#include "tests/e2e/ModuleHost.h"

enum { kStepTicks = 5, kStartValue = 1, kConfValue = 77, kConfLength = 11 };

/* LISTEN_REQ of application 1, message number 0x0102: controller 0, info mask
 * 0x3F, EAZ mask 0x0001, SI mask 0x0080. */
static const unsigned char kListenReq[17] = {17, 0, 1, 0, 0x05, 0x00, 0x02, 0x01, 0x00,
                                             0x3F, 0, 0, 0, 0x01, 0x00, 0x80, 0x00};

static uint16_t g_slot;
static int16_t g_commId = -1;
static int g_step;
static int32_t g_started;
static unsigned char g_received[64];
static int g_receivedCount;

static void OpenLineAndSend(void)
{
    Trace("session: opening the line");
    const int32_t opened = Request(REQ_OPEN_LINE, 1);
    Trace("session: open %ld", (long)opened);
    if (opened != 1 || g_commId < 0)
        return;
    g_host->EnableCommNotification(g_commId, g_window, 1, -1);
    const int16_t written = g_host->WriteComm(g_commId, kListenReq, (int16_t)sizeof kListenReq);
    Trace("session: sent LISTEN_REQ, %d bytes", (int)written);
}

static void CloseLine(void)
{
    const int32_t closed = Request(REQ_CLOSE_LINE, g_commId);
    Trace("session: close %ld", (long)closed);
    Request(REQ_CLEAR_TIMER, g_slot);
    const int32_t stopped = Request(REQ_STOP_TIMER, 0);
    Trace("session: done, tick stopped %ld", (long)stopped);
    g_host->OutputDebugString("session: done\n");
}

void CapiControl(uint16_t code, uint32_t value)
{
    if (code == CTL_SET_WINDOW) {
        HandOver((uint16_t)value);
    } else if (code == CTL_READY) {
        /* The window frees the slots and makes the log file only after this call:
         * the session starts once the first display is over. */
        g_started = Request(REQ_START_TIMER, 0);
        PostCallback(kStartValue);
    } else if (code == CTL_SET_COMM_ID) {
        g_commId = (int16_t)value;
    }
}

/* Each expiry takes the session one step on; the step after the line was opened
 * waits for the confirmation's callback. */
void CapiTimerExpired(uint16_t slot, uint16_t param)
{
    (void)param;
    if (slot != g_slot)
        return;
    if (g_step == 0) {
        g_step = 1;
        OpenLineAndSend();
        Request(REQ_RESET_TIMER, g_slot);
    } else if (g_step == 2) {
        g_step = 3;
        CloseLine();
    }
}

void CapiServiceEvent(uint16_t kind, uint16_t word, uint32_t value)
{
    if (kind == EVT_COMM_NOTIFY && (int16_t)word == g_commId) {
        const int room = (int)sizeof g_received - g_receivedCount;
        const int16_t taken = g_host->ReadComm(g_commId, g_received + g_receivedCount, (int16_t)room);
        if (taken > 0)
            g_receivedCount += taken;
        if (g_receivedCount >= kConfLength) {
            Trace("session: got %d bytes, command 0x%02x subcommand 0x%02x number 0x%02x%02x info %u",
                  g_receivedCount, g_received[4], g_received[5], g_received[7], g_received[6],
                  (unsigned)(g_received[9] | g_received[10] << 8));
            g_receivedCount = 0;
            PostCallback(kConfValue);
        }
    } else if (kind == EVT_CALLBACK && value == kStartValue) {
        g_slot = (uint16_t)Request(REQ_SET_TIMER, kStepTicks);
        Trace("session: ready, tick started %ld, slot %u", (long)g_started, (unsigned)g_slot);
    } else if (kind == EVT_CALLBACK && value == kConfValue) {
        Trace("session: callback %u %lu", (unsigned)word, (unsigned long)value);
        g_step = 2;
    }
}
