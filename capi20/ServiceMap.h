/* The services and numbers of the two CAPI versions: a CAPI 2.0 CIP value says
 * what a call is for, a CAPI 1.1 service indicator (SI) says it in the older
 * national coding; 2.0 names the own number where 1.1 names its EAZ digit; and
 * the B protocols that both sides share. */
#ifndef VEMTIX_CAPI20_SERVICE_MAP_H
#define VEMTIX_CAPI20_SERVICE_MAP_H

#include "capi20/Bridge.h"
#include "capi20/MessageLayout.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The profile's B protocol bits: B1 64 kbit/s with HDLC framing and bit
 * transparent; B2 X.75 SLP and transparent; B3 transparent, T.90NL and
 * ISO 8208. */
enum {
    SERVICE_B1_PROTOCOLS = 0x0003,
    SERVICE_B2_PROTOCOLS = 0x0003,
    SERVICE_B3_PROTOCOLS = 0x0007
};

/* The B channel of a 1.1 CONNECT_REQ: any that is free. */
enum { SERVICE_ANY_B_CHANNEL = 0x83 };

/* The SI mask that listens for the calls of a CIP mask; bit 0 of the CIP mask
 * is any service. */
uint16_t service_si_mask(uint32_t cip_mask);
/* The SI of an outgoing call's CIP value; -1 when 1.1 has none. */
int service_si_of_cip(unsigned cip);
/* The CIP value of an incoming call's SI; 0 (no predefined profile) for one
 * without. */
unsigned service_cip_of_si(unsigned si);

/* The 1.1 B2 and B3 protocols of the 2.0 B1, B2 and B3 protocols: 0, or the
 * 2.0 info that refuses them. */
unsigned service_b_protocol(unsigned b1, unsigned b2, unsigned b3, uint8_t *b2_protocol11, uint8_t *b3_protocol11);

/* The EAZ digit ('0' to '9') of an own (calling party) number: that of the
 * known MSN with the same digits, the lowest n when several have them;
 * without one, the number's last digit, which is what an EAZ was before MSNs;
 * '0' for a number without digits. */
uint8_t service_eaz_of_number(const struct capi_field *number, const struct bridge_numbers *numbers);

enum { SERVICE_NUMBER_ROOM = 1 + BRIDGE_MSN_ROOM };
/* The called party number struct's contents for an EAZ: the type of number
 * and numbering plan, then MSN n's digits when it is known and has some, else
 * the EAZ digit ('0' for an EAZ that is no digit). Its length. */
uint16_t service_number_of_eaz(uint8_t eaz, const struct bridge_numbers *numbers,
                               uint8_t number[SERVICE_NUMBER_ROOM]);

#ifdef __cplusplus
}
#endif

#endif
