/* What the bridge's translation steps share: the identifiers of both
 * versions, the requests waiting for their confirmations, and the writing of
 * messages. Internal to the core. */
#ifndef VEMTIX_CAPI20_BRIDGE_INTERNAL_H
#define VEMTIX_CAPI20_BRIDGE_INTERNAL_H

#include "capi11/MessageTable.h"
#include "capi20/Bridge.h"
#include "capi20/Capi20Messages.h"

enum {
    /* The one controller: 1 for CAPI 2.0, which counts from 1; 0 for 1.1. */
    CONTROLLER_20 = 1
};

/* A message of the driver as a step reads it: decoded, and its bytes, which a
 * DATA_B3_IND's data follows; for a confirmation, the request it answers. */
struct driver_message {
    const struct capi11_message *message;
    const uint8_t *bytes;
    size_t size;
    struct bridge_pending request;
};

/* A 2.0 message of the layout, for the application, every parameter 0 or
 * empty until set. */
void begin20(struct capi_fields *fields, const struct bridge *bridge, uint8_t command, uint8_t subcommand,
             uint16_t number);
void set20(struct capi_fields *fields, size_t index, uint64_t value);
void set20_struct(struct capi_fields *fields, size_t index, const uint8_t *bytes, uint16_t length);
void send20(struct bridge_output *out, const struct capi_fields *fields);
/* The bridge's own confirmation of a 2.0 request: its first double word
 * (controller, PLCI or NCCI) and an info value. */
void confirm20(const struct bridge *bridge, struct bridge_output *out, const struct capi_header *request,
               uint32_t address, unsigned info);

/* A 1.1 message of the layout, for the driver, every value 0 until set. */
void begin11(struct capi11_message *message, const struct bridge *bridge, uint8_t command, uint8_t subcommand,
             uint16_t number);
void send11(struct bridge_output *out, struct capi11_message *message);
/* Passes a 1.1 request on, counted as waiting for its confirmation: the
 * application's (own 0), whose confirmation carries back `request`'s number,
 * or the bridge's own (own 1). 0, or -1 when too many wait: then nothing went. */
int request11(struct bridge *bridge, struct bridge_output *out, struct capi11_message *message,
              uint16_t number20, int own, int call);

/* Passes the application's request `in` on as `message`, for `call` (-1:
 * none); refuses it with its confirmation, naming `address`, when too many
 * wait. 0 when it went. */
int pass_request(struct bridge *bridge, struct bridge_output *out, struct capi11_message *message,
                 const struct capi_fields *in, uint32_t address, int call);

/* Identifiers. The 2.0 PLCI of a call is the controller and the call's slot;
 * its NCCI adds the driver's own 1.1 NCCI in the high word. */
uint32_t plci20_of(int call);
uint32_t ncci20_of(const struct bridge *bridge, int call);
/* The call of a 2.0 PLCI (or of an NCCI's low word), -1 for none of this bridge. */
int call_of20(const struct bridge *bridge, uint32_t address);
/* The call of a 2.0 NCCI: its PLCI's, and only when the NCCI is that call's. */
int call_of_ncci20(const struct bridge *bridge, uint32_t ncci);
int call_of_plci11(const struct bridge *bridge, uint16_t plci11);
int call_of_ncci11(const struct bridge *bridge, uint16_t ncci11);
/* A free call slot taken, -1 when all are in use. */
int new_call(struct bridge *bridge);
void end_call(struct bridge *bridge, int call);

typedef void (*app_step)(struct bridge *, const struct capi_fields *, struct bridge_output *);
typedef void (*driver_step)(struct bridge *, const struct driver_message *, struct bridge_output *);

void listen_from_app(struct bridge *, const struct capi_fields *, struct bridge_output *);
void connect_from_app(struct bridge *, const struct capi_fields *, struct bridge_output *);
void connect_resp_from_app(struct bridge *, const struct capi_fields *, struct bridge_output *);
void connect_active_resp_from_app(struct bridge *, const struct capi_fields *, struct bridge_output *);
void disconnect_from_app(struct bridge *, const struct capi_fields *, struct bridge_output *);
void disconnect_resp_from_app(struct bridge *, const struct capi_fields *, struct bridge_output *);
void connect_b3_from_app(struct bridge *, const struct capi_fields *, struct bridge_output *);
void connect_b3_resp_from_app(struct bridge *, const struct capi_fields *, struct bridge_output *);
void connect_b3_active_resp_from_app(struct bridge *, const struct capi_fields *, struct bridge_output *);
void data_b3_from_app(struct bridge *, const struct capi_fields *, struct bridge_output *);
void data_b3_resp_from_app(struct bridge *, const struct capi_fields *, struct bridge_output *);
void disconnect_b3_from_app(struct bridge *, const struct capi_fields *, struct bridge_output *);
void disconnect_b3_resp_from_app(struct bridge *, const struct capi_fields *, struct bridge_output *);

void listen_conf_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);
void connect_conf_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);
void protocol_conf_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);
void plci_conf_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);
void connect_ind_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);
void connect_active_ind_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);
void disconnect_ind_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);
void connect_b3_conf_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);
void ncci_conf_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);
void data_b3_conf_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);
void connect_b3_ind_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);
void connect_b3_active_ind_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);
void data_b3_ind_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);
void disconnect_b3_ind_from_driver(struct bridge *, const struct driver_message *, struct bridge_output *);

#endif
