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
/* The fallback folder's parent, $TMPDIR/runtime-USER, which anybody may have
 * made first, so that it is checked as the folder is: 1 and its path in
 * `buffer` when the folder lies in it, 0 when the folder is in XDG_RUNTIME_DIR,
 * -1 when the path does not fit or the user has no name. */
int vemtix_capi_socket_fallback_parent(char *buffer, size_t size);

/* What is at `path`, never following a symbolic link: only a folder of this
 * user's, closed to everyone else, may hold the socket. */
enum {
    VEMTIX_FOLDER_PRIVATE,     /* this user's folder, mode 0700 or less */
    VEMTIX_FOLDER_OPEN,        /* this user's folder, open to others */
    VEMTIX_FOLDER_NOT_OURS,    /* another user's folder */
    VEMTIX_FOLDER_NOT_A_FOLDER, /* a file, a link or anything else */
    VEMTIX_FOLDER_MISSING,     /* nothing */
    VEMTIX_FOLDER_UNREADABLE   /* it cannot be looked at (errno says why) */
};
int vemtix_capi_folder_state(const char *path);

#ifdef __cplusplus
}
#endif

#endif
