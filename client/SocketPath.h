/* Where the running vemtix listens for CAPI applications: one rule for the
 * program's gateway and the client library. */
#ifndef VEMTIX_CLIENT_SOCKET_PATH_H
#define VEMTIX_CLIENT_SOCKET_PATH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The socket's folder: $XDG_RUNTIME_DIR/vemtix, or without XDG_RUNTIME_DIR (or
 * with an empty or relative one) $TMPDIR/runtime-USER/vemtix (TMPDIR default /tmp). 0 on success; -1 when it
 * does not fit `size` or the user has no name. */
int vemtix_capi_socket_folder(char *buffer, size_t size);
/* The socket itself, "capi" in that folder. */
int vemtix_capi_socket_path(char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
