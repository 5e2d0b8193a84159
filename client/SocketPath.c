#include "client/SocketPath.h"

#include <vemtix/capi-gateway.h>

#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* A relative value is no folder in particular: the program and its clients,
 * started in different places, would miss each other. */
static const char *runtime_folder(void)
{
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    return runtime && runtime[0] == '/' ? runtime : NULL;
}

int vemtix_capi_socket_fallback_parent(char *buffer, size_t size)
{
    if (runtime_folder())
        return 0;
    const char *temporary = getenv("TMPDIR");
    const struct passwd *user = getpwuid(geteuid());
    if (!user || !user->pw_name)
        return -1;
    const int written = snprintf(buffer, size, "%s/runtime-%s", temporary && *temporary ? temporary : "/tmp",
                                 user->pw_name);
    return written > 0 && (size_t)written < size ? 1 : -1;
}

int vemtix_capi_socket_folder(char *buffer, size_t size)
{
    const char *runtime = runtime_folder();
    char parent[256];
    if (!runtime && vemtix_capi_socket_fallback_parent(parent, sizeof parent) != 1)
        return -1;
    const int written = snprintf(buffer, size, "%s/%s", runtime ? runtime : parent, VEMTIX_CAPI_SOCKET_FOLDER);
    return written > 0 && (size_t)written < size ? 0 : -1;
}

int vemtix_capi_folder_state(const char *path)
{
    struct stat info;
    if (lstat(path, &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? VEMTIX_FOLDER_MISSING : VEMTIX_FOLDER_UNREADABLE;
    if (!S_ISDIR(info.st_mode))
        return VEMTIX_FOLDER_NOT_A_FOLDER;
    if (info.st_uid != geteuid())
        return VEMTIX_FOLDER_NOT_OURS;
    return (info.st_mode & 077) != 0 ? VEMTIX_FOLDER_OPEN : VEMTIX_FOLDER_PRIVATE;
}

int vemtix_capi_socket_path(char *buffer, size_t size)
{
    char folder[256];
    if (vemtix_capi_socket_folder(folder, sizeof folder) != 0)
        return -1;
    const int written = snprintf(buffer, size, "%s/%s", folder, VEMTIX_CAPI_SOCKET_NAME);
    return written > 0 && (size_t)written < size ? 0 : -1;
}
