/* The translation core between a CAPI 2.0 application and the CAPI 1.1 driver
 * that vemtix hosts: one bridge per application, fed with the application's
 * 2.0 messages and with the driver's 1.1 messages, answering what goes to the
 * driver, what goes to the application, and what the application's put is
 * told. Pure C, no I/O: the module does the calls and moves the B3 data, the
 * tests feed bytes. */
#ifndef VEMTIX_CAPI20_BRIDGE_H
#define VEMTIX_CAPI20_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* The longest message either side is given, data not counted: 1.1
     * messages are at most 180 bytes, and a 2.0 message made from one grows by
     * its wider identifiers. */
    BRIDGE_MESSAGE_ROOM = 256,
    /* The most messages one message in makes. */
    BRIDGE_OUT_MAX = 4,
    /* Requests of the application, and of the bridge, that wait for their
     * confirmation. */
    BRIDGE_PENDING_MAX = 64,
    /* Calls at once: the two B channels, and two more being set up or cleared. */
    BRIDGE_CALLS_MAX = 4,
    /* DATA_B3_REQ that wait for their DATA_B3_CONF, of all connections. */
    BRIDGE_BLOCKS_MAX = 64,
    /* The most B3 data of one block: what the driver carries. */
    BRIDGE_DATA_MAX = 2048
};

/* The ten subscriber numbers (MSN) stored in the adapter, as vemtix knows them:
 * the adapter answers MSN n as EAZ n. An entry is known when vemtix read it
 * from the adapter or wrote it there; its text ends at a NUL or at the end of
 * its room. */
enum {
    BRIDGE_MSN_COUNT = 10,
    BRIDGE_MSN_ROOM = 32
};

struct bridge_numbers {
    uint16_t known; /* bit n: MSN n is known */
    char msn[BRIDGE_MSN_COUNT][BRIDGE_MSN_ROOM];
};

struct bridge_message {
    uint16_t size;
    uint8_t bytes[BRIDGE_MESSAGE_ROOM];
};

struct bridge_output {
    /* What the application's put is answered: a CAPI 2.0 info value. */
    unsigned info;
    size_t to_driver_count;
    struct bridge_message to_driver[BRIDGE_OUT_MAX];
    size_t to_app_count;
    struct bridge_message to_app[BRIDGE_OUT_MAX];
    /* B3 data, at most one block, of a DATA_B3 message among those above;
     * data_length 0: none. A DATA_B3_REQ's data is in the application's memory:
     * at app_data_address, or right after its message when that is 0; it goes
     * after the 1.1 message, whose Data field says so already. A DATA_B3_IND's
     * data is in the driver's message, at driver_data; the 2.0 message's 64-bit
     * Data field is the module's to fill with where it keeps the data. */
    uint16_t data_length;
    uint64_t app_data_address;
    const uint8_t *driver_data;
};

struct bridge_pending {
    uint8_t used;
    uint8_t command11;
    uint8_t own;      /* the bridge's request, whose confirmation the application never sees */
    int8_t call;      /* the call it is for, -1 for none */
    uint16_t number11;
    uint16_t number20;
};

struct bridge_call {
    uint8_t used;
    uint8_t plci_known; /* an outgoing call has its 1.1 PLCI with CONNECT_CONF */
    uint8_t ncci_known;
    uint16_t plci11;
    uint16_t ncci11;
    uint8_t b2_protocol11;
    uint8_t b3_protocol11;
    /* The 2.0 reason the DISCONNECT_IND gives when the bridge cleared the call
     * itself (the driver refused its B protocol); 0: the driver's reason. */
    uint16_t failure;
};

/* A DATA_B3_REQ passed on: the 1.1 block number it got, and the application's
 * data handle, which its confirmation carries back. */
struct bridge_block {
    uint8_t used;
    uint8_t number11;
    uint16_t ncci11;
    uint16_t handle20;
};

struct bridge {
    uint16_t app_id20; /* libcapi20's */
    uint16_t app_id11; /* the driver's */
    uint16_t next_number11;
    struct bridge_pending pending[BRIDGE_PENDING_MAX];
    struct bridge_call calls[BRIDGE_CALLS_MAX];
    struct bridge_block blocks[BRIDGE_BLOCKS_MAX];
    struct bridge_numbers numbers;
};

/* Starts with every MSN unknown. */
void bridge_init(struct bridge *bridge, uint16_t app_id20, uint16_t app_id11);

/* The adapter's numbers from now on. A CONNECT_REQ goes out on the EAZ of the
 * known MSN whose digits are its calling party number's digits (the lowest
 * such n); without such an MSN (none known, none equal, or no digits given) on
 * the EAZ of the number's last digit, EAZ 0 for a number without digits. A
 * CONNECT_IND for EAZ n names MSN n's digits as its called party number when
 * MSN n is known and has digits, else the EAZ digit alone. */
void bridge_set_numbers(struct bridge *bridge, const struct bridge_numbers *numbers);

/* One message of the application, `size` bytes (its length word says how many
 * it claims). */
void bridge_from_app(struct bridge *bridge, const uint8_t *message, size_t size, struct bridge_output *out);

/* One message of the driver, `size` bytes: its length word's, and a DATA_B3_IND's
 * data after it. */
void bridge_from_driver(struct bridge *bridge, const uint8_t *message, size_t size, struct bridge_output *out);

/* The CAPI 2.0 info value that a CAPI 1.1 info value of the driver, or of
 * libvemtix-capi, says. */
unsigned bridge_info_from_11(unsigned info11);
/* The reason of a 2.0 DISCONNECT_IND (layer 1) or DISCONNECT_B3_IND (layer 3)
 * for the info value of the 1.1 indication. */
unsigned bridge_reason_from_11(unsigned info11, unsigned layer);
/* The CAPI 1.1 reject byte of a CAPI 2.0 CONNECT_RESP's Reject. */
uint8_t bridge_reject_to_11(unsigned reject20);

enum { BRIDGE_PROFILE_SIZE = 64 };

/* The 64-byte CAPI 2.0 profile of the one controller: two B channels and the B
 * protocols that translate to the driver's. */
void bridge_profile(uint8_t profile[BRIDGE_PROFILE_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
