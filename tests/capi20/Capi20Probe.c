/* A CAPI 2.0 program of the kind users run: linked with Debian's libcapi20
 * alone, it knows nothing of vemtix. Given --module-folder inside a private
 * mount namespace (unshare -m), it first puts that folder where libcapi20 looks
 * for its backends, so that the machine's own folder stays untouched, and a
 * fresh /dev/shm under libcapi20's table of application ids, which lives there
 * and keeps the ids of programs killed with -9 for good; then it starts again
 * with the rest of its command line, since libcapi20 opens that table as soon
 * as it is loaded.
 *
 *   capi20-probe [--module-folder DIR] queries | listen | refuse | select | hold
 *                                      | release-and-hold | answer | call NUMBER TEXT
 *
 * Prints one line per step; exits 0 when every step did what CAPI says. */
#include <capi20.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/select.h>
#include <unistd.h>

static unsigned g_appl;

static int mount_private_folders(const char *folder)
{
    if (mount(folder, CAPI20_MODULE_DIR, NULL, MS_BIND, NULL) != 0) {
        fprintf(stderr, "capi20-probe: cannot bind %s over %s: %s\n", folder, CAPI20_MODULE_DIR, strerror(errno));
        return -1;
    }
    if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        fprintf(stderr, "capi20-probe: cannot mount a /dev/shm of its own: %s\n", strerror(errno));
        return -1;
    }
    return 0;
}

static int queries(void)
{
    unsigned char text[64] = {0};
    unsigned char serial[8] = {0};
    unsigned version[4] = {0};
    unsigned char profile[64] = {0};
    printf("installed 0x%04x\n", capi20_isinstalled());
    printf("manufacturer %s\n", capi20_get_manufacturer(0, text) ? (char *)text : "(none)");
    if (capi20_get_version(1, (unsigned char *)version))
        printf("version %u.%u driver %u.%u\n", version[0], version[1], version[2], version[3]);
    printf("serial %s\n", capi20_get_serial_number(1, serial) ? (char *)serial : "(none)");
    const unsigned counted = capi20_get_profile(0, profile);
    printf("controllers 0x%04x %u\n", counted, profile[0] | (profile[1] << 8));
    memset(profile, 0, sizeof profile);
    const unsigned got = capi20_get_profile(1, profile);
    unsigned dword[5];
    for (int i = 0; i < 5; ++i)
        dword[i] = profile[4 + 4 * i] | (profile[5 + 4 * i] << 8) | (profile[6 + 4 * i] << 16) |
                   ((unsigned)profile[7 + 4 * i] << 24);
    printf("profile 0x%04x channels %u options 0x%x b1 0x%x b2 0x%x b3 0x%x\n", got,
           profile[2] | (profile[3] << 8), dword[0], dword[1], dword[2], dword[3]);
    printf("controller 2 0x%04x\n", capi20_get_profile(2, profile));
    return 0;
}

static int register_application(void)
{
    const unsigned info = capi20_register(2, 7, 2048, &g_appl);
    printf("register 0x%04x\n", info);
    fflush(stdout);
    return info == 0 ? 0 : -1;
}

static void release_application(void)
{
    printf("release 0x%04x\n", capi20_release(g_appl));
}

/* Waits on the application's descriptor as a program's own select() loop does,
 * then takes one message; 0 when one came within `seconds`. */
static int wait_cmsg(_cmsg *cmsg, int seconds)
{
    for (;;) {
        const unsigned got = capi_get_cmsg(cmsg, g_appl);
        if (got == 0)
            return 0;
        if (got != 0x1104) {
            printf("get 0x%04x\n", got);
            return -1;
        }
        const int fd = capi20_fileno(g_appl);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval patience = {seconds, 0};
        if (select(fd + 1, &readable, NULL, NULL, &patience) <= 0) {
            printf("stalled\n");
            return -1;
        }
    }
}

static int next_message(int seconds, const char *what)
{
    _cmsg cmsg;
    if (wait_cmsg(&cmsg, seconds) != 0)
        return -1;
    printf("%s %s\n", what, capi_cmsg2str(&cmsg));
    return 0;
}

static int listen_once(void)
{
    _cmsg cmsg;
    printf("put 0x%04x\n", LISTEN_REQ(&cmsg, g_appl, 1, 1, 0, 0x1FFF03FF, 0, NULL, NULL));
    return next_message(10, "got");
}

static int refuse(void)
{
    _cmsg cmsg;
    printf("alert 0x%04x\n", ALERT_REQ(&cmsg, g_appl, 2, 0x0101, NULL, NULL, NULL, NULL, NULL));
    printf("info 0x%04x\n", INFO_REQ(&cmsg, g_appl, 3, 0x0101, NULL, NULL, NULL, NULL, NULL, NULL));
    printf("facility 0x%04x\n", FACILITY_REQ(&cmsg, g_appl, 4, 1, 3, NULL));
    return next_message(10, "got");
}

/* The texts of a struct: its bytes after the first (a number's type) or all. */
static void print_number(const char *label, const _cstruct number)
{
    printf(" %s ", label);
    if (number && number[0] > 1)
        fwrite(number + 2, 1, number[0] - 1, stdout);
}

/* Serves one call, from its first message to its DISCONNECT_IND, as a program
 * does: each indication answered, the data echoed when `echo`, `text` sent once
 * the B3 connection is up and the call cleared once it came back. */
static int serve_call(int echo, const char *text)
{
    _cmsg cmsg;
    _cmsg reply;
    uint32_t plci = 0;
    for (;;) {
        if (wait_cmsg(&cmsg, 15) != 0)
            return -1;
        const unsigned what = (unsigned)cmsg.Command << 8 | cmsg.Subcommand;
        printf("%s", capi_cmd2str(cmsg.Command, cmsg.Subcommand));
        switch (what) {
        case CAPI_CONNECT << 8 | CAPI_CONF:
        case CAPI_CONNECT_B3 << 8 | CAPI_CONF:
        case CAPI_DISCONNECT << 8 | CAPI_CONF:
        case CAPI_DATA_B3 << 8 | CAPI_CONF:
            printf(" 0x%04x\n", cmsg.Info);
            if (cmsg.Info != 0)
                return -1;
            if (cmsg.Command == CAPI_CONNECT)
                plci = cmsg.adr.adrPLCI;
            break;
        case CAPI_CONNECT << 8 | CAPI_IND:
            plci = cmsg.adr.adrPLCI;
            print_number("from", cmsg.CallingPartyNumber);
            print_number("to", cmsg.CalledPartyNumber);
            printf(" cip %u\n", cmsg.CIPValue);
            CONNECT_RESP(&reply, g_appl, cmsg.Messagenumber, plci, 0, 0, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL,
                         NULL, NULL, NULL, NULL, NULL);
            break;
        case CAPI_CONNECT_ACTIVE << 8 | CAPI_IND:
            printf("\n");
            CONNECT_ACTIVE_RESP(&reply, g_appl, cmsg.Messagenumber, cmsg.adr.adrPLCI);
            if (text)
                CONNECT_B3_REQ(&reply, g_appl, 20, plci, NULL);
            break;
        case CAPI_CONNECT_B3 << 8 | CAPI_IND:
            printf("\n");
            CONNECT_B3_RESP(&reply, g_appl, cmsg.Messagenumber, cmsg.adr.adrNCCI, 0, NULL);
            break;
        case CAPI_CONNECT_B3_ACTIVE << 8 | CAPI_IND:
            printf("\n");
            CONNECT_B3_ACTIVE_RESP(&reply, g_appl, cmsg.Messagenumber, cmsg.adr.adrNCCI);
            if (text)
                DATA_B3_REQ(&reply, g_appl, 21, cmsg.adr.adrNCCI, (void *)text, (_cword)strlen(text), 7, 0);
            break;
        case CAPI_DATA_B3 << 8 | CAPI_IND: {
            char data[2048];
            const size_t length = cmsg.DataLength < sizeof data ? cmsg.DataLength : sizeof data - 1;
            memcpy(data, cmsg.Data, length);
            data[length] = '\0';
            printf(" %zu %s\n", length, data);
            if (echo)
                DATA_B3_REQ(&reply, g_appl, 22, cmsg.adr.adrNCCI, data, (_cword)length, 8, 0);
            DATA_B3_RESP(&reply, g_appl, cmsg.Messagenumber, cmsg.adr.adrNCCI, cmsg.DataHandle);
            if (text)
                DISCONNECT_REQ(&reply, g_appl, 23, plci, NULL, NULL, NULL, NULL);
            break;
        }
        case CAPI_DISCONNECT_B3 << 8 | CAPI_IND:
            printf(" 0x%04x\n", cmsg.Reason_B3);
            DISCONNECT_B3_RESP(&reply, g_appl, cmsg.Messagenumber, cmsg.adr.adrNCCI);
            break;
        case CAPI_DISCONNECT << 8 | CAPI_IND:
            printf(" 0x%04x\n", cmsg.Reason);
            DISCONNECT_RESP(&reply, g_appl, cmsg.Messagenumber, cmsg.adr.adrPLCI);
            return 0;
        default:
            printf("\n");
            break;
        }
    }
}

static int answer(void)
{
    if (listen_once() != 0)
        return -1;
    printf("listening\n");
    return serve_call(1, NULL);
}

/* A call from the own number `own` (none: NULL), given as programs do: its type
 * and plan, a presentation byte, the digits. */
static int call(const char *number, const char *text, const char *own)
{
    unsigned char called[32];
    const size_t digits = strlen(number) < sizeof called - 2 ? strlen(number) : sizeof called - 2;
    called[0] = (unsigned char)(digits + 1);
    called[1] = 0x81;
    memcpy(called + 2, number, digits);
    unsigned char calling[32];
    if (own) {
        const size_t own_digits = strlen(own) < sizeof calling - 3 ? strlen(own) : sizeof calling - 3;
        calling[0] = (unsigned char)(own_digits + 2);
        calling[1] = 0x01;
        calling[2] = 0x80;
        memcpy(calling + 3, own, own_digits);
    }
    _cmsg cmsg;
    printf("put 0x%04x\n", CONNECT_REQ(&cmsg, g_appl, 19, 1, 2, called, own ? calling : NULL, NULL, NULL, 0, 1, 0,
                                       NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL));
    return serve_call(0, text);
}

/* A loop that waits before it gets, as a program's select() loop does: answers
 * that the module makes itself, and messages of the driver, must wake it. */
static int wait_readable(int seconds)
{
    const int fd = capi20_fileno(g_appl);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    struct timeval patience = {seconds, 0};
    return select(fd + 1, &readable, NULL, NULL, &patience) == 1 ? 0 : -1;
}

static int select_loop(void)
{
    _cmsg cmsg;
    for (int round = 0; round < 3; ++round) {
        FACILITY_REQ(&cmsg, g_appl, (_cword)(10 + round), 1, 3, NULL);
        if (wait_readable(5) != 0) {
            printf("round %d stalled\n", round);
            return -1;
        }
        if (next_message(5, "round") != 0)
            return -1;
    }
    LISTEN_REQ(&cmsg, g_appl, 13, 1, 0, 0x1FFF03FF, 0, NULL, NULL);
    if (wait_readable(5) != 0) {
        printf("listen stalled\n");
        return -1;
    }
    return next_message(5, "listen");
}

int main(int argc, char **argv)
{
    if (argc > 2 && strcmp(argv[1], "--module-folder") == 0) {
        if (mount_private_folders(argv[2]) != 0)
            return 3;
        argv[2] = argv[0];
        execv("/proc/self/exe", argv + 2);
        fprintf(stderr, "capi20-probe: cannot start again: %s\n", strerror(errno));
        return 3;
    }
    const int at = 1;
    if (at >= argc) {
        fprintf(stderr, "usage: capi20-probe [--module-folder DIR] queries|listen|refuse|select|hold|\n"
                        "       release-and-hold|answer|call NUMBER TEXT [OWN]|\n"
                        "       call-when FILE NUMBER TEXT OWN\n");
        return 2;
    }
    const char *command = argv[at];
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (strcmp(command, "queries") == 0)
        return queries();
    if (register_application() != 0)
        return 1;
    int failed = 0;
    if (strcmp(command, "listen") == 0) {
        failed = listen_once();
    } else if (strcmp(command, "refuse") == 0) {
        failed = refuse();
    } else if (strcmp(command, "select") == 0) {
        failed = select_loop();
    } else if (strcmp(command, "answer") == 0) {
        failed = answer();
    } else if (strcmp(command, "call") == 0 && at + 2 < argc) {
        failed = call(argv[at + 1], argv[at + 2], at + 3 < argc ? argv[at + 3] : NULL);
    } else if (strcmp(command, "call-when") == 0 && at + 4 < argc) {
        /* Registered first; the call once the file is there (15 s at most). */
        printf("waiting\n");
        for (int tries = 0; tries < 1500 && access(argv[at + 1], F_OK) != 0; ++tries)
            usleep(10000);
        failed = call(argv[at + 2], argv[at + 3], argv[at + 4]);
    } else if (strcmp(command, "hold") == 0) {
        printf("holding %d\n", capi20_fileno(g_appl) >= 0);
        pause();
    } else if (strcmp(command, "release-and-hold") == 0) {
        /* The release itself must end the application, not the program's end. */
        release_application();
        pause();
    } else {
        fprintf(stderr, "capi20-probe: unknown command %s\n", command);
        failed = 1;
    }
    release_application();
    return failed ? 1 : 0;
}
