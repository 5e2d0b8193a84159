/* What the test driver modules share: the host table they are attached to, the
 * service window, requests to it, trace lines, and the hand-over of their blocks
 * (a SettingsBlock for COM2 at 38400 with "ATE1", a TraceBlock and an aux block).
 * The modules serve no application, so the application exports answer 0. */
#ifndef VEMTIX_TEST_MODULE_HOST_H
#define VEMTIX_TEST_MODULE_HOST_H

#include "capi/CapiModule.h"

extern const struct CapiHostApi *g_host;
extern uint16_t g_window;

int32_t Request(uint16_t type, int32_t argument);
/* Posts a callback request that comes back as EVT_CALLBACK with `value`. */
void PostCallback(int32_t value);
/* A printf-style trace line through the TraceBlock. */
void Trace(const char *format, ...);
/* Keeps the window's handle and hands the three blocks over. */
void HandOver(uint16_t window);

#endif
