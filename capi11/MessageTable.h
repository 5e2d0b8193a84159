/*
 * The CAPI 1.1 messages: each message's parameters described once, as data, and
 * one decoder, encoder and printer driven by that description. The stand-in
 * driver's traces, ta-sim, vemtix-capi and the tests all read this table, so a
 * layout is written down in one place only. C, no I/O, usable from C++.
 *
 * A message is an 8-byte header (total length, application id, command,
 * subcommand, message number; words little-endian), then its parameters in the
 * order of its layout. A parameter is a byte, a word, a double word (all
 * little-endian) or a struct: a length byte, then that many bytes. A struct that
 * lies wholly beyond the message's length reads as empty, as CAPI 1.1 lets a
 * sender leave trailing empty structs out.
 *
 * B3 data: the Data field of DATA_B3_REQ and DATA_B3_IND holds the offset in
 * bytes from the message's first byte to its data, and the data follows the
 * message at once (so the offset equals the message's length); Data Length
 * counts the data. The same in both directions, and on the serial line.
 */
#ifndef VEMTIX_CAPI11_MESSAGE_TABLE_H
#define VEMTIX_CAPI11_MESSAGE_TABLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CAPI11_HEADER_SIZE = 8,
    /* 172 bytes of parameters at most. */
    CAPI11_MAX_LENGTH = 180,
    CAPI11_MAX_FIELDS = 8,
    /* A struct's contents: its length byte counts up to 255. */
    CAPI11_MAX_STRUCT = 255
};

enum {
    CAPI11_REQ = 0x00,
    CAPI11_CONF = 0x01,
    CAPI11_IND = 0x02,
    CAPI11_RESP = 0x03
};

enum {
    CAPI11_RESET_B3 = 0x01,
    CAPI11_CONNECT = 0x02,
    CAPI11_CONNECT_ACTIVE = 0x03,
    CAPI11_DISCONNECT = 0x04,
    CAPI11_LISTEN = 0x05,
    CAPI11_GET_PARAMS = 0x06,
    CAPI11_INFO = 0x07,
    CAPI11_DATA = 0x08,
    CAPI11_CONNECT_INFO = 0x09,
    CAPI11_SELECT_B2_PROTOCOL = 0x40,
    CAPI11_SELECT_B3_PROTOCOL = 0x80,
    CAPI11_LISTEN_B3 = 0x81,
    CAPI11_CONNECT_B3 = 0x82,
    CAPI11_CONNECT_B3_ACTIVE = 0x83,
    CAPI11_DISCONNECT_B3 = 0x84,
    CAPI11_GET_B3_PARAMS = 0x85,
    CAPI11_DATA_B3 = 0x86,
    CAPI11_HANDSET = 0x87,
    CAPI11_MANUFACTURER = 0xFF
};

/* Info values of CAPI 1.1 messages (the 0x10xx ones of the operations are in
 * the module and client headers). 0x34xx: cleared by the network, the low byte
 * the network's cause with its top bit set. */
enum {
    CAPI11_INFO_OK = 0x0000,
    CAPI11_INFO_MESSAGE_ERROR = 0x1003,
    CAPI11_INFO_WRONG_CONTROLLER = 0x2001,
    CAPI11_INFO_WRONG_PLCI = 0x2002,
    CAPI11_INFO_WRONG_NCCI = 0x2003,
    CAPI11_INFO_WRONG_TYPE = 0x2004,
    CAPI11_INFO_BAD_B_CHANNEL = 0x3101,
    CAPI11_INFO_BAD_B2_PROTOCOL = 0x3105,
    CAPI11_INFO_BAD_B3_PROTOCOL = 0x3107,
    CAPI11_INFO_CONTROLLER_ERROR = 0x3201,
    CAPI11_INFO_REGISTRATION_CONFLICT = 0x3202,
    CAPI11_INFO_NOT_SUPPORTED = 0x3203,
    CAPI11_INFO_PLCI_NOT_ACTIVE = 0x3204,
    CAPI11_INFO_NCCI_NOT_ACTIVE = 0x3205,
    CAPI11_INFO_B2_NOT_SUPPORTED = 0x3206,
    CAPI11_INFO_B2_CHANGE_NOT_POSSIBLE = 0x3207,
    CAPI11_INFO_B3_NOT_SUPPORTED = 0x3208,
    CAPI11_INFO_B3_CHANGE_NOT_POSSIBLE = 0x3209,
    CAPI11_INFO_DATA_LENGTH_NOT_SUPPORTED = 0x320D,
    CAPI11_INFO_NETWORK_CAUSE = 0x3400
};

enum capi11_type {
    CAPI11_BYTE = 1,
    CAPI11_WORD = 2,
    CAPI11_DWORD = 4,
    CAPI11_STRUCT = 0
};

struct capi11_field {
    const char *name; /* "plci", "info", "called_party", ... */
    enum capi11_type type;
};

struct capi11_layout {
    uint8_t command;
    uint8_t subcommand;
    const char *name; /* "CONNECT_B3_CONF" */
    unsigned count;
    struct capi11_field fields[CAPI11_MAX_FIELDS];
};

/* One parameter's value: a number, or a struct's contents (without its length
 * byte). A decoded struct points into the message it came from. */
struct capi11_value {
    uint32_t number;
    const uint8_t *bytes;
    uint8_t size;
};

struct capi11_message {
    uint16_t length; /* set by capi11_encode */
    uint16_t app_id;
    uint8_t command;
    uint8_t subcommand;
    uint16_t number;
    const struct capi11_layout *layout; /* NULL: a message the table does not hold */
    struct capi11_value values[CAPI11_MAX_FIELDS];
};

enum capi11_result {
    CAPI11_DECODED = 0,
    CAPI11_TOO_SHORT,       /* fewer than 8 bytes, or fewer than its length word says */
    CAPI11_BAD_LENGTH,      /* a length word outside 8..180 */
    CAPI11_UNKNOWN,         /* the header is sound; the table has no layout for it */
    CAPI11_BAD_PARAMETERS   /* the parameters do not fill the length as the layout says */
};

/* The layout of a message, NULL when the table holds none. */
const struct capi11_layout *capi11_find_layout(uint8_t command, uint8_t subcommand);
/* Every layout of the table, *count of them. */
const struct capi11_layout *capi11_layouts(size_t *count);
/* The index of a field of the layout by its name, -1 when it has none. */
int capi11_field_index(const struct capi11_layout *layout, const char *name);

/* "CONNECT_B3" and "CONF"; NULL for a code CAPI 1.1 does not name. */
const char *capi11_command_name(uint8_t command);
const char *capi11_subcommand_name(uint8_t subcommand);
/* "CONNECT_B3_CONF", or "command 0x42 subcommand 0x07" for a pair without a
 * name; cut to fit `room` bytes, NUL included. */
void capi11_message_name(uint8_t command, uint8_t subcommand, char *out, size_t room);

/* "user busy" for 0x3491, "wrong PLCI" for 0x2002; NULL for a value without a
 * name here (the 0x10xx values of the operations are the client's to name). */
const char *capi11_info_name(unsigned info);

/* Reads `size` bytes: the header always when there are 8, and the parameters
 * when the table has the layout. Bytes beyond the length word are not read. */
enum capi11_result capi11_decode(const void *bytes, size_t size, struct capi11_message *message);

/* Writes the message by its layout and sets its length: the length, or 0 when
 * it has no layout, a value does not fit its field, or `room` is too small. */
size_t capi11_encode(struct capi11_message *message, void *out, size_t room);

/* The parameters as text, "plci 0x0001 info 0x3491", a struct as its bytes in
 * hex ("called_party 81 31 30 30"); cut to fit `room` bytes, NUL included. The
 * length the whole text needs, as snprintf counts. */
size_t capi11_format_parameters(const struct capi11_message *message, char *out, size_t room);

/* A field's value by name: 0 (and no bytes) when the layout has no such field. */
uint32_t capi11_get(const struct capi11_message *message, const char *name);
/* Sets a field by name; 0 when the layout has no such field, else 1. */
int capi11_set(struct capi11_message *message, const char *name, uint32_t number);
int capi11_set_struct(struct capi11_message *message, const char *name, const void *bytes, uint8_t size);

/* How many bytes of B3 data follow the message on the line and in a module's
 * buffer: the Data Length of a DATA_B3_REQ or DATA_B3_IND, 0 for any other
 * message and for one too short to say. Reads only the message's own bytes. */
uint16_t capi11_data_length(const void *message, size_t size);

/* The manufacturer request of this driver and its adapter: the application of
 * its header was released, so the controller clears its calls and listens. It
 * gets no confirmation: the application is gone. */
enum { CAPI11_MANUFACTURER_RELEASE = 0x0001 };

/* A message of the layout with every value 0 and every struct empty. */
void capi11_init(struct capi11_message *message, uint16_t app_id, uint8_t command, uint8_t subcommand,
                 uint16_t number);

#ifdef __cplusplus
}
#endif

#endif
