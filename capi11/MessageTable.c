/* The CAPI 1.1 layouts as published for the DOS and Windows interface, and the
 * one walker that reads, writes and prints a message by them. */
#include "capi11/MessageTable.h"

#include <stdio.h>
#include <string.h>

#define B CAPI11_BYTE
#define W CAPI11_WORD
#define D CAPI11_DWORD
#define S CAPI11_STRUCT

static const struct capi11_layout g_layouts[] = {
    {CAPI11_LISTEN, CAPI11_REQ, "LISTEN_REQ", 4,
     {{"controller", B}, {"info_mask", D}, {"eaz_mask", W}, {"si_mask", W}}},
    {CAPI11_LISTEN, CAPI11_CONF, "LISTEN_CONF", 2, {{"controller", B}, {"info", W}}},

    {CAPI11_CONNECT, CAPI11_REQ, "CONNECT_REQ", 7,
     {{"controller", B}, {"b_channel", B}, {"info_mask", D}, {"service", B}, {"add_info", B}, {"eaz", B},
      {"called_party", S}}},
    {CAPI11_CONNECT, CAPI11_CONF, "CONNECT_CONF", 2, {{"plci", W}, {"info", W}}},
    {CAPI11_CONNECT, CAPI11_IND, "CONNECT_IND", 6,
     {{"plci", W}, {"controller", B}, {"service", B}, {"add_info", B}, {"eaz", B}, {"calling_party", S}}},
    {CAPI11_CONNECT, CAPI11_RESP, "CONNECT_RESP", 2, {{"plci", W}, {"reject", B}}},

    {CAPI11_CONNECT_ACTIVE, CAPI11_IND, "CONNECT_ACTIVE_IND", 2, {{"plci", W}, {"connected_party", S}}},
    {CAPI11_CONNECT_ACTIVE, CAPI11_RESP, "CONNECT_ACTIVE_RESP", 1, {{"plci", W}}},

    {CAPI11_SELECT_B2_PROTOCOL, CAPI11_REQ, "SELECT_B2_PROTOCOL_REQ", 3,
     {{"plci", W}, {"b2_protocol", B}, {"dlpd", S}}},
    {CAPI11_SELECT_B2_PROTOCOL, CAPI11_CONF, "SELECT_B2_PROTOCOL_CONF", 2, {{"plci", W}, {"info", W}}},
    {CAPI11_SELECT_B3_PROTOCOL, CAPI11_REQ, "SELECT_B3_PROTOCOL_REQ", 3,
     {{"plci", W}, {"b3_protocol", B}, {"ncpd", S}}},
    {CAPI11_SELECT_B3_PROTOCOL, CAPI11_CONF, "SELECT_B3_PROTOCOL_CONF", 2, {{"plci", W}, {"info", W}}},

    {CAPI11_LISTEN_B3, CAPI11_REQ, "LISTEN_B3_REQ", 1, {{"plci", W}}},
    {CAPI11_LISTEN_B3, CAPI11_CONF, "LISTEN_B3_CONF", 2, {{"plci", W}, {"info", W}}},

    {CAPI11_CONNECT_B3, CAPI11_REQ, "CONNECT_B3_REQ", 2, {{"plci", W}, {"ncpi", S}}},
    {CAPI11_CONNECT_B3, CAPI11_CONF, "CONNECT_B3_CONF", 3, {{"plci", W}, {"ncci", W}, {"info", W}}},
    {CAPI11_CONNECT_B3, CAPI11_IND, "CONNECT_B3_IND", 3, {{"ncci", W}, {"plci", W}, {"ncpi", S}}},
    {CAPI11_CONNECT_B3, CAPI11_RESP, "CONNECT_B3_RESP", 3, {{"ncci", W}, {"reject", B}, {"ncpi", S}}},

    {CAPI11_CONNECT_B3_ACTIVE, CAPI11_IND, "CONNECT_B3_ACTIVE_IND", 2, {{"ncci", W}, {"ncpi", S}}},
    {CAPI11_CONNECT_B3_ACTIVE, CAPI11_RESP, "CONNECT_B3_ACTIVE_RESP", 1, {{"ncci", W}}},

    {CAPI11_DATA_B3, CAPI11_REQ, "DATA_B3_REQ", 5,
     {{"ncci", W}, {"data_length", W}, {"data", D}, {"block_number", B}, {"flags", W}}},
    {CAPI11_DATA_B3, CAPI11_CONF, "DATA_B3_CONF", 3, {{"ncci", W}, {"block_number", B}, {"info", W}}},
    {CAPI11_DATA_B3, CAPI11_IND, "DATA_B3_IND", 5,
     {{"ncci", W}, {"data_length", W}, {"data", D}, {"block_number", B}, {"flags", W}}},
    {CAPI11_DATA_B3, CAPI11_RESP, "DATA_B3_RESP", 2, {{"ncci", W}, {"block_number", B}}},

    {CAPI11_DISCONNECT_B3, CAPI11_REQ, "DISCONNECT_B3_REQ", 2, {{"ncci", W}, {"ncpi", S}}},
    {CAPI11_DISCONNECT_B3, CAPI11_CONF, "DISCONNECT_B3_CONF", 2, {{"ncci", W}, {"info", W}}},
    {CAPI11_DISCONNECT_B3, CAPI11_IND, "DISCONNECT_B3_IND", 3, {{"ncci", W}, {"info", W}, {"ncpi", S}}},
    {CAPI11_DISCONNECT_B3, CAPI11_RESP, "DISCONNECT_B3_RESP", 1, {{"ncci", W}}},

    {CAPI11_DISCONNECT, CAPI11_REQ, "DISCONNECT_REQ", 2, {{"plci", W}, {"cause", B}}},
    {CAPI11_DISCONNECT, CAPI11_CONF, "DISCONNECT_CONF", 2, {{"plci", W}, {"info", W}}},
    {CAPI11_DISCONNECT, CAPI11_IND, "DISCONNECT_IND", 2, {{"plci", W}, {"info", W}}},
    {CAPI11_DISCONNECT, CAPI11_RESP, "DISCONNECT_RESP", 1, {{"plci", W}}},

    {CAPI11_INFO, CAPI11_REQ, "INFO_REQ", 2, {{"plci", W}, {"info_mask", D}}},
    {CAPI11_INFO, CAPI11_CONF, "INFO_CONF", 2, {{"plci", W}, {"info", W}}},
    {CAPI11_INFO, CAPI11_IND, "INFO_IND", 3, {{"plci", W}, {"info_number", W}, {"info_element", S}}},
    {CAPI11_INFO, CAPI11_RESP, "INFO_RESP", 1, {{"plci", W}}},

    /* This driver's own, between it and its adapter. */
    {CAPI11_MANUFACTURER, CAPI11_REQ, "MANUFACTURER_REQ", 1, {{"function", W}}},
};

#undef B
#undef W
#undef D
#undef S

struct command_name {
    uint8_t code;
    const char *name;
};

/* The command codes are those of CAPI 1.1, which differ from those of later versions. */
static const struct command_name g_commands[] = {
    {CAPI11_RESET_B3, "RESET_B3"},
    {CAPI11_CONNECT, "CONNECT"},
    {CAPI11_CONNECT_ACTIVE, "CONNECT_ACTIVE"},
    {CAPI11_DISCONNECT, "DISCONNECT"},
    {CAPI11_LISTEN, "LISTEN"},
    {CAPI11_GET_PARAMS, "GET_PARAMS"},
    {CAPI11_INFO, "INFO"},
    {CAPI11_DATA, "DATA"},
    {CAPI11_CONNECT_INFO, "CONNECT_INFO"},
    {CAPI11_SELECT_B2_PROTOCOL, "SELECT_B2_PROTOCOL"},
    {CAPI11_SELECT_B3_PROTOCOL, "SELECT_B3_PROTOCOL"},
    {CAPI11_LISTEN_B3, "LISTEN_B3"},
    {CAPI11_CONNECT_B3, "CONNECT_B3"},
    {CAPI11_CONNECT_B3_ACTIVE, "CONNECT_B3_ACTIVE"},
    {CAPI11_DISCONNECT_B3, "DISCONNECT_B3"},
    {CAPI11_GET_B3_PARAMS, "GET_B3_PARAMS"},
    {CAPI11_DATA_B3, "DATA_B3"},
    {CAPI11_HANDSET, "HANDSET"},
    {CAPI11_MANUFACTURER, "MANUFACTURER"},
};

static const char *const g_subcommands[] = {"REQ", "CONF", "IND", "RESP"};

struct info_name {
    unsigned info;
    const char *name;
};

static const struct info_name g_infos[] = {
    {CAPI11_INFO_OK, "no error"},
    {CAPI11_INFO_WRONG_CONTROLLER, "wrong controller"},
    {CAPI11_INFO_WRONG_PLCI, "wrong PLCI"},
    {CAPI11_INFO_WRONG_NCCI, "wrong NCCI"},
    {CAPI11_INFO_WRONG_TYPE, "wrong type"},
    {CAPI11_INFO_BAD_B_CHANNEL, "B channel incorrectly coded"},
    {0x3104, "EAZ incorrectly coded"},
    {CAPI11_INFO_BAD_B2_PROTOCOL, "B2 protocol incorrect"},
    {CAPI11_INFO_BAD_B3_PROTOCOL, "B3 protocol incorrect"},
    {CAPI11_INFO_CONTROLLER_ERROR, "controller error"},
    {CAPI11_INFO_REGISTRATION_CONFLICT, "conflict between registrations"},
    {CAPI11_INFO_NOT_SUPPORTED, "function not supported"},
    {CAPI11_INFO_PLCI_NOT_ACTIVE, "PLCI not active"},
    {CAPI11_INFO_NCCI_NOT_ACTIVE, "NCCI not active"},
    {CAPI11_INFO_B2_NOT_SUPPORTED, "B2 protocol not supported"},
    {CAPI11_INFO_B2_CHANGE_NOT_POSSIBLE, "change of B2 protocol not possible in this state"},
    {CAPI11_INFO_B3_NOT_SUPPORTED, "B3 protocol not supported"},
    {CAPI11_INFO_B3_CHANGE_NOT_POSSIBLE, "change of B3 protocol not possible in this state"},
    {CAPI11_INFO_DATA_LENGTH_NOT_SUPPORTED, "data length not supported"},
    /* Cleared by the network: its cause with the top bit set. */
    {0x3481, "unallocated number"},
    {0x3490, "normal call clearing"},
    {0x3491, "user busy"},
    {0x3492, "no user responding"},
    {0x3493, "no answer"},
    {0x3495, "call rejected"},
    {0x34A2, "no circuit or channel available"},
};

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

const char *capi11_info_name(unsigned info)
{
    for (size_t i = 0; i < COUNT(g_infos); ++i)
        if (g_infos[i].info == info)
            return g_infos[i].name;
    return NULL;
}

const struct capi11_layout *capi11_find_layout(uint8_t command, uint8_t subcommand)
{
    for (size_t i = 0; i < COUNT(g_layouts); ++i)
        if (g_layouts[i].command == command && g_layouts[i].subcommand == subcommand)
            return &g_layouts[i];
    return NULL;
}

const struct capi11_layout *capi11_layouts(size_t *count)
{
    *count = COUNT(g_layouts);
    return g_layouts;
}

int capi11_field_index(const struct capi11_layout *layout, const char *name)
{
    if (!layout)
        return -1;
    for (unsigned i = 0; i < layout->count; ++i)
        if (strcmp(layout->fields[i].name, name) == 0)
            return (int)i;
    return -1;
}

const char *capi11_command_name(uint8_t command)
{
    for (size_t i = 0; i < COUNT(g_commands); ++i)
        if (g_commands[i].code == command)
            return g_commands[i].name;
    return NULL;
}

const char *capi11_subcommand_name(uint8_t subcommand)
{
    return subcommand < COUNT(g_subcommands) ? g_subcommands[subcommand] : NULL;
}

void capi11_message_name(uint8_t command, uint8_t subcommand, char *out, size_t room)
{
    const char *name = capi11_command_name(command);
    const char *sub = capi11_subcommand_name(subcommand);
    if (name && sub)
        snprintf(out, room, "%s_%s", name, sub);
    else
        snprintf(out, room, "command 0x%02X subcommand 0x%02X", command, subcommand);
}

static uint32_t read_number(const uint8_t *at, enum capi11_type type)
{
    uint32_t value = 0;
    for (int i = (int)type - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

enum capi11_result capi11_decode(const void *bytes, size_t size, struct capi11_message *message)
{
    const uint8_t *in = bytes;
    memset(message, 0, sizeof *message);
    if (size < CAPI11_HEADER_SIZE)
        return CAPI11_TOO_SHORT;
    message->length = (uint16_t)read_number(in, CAPI11_WORD);
    message->app_id = (uint16_t)read_number(in + 2, CAPI11_WORD);
    message->command = in[4];
    message->subcommand = in[5];
    message->number = (uint16_t)read_number(in + 6, CAPI11_WORD);
    if (message->length < CAPI11_HEADER_SIZE || message->length > CAPI11_MAX_LENGTH)
        return CAPI11_BAD_LENGTH;
    if (size < message->length)
        return CAPI11_TOO_SHORT;
    message->layout = capi11_find_layout(message->command, message->subcommand);
    if (!message->layout)
        return CAPI11_UNKNOWN;

    size_t at = CAPI11_HEADER_SIZE;
    for (unsigned i = 0; i < message->layout->count; ++i) {
        const enum capi11_type type = message->layout->fields[i].type;
        struct capi11_value *value = &message->values[i];
        if (type == CAPI11_STRUCT) {
            if (at == message->length)
                continue; /* left out: empty */
            const uint8_t count = in[at];
            if (at + 1 + count > message->length)
                return CAPI11_BAD_PARAMETERS;
            value->size = count;
            value->bytes = in + at + 1;
            at += 1 + (size_t)count;
        } else {
            if (at + (size_t)type > message->length)
                return CAPI11_BAD_PARAMETERS;
            value->number = read_number(in + at, type);
            at += (size_t)type;
        }
    }
    return at == message->length ? CAPI11_DECODED : CAPI11_BAD_PARAMETERS;
}

static void write_number(uint8_t *at, uint32_t value, enum capi11_type type)
{
    for (unsigned i = 0; i < (unsigned)type; ++i, value >>= 8)
        at[i] = (uint8_t)(value & 0xFF);
}

size_t capi11_encode(struct capi11_message *message, void *out, size_t room)
{
    uint8_t *bytes = out;
    const struct capi11_layout *layout = message->layout;
    if (!layout)
        return 0;
    size_t length = CAPI11_HEADER_SIZE;
    for (unsigned i = 0; i < layout->count; ++i) {
        const enum capi11_type type = layout->fields[i].type;
        const struct capi11_value *value = &message->values[i];
        if (type == CAPI11_STRUCT) {
            length += 1 + (size_t)value->size;
            continue;
        }
        if (type != CAPI11_DWORD && value->number >> (8 * type) != 0)
            return 0;
        length += (size_t)type;
    }
    if (length > CAPI11_MAX_LENGTH || length > room)
        return 0;

    message->length = (uint16_t)length;
    write_number(bytes, message->length, CAPI11_WORD);
    write_number(bytes + 2, message->app_id, CAPI11_WORD);
    bytes[4] = message->command;
    bytes[5] = message->subcommand;
    write_number(bytes + 6, message->number, CAPI11_WORD);
    size_t at = CAPI11_HEADER_SIZE;
    for (unsigned i = 0; i < layout->count; ++i) {
        const enum capi11_type type = layout->fields[i].type;
        const struct capi11_value *value = &message->values[i];
        if (type == CAPI11_STRUCT) {
            bytes[at++] = value->size;
            if (value->size > 0)
                memmove(bytes + at, value->bytes, value->size);
            at += value->size;
        } else {
            write_number(bytes + at, value->number, type);
            at += (size_t)type;
        }
    }
    return length;
}

size_t capi11_format_parameters(const struct capi11_message *message, char *out, size_t room)
{
    size_t need = 0;
    const struct capi11_layout *layout = message->layout;
    if (room > 0)
        out[0] = '\0';
    if (!layout)
        return 0;
    /* Appends while it fits and counts all, as snprintf does. */
#define APPEND(...)                                                                      \
    do {                                                                                 \
        const int n = snprintf(need < room ? out + need : NULL, need < room ? room - need : 0, __VA_ARGS__); \
        if (n > 0)                                                                       \
            need += (size_t)n;                                                           \
    } while (0)
    for (unsigned i = 0; i < layout->count; ++i) {
        const struct capi11_field *field = &layout->fields[i];
        const struct capi11_value *value = &message->values[i];
        APPEND("%s%s", i > 0 ? " " : "", field->name);
        if (field->type == CAPI11_STRUCT) {
            if (value->size == 0)
                APPEND(" -");
            for (unsigned k = 0; k < value->size; ++k)
                APPEND(" %02x", value->bytes[k]);
        } else {
            APPEND(" 0x%0*X", 2 * (int)field->type, (unsigned)value->number);
        }
    }
#undef APPEND
    return need;
}

uint32_t capi11_get(const struct capi11_message *message, const char *name)
{
    const int index = capi11_field_index(message->layout, name);
    return index < 0 ? 0 : message->values[index].number;
}

int capi11_set(struct capi11_message *message, const char *name, uint32_t number)
{
    const int index = capi11_field_index(message->layout, name);
    if (index < 0)
        return 0;
    message->values[index].number = number;
    return 1;
}

int capi11_set_struct(struct capi11_message *message, const char *name, const void *bytes, uint8_t size)
{
    const int index = capi11_field_index(message->layout, name);
    if (index < 0 || message->layout->fields[index].type != CAPI11_STRUCT)
        return 0;
    message->values[index].bytes = bytes;
    message->values[index].size = size;
    return 1;
}

uint16_t capi11_data_length(const void *message, size_t size)
{
    const uint8_t *bytes = message;
    /* Data Length is the word after the NCCI. */
    const size_t at = CAPI11_HEADER_SIZE + 2;
    if (size < at + 2 || bytes[4] != CAPI11_DATA_B3 || (bytes[5] != CAPI11_REQ && bytes[5] != CAPI11_IND))
        return 0;
    if ((size_t)read_number(bytes, CAPI11_WORD) < at + 2)
        return 0;
    return (uint16_t)read_number(bytes + at, CAPI11_WORD);
}

void capi11_init(struct capi11_message *message, uint16_t app_id, uint8_t command, uint8_t subcommand,
                 uint16_t number)
{
    memset(message, 0, sizeof *message);
    message->app_id = app_id;
    message->command = command;
    message->subcommand = subcommand;
    message->number = number;
    message->layout = capi11_find_layout(command, subcommand);
}
