#include "capi20/Capi11Messages.h"

static const struct capi_layout g_layouts[] = {
    /* Controller, Info mask, EAZ mask, SI mask */
    {C11_LISTEN, C11_REQ, "LISTEN_REQ", "bdww", 4},
    /* Controller, Info */
    {C11_LISTEN, C11_CONF, "LISTEN_CONF", "bw", 2},
};

const struct capi_layout *capi11_layout(uint8_t command, uint8_t subcommand)
{
    return capi_layout_find(g_layouts, sizeof g_layouts / sizeof g_layouts[0], command, subcommand);
}
