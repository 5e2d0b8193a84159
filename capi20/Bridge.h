/* The translation core between a CAPI 2.0 application and the CAPI 1.1 driver
 * that vemtix hosts: one bridge per application, fed with the application's
 * 2.0 messages and with the driver's 1.1 messages, answering what goes to the
 * driver, what goes to the application, and what the application's put is
 * told. Pure C, no I/O: the module does the calls, the tests feed bytes. */
#ifndef VEMTIX_CAPI20_BRIDGE_H
#define VEMTIX_CAPI20_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* The longest message either side is given: 1.1 messages are at most 180
     * bytes, a 2.0 message made from one grows by its wider identifiers. */
    BRIDGE_MESSAGE_ROOM = 256,
    /* The most messages one message in makes. */
    BRIDGE_OUT_MAX = 4,
    /* Requests of the application that wait for their confirmation. */
    BRIDGE_PENDING_MAX = 64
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
};

/* A request passed to the driver: its 1.1 message number, and the number the
 * application gave it, which its confirmation carries back. */
struct bridge_pending {
    uint8_t used;
    uint8_t command; /* 1.1 */
    uint16_t number11;
    uint16_t number20;
};

struct bridge {
    uint16_t app_id20; /* libcapi20's */
    uint16_t app_id11; /* the driver's */
    uint16_t next_number11;
    struct bridge_pending pending[BRIDGE_PENDING_MAX];
};

void bridge_init(struct bridge *bridge, uint16_t app_id20, uint16_t app_id11);

/* One message of the application, `size` bytes (its length word says how many
 * it claims). */
void bridge_from_app(struct bridge *bridge, const uint8_t *message, size_t size, struct bridge_output *out);

/* One message of the driver, `size` bytes. */
void bridge_from_driver(struct bridge *bridge, const uint8_t *message, size_t size, struct bridge_output *out);

/* The CAPI 2.0 info value that a CAPI 1.1 info value of the driver, or of
 * libvemtix-capi, says. */
unsigned bridge_info_from_11(unsigned info11);

enum { BRIDGE_PROFILE_SIZE = 64 };

/* The 64-byte CAPI 2.0 profile of the one controller: two B channels and the B
 * protocols that translate to the driver's. */
void bridge_profile(uint8_t profile[BRIDGE_PROFILE_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
