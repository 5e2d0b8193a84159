#include "capi20/ServiceMap.h"

#include <stddef.h>

struct service {
    uint8_t cip;
    uint8_t si;
};

/* The services that have a value in both codings; the first row of an SI is
 * its CIP value for an incoming call. */
static const struct service g_services[] = {
    {16, 1}, /* telephony */
    {1, 1},  /* speech */
    {4, 1},  /* 3.1 kHz audio */
    {2, 7},  /* unrestricted digital information: data at 64 kbit/s */
    {3, 7},  /* restricted digital information */
    {17, 2}, /* group 2/3 facsimile: the analogue (a/b) services */
    {7, 8},  /* packet mode: X.25 */
    {18, 4}, /* group 4 facsimile */
    {22, 5}, /* videotex */
    {21, 9}, /* teletex, basic */
    {20, 9}, /* teletex, basic and processable */
    {19, 10}, /* teletex and group 4 facsimile: mixed mode */
};

uint16_t service_si_mask(uint32_t cip_mask)
{
    uint16_t si_mask = 0;
    for (size_t i = 0; i < sizeof g_services / sizeof g_services[0]; ++i)
        if ((cip_mask & 1u) || (cip_mask & (1u << g_services[i].cip)))
            si_mask = (uint16_t)(si_mask | (1u << g_services[i].si));
    return si_mask;
}
