/* The CAPI 2.0 messages that the bridge reads or writes, as libcapi20's own
 * headers (capiutils.h) and the published COMMON-ISDN-API 2.0 describe them. */
#ifndef VEMTIX_CAPI20_CAPI20_MESSAGES_H
#define VEMTIX_CAPI20_CAPI20_MESSAGES_H

#include "capi20/MessageLayout.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    C20_ALERT = 0x01,
    C20_CONNECT = 0x02,
    C20_CONNECT_ACTIVE = 0x03,
    C20_DISCONNECT = 0x04,
    C20_LISTEN = 0x05,
    C20_INFO = 0x08,
    C20_SELECT_B_PROTOCOL = 0x41,
    C20_FACILITY = 0x80,
    C20_CONNECT_B3 = 0x82,
    C20_CONNECT_B3_ACTIVE = 0x83,
    C20_DISCONNECT_B3 = 0x84,
    C20_DATA_B3 = 0x86,
    C20_RESET_B3 = 0x87,
    C20_CONNECT_B3_T90_ACTIVE = 0x88,
    C20_MANUFACTURER = 0xFF
};

enum {
    C20_REQ = 0x80,
    C20_CONF = 0x81,
    C20_IND = 0x82,
    C20_RESP = 0x83
};

/* Info values of CAPI 2.0 that the bridge gives. */
enum {
    C20_OK = 0x0000,
    C20_REGISTER_OS_RESOURCE = 0x1008,
    C20_REGISTER_NOT_INSTALLED = 0x1009,
    C20_ILLEGAL_APP_ID = 0x1101,
    C20_ILLEGAL_COMMAND = 0x1102, /* or subcommand, or a message shorter than 12 bytes */
    C20_SEND_QUEUE_FULL = 0x1103,
    C20_RECEIVE_QUEUE_EMPTY = 0x1104,
    C20_RECEIVE_OVERFLOW = 0x1105,
    C20_MESSAGE_OS_RESOURCE = 0x1108,
    C20_MESSAGE_NOT_INSTALLED = 0x1109,
    C20_NOT_IN_STATE = 0x2001,
    C20_ILLEGAL_IDENTIFIER = 0x2002, /* controller, PLCI or NCCI */
    C20_OUT_OF_PLCI = 0x2003,
    C20_OUT_OF_NCCI = 0x2004,
    C20_OUT_OF_LISTEN = 0x2005,
    C20_ILLEGAL_PARAMETER = 0x2007,
    C20_B1_NOT_SUPPORTED = 0x3001,
    C20_B2_NOT_SUPPORTED = 0x3002,
    C20_B3_NOT_SUPPORTED = 0x3003,
    C20_B1_PARAMETER_NOT_SUPPORTED = 0x3004,
    C20_B2_PARAMETER_NOT_SUPPORTED = 0x3005,
    C20_B3_PARAMETER_NOT_SUPPORTED = 0x3006,
    C20_B_COMBINATION_NOT_SUPPORTED = 0x3007,
    C20_CIP_UNKNOWN = 0x300A,
    C20_FACILITY_NOT_SUPPORTED = 0x300B,
    C20_DATA_LENGTH_NOT_SUPPORTED = 0x300C,
    C20_LAYER1_ERROR = 0x3301,
    C20_LAYER2_ERROR = 0x3302,
    C20_LAYER3_ERROR = 0x3303,
    C20_NETWORK_CAUSE = 0x3400 /* plus the Q.931 cause value */
};

/* Offsets in DATA_B3_REQ and DATA_B3_IND. */
enum {
    C20_DATA_B3_DATA = 12,
    C20_DATA_B3_LENGTH = 16,
    C20_DATA_B3_HANDLE = 18,
    C20_DATA_B3_FLAGS = 20,
    C20_DATA_B3_DATA64 = 22,
    /* With the 64-bit data field. */
    C20_DATA_B3_SIZE = 30
};

/* The layout of a CAPI 2.0 message, NULL for one the bridge does not know. */
const struct capi_layout *capi20_layout(uint8_t command, uint8_t subcommand);

/* The B protocol struct of CONNECT_REQ, CONNECT_RESP and SELECT_B_PROTOCOL_REQ. */
const struct capi_layout *capi20_b_protocol_layout(void);

#ifdef __cplusplus
}
#endif

#endif
