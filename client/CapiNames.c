/* The CAPI 1.1 names of commands, subcommands and info values for applications:
 * the commands' names come from the message table that the driver, ta-sim and
 * vemtix-capi read too. */
#include <vemtix/capi-app.h>

#include "capi11/MessageTable.h"

#include <stddef.h>

const char *vemtix_capi_command_name(uint8_t command)
{
    return capi11_command_name(command);
}

const char *vemtix_capi_subcommand_name(uint8_t subcommand)
{
    return capi11_subcommand_name(subcommand);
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
    case VEMTIX_CAPI_NOT_OFFERED: return "not offered by the running vemtix";
    default: return "unknown info value";
    }
}
