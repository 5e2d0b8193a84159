/* The translations of the B3 connection: CONNECT_B3, CONNECT_B3_ACTIVE,
 * DATA_B3 with its data handles and block numbers, and DISCONNECT_B3. */
#include "capi20/BridgeInternal.h"

#include <string.h>

enum {
    /* DATA_B3_REQ's parameters in 2.0. */
    DATA_REQ_NCCI = 0,
    DATA_REQ_LENGTH = 2,
    DATA_REQ_HANDLE = 3,
    DATA_REQ_FLAGS = 4,
    DATA_REQ_DATA64 = 5,
    /* A 1.1 DATA_B3 message's length, its data not counted: where its data is. */
    DATA_B3_LENGTH11 = 19
};

static uint8_t struct_size(uint16_t length)
{
    return length > CAPI11_MAX_STRUCT ? 0 : (uint8_t)length;
}

static const struct capi11_value *value11(const struct capi11_message *message, const char *name)
{
    return &message->values[capi11_field_index(message->layout, name)];
}

void connect_b3_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    const uint32_t plci = (uint32_t)in->field[0].value;
    const int call = call_of20(bridge, plci);
    if (call < 0 || !bridge->calls[call].plci_known) {
        confirm20(bridge, out, &in->header, plci, C20_ILLEGAL_IDENTIFIER);
        return;
    }
    struct capi11_message connect;
    begin11(&connect, bridge, CAPI11_CONNECT_B3, CAPI11_REQ, 0);
    capi11_set(&connect, "plci", bridge->calls[call].plci11);
    capi11_set_struct(&connect, "ncpi", in->field[1].bytes, struct_size(in->field[1].length));
    pass_request(bridge, out, &connect, in, plci, call);
}

void connect_b3_conf_from_driver(struct bridge *bridge, const struct driver_message *in, struct bridge_output *out)
{
    const int call = in->request.call;
    if (call < 0)
        return;
    const unsigned info = bridge_info_from_11(capi11_get(in->message, "info"));
    if (info == C20_OK) {
        bridge->calls[call].ncci11 = (uint16_t)capi11_get(in->message, "ncci");
        bridge->calls[call].ncci_known = 1;
    }
    struct capi_fields conf;
    begin20(&conf, bridge, C20_CONNECT_B3, C20_CONF, in->request.number20);
    set20(&conf, 0, info == C20_OK ? ncci20_of(bridge, call) : plci20_of(call));
    set20(&conf, 1, info);
    send20(out, &conf);
}

/* An indication that names an NCCI and brings an NCPI. */
static void ncci_ind(struct bridge *bridge, const struct driver_message *in, int call, uint8_t command20,
                     struct bridge_output *out)
{
    const struct capi11_value *ncpi = value11(in->message, "ncpi");
    struct capi_fields ind;
    begin20(&ind, bridge, command20, C20_IND, in->message->number);
    set20(&ind, 0, ncci20_of(bridge, call));
    set20_struct(&ind, 1, ncpi->bytes, ncpi->size);
    send20(out, &ind);
}

void connect_b3_ind_from_driver(struct bridge *bridge, const struct driver_message *in, struct bridge_output *out)
{
    const int call = call_of_plci11(bridge, (uint16_t)capi11_get(in->message, "plci"));
    if (call < 0 || bridge->calls[call].ncci_known)
        return;
    bridge->calls[call].ncci11 = (uint16_t)capi11_get(in->message, "ncci");
    bridge->calls[call].ncci_known = 1;
    ncci_ind(bridge, in, call, C20_CONNECT_B3, out);
}

/* The call of a 2.0 response's NCCI; refuses the put when it names none. */
static int resp_call(const struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    const int call = call_of_ncci20(bridge, (uint32_t)in->field[0].value);
    if (call < 0)
        out->info = C20_ILLEGAL_COMMAND;
    return call;
}

void connect_b3_resp_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    const int call = resp_call(bridge, in, out);
    if (call < 0)
        return;
    struct capi11_message resp;
    begin11(&resp, bridge, CAPI11_CONNECT_B3, CAPI11_RESP, in->header.number);
    capi11_set(&resp, "ncci", bridge->calls[call].ncci11);
    capi11_set(&resp, "reject", bridge_reject_to_11((unsigned)in->field[1].value));
    capi11_set_struct(&resp, "ncpi", in->field[2].bytes, struct_size(in->field[2].length));
    send11(out, &resp);
}

void connect_b3_active_ind_from_driver(struct bridge *bridge, const struct driver_message *in,
                                       struct bridge_output *out)
{
    const int call = call_of_ncci11(bridge, (uint16_t)capi11_get(in->message, "ncci"));
    if (call >= 0)
        ncci_ind(bridge, in, call, C20_CONNECT_B3_ACTIVE, out);
}

/* A response that names the B3 connection only. */
static void ncci_resp(struct bridge *bridge, const struct capi_fields *in, uint8_t command11, struct bridge_output *out)
{
    const int call = resp_call(bridge, in, out);
    if (call < 0)
        return;
    struct capi11_message resp;
    begin11(&resp, bridge, command11, CAPI11_RESP, in->header.number);
    capi11_set(&resp, "ncci", bridge->calls[call].ncci11);
    send11(out, &resp);
}

void connect_b3_active_resp_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    ncci_resp(bridge, in, CAPI11_CONNECT_B3_ACTIVE, out);
}

static void data_conf20(const struct bridge *bridge, struct bridge_output *out, uint16_t number, uint32_t ncci,
                        uint16_t handle, unsigned info)
{
    struct capi_fields conf;
    begin20(&conf, bridge, C20_DATA_B3, C20_CONF, number);
    set20(&conf, 0, ncci);
    set20(&conf, 1, handle);
    set20(&conf, 2, info);
    send20(out, &conf);
}

/* A free block slot for a DATA_B3_REQ of the NCCI, with the lowest 1.1 block
 * number that none of its waiting blocks has; NULL when none is free. */
static struct bridge_block *new_block(struct bridge *bridge, uint16_t ncci11)
{
    uint8_t taken[256] = {0};
    struct bridge_block *free_slot = NULL;
    for (size_t i = 0; i < BRIDGE_BLOCKS_MAX; ++i) {
        struct bridge_block *block = &bridge->blocks[i];
        if (block->used && block->ncci11 == ncci11)
            taken[block->number11] = 1;
        else if (!block->used && !free_slot)
            free_slot = block;
    }
    if (!free_slot)
        return NULL;
    for (unsigned number = 0; number < 256; ++number) {
        if (!taken[number]) {
            free_slot->used = 1;
            free_slot->ncci11 = ncci11;
            free_slot->number11 = (uint8_t)number;
            return free_slot;
        }
    }
    return NULL;
}

void data_b3_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    const uint32_t ncci = (uint32_t)in->field[DATA_REQ_NCCI].value;
    const uint16_t handle = (uint16_t)in->field[DATA_REQ_HANDLE].value;
    const uint16_t length = (uint16_t)in->field[DATA_REQ_LENGTH].value;
    const int call = call_of_ncci20(bridge, ncci);
    if (call < 0) {
        data_conf20(bridge, out, in->header.number, ncci, handle, C20_ILLEGAL_IDENTIFIER);
        return;
    }
    if (length > BRIDGE_DATA_MAX) {
        data_conf20(bridge, out, in->header.number, ncci, handle, C20_DATA_LENGTH_NOT_SUPPORTED);
        return;
    }
    struct bridge_block *block = new_block(bridge, bridge->calls[call].ncci11);
    if (!block) {
        out->info = C20_SEND_QUEUE_FULL;
        return;
    }
    block->handle20 = handle;
    struct capi11_message data;
    begin11(&data, bridge, CAPI11_DATA_B3, CAPI11_REQ, 0);
    capi11_set(&data, "ncci", bridge->calls[call].ncci11);
    capi11_set(&data, "data_length", length);
    capi11_set(&data, "data", DATA_B3_LENGTH11);
    capi11_set(&data, "block_number", block->number11);
    capi11_set(&data, "flags", (uint32_t)in->field[DATA_REQ_FLAGS].value);
    if (request11(bridge, out, &data, in->header.number, 0, call) != 0) {
        block->used = 0;
        out->info = C20_SEND_QUEUE_FULL;
        return;
    }
    out->data_length = length;
    /* Without a 64-bit address, the data follows the message, as libcapi20
     * has it on every system. */
    out->app_data_address = in->field[DATA_REQ_DATA64].present ? in->field[DATA_REQ_DATA64].value : 0;
}

void data_b3_conf_from_driver(struct bridge *bridge, const struct driver_message *in, struct bridge_output *out)
{
    const uint16_t ncci11 = (uint16_t)capi11_get(in->message, "ncci");
    const uint8_t number = (uint8_t)capi11_get(in->message, "block_number");
    const int call = in->request.call;
    for (size_t i = 0; i < BRIDGE_BLOCKS_MAX; ++i) {
        struct bridge_block *block = &bridge->blocks[i];
        if (!block->used || block->ncci11 != ncci11 || block->number11 != number)
            continue;
        block->used = 0;
        if (call >= 0)
            data_conf20(bridge, out, in->request.number20, ncci20_of(bridge, call), block->handle20,
                        bridge_info_from_11(capi11_get(in->message, "info")));
        return;
    }
}

/* Answers a DATA_B3_IND that the application never sees, so that the
 * driver's window of blocks does not fill up with it. */
static void answer_data(struct bridge *bridge, const struct capi11_message *ind, struct bridge_output *out)
{
    struct capi11_message resp;
    begin11(&resp, bridge, CAPI11_DATA_B3, CAPI11_RESP, ind->number);
    capi11_set(&resp, "ncci", capi11_get(ind, "ncci"));
    capi11_set(&resp, "block_number", capi11_get(ind, "block_number"));
    send11(out, &resp);
}

void data_b3_ind_from_driver(struct bridge *bridge, const struct driver_message *in, struct bridge_output *out)
{
    const int call = call_of_ncci11(bridge, (uint16_t)capi11_get(in->message, "ncci"));
    const uint16_t length = (uint16_t)capi11_get(in->message, "data_length");
    const uint16_t own = in->message->length;
    /* The data follows the message at once, and is all there. */
    if (call < 0 || capi11_get(in->message, "data") != own || length > in->size - own || length > BRIDGE_DATA_MAX) {
        answer_data(bridge, in->message, out);
        return;
    }
    struct capi_fields ind;
    begin20(&ind, bridge, C20_DATA_B3, C20_IND, in->message->number);
    set20(&ind, 0, ncci20_of(bridge, call));
    set20(&ind, 1, 0);
    set20(&ind, 2, length);
    set20(&ind, 3, capi11_get(in->message, "block_number"));
    set20(&ind, 4, capi11_get(in->message, "flags"));
    set20(&ind, 5, 0);
    send20(out, &ind);
    out->data_length = length;
    out->driver_data = in->bytes + own;
}

void data_b3_resp_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    const int call = resp_call(bridge, in, out);
    const uint64_t handle = in->field[1].value;
    if (call < 0)
        return;
    /* The data handle of a DATA_B3_IND is its 1.1 block number. */
    if (handle > 0xFF) {
        out->info = C20_ILLEGAL_COMMAND;
        return;
    }
    struct capi11_message resp;
    begin11(&resp, bridge, CAPI11_DATA_B3, CAPI11_RESP, in->header.number);
    capi11_set(&resp, "ncci", bridge->calls[call].ncci11);
    capi11_set(&resp, "block_number", (uint32_t)handle);
    send11(out, &resp);
}

void disconnect_b3_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    const uint32_t ncci = (uint32_t)in->field[0].value;
    const int call = call_of_ncci20(bridge, ncci);
    if (call < 0) {
        confirm20(bridge, out, &in->header, ncci, C20_ILLEGAL_IDENTIFIER);
        return;
    }
    struct capi11_message disconnect;
    begin11(&disconnect, bridge, CAPI11_DISCONNECT_B3, CAPI11_REQ, 0);
    capi11_set(&disconnect, "ncci", bridge->calls[call].ncci11);
    capi11_set_struct(&disconnect, "ncpi", in->field[1].bytes, struct_size(in->field[1].length));
    pass_request(bridge, out, &disconnect, in, ncci, call);
}

void ncci_conf_from_driver(struct bridge *bridge, const struct driver_message *in, struct bridge_output *out)
{
    const int call = in->request.call;
    if (call < 0)
        return;
    struct capi_fields conf;
    begin20(&conf, bridge, C20_DISCONNECT_B3, C20_CONF, in->request.number20);
    set20(&conf, 0, ncci20_of(bridge, call));
    set20(&conf, 1, bridge_info_from_11(capi11_get(in->message, "info")));
    send20(out, &conf);
}

void disconnect_b3_ind_from_driver(struct bridge *bridge, const struct driver_message *in, struct bridge_output *out)
{
    const int call = call_of_ncci11(bridge, (uint16_t)capi11_get(in->message, "ncci"));
    if (call < 0)
        return;
    const struct capi11_value *ncpi = value11(in->message, "ncpi");
    struct capi_fields ind;
    begin20(&ind, bridge, C20_DISCONNECT_B3, C20_IND, in->message->number);
    set20(&ind, 0, ncci20_of(bridge, call));
    set20(&ind, 1, bridge_reason_from_11(capi11_get(in->message, "info"), 3));
    set20_struct(&ind, 2, ncpi->bytes, ncpi->size);
    send20(out, &ind);
}

void disconnect_b3_resp_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    const int call = resp_call(bridge, in, out);
    if (call < 0)
        return;
    ncci_resp(bridge, in, CAPI11_DISCONNECT_B3, out);
    struct bridge_call *ended = &bridge->calls[call];
    for (size_t i = 0; i < BRIDGE_BLOCKS_MAX; ++i)
        if (bridge->blocks[i].used && bridge->blocks[i].ncci11 == ended->ncci11)
            bridge->blocks[i].used = 0;
    ended->ncci_known = 0;
}
