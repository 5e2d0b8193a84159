/* The CAPI 1.1 names of commands, subcommands and info values: one table that the
 * stand-in driver's trace lines and vemtix-capi's output both read. The command
 * codes are those of CAPI 1.1, which differ from those of later versions. */
#include <vemtix/capi-app.h>

#include <stddef.h>

struct command_name {
    uint8_t code;
    const char *name;
};

static const struct command_name g_commands[] = {
    {0x01, "RESET_B3"},
    {0x02, "CONNECT"},
    {0x03, "CONNECT_ACTIVE"},
    {0x04, "DISCONNECT"},
    {0x05, "LISTEN"},
    {0x06, "GET_PARAMS"},
    {0x07, "INFO"},
    {0x08, "DATA"},
    {0x09, "CONNECT_INFO"},
    {0x40, "SELECT_B2_PROTOCOL"},
    {0x80, "SELECT_B3_PROTOCOL"},
    {0x81, "LISTEN_B3"},
    {0x82, "CONNECT_B3"},
    {0x83, "CONNECT_B3_ACTIVE"},
    {0x84, "DISCONNECT_B3"},
    {0x85, "GET_B3_PARAMS"},
    {0x86, "DATA_B3"},
    {0xFF, "MANUFACTURER"},
};

static const char *const g_subcommands[] = {"REQ", "CONF", "IND", "RESP"};

const char *vemtix_capi_command_name(uint8_t command)
{
    for (size_t i = 0; i < sizeof g_commands / sizeof g_commands[0]; ++i)
        if (g_commands[i].code == command)
            return g_commands[i].name;
    return NULL;
}

const char *vemtix_capi_subcommand_name(uint8_t subcommand)
{
    return subcommand < sizeof g_subcommands / sizeof g_subcommands[0] ? g_subcommands[subcommand] : NULL;
}

const char *vemtix_capi_info_name(unsigned info)
{
    switch (info) {
    case VEMTIX_CAPI_OK: return "no error";
    case VEMTIX_CAPI_REGISTER_ERROR: return "registration error";
    case VEMTIX_CAPI_WRONG_APP_ID: return "wrong application id";
    case VEMTIX_CAPI_MESSAGE_ERROR: return "message error";
    case VEMTIX_CAPI_WRONG_COMMAND: return "wrong command";
    case VEMTIX_CAPI_QUEUE_FULL: return "queue full";
    case VEMTIX_CAPI_QUEUE_EMPTY: return "queue empty";
    case VEMTIX_CAPI_MESSAGES_LOST: return "messages lost";
    case VEMTIX_CAPI_DATA_LENGTH_NOT_SUPPORTED: return "data length not supported";
    case VEMTIX_CAPI_NOT_RUNNING: return "vemtix is not running";
    case VEMTIX_CAPI_REFUSED: return "vemtix refused the connection";
    case VEMTIX_CAPI_CONNECTION_LOST: return "the connection to vemtix broke";
    case VEMTIX_CAPI_NO_RESOURCES: return "out of system resources";
    case VEMTIX_CAPI_NOT_A_FOLDER: return "a file is where vemtix's socket folder belongs";
    default: return "unknown info value";
    }
}
