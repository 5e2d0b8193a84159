#include "client/SocketPath.h"

#include <vemtix/capi-gateway.h>

#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int vemtix_capi_socket_folder(char *buffer, size_t size)
{
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    int written;
    /* A relative value is no folder in particular: the program and its clients,
     * started in different places, would miss each other. */
    if (runtime && runtime[0] == '/') {
        written = snprintf(buffer, size, "%s/%s", runtime, VEMTIX_CAPI_SOCKET_FOLDER);
    } else {
        const char *temporary = getenv("TMPDIR");
        const struct passwd *user = getpwuid(geteuid());
        if (!user || !user->pw_name)
            return -1;
        written = snprintf(buffer, size, "%s/runtime-%s/%s", temporary && *temporary ? temporary : "/tmp",
                           user->pw_name, VEMTIX_CAPI_SOCKET_FOLDER);
    }
    return written > 0 && (size_t)written < size ? 0 : -1;
}

int vemtix_capi_socket_path(char *buffer, size_t size)
{
    char folder[256];
    if (vemtix_capi_socket_folder(folder, sizeof folder) != 0)
        return -1;
    const int written = snprintf(buffer, size, "%s/%s", folder, VEMTIX_CAPI_SOCKET_NAME);
    return written > 0 && (size_t)written < size ? 0 : -1;
}
