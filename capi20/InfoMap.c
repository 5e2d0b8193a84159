/* Info values between the versions. 1.1 groups them as 0x10xx (the
 * operations), 0x20xx (a message's parameters), 0x31xx and 0x32xx (the
 * controller's refusals) and 0x34xx (the network's cause); 2.0 has its own
 * groups, and the same 0x34xx. */
#include "capi20/BridgeInternal.h"

struct info_pair {
    uint16_t from;
    uint16_t to;
};

static const struct info_pair g_info[] = {
    {CAPI11_INFO_OK, C20_OK},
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
    {CAPI11_INFO_WRONG_CONTROLLER, C20_ILLEGAL_IDENTIFIER},
    {CAPI11_INFO_WRONG_PLCI, C20_ILLEGAL_IDENTIFIER},
    {CAPI11_INFO_WRONG_NCCI, C20_ILLEGAL_IDENTIFIER},
    {CAPI11_INFO_WRONG_TYPE, C20_ILLEGAL_PARAMETER},
    {CAPI11_INFO_BAD_B_CHANNEL, C20_ILLEGAL_PARAMETER},
    {0x3104, C20_ILLEGAL_PARAMETER}, /* the EAZ is no digit */
    {CAPI11_INFO_BAD_B2_PROTOCOL, C20_B2_NOT_SUPPORTED},
    {CAPI11_INFO_BAD_B3_PROTOCOL, C20_B3_NOT_SUPPORTED},
    /* The controller has no PLCI left. */
    {CAPI11_INFO_CONTROLLER_ERROR, C20_OUT_OF_PLCI},
    {CAPI11_INFO_REGISTRATION_CONFLICT, C20_NOT_IN_STATE},
    {CAPI11_INFO_NOT_SUPPORTED, C20_NOT_IN_STATE},
    {CAPI11_INFO_PLCI_NOT_ACTIVE, C20_NOT_IN_STATE},
    {CAPI11_INFO_NCCI_NOT_ACTIVE, C20_NOT_IN_STATE},
    {CAPI11_INFO_B2_NOT_SUPPORTED, C20_B2_NOT_SUPPORTED},
    {CAPI11_INFO_B2_CHANGE_NOT_POSSIBLE, C20_NOT_IN_STATE},
    {CAPI11_INFO_B3_NOT_SUPPORTED, C20_B3_NOT_SUPPORTED},
    {CAPI11_INFO_B3_CHANGE_NOT_POSSIBLE, C20_NOT_IN_STATE},
    {CAPI11_INFO_DATA_LENGTH_NOT_SUPPORTED, C20_DATA_LENGTH_NOT_SUPPORTED},
};

static int is_network_cause(unsigned info)
{
    return (info & 0xFF00) == CAPI11_INFO_NETWORK_CAUSE;
}

unsigned bridge_info_from_11(unsigned info11)
{
    if (is_network_cause(info11))
        return info11;
    for (size_t i = 0; i < sizeof g_info / sizeof g_info[0]; ++i)
        if (g_info[i].from == info11)
            return g_info[i].to;
    /* A refusal that 2.0 names no closer. */
    return C20_NOT_IN_STATE;
}

unsigned bridge_reason_from_11(unsigned info11, unsigned layer)
{
    /* The network's clearing ends the B3 connection by its protocol. */
    if (info11 == CAPI11_INFO_OK || (is_network_cause(info11) && layer == 3))
        return C20_OK;
    if (is_network_cause(info11))
        return info11;
    /* The controller's own reasons: a fault of the layer the connection is of. */
    return layer == 3 ? C20_LAYER3_ERROR : C20_LAYER1_ERROR;
}

uint8_t bridge_reject_to_11(unsigned reject20)
{
    /* 1.1 takes any reject other than 0 as a refusal; the 2.0 reasons (ignore,
     * normal clearing, busy, ...) keep their number. */
    return (uint8_t)(reject20 > 0xFF ? 0xFF : reject20);
}
