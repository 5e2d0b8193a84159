/* A driver module that brings the line up on COM2 as soon as the first display is
 * over and then holds it open, tracing each step. It says on standard output when
 * the bring-up has returned, so that a test knows the line is open. */
#include "tests/e2e/ModuleHost.h"

#include <stdio.h>

enum { kStartValue = 1 };

void CapiControl(uint16_t code, uint32_t value)
{
    if (code == CTL_SET_WINDOW) {
        HandOver((uint16_t)value);
    } else if (code == CTL_READY) {
        /* The log file is made only after this call. */
        PostCallback(kStartValue);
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
    Trace("%s", opened == 1 ? "hold: line open" : "hold: line not open");
    printf("line open %ld\n", (long)opened);
    fflush(stdout);
}
