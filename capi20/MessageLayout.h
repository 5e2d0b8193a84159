/* CAPI messages described as data: a layout is the list of a message's
 * parameters after its 8-byte header, one letter each, and one walker reads and
 * writes every message by its layout. Used for both CAPI versions: their header
 * is the same (length, application id, command, subcommand, message number),
 * their parameters differ. Pure C, no I/O. */
#ifndef VEMTIX_CAPI20_MESSAGE_LAYOUT_H
#define VEMTIX_CAPI20_MESSAGE_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CAPI_HEADER_SIZE = 8,
    /* The most parameters a layout has. */
    CAPI_LAYOUT_FIELDS_MAX = 16
};

/* Parameter letters: 'b' byte, 'w' word, 'd' double word, 'q' quad word (all
 * little-endian), 's' a struct (a length byte, or 0xFF and a length word, then
 * that many bytes). */
struct capi_layout {
    uint8_t command;
    uint8_t subcommand;
    const char *name;
    const char *params;
    /* Parameters from this index on may be missing at the end of a message (the
     * 64-bit data field of DATA_B3); the length of params when none may. */
    uint8_t optional_from;
};

struct capi_field {
    uint64_t value;       /* of a number */
    const uint8_t *bytes; /* of a struct: its contents, without the length */
    uint16_t length;      /* of a struct's contents */
    uint8_t present;      /* 0: an optional parameter that the message left out */
};

struct capi_header {
    uint16_t length;
    uint16_t app_id;
    uint8_t command;
    uint8_t subcommand;
    uint16_t number;
};

struct capi_fields {
    struct capi_header header;
    size_t count;
    struct capi_field field[CAPI_LAYOUT_FIELDS_MAX];
};

uint16_t capi_get_word(const uint8_t *bytes);
uint32_t capi_get_dword(const uint8_t *bytes);
uint64_t capi_get_qword(const uint8_t *bytes);
void capi_put_word(uint8_t *bytes, uint16_t value);
void capi_put_dword(uint8_t *bytes, uint32_t value);
void capi_put_qword(uint8_t *bytes, uint64_t value);

/* The header of a message of at least CAPI_HEADER_SIZE bytes. */
struct capi_header capi_read_header(const uint8_t *message);

/* Reads the `size` bytes of `message` by `layout`; structs point into the
 * message. 0 when every parameter is there and the message's length word is
 * `size`, else -1 (and nothing of `out` is to be used). Bytes after the last
 * parameter are allowed: a later edition may add parameters. */
int capi_decode(const uint8_t *message, size_t size, const struct capi_layout *layout,
                struct capi_fields *out);

/* Reads the contents of a struct by `layout` (a struct of parameters, as the
 * B protocol is); the header of `out` stays 0. */
int capi_decode_struct(const uint8_t *bytes, size_t size, const struct capi_layout *layout,
                       struct capi_fields *out);

/* Writes a message of `layout` from `in` (header and fields; optional fields
 * that are not present are left out) into `buffer`; the length word is set.
 * The message's length, or 0 when it does not fit `room` or a struct is longer
 * than 0xFFFF bytes. */
size_t capi_encode(uint8_t *buffer, size_t room, const struct capi_layout *layout,
                   const struct capi_fields *in);

/* Looks `command` and `subcommand` up in a table of `count` layouts; NULL when
 * the table has none. */
const struct capi_layout *capi_layout_find(const struct capi_layout *table, size_t count,
                                           uint8_t command, uint8_t subcommand);

#ifdef __cplusplus
}
#endif

#endif
