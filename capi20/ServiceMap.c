#include "capi20/ServiceMap.h"

#include "capi20/Capi20Messages.h"

#include <stddef.h>

struct service {
    uint8_t cip;
    uint8_t si;
};

/* The services that have a value in both codings; the first row of an SI is
 * its CIP value for an incoming call. */
static const struct service g_services[] = {
    {16, 1},  /* telephony */
    {1, 1},   /* speech */
    {4, 1},   /* 3.1 kHz audio */
    {2, 7},   /* unrestricted digital information: data at 64 kbit/s */
    {3, 7},   /* restricted digital information */
    {17, 2},  /* group 2/3 facsimile: the analogue (a/b) services */
    {7, 8},   /* packet mode: X.25 */
    {18, 4},  /* group 4 facsimile */
    {22, 5},  /* videotex */
    {21, 9},  /* teletex, basic */
    {20, 9},  /* teletex, basic and processable */
    {19, 10}, /* teletex and group 4 facsimile: mixed mode */
};

enum {
    SERVICE_COUNT = sizeof g_services / sizeof g_services[0],
    /* 1.1's B2 protocols: X.75 SLP, HDLC, bit transparent; its B3 protocols:
     * T.70, ISO 8208, T.90, transparent. */
    B2_X75 = 1,
    B2_HDLC = 2,
    B2_TRANSPARENT = 3,
    B3_ISO8208 = 2,
    B3_T90 = 3,
    B3_TRANSPARENT = 4,
    /* The type of number and numbering plan of a number that the network gave:
     * unknown type, ISDN numbering plan. */
    NUMBER_TYPE = 0x81
};

uint16_t service_si_mask(uint32_t cip_mask)
{
    uint16_t si_mask = 0;
    for (size_t i = 0; i < SERVICE_COUNT; ++i)
        if ((cip_mask & 1u) || (cip_mask & (1u << g_services[i].cip)))
            si_mask = (uint16_t)(si_mask | (1u << g_services[i].si));
    return si_mask;
}

int service_si_of_cip(unsigned cip)
{
    for (size_t i = 0; i < SERVICE_COUNT; ++i)
        if (g_services[i].cip == cip)
            return g_services[i].si;
    return -1;
}

unsigned service_cip_of_si(unsigned si)
{
    for (size_t i = 0; i < SERVICE_COUNT; ++i)
        if (g_services[i].si == si)
            return g_services[i].cip;
    return 0;
}

unsigned service_b_protocol(unsigned b1, unsigned b2, unsigned b3, uint8_t *b2_protocol11, uint8_t *b3_protocol11)
{
    /* B1: 0 HDLC framing, 1 bit transparent. B2: 0 X.75 SLP, 1 transparent. */
    if (b1 > 1)
        return C20_B1_NOT_SUPPORTED;
    if (b2 > 1)
        return C20_B2_NOT_SUPPORTED;
    if (b1 == 1 && b2 == 0)
        return C20_B_COMBINATION_NOT_SUPPORTED;
    /* B3: 0 transparent, 1 T.90NL, 2 ISO 8208. */
    static const uint8_t b3_of[] = {B3_TRANSPARENT, B3_T90, B3_ISO8208};
    if (b3 >= sizeof b3_of)
        return C20_B3_NOT_SUPPORTED;
    *b2_protocol11 = b2 == 0 ? B2_X75 : b1 == 0 ? B2_HDLC : B2_TRANSPARENT;
    *b3_protocol11 = b3_of[b3];
    return C20_OK;
}

uint8_t service_eaz_of_number(const struct capi_field *number)
{
    /* A first byte without its top bit has a second: presentation and screening. */
    size_t first_digit = 1;
    if (number->length > 0 && !(number->bytes[0] & 0x80))
        first_digit = 2;
    for (size_t i = number->length; i > first_digit; --i) {
        const uint8_t c = number->bytes[i - 1];
        if (c >= '0' && c <= '9')
            return c;
    }
    return '0';
}

uint16_t service_number_of_eaz(uint8_t eaz, uint8_t number[2])
{
    number[0] = NUMBER_TYPE;
    number[1] = eaz >= '0' && eaz <= '9' ? eaz : '0';
    return 2;
}
