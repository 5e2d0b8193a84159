/* The translations of the call itself: LISTEN, CONNECT out and in with its B
 * protocol, CONNECT_ACTIVE and DISCONNECT. */
#include "capi20/BridgeInternal.h"
#include "capi20/ServiceMap.h"

#include <string.h>

enum {
    /* Every EAZ digit, 0 to 9. */
    ALL_EAZ = 0x03FF,
    /* The 2.0 CONNECT_REQ's parameters. */
    CONNECT_REQ_CIP = 1,
    CONNECT_REQ_CALLED = 2,
    CONNECT_REQ_CALLING = 3,
    CONNECT_REQ_B_PROTOCOL = 6,
    /* The 2.0 CONNECT_RESP's. */
    CONNECT_RESP_REJECT = 1,
    CONNECT_RESP_B_PROTOCOL = 2
};

void listen_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    const uint32_t controller = (uint32_t)in->field[0].value;
    if ((controller & 0x7F) != CONTROLLER_20) {
        confirm20(bridge, out, &in->header, controller, C20_ILLEGAL_IDENTIFIER);
        return;
    }
    const uint32_t cip_mask = (uint32_t)in->field[2].value;
    struct capi11_message listen;
    begin11(&listen, bridge, CAPI11_LISTEN, CAPI11_REQ, 0);
    capi11_set(&listen, "controller", CONTROLLER_20 - 1);
    /* No INFO_IND is asked for: none would translate. */
    capi11_set(&listen, "eaz_mask", cip_mask != 0 ? ALL_EAZ : 0);
    capi11_set(&listen, "si_mask", service_si_mask(cip_mask));
    pass_request(bridge, out, &listen, in, controller, -1);
}

void listen_conf_from_driver(struct bridge *bridge, const struct driver_message *in, struct bridge_output *out)
{
    struct capi_fields conf;
    begin20(&conf, bridge, C20_LISTEN, C20_CONF, in->request.number20);
    set20(&conf, 0, capi11_get(in->message, "controller") + CONTROLLER_20);
    set20(&conf, 1, bridge_info_from_11(capi11_get(in->message, "info")));
    send20(out, &conf);
}

/* The 1.1 protocols of a 2.0 B protocol struct (empty: the defaults); 0 or the
 * 2.0 info that refuses it. */
static unsigned choose_b_protocol(const struct capi_field *b_protocol, struct bridge_call *call)
{
    uint16_t b1 = 0, b2 = 0, b3 = 0;
    if (b_protocol->length > 0) {
        struct capi_fields protocol;
        if (capi_decode_struct(b_protocol->bytes, b_protocol->length, capi20_b_protocol_layout(), &protocol) != 0)
            return C20_ILLEGAL_PARAMETER;
        b1 = (uint16_t)protocol.field[0].value;
        b2 = (uint16_t)protocol.field[1].value;
        b3 = (uint16_t)protocol.field[2].value;
    }
    return service_b_protocol(b1, b2, b3, &call->b2_protocol11, &call->b3_protocol11);
}

/* SELECT_B2_PROTOCOL, SELECT_B3_PROTOCOL and LISTEN_B3 for a call whose 1.1
 * PLCI is known: the bridge's own requests, put before anything the
 * application sends next, so that the driver has the protocols first. */
static void select_b_protocol(struct bridge *bridge, int call, uint16_t number20, struct bridge_output *out)
{
    const struct bridge_call *slot = &bridge->calls[call];
    struct capi11_message message;
    begin11(&message, bridge, CAPI11_SELECT_B2_PROTOCOL, CAPI11_REQ, 0);
    capi11_set(&message, "plci", slot->plci11);
    capi11_set(&message, "b2_protocol", slot->b2_protocol11);
    request11(bridge, out, &message, number20, 1, call);
    begin11(&message, bridge, CAPI11_SELECT_B3_PROTOCOL, CAPI11_REQ, 0);
    capi11_set(&message, "plci", slot->plci11);
    capi11_set(&message, "b3_protocol", slot->b3_protocol11);
    request11(bridge, out, &message, number20, 1, call);
    begin11(&message, bridge, CAPI11_LISTEN_B3, CAPI11_REQ, 0);
    capi11_set(&message, "plci", slot->plci11);
    request11(bridge, out, &message, number20, 1, call);
}

/* A struct of 2.0 that goes into 1.1 as it is: 1.1 structs hold 255 bytes at most. */
static uint8_t struct_size(const struct capi_field *field)
{
    return field->length > CAPI11_MAX_STRUCT ? 0 : (uint8_t)field->length;
}

void connect_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    const uint32_t controller = (uint32_t)in->field[0].value;
    if ((controller & 0x7F) != CONTROLLER_20) {
        confirm20(bridge, out, &in->header, controller, C20_ILLEGAL_IDENTIFIER);
        return;
    }
    const int si = service_si_of_cip((unsigned)in->field[CONNECT_REQ_CIP].value);
    if (si < 0) {
        confirm20(bridge, out, &in->header, controller, C20_CIP_UNKNOWN);
        return;
    }
    const int call = new_call(bridge);
    if (call < 0) {
        confirm20(bridge, out, &in->header, controller, C20_OUT_OF_PLCI);
        return;
    }
    const unsigned refused = choose_b_protocol(&in->field[CONNECT_REQ_B_PROTOCOL], &bridge->calls[call]);
    if (refused != C20_OK) {
        end_call(bridge, call);
        confirm20(bridge, out, &in->header, controller, refused);
        return;
    }
    const struct capi_field *called = &in->field[CONNECT_REQ_CALLED];
    struct capi11_message connect;
    begin11(&connect, bridge, CAPI11_CONNECT, CAPI11_REQ, 0);
    capi11_set(&connect, "controller", CONTROLLER_20 - 1);
    capi11_set(&connect, "b_channel", SERVICE_ANY_B_CHANNEL);
    capi11_set(&connect, "service", (uint32_t)si);
    capi11_set(&connect, "eaz", service_eaz_of_number(&in->field[CONNECT_REQ_CALLING], &bridge->numbers));
    capi11_set_struct(&connect, "called_party", called->bytes, struct_size(called));
    if (pass_request(bridge, out, &connect, in, controller, call) != 0)
        end_call(bridge, call);
}

void connect_conf_from_driver(struct bridge *bridge, const struct driver_message *in, struct bridge_output *out)
{
    const int call = in->request.call;
    if (call < 0)
        return;
    const unsigned info = bridge_info_from_11(capi11_get(in->message, "info"));
    struct capi_fields conf;
    begin20(&conf, bridge, C20_CONNECT, C20_CONF, in->request.number20);
    set20(&conf, 0, plci20_of(call));
    set20(&conf, 1, info);
    send20(out, &conf);
    if (info != C20_OK) {
        end_call(bridge, call);
        return;
    }
    bridge->calls[call].plci11 = (uint16_t)capi11_get(in->message, "plci");
    bridge->calls[call].plci_known = 1;
    select_b_protocol(bridge, call, in->request.number20, out);
}

/* Clears a call that the driver refused its B protocol for: the application
 * learns it from the DISCONNECT_IND that follows. */
static void clear_call(struct bridge *bridge, int call, uint16_t reason, struct bridge_output *out)
{
    struct bridge_call *slot = &bridge->calls[call];
    if (slot->failure != 0)
        return;
    slot->failure = reason;
    struct capi11_message disconnect;
    begin11(&disconnect, bridge, CAPI11_DISCONNECT, CAPI11_REQ, 0);
    capi11_set(&disconnect, "plci", slot->plci11);
    request11(bridge, out, &disconnect, 0, 1, call);
}

void protocol_conf_from_driver(struct bridge *bridge, const struct driver_message *in, struct bridge_output *out)
{
    const unsigned info = capi11_get(in->message, "info");
    if (info == CAPI11_INFO_OK || in->request.call < 0)
        return;
    const unsigned reason = bridge_info_from_11(info);
    clear_call(bridge, in->request.call, (uint16_t)(reason == C20_OK ? C20_B_COMBINATION_NOT_SUPPORTED : reason), out);
}

void plci_conf_from_driver(struct bridge *bridge, const struct driver_message *in, struct bridge_output *out)
{
    if (in->request.own || in->request.call < 0)
        return;
    struct capi_fields conf;
    begin20(&conf, bridge, C20_DISCONNECT, C20_CONF, in->request.number20);
    set20(&conf, 0, plci20_of(in->request.call));
    set20(&conf, 1, bridge_info_from_11(capi11_get(in->message, "info")));
    send20(out, &conf);
}

void connect_ind_from_driver(struct bridge *bridge, const struct driver_message *in, struct bridge_output *out)
{
    const uint16_t plci11 = (uint16_t)capi11_get(in->message, "plci");
    const int call = new_call(bridge);
    if (call < 0) {
        /* Busy here; the network offers the call elsewhere. */
        struct capi11_message reject;
        begin11(&reject, bridge, CAPI11_CONNECT, CAPI11_RESP, in->message->number);
        capi11_set(&reject, "plci", plci11);
        capi11_set(&reject, "reject", bridge_reject_to_11(3));
        send11(out, &reject);
        return;
    }
    bridge->calls[call].plci11 = plci11;
    bridge->calls[call].plci_known = 1;
    uint8_t called[SERVICE_NUMBER_ROOM];
    const uint16_t called_length =
        service_number_of_eaz((uint8_t)capi11_get(in->message, "eaz"), &bridge->numbers, called);
    const int calling_index = capi11_field_index(in->message->layout, "calling_party");
    const struct capi11_value *calling = &in->message->values[calling_index];
    struct capi_fields ind;
    begin20(&ind, bridge, C20_CONNECT, C20_IND, in->message->number);
    set20(&ind, 0, plci20_of(call));
    set20(&ind, 1, service_cip_of_si(capi11_get(in->message, "service")));
    set20_struct(&ind, 2, called, called_length);
    set20_struct(&ind, 3, calling->bytes, calling->size);
    for (size_t i = 4; i < 10; ++i)
        set20_struct(&ind, i, NULL, 0);
    send20(out, &ind);
}

void connect_resp_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    const int call = call_of20(bridge, (uint32_t)in->field[0].value);
    if (call < 0) {
        out->info = C20_ILLEGAL_COMMAND;
        return;
    }
    unsigned reject = (unsigned)in->field[CONNECT_RESP_REJECT].value;
    struct bridge_call *slot = &bridge->calls[call];
    if (reject == 0) {
        const unsigned refused = choose_b_protocol(&in->field[CONNECT_RESP_B_PROTOCOL], slot);
        if (refused != C20_OK) {
            /* The call cannot be taken as asked: refused as a busy line
             * would, and the application told why when it is cleared. */
            slot->failure = (uint16_t)refused;
            reject = 3;
        } else {
            select_b_protocol(bridge, call, in->header.number, out);
        }
    }
    struct capi11_message resp;
    begin11(&resp, bridge, CAPI11_CONNECT, CAPI11_RESP, in->header.number);
    capi11_set(&resp, "plci", slot->plci11);
    capi11_set(&resp, "reject", bridge_reject_to_11(reject));
    send11(out, &resp);
}

void connect_active_ind_from_driver(struct bridge *bridge, const struct driver_message *in, struct bridge_output *out)
{
    const int call = call_of_plci11(bridge, (uint16_t)capi11_get(in->message, "plci"));
    if (call < 0)
        return;
    const struct capi11_value *connected =
        &in->message->values[capi11_field_index(in->message->layout, "connected_party")];
    struct capi_fields ind;
    begin20(&ind, bridge, C20_CONNECT_ACTIVE, C20_IND, in->message->number);
    set20(&ind, 0, plci20_of(call));
    set20_struct(&ind, 1, connected->bytes, connected->size);
    set20_struct(&ind, 2, NULL, 0);
    set20_struct(&ind, 3, NULL, 0);
    send20(out, &ind);
}

/* A response that names the call by its PLCI only. */
static void plci_resp(struct bridge *bridge, const struct capi_fields *in, uint8_t command11, struct bridge_output *out)
{
    const int call = call_of20(bridge, (uint32_t)in->field[0].value);
    if (call < 0 || !bridge->calls[call].plci_known) {
        out->info = C20_ILLEGAL_COMMAND;
        return;
    }
    struct capi11_message resp;
    begin11(&resp, bridge, command11, CAPI11_RESP, in->header.number);
    capi11_set(&resp, "plci", bridge->calls[call].plci11);
    send11(out, &resp);
}

void connect_active_resp_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    plci_resp(bridge, in, CAPI11_CONNECT_ACTIVE, out);
}

void disconnect_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    const uint32_t plci = (uint32_t)in->field[0].value;
    const int call = call_of20(bridge, plci);
    if (call < 0 || !bridge->calls[call].plci_known) {
        confirm20(bridge, out, &in->header, plci, C20_ILLEGAL_IDENTIFIER);
        return;
    }
    struct capi11_message disconnect;
    begin11(&disconnect, bridge, CAPI11_DISCONNECT, CAPI11_REQ, 0);
    capi11_set(&disconnect, "plci", bridge->calls[call].plci11);
    pass_request(bridge, out, &disconnect, in, plci, call);
}

void disconnect_ind_from_driver(struct bridge *bridge, const struct driver_message *in, struct bridge_output *out)
{
    const int call = call_of_plci11(bridge, (uint16_t)capi11_get(in->message, "plci"));
    if (call < 0)
        return;
    const unsigned failure = bridge->calls[call].failure;
    struct capi_fields ind;
    begin20(&ind, bridge, C20_DISCONNECT, C20_IND, in->message->number);
    set20(&ind, 0, plci20_of(call));
    set20(&ind, 1, failure != 0 ? failure : bridge_reason_from_11(capi11_get(in->message, "info"), 1));
    send20(out, &ind);
}

void disconnect_resp_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    const int call = call_of20(bridge, (uint32_t)in->field[0].value);
    plci_resp(bridge, in, CAPI11_DISCONNECT, out);
    if (call >= 0)
        end_call(bridge, call);
}
