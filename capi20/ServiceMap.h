/* The services of the two CAPI versions: a CAPI 2.0 CIP value says what a call
 * is for, a CAPI 1.1 service indicator (SI) says it in the older national
 * coding; and the B protocols that both sides share. */
#ifndef VEMTIX_CAPI20_SERVICE_MAP_H
#define VEMTIX_CAPI20_SERVICE_MAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The profile's B protocol bits: B1 64 kbit/s with HDLC framing and bit
 * transparent; B2 X.75 SLP and transparent; B3 transparent. */
enum {
    SERVICE_B1_PROTOCOLS = 0x0003,
    SERVICE_B2_PROTOCOLS = 0x0003,
    SERVICE_B3_PROTOCOLS = 0x0001
};

/* The SI mask that listens for the calls of a CIP mask; bit 0 of the CIP mask
 * is any service. */
uint16_t service_si_mask(uint32_t cip_mask);

#ifdef __cplusplus
}
#endif

#endif
