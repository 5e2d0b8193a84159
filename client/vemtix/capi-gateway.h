/*
 * The packets between a CAPI application and the running vemtix: what
 * libvemtix-capi sends over the program's local socket and what it receives.
 * Applications use <vemtix/capi-app.h>; this header is for reading the wire.
 *
 * The socket is a Unix-domain socket of type SOCK_SEQPACKET at
 * $XDG_RUNTIME_DIR/vemtix/capi (without XDG_RUNTIME_DIR, or with a relative one:
 * $TMPDIR/runtime-USER in its place, TMPDIR default /tmp). Its folder is the
 * user's own, mode 0700; vemtix takes connections from the same user and from
 * root only.
 *
 * One packet is one operation. Every packet starts with a 4-byte header: the
 * operation word, then an info word (CAPI 1.1 info values; 0 in a client's
 * packets). Every word and double word is little-endian. The program answers each
 * operation of a client with one packet whose operation word has
 * VEMTIX_CAPI_REPLY added, in the order the operations came; the messages of the
 * driver come between those answers, unasked, in the order the driver queued them.
 *
 * One connection is one application: a REGISTER makes it one, and the end of the
 * connection releases it, however the client ended. A connection that never
 * registers may ask QUERY any number of times.
 *
 *   REGISTER  client: header, word message buffer size (1..65535), word most
 *             logical connections, word most B3 data blocks, word most B3 data
 *             block length (at most VEMTIX_CAPI_DATA_MAX); 12 bytes.
 *             reply:  header (info 0 or 0x1001), word application id; 6 bytes.
 *   PUT       client: header, then one CAPI message whose length word is the
 *             message's length (8..180) and whose application id word is the
 *             connection's own (0x1003 and 0x1002 otherwise). A DATA_B3_REQ
 *             brings its data right after it, as many bytes as its data length
 *             field says, and its Data field holds the offset of the data from
 *             the message's first byte, that is the message's length (0x1003
 *             otherwise); more data than the registered most B3 block length
 *             is refused with 0x320D. Nothing follows any other message.
 *             reply:  header with the driver's or the program's info value; 4 bytes.
 *   RELEASE   client: header; 4 bytes. reply: header; then the program closes.
 *   QUERY     client: header; 4 bytes.
 *             reply:  header (info: the driver's answer to "installed", 0 when it
 *             is ready, 0x1004 when it cannot tell), double word offers
 *             (VEMTIX_CAPI_OFFERS_*), four double words version (CAPI major,
 *             minor, driver major, minor), 64 bytes manufacturer, 8 bytes serial
 *             number (both NUL-ended, empty when not offered); 96 bytes.
 *   NUMBERS   client: header; 4 bytes.
 *             reply:  header (info 0), word known (bit n: MSN n is known),
 *             then the ten subscriber numbers MSN 0 to 9 of the adapter on
 *             the open line, each in VEMTIX_CAPI_MSN_SIZE bytes, NUL-ended and
 *             NUL-padded (all NUL when unknown); 326 bytes. The adapter
 *             answers MSN n as EAZ n. A number is known when the number dialog
 *             or vemtix-msn read it from that adapter, or stored it there:
 *             vemtix keeps the last of these for each serial device in the
 *             number record (see vemtix(1)), and what the dialog read or
 *             stored in this run. While no line is open, or when the open
 *             line's device has no record, every number is unknown; so is a
 *             number longer than VEMTIX_CAPI_MSN_SIZE - 1 bytes. A vemtix
 *             older than this operation refuses it with 0x1004, as any
 *             unknown operation.
 *   MESSAGE   program, unasked: header (info 0), then one CAPI message; a
 *             DATA_B3_IND's data after it, by the rule of PUT. An indication
 *             that does not fit the registration (more data than the most
 *             block length, or more DATA_B3_IND of one NCCI waiting for their
 *             DATA_B3_RESP than the most B3 data blocks) is not sent: it counts
 *             among the lost.
 *   LOST      program, unasked: header (info 0x1007), double word how many
 *             messages for this application were dropped at this point (0: the
 *             driver lost some and did not say how many); 8 bytes.
 *
 * A packet the program cannot take (too short, an unknown operation, a second
 * REGISTER, a PUT before REGISTER) is answered with its operation word plus
 * VEMTIX_CAPI_REPLY and the info value that says why; the connection stays. A
 * packet too short for a header, an empty one included, is answered with
 * VEMTIX_CAPI_REPLY alone and 0x1003. An operation word that has
 * VEMTIX_CAPI_REPLY set already is no client's: it is answered with
 * VEMTIX_CAPI_REPLY alone and 0x1004, so that the answer cannot read as that of
 * another operation.
 */
#ifndef VEMTIX_CAPI_GATEWAY_H
#define VEMTIX_CAPI_GATEWAY_H

#define VEMTIX_CAPI_SOCKET_FOLDER "vemtix"
#define VEMTIX_CAPI_SOCKET_NAME "capi"

enum {
    VEMTIX_CAPI_OP_REGISTER = 0x0001,
    VEMTIX_CAPI_OP_PUT = 0x0002,
    VEMTIX_CAPI_OP_RELEASE = 0x0003,
    VEMTIX_CAPI_OP_QUERY = 0x0004,
    VEMTIX_CAPI_OP_NUMBERS = 0x0005,
    VEMTIX_CAPI_OP_MESSAGE = 0x0010,
    VEMTIX_CAPI_OP_LOST = 0x0011,
    VEMTIX_CAPI_REPLY = 0x8000
};

enum {
    VEMTIX_CAPI_HEADER_SIZE = 4,
    VEMTIX_CAPI_REGISTER_SIZE = 12,
    VEMTIX_CAPI_REGISTER_REPLY_SIZE = 6,
    VEMTIX_CAPI_QUERY_REPLY_SIZE = 96,
    VEMTIX_CAPI_NUMBERS_REPLY_SIZE = 326,
    VEMTIX_CAPI_LOST_SIZE = 8,
    VEMTIX_CAPI_MESSAGE_MIN = 8,
    VEMTIX_CAPI_MESSAGE_MAX = 180,
    /* The most B3 data one DATA_B3 message carries. */
    VEMTIX_CAPI_DATA_MAX = 2048,
    /* The largest packet either side sends. */
    VEMTIX_CAPI_PACKET_MAX = VEMTIX_CAPI_HEADER_SIZE + VEMTIX_CAPI_MESSAGE_MAX + VEMTIX_CAPI_DATA_MAX
};

/* DATA_B3 (command 0x86): the REQ and the IND carry data; offsets of their fields
 * in the message. */
enum {
    VEMTIX_CAPI_COMMAND_DATA_B3 = 0x86,
    VEMTIX_CAPI_DATA_B3_NCCI = 8,         /* word */
    VEMTIX_CAPI_DATA_B3_DATA_LENGTH = 10, /* word: bytes of data */
    VEMTIX_CAPI_DATA_B3_DATA = 12,        /* double word: offset of the data */
    VEMTIX_CAPI_DATA_B3_LENGTH = 19       /* the message's length, data not counted */
};

/* Offsets in the QUERY reply. */
enum {
    VEMTIX_CAPI_QUERY_OFFERS = 4,
    VEMTIX_CAPI_QUERY_VERSION = 8,
    VEMTIX_CAPI_QUERY_MANUFACTURER = 24,
    VEMTIX_CAPI_QUERY_SERIAL = 88
};

/* Offsets in the NUMBERS reply: MSN n at VEMTIX_CAPI_NUMBERS_MSN + n *
 * VEMTIX_CAPI_MSN_SIZE (VEMTIX_CAPI_MSN_SIZE is in <vemtix/capi-app.h>). */
enum {
    VEMTIX_CAPI_NUMBERS_KNOWN = 4,
    VEMTIX_CAPI_NUMBERS_MSN = 6
};

/* What the driver offers besides register, release and put. */
enum {
    VEMTIX_CAPI_OFFERS_GET_MESSAGE = 1u << 0,
    VEMTIX_CAPI_OFFERS_INSTALLED = 1u << 1,
    VEMTIX_CAPI_OFFERS_MANUFACTURER = 1u << 2,
    VEMTIX_CAPI_OFFERS_VERSION = 1u << 3,
    VEMTIX_CAPI_OFFERS_SERIAL_NUMBER = 1u << 4
};

#endif
