#include "capi20/Capi20Messages.h"

/* Address parameters (Controller, PLCI, NCCI) are double words; the last
 * struct of CONNECT_REQ, CONNECT_IND, CONNECT_RESP, ALERT_REQ, INFO_REQ and
 * DISCONNECT_REQ is Additional Info, taken whole. */
static const struct capi_layout g_layouts[] = {
    /* Controller, Info mask, CIP mask, CIP mask 2, Calling party number, Calling party subaddress */
    {C20_LISTEN, C20_REQ, "LISTEN_REQ", "ddddss", 6},
    {C20_LISTEN, C20_CONF, "LISTEN_CONF", "dw", 2},
    /* Controller, CIP value, Called party number, Calling party number, Called party
     * subaddress, Calling party subaddress, B protocol, BC, LLC, HLC, Additional info */
    {C20_CONNECT, C20_REQ, "CONNECT_REQ", "dwsssssssss", 11},
    {C20_CONNECT, C20_CONF, "CONNECT_CONF", "dw", 2},
    /* PLCI, CIP value, Called party number, Calling party number, Called party
     * subaddress, Calling party subaddress, BC, LLC, HLC, Additional info, and in
     * later editions Second calling party number */
    {C20_CONNECT, C20_IND, "CONNECT_IND", "dwssssssss", 10},
    /* PLCI, Reject, B protocol, Connected number, Connected subaddress, LLC, Additional info */
    {C20_CONNECT, C20_RESP, "CONNECT_RESP", "dwsssss", 7},
    /* PLCI, Connected number, Connected subaddress, LLC */
    {C20_CONNECT_ACTIVE, C20_IND, "CONNECT_ACTIVE_IND", "dsss", 4},
    {C20_CONNECT_ACTIVE, C20_RESP, "CONNECT_ACTIVE_RESP", "d", 1},
    /* PLCI, NCPI */
    {C20_CONNECT_B3, C20_REQ, "CONNECT_B3_REQ", "ds", 2},
    {C20_CONNECT_B3, C20_CONF, "CONNECT_B3_CONF", "dw", 2},
    /* NCCI, NCPI */
    {C20_CONNECT_B3, C20_IND, "CONNECT_B3_IND", "ds", 2},
    /* NCCI, Reject, NCPI */
    {C20_CONNECT_B3, C20_RESP, "CONNECT_B3_RESP", "dws", 3},
    {C20_CONNECT_B3_ACTIVE, C20_IND, "CONNECT_B3_ACTIVE_IND", "ds", 2},
    {C20_CONNECT_B3_ACTIVE, C20_RESP, "CONNECT_B3_ACTIVE_RESP", "d", 1},
    /* NCCI, Data, Data length, Data handle, Flags, and Data64 on 64-bit systems */
    {C20_DATA_B3, C20_REQ, "DATA_B3_REQ", "ddwwwq", 5},
    /* NCCI, Data handle, Info */
    {C20_DATA_B3, C20_CONF, "DATA_B3_CONF", "dww", 3},
    {C20_DATA_B3, C20_IND, "DATA_B3_IND", "ddwwwq", 5},
    /* NCCI, Data handle */
    {C20_DATA_B3, C20_RESP, "DATA_B3_RESP", "dw", 2},
    /* NCCI, NCPI */
    {C20_DISCONNECT_B3, C20_REQ, "DISCONNECT_B3_REQ", "ds", 2},
    {C20_DISCONNECT_B3, C20_CONF, "DISCONNECT_B3_CONF", "dw", 2},
    /* NCCI, Reason B3, NCPI */
    {C20_DISCONNECT_B3, C20_IND, "DISCONNECT_B3_IND", "dws", 3},
    {C20_DISCONNECT_B3, C20_RESP, "DISCONNECT_B3_RESP", "d", 1},
    /* PLCI, Additional info */
    {C20_DISCONNECT, C20_REQ, "DISCONNECT_REQ", "ds", 2},
    {C20_DISCONNECT, C20_CONF, "DISCONNECT_CONF", "dw", 2},
    /* PLCI, Reason */
    {C20_DISCONNECT, C20_IND, "DISCONNECT_IND", "dw", 2},
    {C20_DISCONNECT, C20_RESP, "DISCONNECT_RESP", "d", 1},
    /* Controller/PLCI/NCCI, Facility selector, Facility request parameter */
    {C20_FACILITY, C20_REQ, "FACILITY_REQ", "dws", 3},
    /* Controller/PLCI/NCCI, Info, Facility selector, Facility confirmation parameter */
    {C20_FACILITY, C20_CONF, "FACILITY_CONF", "dwws", 4},
};

/* B1 protocol, B2 protocol, B3 protocol, B1, B2 and B3 configuration, and in
 * later editions Global configuration. */
static const struct capi_layout g_b_protocol = {0, 0, "B protocol", "wwwssss", 6};

const struct capi_layout *capi20_layout(uint8_t command, uint8_t subcommand)
{
    return capi_layout_find(g_layouts, sizeof g_layouts / sizeof g_layouts[0], command, subcommand);
}

const struct capi_layout *capi20_b_protocol_layout(void)
{
    return &g_b_protocol;
}
