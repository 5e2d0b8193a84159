#include "capi20/ServiceMap.h"

#include "capi20/Capi20Messages.h"

#include <stddef.h>
#include <string.h>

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

/* The digits of MSN n when it is known, at most BRIDGE_MSN_ROOM of them; its
 * count (0 when unknown or without digits). */
static size_t msn_digits(const struct bridge_numbers *numbers, size_t n, uint8_t digits[BRIDGE_MSN_ROOM])
{
    if (!(numbers->known & (1u << n)))
        return 0;
    size_t count = 0;
    for (size_t i = 0; i < BRIDGE_MSN_ROOM && numbers->msn[n][i] != '\0'; ++i) {
        const char c = numbers->msn[n][i];
        if (c >= '0' && c <= '9')
            digits[count++] = (uint8_t)c;
    }
    return count;
}

uint8_t service_eaz_of_number(const struct capi_field *number, const struct bridge_numbers *numbers)
{
    /* A first byte without its top bit has a second: presentation and screening. */
    size_t first_digit = 1;
    if (number->length > 0 && !(number->bytes[0] & 0x80))
        first_digit = 2;
    uint8_t given[BRIDGE_MSN_ROOM];
    size_t given_count = 0;
    int too_long = 0;
    uint8_t last = '0';
    for (size_t i = first_digit; i < number->length; ++i) {
        const uint8_t c = number->bytes[i];
        if (c < '0' || c > '9')
            continue;
        last = c;
        if (given_count < sizeof given)
            given[given_count++] = c;
        else
            too_long = 1;
    }
    for (size_t n = 0; given_count > 0 && !too_long && n < BRIDGE_MSN_COUNT; ++n) {
        uint8_t msn[BRIDGE_MSN_ROOM];
        const size_t count = msn_digits(numbers, n, msn);
        if (count == given_count && memcmp(msn, given, count) == 0)
            return (uint8_t)('0' + n);
    }
    return last;
}

uint16_t service_number_of_eaz(uint8_t eaz, const struct bridge_numbers *numbers,
                               uint8_t number[SERVICE_NUMBER_ROOM])
{
    number[0] = NUMBER_TYPE;
    if (eaz >= '0' && eaz <= '9') {
        const size_t count = msn_digits(numbers, (size_t)(eaz - '0'), number + 1);
        if (count > 0)
            return (uint16_t)(1 + count);
    }
    number[1] = eaz >= '0' && eaz <= '9' ? eaz : '0';
    return 2;
}
