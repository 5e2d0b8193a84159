/* The bridge's dispatch: which step translates which message, and what the
 * steps share. */
#include "capi20/BridgeInternal.h"
#include "capi20/ServiceMap.h"

#include <string.h>

enum {
    /* A request's message number towards the driver stays below this: 1.1 keeps
     * the numbers from 0x8000 up for the driver's own messages. */
    NUMBER11_LIMIT = 0x8000
};

void bridge_init(struct bridge *bridge, uint16_t app_id20, uint16_t app_id11)
{
    memset(bridge, 0, sizeof *bridge);
    bridge->app_id20 = app_id20;
    bridge->app_id11 = app_id11;
}

void bridge_set_numbers(struct bridge *bridge, const struct bridge_numbers *numbers)
{
    bridge->numbers = *numbers;
}

static void clear_output(struct bridge_output *out)
{
    out->info = C20_OK;
    out->to_driver_count = 0;
    out->to_app_count = 0;
    out->data_length = 0;
    out->app_data_address = 0;
    out->driver_data = NULL;
}

void begin20(struct capi_fields *fields, const struct bridge *bridge, uint8_t command, uint8_t subcommand,
             uint16_t number)
{
    memset(fields, 0, sizeof *fields);
    fields->header.app_id = bridge->app_id20;
    fields->header.command = command;
    fields->header.subcommand = subcommand;
    fields->header.number = number;
}

void set20(struct capi_fields *fields, size_t index, uint64_t value)
{
    fields->field[index].value = value;
    fields->field[index].present = 1;
    if (fields->count <= index)
        fields->count = index + 1;
}

void set20_struct(struct capi_fields *fields, size_t index, const uint8_t *bytes, uint16_t length)
{
    fields->field[index].bytes = bytes;
    fields->field[index].length = length;
    fields->field[index].present = 1;
    if (fields->count <= index)
        fields->count = index + 1;
}

void send20(struct bridge_output *out, const struct capi_fields *fields)
{
    const struct capi_layout *layout = capi20_layout(fields->header.command, fields->header.subcommand);
    if (!layout || out->to_app_count >= BRIDGE_OUT_MAX)
        return;
    struct bridge_message *message = &out->to_app[out->to_app_count];
    message->size = (uint16_t)capi_encode(message->bytes, sizeof message->bytes, layout, fields);
    if (message->size > 0)
        ++out->to_app_count;
}

void confirm20(const struct bridge *bridge, struct bridge_output *out, const struct capi_header *request,
               uint32_t address, unsigned info)
{
    struct capi_fields conf;
    begin20(&conf, bridge, request->command, C20_CONF, request->number);
    set20(&conf, 0, address);
    if (request->command == C20_DATA_B3) {
        set20(&conf, 1, 0); /* the data handle: the caller's */
        set20(&conf, 2, info);
    } else {
        set20(&conf, 1, info);
    }
    send20(out, &conf);
}

void begin11(struct capi11_message *message, const struct bridge *bridge, uint8_t command, uint8_t subcommand,
             uint16_t number)
{
    capi11_init(message, bridge->app_id11, command, subcommand, number);
}

void send11(struct bridge_output *out, struct capi11_message *message)
{
    if (out->to_driver_count >= BRIDGE_OUT_MAX)
        return;
    struct bridge_message *to = &out->to_driver[out->to_driver_count];
    to->size = (uint16_t)capi11_encode(message, to->bytes, sizeof to->bytes);
    if (to->size > 0)
        ++out->to_driver_count;
}

int request11(struct bridge *bridge, struct bridge_output *out, struct capi11_message *message,
              uint16_t number20, int own, int call)
{
    for (size_t i = 0; i < BRIDGE_PENDING_MAX; ++i) {
        struct bridge_pending *slot = &bridge->pending[i];
        if (slot->used)
            continue;
        slot->used = 1;
        slot->command11 = message->command;
        slot->own = (uint8_t)own;
        slot->call = (int8_t)call;
        slot->number20 = number20;
        slot->number11 = bridge->next_number11;
        bridge->next_number11 = (uint16_t)((bridge->next_number11 + 1) % NUMBER11_LIMIT);
        message->number = slot->number11;
        send11(out, message);
        return 0;
    }
    return -1;
}

int pass_request(struct bridge *bridge, struct bridge_output *out, struct capi11_message *message,
                 const struct capi_fields *in, uint32_t address, int call)
{
    if (request11(bridge, out, message, in->header.number, 0, call) == 0)
        return 0;
    confirm20(bridge, out, &in->header, address, C20_SEND_QUEUE_FULL);
    return -1;
}

/* The request that the confirmation `number11` answers, taken off the list
 * into `request`; 0 when none waits for it. */
static int take_pending(struct bridge *bridge, uint8_t command11, uint16_t number11, struct bridge_pending *request)
{
    for (size_t i = 0; i < BRIDGE_PENDING_MAX; ++i) {
        struct bridge_pending *slot = &bridge->pending[i];
        if (slot->used && slot->command11 == command11 && slot->number11 == number11) {
            *request = *slot;
            slot->used = 0;
            return 1;
        }
    }
    return 0;
}

uint32_t plci20_of(int call)
{
    return CONTROLLER_20 | ((uint32_t)(call + 1) << 8);
}

uint32_t ncci20_of(const struct bridge *bridge, int call)
{
    return plci20_of(call) | ((uint32_t)bridge->calls[call].ncci11 << 16);
}

int call_of20(const struct bridge *bridge, uint32_t address)
{
    if ((address & 0xFF) != CONTROLLER_20)
        return -1;
    const int call = (int)((address >> 8) & 0xFF) - 1;
    return call >= 0 && call < BRIDGE_CALLS_MAX && bridge->calls[call].used ? call : -1;
}

int call_of_ncci20(const struct bridge *bridge, uint32_t ncci)
{
    const int call = call_of20(bridge, ncci);
    if (call < 0 || !bridge->calls[call].ncci_known || bridge->calls[call].ncci11 != (uint16_t)(ncci >> 16))
        return -1;
    return call;
}

int call_of_plci11(const struct bridge *bridge, uint16_t plci11)
{
    for (int call = 0; call < BRIDGE_CALLS_MAX; ++call)
        if (bridge->calls[call].used && bridge->calls[call].plci_known && bridge->calls[call].plci11 == plci11)
            return call;
    return -1;
}

int call_of_ncci11(const struct bridge *bridge, uint16_t ncci11)
{
    for (int call = 0; call < BRIDGE_CALLS_MAX; ++call)
        if (bridge->calls[call].used && bridge->calls[call].ncci_known && bridge->calls[call].ncci11 == ncci11)
            return call;
    return -1;
}

int new_call(struct bridge *bridge)
{
    for (int call = 0; call < BRIDGE_CALLS_MAX; ++call) {
        if (!bridge->calls[call].used) {
            memset(&bridge->calls[call], 0, sizeof bridge->calls[call]);
            bridge->calls[call].used = 1;
            return call;
        }
    }
    return -1;
}

void end_call(struct bridge *bridge, int call)
{
    const struct bridge_call *ended = &bridge->calls[call];
    for (size_t i = 0; i < BRIDGE_BLOCKS_MAX; ++i)
        if (bridge->blocks[i].used && ended->ncci_known && bridge->blocks[i].ncci11 == ended->ncci11)
            bridge->blocks[i].used = 0;
    for (size_t i = 0; i < BRIDGE_PENDING_MAX; ++i)
        if (bridge->pending[i].used && bridge->pending[i].call == call)
            bridge->pending[i].call = -1;
    memset(&bridge->calls[call], 0, sizeof bridge->calls[call]);
}

static void facility_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    /* Supplementary services do not exist in CAPI 1.1. */
    struct capi_fields conf;
    begin20(&conf, bridge, C20_FACILITY, C20_CONF, in->header.number);
    set20(&conf, 0, in->field[0].value);
    set20(&conf, 1, C20_FACILITY_NOT_SUPPORTED);
    set20(&conf, 2, in->field[1].value);
    set20_struct(&conf, 3, NULL, 0);
    send20(out, &conf);
}

struct app_translation {
    uint8_t command;
    uint8_t subcommand;
    app_step step;
};

/* What the bridge takes from an application. Everything else is refused as an
 * unknown command: CAPI 1.1 has no such message, or one of the same code that
 * means another thing (a 2.0 INFO_REQ is a 1.1 D-channel DATA_REQ). */
static const struct app_translation g_from_app[] = {
    {C20_LISTEN, C20_REQ, listen_from_app},
    {C20_CONNECT, C20_REQ, connect_from_app},
    {C20_CONNECT, C20_RESP, connect_resp_from_app},
    {C20_CONNECT_ACTIVE, C20_RESP, connect_active_resp_from_app},
    {C20_DISCONNECT, C20_REQ, disconnect_from_app},
    {C20_DISCONNECT, C20_RESP, disconnect_resp_from_app},
    {C20_CONNECT_B3, C20_REQ, connect_b3_from_app},
    {C20_CONNECT_B3, C20_RESP, connect_b3_resp_from_app},
    {C20_CONNECT_B3_ACTIVE, C20_RESP, connect_b3_active_resp_from_app},
    {C20_DATA_B3, C20_REQ, data_b3_from_app},
    {C20_DATA_B3, C20_RESP, data_b3_resp_from_app},
    {C20_DISCONNECT_B3, C20_REQ, disconnect_b3_from_app},
    {C20_DISCONNECT_B3, C20_RESP, disconnect_b3_resp_from_app},
    {C20_FACILITY, C20_REQ, facility_from_app},
};

void bridge_from_app(struct bridge *bridge, const uint8_t *message, size_t size, struct bridge_output *out)
{
    clear_output(out);
    /* The shortest 2.0 message is a header and one double word. */
    if (size < CAPI_HEADER_SIZE + 4 || capi_get_word(message) != size) {
        out->info = C20_ILLEGAL_COMMAND;
        return;
    }
    const struct capi_header header = capi_read_header(message);
    if (header.app_id != bridge->app_id20) {
        out->info = C20_ILLEGAL_APP_ID;
        return;
    }
    for (size_t i = 0; i < sizeof g_from_app / sizeof g_from_app[0]; ++i) {
        const struct app_translation *step = &g_from_app[i];
        if (step->command != header.command || step->subcommand != header.subcommand)
            continue;
        struct capi_fields in;
        if (capi_decode(message, size, capi20_layout(header.command, header.subcommand), &in) != 0) {
            if (header.subcommand == C20_REQ)
                confirm20(bridge, out, &header, capi_get_dword(message + CAPI_HEADER_SIZE), C20_ILLEGAL_PARAMETER);
            else
                out->info = C20_ILLEGAL_COMMAND;
            return;
        }
        step->step(bridge, &in, out);
        return;
    }
    out->info = C20_ILLEGAL_COMMAND;
}

struct driver_translation {
    uint8_t command;
    uint8_t subcommand;
    driver_step step;
};

/* What the bridge takes from the driver; anything else (INFO_IND, D-channel
 * data, ...) has no 2.0 meaning for the application and is dropped. */
static const struct driver_translation g_from_driver[] = {
    {CAPI11_LISTEN, CAPI11_CONF, listen_conf_from_driver},
    {CAPI11_CONNECT, CAPI11_CONF, connect_conf_from_driver},
    {CAPI11_SELECT_B2_PROTOCOL, CAPI11_CONF, protocol_conf_from_driver},
    {CAPI11_SELECT_B3_PROTOCOL, CAPI11_CONF, protocol_conf_from_driver},
    {CAPI11_LISTEN_B3, CAPI11_CONF, protocol_conf_from_driver},
    {CAPI11_DISCONNECT, CAPI11_CONF, plci_conf_from_driver},
    {CAPI11_CONNECT, CAPI11_IND, connect_ind_from_driver},
    {CAPI11_CONNECT_ACTIVE, CAPI11_IND, connect_active_ind_from_driver},
    {CAPI11_DISCONNECT, CAPI11_IND, disconnect_ind_from_driver},
    {CAPI11_CONNECT_B3, CAPI11_CONF, connect_b3_conf_from_driver},
    {CAPI11_DISCONNECT_B3, CAPI11_CONF, ncci_conf_from_driver},
    {CAPI11_DATA_B3, CAPI11_CONF, data_b3_conf_from_driver},
    {CAPI11_CONNECT_B3, CAPI11_IND, connect_b3_ind_from_driver},
    {CAPI11_CONNECT_B3_ACTIVE, CAPI11_IND, connect_b3_active_ind_from_driver},
    {CAPI11_DATA_B3, CAPI11_IND, data_b3_ind_from_driver},
    {CAPI11_DISCONNECT_B3, CAPI11_IND, disconnect_b3_ind_from_driver},
};

void bridge_from_driver(struct bridge *bridge, const uint8_t *message, size_t size, struct bridge_output *out)
{
    clear_output(out);
    struct capi11_message decoded;
    if (capi11_decode(message, size, &decoded) != CAPI11_DECODED || decoded.app_id != bridge->app_id11)
        return;
    for (size_t i = 0; i < sizeof g_from_driver / sizeof g_from_driver[0]; ++i) {
        const struct driver_translation *step = &g_from_driver[i];
        if (step->command != decoded.command || step->subcommand != decoded.subcommand)
            continue;
        struct driver_message in = {&decoded, message, size, {0}};
        /* A confirmation is only ever for a request of this bridge. */
        if (decoded.subcommand == CAPI11_CONF && !take_pending(bridge, decoded.command, decoded.number, &in.request))
            return;
        step->step(bridge, &in, out);
        return;
    }
}

void bridge_profile(uint8_t profile[BRIDGE_PROFILE_SIZE])
{
    memset(profile, 0, BRIDGE_PROFILE_SIZE);
    capi_put_word(profile, 1);           /* controllers */
    capi_put_word(profile + 2, 2);       /* B channels */
    capi_put_dword(profile + 4, 0x0001); /* an internal controller */
    capi_put_dword(profile + 8, SERVICE_B1_PROTOCOLS);
    capi_put_dword(profile + 12, SERVICE_B2_PROTOCOLS);
    capi_put_dword(profile + 16, SERVICE_B3_PROTOCOLS);
}
