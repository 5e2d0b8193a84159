#include "capi20/Bridge.h"

#include "capi20/Capi11Messages.h"
#include "capi20/Capi20Messages.h"
#include "capi20/ServiceMap.h"

#include <string.h>

enum {
    /* The one controller: 1 for CAPI 2.0, which counts from 1; 0 for 1.1. */
    CONTROLLER_20 = 1,
    /* A request's message number towards the driver stays below this: 1.1 keeps
     * the numbers from 0x8000 up for the driver's own messages. */
    NUMBER11_LIMIT = 0x8000,
    /* Every EAZ digit, 0 to 9. */
    ALL_EAZ = 0x03FF
};

void bridge_init(struct bridge *bridge, uint16_t app_id20, uint16_t app_id11)
{
    memset(bridge, 0, sizeof *bridge);
    bridge->app_id20 = app_id20;
    bridge->app_id11 = app_id11;
}

static void clear_output(struct bridge_output *out)
{
    out->info = C20_OK;
    out->to_driver_count = 0;
    out->to_app_count = 0;
}

static void emit(struct bridge_message *list, size_t *count, const struct capi_layout *layout,
                 const struct capi_fields *fields)
{
    if (*count >= BRIDGE_OUT_MAX)
        return;
    struct bridge_message *message = &list[*count];
    message->size = (uint16_t)capi_encode(message->bytes, sizeof message->bytes, layout, fields);
    if (message->size > 0)
        ++*count;
}

static void fields_start(struct capi_fields *fields, uint16_t app_id, const struct capi_layout *layout,
                         uint16_t number)
{
    memset(fields, 0, sizeof *fields);
    fields->header.app_id = app_id;
    fields->header.command = layout->command;
    fields->header.subcommand = layout->subcommand;
    fields->header.number = number;
}

static void set_number(struct capi_fields *fields, size_t index, uint64_t value)
{
    fields->field[index].value = value;
    fields->field[index].present = 1;
    if (fields->count <= index)
        fields->count = index + 1;
}

/* A confirmation that the bridge gives itself: the request's first double word
 * (controller, PLCI or NCCI) and an info value, as most 2.0 confirmations are. */
static void confirm_to_app(struct bridge *bridge, const struct capi_header *request, uint32_t address,
                           unsigned info, struct bridge_output *out)
{
    const struct capi_layout *layout = capi20_layout(request->command, C20_CONF);
    if (!layout)
        return;
    struct capi_fields conf;
    fields_start(&conf, bridge->app_id20, layout, request->number);
    set_number(&conf, 0, address);
    if (request->command == C20_FACILITY) {
        set_number(&conf, 1, info);
        set_number(&conf, 2, 0); /* the selector is filled in by the caller */
        conf.count = 4;
        conf.field[3].present = 1;
    } else {
        set_number(&conf, 1, info);
    }
    emit(out->to_app, &out->to_app_count, layout, &conf);
}

static uint16_t add_pending(struct bridge *bridge, uint8_t command11, uint16_t number20)
{
    for (size_t i = 0; i < BRIDGE_PENDING_MAX; ++i) {
        struct bridge_pending *slot = &bridge->pending[i];
        if (slot->used)
            continue;
        slot->used = 1;
        slot->command = command11;
        slot->number20 = number20;
        slot->number11 = bridge->next_number11;
        bridge->next_number11 = (uint16_t)((bridge->next_number11 + 1) % NUMBER11_LIMIT);
        return slot->number11;
    }
    return NUMBER11_LIMIT;
}

/* The application's number for the confirmation of `number11`; -1 when no
 * request of the application waits for it. */
static int take_pending(struct bridge *bridge, uint8_t command11, uint16_t number11)
{
    for (size_t i = 0; i < BRIDGE_PENDING_MAX; ++i) {
        struct bridge_pending *slot = &bridge->pending[i];
        if (slot->used && slot->command == command11 && slot->number11 == number11) {
            slot->used = 0;
            return slot->number20;
        }
    }
    return -1;
}

/* Passes a request on, counting it as waiting; refuses it when too many wait. */
static void request_to_driver(struct bridge *bridge, const struct capi_header *request, uint32_t address,
                              const struct capi_layout *layout11, struct capi_fields *fields11,
                              struct bridge_output *out)
{
    const uint16_t number11 = add_pending(bridge, layout11->command, request->number);
    if (number11 == NUMBER11_LIMIT) {
        confirm_to_app(bridge, request, address, C20_SEND_QUEUE_FULL, out);
        return;
    }
    fields11->header.app_id = bridge->app_id11;
    fields11->header.command = layout11->command;
    fields11->header.subcommand = layout11->subcommand;
    fields11->header.number = number11;
    emit(out->to_driver, &out->to_driver_count, layout11, fields11);
}

static void listen_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    const uint32_t controller = (uint32_t)in->field[0].value;
    if ((controller & 0x7F) != CONTROLLER_20) {
        confirm_to_app(bridge, &in->header, controller, C20_ILLEGAL_IDENTIFIER, out);
        return;
    }
    const uint32_t cip_mask = (uint32_t)in->field[2].value;
    struct capi_fields listen;
    memset(&listen, 0, sizeof listen);
    listen.count = 4;
    set_number(&listen, 0, (controller & 0x7F) - CONTROLLER_20);
    /* No INFO_IND is asked for: none would translate. */
    set_number(&listen, 1, 0);
    set_number(&listen, 2, cip_mask != 0 ? ALL_EAZ : 0);
    set_number(&listen, 3, service_si_mask(cip_mask));
    request_to_driver(bridge, &in->header, controller, capi11_layout(C11_LISTEN, C11_REQ), &listen, out);
}

static void facility_from_app(struct bridge *bridge, const struct capi_fields *in, struct bridge_output *out)
{
    /* Supplementary services do not exist in CAPI 1.1. */
    const struct capi_layout *layout = capi20_layout(C20_FACILITY, C20_CONF);
    struct capi_fields conf;
    fields_start(&conf, bridge->app_id20, layout, in->header.number);
    set_number(&conf, 0, in->field[0].value);
    set_number(&conf, 1, C20_FACILITY_NOT_SUPPORTED);
    set_number(&conf, 2, in->field[1].value);
    conf.field[3].present = 1;
    conf.count = 4;
    emit(out->to_app, &out->to_app_count, layout, &conf);
}

typedef void (*from_app_step)(struct bridge *, const struct capi_fields *, struct bridge_output *);

struct app_translation {
    uint8_t command;
    uint8_t subcommand;
    const char *params; /* the request as far as the step reads it */
    from_app_step step;
};

/* What the bridge takes from an application. Everything else is refused as an
 * unknown command: CAPI 1.1 has no such message, or one of the same code that
 * means another thing. */
static const struct app_translation g_from_app[] = {
    {C20_LISTEN, C20_REQ, NULL, listen_from_app},
    {C20_FACILITY, C20_REQ, "dws", facility_from_app},
};

static const struct capi_layout *request_layout(const struct app_translation *step, struct capi_layout *own)
{
    if (!step->params)
        return capi20_layout(step->command, step->subcommand);
    own->command = step->command;
    own->subcommand = step->subcommand;
    own->name = NULL;
    own->params = step->params;
    own->optional_from = (uint8_t)strlen(step->params);
    return own;
}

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
        struct capi_layout own;
        struct capi_fields in;
        if (capi_decode(message, size, request_layout(step, &own), &in) != 0) {
            if (header.subcommand == C20_REQ)
                confirm_to_app(bridge, &header, capi_get_dword(message + CAPI_HEADER_SIZE),
                               C20_ILLEGAL_PARAMETER, out);
            else
                out->info = C20_ILLEGAL_COMMAND;
            return;
        }
        step->step(bridge, &in, out);
        return;
    }
    out->info = C20_ILLEGAL_COMMAND;
}

static void listen_conf_from_driver(struct bridge *bridge, const struct capi_fields *in, uint16_t number20,
                                    struct bridge_output *out)
{
    const struct capi_layout *layout = capi20_layout(C20_LISTEN, C20_CONF);
    struct capi_fields conf;
    fields_start(&conf, bridge->app_id20, layout, number20);
    set_number(&conf, 0, in->field[0].value + CONTROLLER_20);
    set_number(&conf, 1, bridge_info_from_11((unsigned)in->field[1].value));
    emit(out->to_app, &out->to_app_count, layout, &conf);
}

typedef void (*conf_step)(struct bridge *, const struct capi_fields *, uint16_t number20, struct bridge_output *);

struct driver_translation {
    uint8_t command;
    uint8_t subcommand;
    conf_step confirmation;
};

static const struct driver_translation g_from_driver[] = {
    {C11_LISTEN, C11_CONF, listen_conf_from_driver},
};

void bridge_from_driver(struct bridge *bridge, const uint8_t *message, size_t size, struct bridge_output *out)
{
    clear_output(out);
    if (size < CAPI_HEADER_SIZE || capi_get_word(message) != size)
        return;
    const struct capi_header header = capi_read_header(message);
    if (header.app_id != bridge->app_id11)
        return;
    for (size_t i = 0; i < sizeof g_from_driver / sizeof g_from_driver[0]; ++i) {
        const struct driver_translation *step = &g_from_driver[i];
        if (step->command != header.command || step->subcommand != header.subcommand)
            continue;
        const struct capi_layout *layout = capi11_layout(header.command, header.subcommand);
        struct capi_fields in;
        /* A confirmation is only ever for a request of this bridge. */
        const int number20 = take_pending(bridge, header.command, header.number);
        if (number20 < 0 || !layout || capi_decode(message, size, layout, &in) != 0)
            return;
        step->confirmation(bridge, &in, (uint16_t)number20, out);
        return;
    }
}

unsigned bridge_info_from_11(unsigned info11)
{
    static const struct {
        uint16_t from;
        uint16_t to;
    } map[] = {
        {0x0000, C20_OK},
        {0x1001, C20_REGISTER_OS_RESOURCE},
        {0x1002, C20_ILLEGAL_APP_ID},
        {0x1003, C20_ILLEGAL_COMMAND},
        {0x1004, C20_ILLEGAL_COMMAND},
        {0x1005, C20_SEND_QUEUE_FULL},
        {0x1006, C20_RECEIVE_QUEUE_EMPTY},
        {0x1007, C20_RECEIVE_OVERFLOW},
        /* libvemtix-capi's own: vemtix is not there, refused, ended, or out of
         * resources. */
        {0x10F0, C20_MESSAGE_NOT_INSTALLED},
        {0x10F1, C20_MESSAGE_OS_RESOURCE},
        {0x10F2, C20_MESSAGE_NOT_INSTALLED},
        {0x10F3, C20_MESSAGE_OS_RESOURCE},
    };
    for (size_t i = 0; i < sizeof map / sizeof map[0]; ++i)
        if (map[i].from == info11)
            return map[i].to;
    /* A refusal that 2.0 names no closer. */
    return C20_NOT_IN_STATE;
}

void bridge_profile(uint8_t profile[BRIDGE_PROFILE_SIZE])
{
    memset(profile, 0, BRIDGE_PROFILE_SIZE);
    capi_put_word(profile, 1);      /* controllers */
    capi_put_word(profile + 2, 2);  /* B channels */
    capi_put_dword(profile + 4, 0x0001); /* an internal controller */
    capi_put_dword(profile + 8, SERVICE_B1_PROTOCOLS);
    capi_put_dword(profile + 12, SERVICE_B2_PROTOCOLS);
    capi_put_dword(profile + 16, SERVICE_B3_PROTOCOLS);
}
