/*
 * libvemtix-capi: CAPI 1.1 for Linux programs, through the running vemtix and
 * the driver it hosts. C, POSIX only.
 *
 *     #include <vemtix/capi-app.h>
 *     cc app.c $(pkg-config --cflags --libs libvemtix-capi)
 *
 * Every function answers a CAPI 1.1 info value (VEMTIX_CAPI_OK on success);
 * vemtix_capi_info_name names each. A handle may be used from several threads:
 * its calls take turns. A message that vemtix_capi_get_message gives stays valid
 * until the next call on the same handle.
 */
#ifndef VEMTIX_CAPI_APP_H
#define VEMTIX_CAPI_APP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VEMTIX_CAPI_OK = 0x0000,
    VEMTIX_CAPI_REGISTER_ERROR = 0x1001,
    VEMTIX_CAPI_WRONG_APP_ID = 0x1002,
    VEMTIX_CAPI_MESSAGE_ERROR = 0x1003,
    VEMTIX_CAPI_WRONG_COMMAND = 0x1004,
    VEMTIX_CAPI_QUEUE_FULL = 0x1005,
    VEMTIX_CAPI_QUEUE_EMPTY = 0x1006,
    VEMTIX_CAPI_MESSAGES_LOST = 0x1007,
    VEMTIX_CAPI_DATA_LENGTH_NOT_SUPPORTED = 0x320D, /* more B3 data than registered */
    /* The library's own: no CAPI 1.1 value says these. */
    VEMTIX_CAPI_NOT_RUNNING = 0x10F0,     /* no vemtix listens on the socket */
    VEMTIX_CAPI_REFUSED = 0x10F1,         /* vemtix or the socket's folder refused this user */
    VEMTIX_CAPI_CONNECTION_LOST = 0x10F2, /* vemtix ended or broke the connection */
    VEMTIX_CAPI_NO_RESOURCES = 0x10F3,    /* memory or descriptors ran out */
    VEMTIX_CAPI_NOT_A_FOLDER = 0x10F4,    /* something else is where the socket's folder belongs */
    VEMTIX_CAPI_NOT_OFFERED = 0x10F5      /* the running vemtix is older than the operation */
};

typedef struct vemtix_capi_app vemtix_capi_app;

/* Registers an application with a message buffer of buffer_size bytes and the
 * three CAPI 1.1 register numbers; *app is the new handle on success, else NULL.
 * max_b3_block_size is at most VEMTIX_CAPI_DATA_MAX (2048). */
unsigned vemtix_capi_register(uint16_t buffer_size, uint16_t max_logical_connections,
                              uint16_t max_b3_blocks, uint16_t max_b3_block_size,
                              vemtix_capi_app **app);
/* The application id the driver gave. */
uint16_t vemtix_capi_app_id(vemtix_capi_app *app);
/* Releases the application and frees the handle, whatever the answer. */
unsigned vemtix_capi_release(vemtix_capi_app *app);
/* Puts one message: its first word is its length (8..180), its second the
 * application's id. A DATA_B3_REQ brings its data right after it in the same
 * buffer, and its 32-bit Data field holds the offset of the data from the
 * message's first byte, which is the message's length; its data length field
 * counts the data (at most the registered most B3 block length, else
 * VEMTIX_CAPI_DATA_LENGTH_NOT_SUPPORTED). The answer is the driver's: 0 when
 * it took the message, else the info value it gave back. */
unsigned vemtix_capi_put_message(vemtix_capi_app *app, const void *message);
/* The next message for the application, or VEMTIX_CAPI_QUEUE_EMPTY without
 * waiting; VEMTIX_CAPI_MESSAGES_LOST (and *message NULL) once where messages
 * were dropped, vemtix_capi_messages_lost giving how many in all. A
 * DATA_B3_IND comes as a DATA_B3_REQ goes: its data right after it, its Data
 * field the offset of the data. Each DATA_B3_IND is answered with a
 * DATA_B3_RESP; while as many as the registered most B3 data blocks of one
 * NCCI wait for theirs, the next ones of that NCCI are dropped and counted. */
unsigned vemtix_capi_get_message(vemtix_capi_app *app, const void **message);
/* Waits up to timeout_ms (negative: without end; 0: only looks) until a message
 * or a loss is there to get, also one that another thread's call received:
 * VEMTIX_CAPI_OK, else VEMTIX_CAPI_QUEUE_EMPTY; VEMTIX_CAPI_CONNECTION_LOST at
 * once when vemtix ended the connection. */
unsigned vemtix_capi_wait_for_message(vemtix_capi_app *app, int timeout_ms);
/* The descriptor to poll for reading in the caller's own loop (not the socket:
 * only poll it): readable while vemtix_capi_get_message has something, messages
 * that the library keeps included, or the connection ended. It may also be
 * readable while an answer waits for another thread's call. */
int vemtix_capi_fileno(vemtix_capi_app *app);
/* Messages dropped for this application so far (0 when the driver did not say). */
uint32_t vemtix_capi_messages_lost(vemtix_capi_app *app);

/* The driver, without registering. */
unsigned vemtix_capi_installed(void);
unsigned vemtix_capi_get_manufacturer(char buffer[64]);
/* CAPI major, minor, driver major, minor. */
unsigned vemtix_capi_get_version(uint32_t version[4]);
unsigned vemtix_capi_get_serial_number(char buffer[8]);
/* VEMTIX_CAPI_OFFERS_* of <vemtix/capi-gateway.h>. */
unsigned vemtix_capi_get_offers(uint32_t *offers);

/* The ten subscriber numbers (MSN 0 to 9) stored in the adapter on vemtix's
 * open line, as far as vemtix knows them: the adapter answers MSN n as EAZ n. */
enum {
    VEMTIX_CAPI_MSN_COUNT = 10,
    VEMTIX_CAPI_MSN_SIZE = 32 /* a number's room, its NUL included */
};
typedef struct vemtix_capi_numbers {
    uint16_t known; /* bit n: msn[n] is the number stored at n (it may be empty) */
    char msn[VEMTIX_CAPI_MSN_COUNT][VEMTIX_CAPI_MSN_SIZE]; /* NUL-ended; "" when unknown */
} vemtix_capi_numbers;

/* Fills *numbers, without registering. A number is known when the number
 * dialog or vemtix-msn read it from that adapter or stored it there, in this
 * run of vemtix or before; every number is unknown while no line is open.
 * VEMTIX_CAPI_NOT_OFFERED, with every number unknown, from a vemtix too old to
 * tell them; on any other failure too every number is unknown. */
unsigned vemtix_capi_get_numbers(vemtix_capi_numbers *numbers);

/* "queue empty" for 0x1006; "unknown info value" for a value without a name. */
const char *vemtix_capi_info_name(unsigned info);
/* The CAPI 1.1 name of a command ("LISTEN") and of a subcommand ("CONF"); NULL
 * for a code without one. */
const char *vemtix_capi_command_name(uint8_t command);
const char *vemtix_capi_subcommand_name(uint8_t subcommand);

#ifdef __cplusplus
}
#endif

#endif
