/* The CAPI 1.1 messages that the bridge writes to the driver and reads from it. */
#ifndef VEMTIX_CAPI20_CAPI11_MESSAGES_H
#define VEMTIX_CAPI20_CAPI11_MESSAGES_H

#include "capi20/MessageLayout.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    C11_LISTEN = 0x05
};

enum {
    C11_REQ = 0x00,
    C11_CONF = 0x01,
    C11_IND = 0x02,
    C11_RESP = 0x03
};

/* The layout of a CAPI 1.1 message, NULL for one the bridge does not use. */
const struct capi_layout *capi11_layout(uint8_t command, uint8_t subcommand);

#ifdef __cplusplus
}
#endif

#endif
