/* libvemtix-capi: one connection to the running vemtix per application handle.
 * Messages that arrive while a call waits for its answer are kept, in order, for
 * vemtix_capi_get_message; the socket is never left unread while this side
 * sends, so neither side can wait on the other for ever. What the caller polls
 * is an epoll descriptor over the socket and an eventfd that is set while kept
 * messages wait: they are off the socket, yet there to get. */
#include <vemtix/capi-app.h>
#include <vemtix/capi-gateway.h>

#include "client/SocketPath.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

/* How long an answer may take: the program may be in a bring-up's busy waits. */
#define ANSWER_PATIENCE_MS 30000
/* Messages kept on this side while a call waits for its answer. */
#define KEPT_MAX 64

/* `size` counts the bytes received; what lies behind them in `bytes` is not cleared, so check
   `size` before reading a field beyond the header. */
struct packet {
    unsigned char bytes[VEMTIX_CAPI_PACKET_MAX];
    size_t size;
};

struct vemtix_capi_app {
    pthread_mutex_t lock;
    int fd;
    int kept_fd; /* eventfd: set while kept messages or a loss wait */
    int poll_fd; /* epoll over fd and kept_fd, for the caller's loop */
    int kept_set;
    uint16_t app_id;
    int heard;  /* a packet came from the program on this connection */
    /* Once set it stays set: a broken handle can only hand out what it still keeps and be
       released. */
    int broken; /* the connection ended */
    struct packet kept[KEPT_MAX];
    size_t kept_first, kept_count;
    uint32_t dropped_here; /* kept messages that did not fit, not yet told */
    /* Grows when vemtix_capi_get_message tells a loss, not when the loss happens. */
    uint32_t lost_total;
    /* The storage behind the pointer that vemtix_capi_get_message returns; the next message handed
       out overwrites it, and the release frees it. */
    struct packet given;
};

/* Low byte first, whatever the host's byte order: 0x34 0x12 reads as 0x1234. Reading by bytes also
   works at odd addresses. */
static uint16_t get_word(const unsigned char *bytes)
{
    return (uint16_t)(bytes[0] | (bytes[1] << 8));
}

static uint32_t get_dword(const unsigned char *bytes)
{
    return (uint32_t)get_word(bytes) | ((uint32_t)get_word(bytes + 2) << 16);
}

static void put_word(unsigned char *bytes, uint16_t value)
{
    bytes[0] = (unsigned char)(value & 0xFF);
    bytes[1] = (unsigned char)(value >> 8);
}

/* The monotonic clock, so that setting the system time neither cuts a wait short nor stretches it. */
static long long now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static unsigned folder_answer(const char *path)
{
    switch (vemtix_capi_folder_state(path)) {
    case VEMTIX_FOLDER_PRIVATE: return VEMTIX_CAPI_OK;
    case VEMTIX_FOLDER_NOT_A_FOLDER: return VEMTIX_CAPI_NOT_A_FOLDER;
    case VEMTIX_FOLDER_MISSING: return VEMTIX_CAPI_NOT_RUNNING;
    case VEMTIX_FOLDER_UNREADABLE: return errno == EACCES ? VEMTIX_CAPI_REFUSED : VEMTIX_CAPI_NOT_RUNNING;
    default: return VEMTIX_CAPI_REFUSED;
    }
}

/* Only a folder of this user's own, closed to others, holds a socket of this
 * user's vemtix: one that another user made could hold an impostor. Below TMPDIR
 * its parent too, whose owner could put another folder in its place. */
static unsigned check_folder(void)
{
    char folder[256];
    char parent[256];
    if (vemtix_capi_socket_folder(folder, sizeof folder) != 0)
        return VEMTIX_CAPI_NOT_RUNNING;
    if (vemtix_capi_socket_fallback_parent(parent, sizeof parent) == 1) {
        const unsigned answer = folder_answer(parent);
        if (answer != VEMTIX_CAPI_OK)
            return answer;
    }
    return folder_answer(folder);
}

/* On VEMTIX_CAPI_OK the caller owns the descriptor in *fd; on failure there is none left to close. */
static unsigned open_connection(int *fd)
{
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (vemtix_capi_socket_path(address.sun_path, sizeof address.sun_path) != 0)
        return VEMTIX_CAPI_NOT_RUNNING;
    const unsigned folder = check_folder();
    if (folder != VEMTIX_CAPI_OK)
        return folder;
    *fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (*fd < 0)
        return VEMTIX_CAPI_NO_RESOURCES;
    if (connect(*fd, (const struct sockaddr *)&address, sizeof address) == 0)
        return VEMTIX_CAPI_OK;
    /* Saved first, because close may change errno. */
    const int why = errno;
    close(*fd);
    *fd = -1;
    return why == EACCES || why == EPERM ? VEMTIX_CAPI_REFUSED : VEMTIX_CAPI_NOT_RUNNING;
}

/* Marks the connection as ended but leaves the descriptor open until free_app, so that its number
   is not reused while the caller may still be polling it. */
static unsigned broken(struct vemtix_capi_app *app)
{
    app->broken = 1;
    /* The program closes a connection it refuses before it answers anything. */
    return app->heard ? VEMTIX_CAPI_CONNECTION_LOST : VEMTIX_CAPI_REFUSED;
}

/* Anything else from the program is taken as an answer to a request. */
static int is_unasked(const struct packet *packet)
{
    const uint16_t op = get_word(packet->bytes);
    return op == VEMTIX_CAPI_OP_MESSAGE || op == VEMTIX_CAPI_OP_LOST;
}

/* Builds the same packet the program would send for a loss, so both kinds take one path through
   the ring. A count of 70000 is stored as low word 4464 and high word 1. */
static void lost_packet(struct packet *packet, uint32_t count)
{
    memset(packet, 0, sizeof *packet);
    put_word(packet->bytes, VEMTIX_CAPI_OP_LOST);
    put_word(packet->bytes + 2, VEMTIX_CAPI_MESSAGES_LOST);
    put_word(packet->bytes + 4, (uint16_t)(count & 0xFFFF));
    put_word(packet->bytes + 6, (uint16_t)(count >> 16));
    packet->size = VEMTIX_CAPI_LOST_SIZE;
}

/* The eventfd follows whether anything kept waits; under the handle's lock. */
static void update_kept_fd(struct vemtix_capi_app *app)
{
    const int waiting = app->kept_count > 0 || app->dropped_here > 0;
    if (waiting == app->kept_set)
        return;
    uint64_t value = 1;
    const ssize_t done = waiting ? write(app->kept_fd, &value, sizeof value) : read(app->kept_fd, &value, sizeof value);
    if (done == (ssize_t)sizeof value)
        app->kept_set = waiting;
}

/* Needs a free slot: with a full ring the index falls on the oldest message. With kept_first 62
   and kept_count 3 the packet goes to slot 65 % 64 = 1. */
static void push_kept(struct vemtix_capi_app *app, const struct packet *packet)
{
    app->kept[(app->kept_first + app->kept_count) % KEPT_MAX] = *packet;
    ++app->kept_count;
}

/* A loss is told where it happened: before anything kept after it. */
static void keep(struct vemtix_capi_app *app, const struct packet *packet)
{
    if (app->dropped_here > 0 && app->kept_count < KEPT_MAX) {
        struct packet lost;
        lost_packet(&lost, app->dropped_here);
        push_kept(app, &lost);
        app->dropped_here = 0;
    }
    if (app->kept_count == KEPT_MAX) {
        if (get_word(packet->bytes) == VEMTIX_CAPI_OP_LOST && packet->size >= VEMTIX_CAPI_LOST_SIZE)
            app->dropped_here += get_dword(packet->bytes + 4);
        else
            ++app->dropped_here;
    } else {
        push_kept(app, packet);
    }
    update_kept_fd(app);
}

/* One packet, without waiting (flags MSG_DONTWAIT) or waiting. 1: a packet;
 * 0: none now; -1: the connection ended. A packet too short for a header is
 * none of the program's and is skipped. */
static int receive(struct vemtix_capi_app *app, struct packet *packet, int flags)
{
    for (;;) {
        /* MSG_TRUNC makes recv return the packet's real length even if it is larger than the
           buffer, which is how an oversized packet is noticed below. */
        const ssize_t got = recv(app->fd, packet->bytes, sizeof packet->bytes, flags | MSG_TRUNC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        /* 0 is how the end of the connection reads. */
        if (got <= 0)
            return -1;
        /* Set before the size check: even a packet that is skipped shows that the program did not
           refuse the connection. */
        app->heard = 1;
        if (got < VEMTIX_CAPI_HEADER_SIZE || (size_t)got > sizeof packet->bytes)
            continue;
        packet->size = (size_t)got;
        return 1;
    }
}

static unsigned send_packet(struct vemtix_capi_app *app, const unsigned char *bytes, size_t size)
{
    for (;;) {
        /* A SOCK_SEQPACKET send takes the packet whole or not at all, so there is no remainder to
           send. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end
           the application. */
        const ssize_t sent = send(app->fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent == (ssize_t)size)
            return VEMTIX_CAPI_OK;
        if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return broken(app);
        /* The program may wait for this side to read before it reads again. */
        struct pollfd watch = {app->fd, POLLIN | POLLOUT, 0};
        if (poll(&watch, 1, ANSWER_PATIENCE_MS) <= 0)
            return broken(app);
        if (watch.revents & POLLIN) {
            struct packet packet;
            const int got = receive(app, &packet, MSG_DONTWAIT);
            if (got < 0)
                return broken(app);
            /* Only messages and losses are kept. An answer read at this point cannot belong to the
               request, which has not gone out yet. */
            if (got > 0 && is_unasked(&packet))
                keep(app, &packet);
        }
    }
}

/* Sends a request and waits for its answer, keeping the messages that come first. */
static unsigned ask(struct vemtix_capi_app *app, const unsigned char *request, size_t size,
                    struct packet *answer)
{
    /* The caller holds the lock, or has a handle no other thread knows yet, as in
       vemtix_capi_register and query. */
    if (app->broken)
        return VEMTIX_CAPI_CONNECTION_LOST;
    const unsigned sent = send_packet(app, request, size);
    if (sent != VEMTIX_CAPI_OK)
        return sent;
    const uint16_t expected = (uint16_t)(get_word(request) | VEMTIX_CAPI_REPLY);
    /* One deadline for the whole wait, so a steady stream of messages cannot put it off. */
    const long long end = now_ms() + ANSWER_PATIENCE_MS;
    for (;;) {
        const long long left = end - now_ms();
        struct pollfd watch = {app->fd, POLLIN, 0};
        if (left <= 0 || poll(&watch, 1, (int)left) <= 0) {
            if (left > 0 && errno == EINTR)
                continue;
            /* Running out of time ends the connection too: otherwise a late answer could be taken
               for that of the next request of the same kind. */
            return broken(app);
        }
        const int got = receive(app, answer, MSG_DONTWAIT);
        if (got < 0)
            return broken(app);
        if (got == 0)
            continue;
        /* `answer` also serves as the buffer for messages, which are copied into the ring before
           it is filled again. An answer with another code is dropped and the wait goes on. */
        if (is_unasked(answer))
            keep(app, answer);
        else if (get_word(answer->bytes) == expected)
            return get_word(answer->bytes + 2);
    }
}

static int watch_for_input(int poll_fd, int fd)
{
    struct epoll_event event;
    memset(&event, 0, sizeof event);
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(poll_fd, EPOLL_CTL_ADD, fd, &event);
}

static void free_app(struct vemtix_capi_app *app)
{
    if (app->fd >= 0)
        close(app->fd);
    if (app->kept_fd >= 0)
        close(app->kept_fd);
    if (app->poll_fd >= 0)
        close(app->poll_fd);
    pthread_mutex_destroy(&app->lock);
    free(app);
}

/* Takes `fd`, which is closed when this fails. */
static struct vemtix_capi_app *new_app(int fd)
{
    struct vemtix_capi_app *app = calloc(1, sizeof *app);
    if (!app) {
        close(fd);
        return NULL;
    }
    if (pthread_mutex_init(&app->lock, NULL) != 0) {
        free(app);
        close(fd);
        return NULL;
    }
    app->fd = fd;
    app->kept_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    app->poll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (app->kept_fd < 0 || app->poll_fd < 0 || watch_for_input(app->poll_fd, fd) != 0 ||
        watch_for_input(app->poll_fd, app->kept_fd) != 0) {
        free_app(app);
        return NULL;
    }
    return app;
}

unsigned vemtix_capi_register(uint16_t buffer_size, uint16_t max_logical_connections, uint16_t max_b3_blocks,
                              uint16_t max_b3_block_size, vemtix_capi_app **app)
{
    if (!app)
        return VEMTIX_CAPI_REGISTER_ERROR;
    *app = NULL;
    int fd = -1;
    const unsigned opened = open_connection(&fd);
    if (opened != VEMTIX_CAPI_OK)
        return opened;
    struct vemtix_capi_app *made = new_app(fd);
    if (!made)
        return VEMTIX_CAPI_NO_RESOURCES;
    unsigned char request[VEMTIX_CAPI_REGISTER_SIZE] = {0};
    put_word(request, VEMTIX_CAPI_OP_REGISTER);
    put_word(request + 4, buffer_size);
    put_word(request + 6, max_logical_connections);
    put_word(request + 8, max_b3_blocks);
    put_word(request + 10, max_b3_block_size);
    struct packet answer;
    unsigned info = ask(made, request, sizeof request, &answer);
    if (info == VEMTIX_CAPI_OK && answer.size < VEMTIX_CAPI_REGISTER_REPLY_SIZE)
        info = VEMTIX_CAPI_REGISTER_ERROR;
    if (info != VEMTIX_CAPI_OK) {
        free_app(made);
        return info;
    }
    made->app_id = get_word(answer.bytes + 4);
    *app = made;
    return VEMTIX_CAPI_OK;
}

uint16_t vemtix_capi_app_id(vemtix_capi_app *app)
{
    return app ? app->app_id : 0;
}

/* The handle is gone whatever the result says, so no other thread may be using it or use it
   afterwards. */
unsigned vemtix_capi_release(vemtix_capi_app *app)
{
    if (!app)
        return VEMTIX_CAPI_WRONG_APP_ID;
    pthread_mutex_lock(&app->lock);
    unsigned char request[VEMTIX_CAPI_HEADER_SIZE] = {0};
    put_word(request, VEMTIX_CAPI_OP_RELEASE);
    struct packet answer;
    const unsigned info = ask(app, request, sizeof request, &answer);
    /* Unlocked before free_app destroys the mutex. */
    pthread_mutex_unlock(&app->lock);
    free_app(app);
    return info;
}

/* The bytes a message brings: its own, and a DATA_B3_REQ's data after it by the
 * rule of <vemtix/capi-app.h>; 0 when it breaks that rule. */
static size_t message_size(const unsigned char *bytes)
{
    const uint16_t length = get_word(bytes);
    if (length < VEMTIX_CAPI_MESSAGE_MIN || length > VEMTIX_CAPI_MESSAGE_MAX)
        return 0;
    if (bytes[4] != VEMTIX_CAPI_COMMAND_DATA_B3 || bytes[5] != 0x00)
        return length;
    if (length < VEMTIX_CAPI_DATA_B3_LENGTH || get_dword(bytes + VEMTIX_CAPI_DATA_B3_DATA) != length)
        return 0;
    const uint16_t data = get_word(bytes + VEMTIX_CAPI_DATA_B3_DATA_LENGTH);
    return data <= VEMTIX_CAPI_DATA_MAX ? (size_t)length + data : 0;
}

unsigned vemtix_capi_put_message(vemtix_capi_app *app, const void *message)
{
    if (!app)
        return VEMTIX_CAPI_WRONG_APP_ID;
    if (!message)
        return VEMTIX_CAPI_MESSAGE_ERROR;
    const unsigned char *bytes = message;
    const size_t size = message_size(bytes);
    if (size == 0)
        return VEMTIX_CAPI_MESSAGE_ERROR;
    unsigned char request[VEMTIX_CAPI_PACKET_MAX] = {0};
    put_word(request, VEMTIX_CAPI_OP_PUT);
    memcpy(request + VEMTIX_CAPI_HEADER_SIZE, bytes, size);
    pthread_mutex_lock(&app->lock);
    struct packet answer;
    const unsigned info = ask(app, request, VEMTIX_CAPI_HEADER_SIZE + size, &answer);
    pthread_mutex_unlock(&app->lock);
    return info;
}

/* The first kept packet, or the next one on the socket; 1 when `packet` holds one. */
static int next_unasked(struct vemtix_capi_app *app, struct packet *packet, unsigned *info)
{
    if (app->kept_count > 0) {
        *packet = app->kept[app->kept_first];
        app->kept_first = (app->kept_first + 1) % KEPT_MAX;
        --app->kept_count;
        update_kept_fd(app);
        return 1;
    }
    if (app->dropped_here > 0) {
        lost_packet(packet, app->dropped_here);
        app->dropped_here = 0;
        update_kept_fd(app);
        return 1;
    }
    while (!app->broken) {
        const int got = receive(app, packet, MSG_DONTWAIT);
        if (got < 0) {
            *info = broken(app);
            return 0;
        }
        if (got == 0)
            break;
        if (is_unasked(packet))
            return 1;
    }
    *info = app->broken ? VEMTIX_CAPI_CONNECTION_LOST : VEMTIX_CAPI_QUEUE_EMPTY;
    return 0;
}

/* *message is set only with VEMTIX_CAPI_OK. A loss is told as a result of its own, without a
   message, and the next call goes on behind it. */
unsigned vemtix_capi_get_message(vemtix_capi_app *app, const void **message)
{
    if (message)
        *message = NULL;
    if (!app || !message)
        return VEMTIX_CAPI_WRONG_APP_ID;
    pthread_mutex_lock(&app->lock);
    struct packet packet;
    unsigned info = VEMTIX_CAPI_QUEUE_EMPTY;
    if (next_unasked(app, &packet, &info)) {
        if (get_word(packet.bytes) == VEMTIX_CAPI_OP_LOST) {
            if (packet.size >= VEMTIX_CAPI_LOST_SIZE)
                app->lost_total += get_dword(packet.bytes + 4);
            info = VEMTIX_CAPI_MESSAGES_LOST;
        } else if (packet.size >= VEMTIX_CAPI_HEADER_SIZE + VEMTIX_CAPI_MESSAGE_MIN) {
            /* Copied into the handle because `packet` ends with this call, while the caller keeps
               the pointer. */
            app->given = packet;
            *message = app->given.bytes + VEMTIX_CAPI_HEADER_SIZE;
            info = VEMTIX_CAPI_OK;
        } else {
            /* The short packet has been taken off the queue, so the next call does not meet it
               again. */
            info = VEMTIX_CAPI_MESSAGE_ERROR;
        }
    }
    pthread_mutex_unlock(&app->lock);
    return info;
}

unsigned vemtix_capi_wait_for_message(vemtix_capi_app *app, int timeout_ms)
{
    if (!app)
        return VEMTIX_CAPI_WRONG_APP_ID;
    const long long end = timeout_ms < 0 ? 0 : now_ms() + timeout_ms;
    for (;;) {
        pthread_mutex_lock(&app->lock);
        int ready = app->kept_count > 0 || app->dropped_here > 0;
        struct packet packet;
        /* Answers to another thread's call are that call's to read. The end of
         * the connection reads as 0 bytes and stays readable: it is told, not
         * waited on again. */
        while (!ready && !app->broken) {
            /* Its header tells that a packet is there; the rest stays unread. */
            const ssize_t got = recv(app->fd, packet.bytes, VEMTIX_CAPI_HEADER_SIZE, MSG_DONTWAIT | MSG_PEEK);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                broken(app);
            else if (got > 0)
                ready = 1;
            break;
        }
        const int broke = app->broken;
        pthread_mutex_unlock(&app->lock);
        if (ready)
            return VEMTIX_CAPI_OK;
        if (broke)
            return VEMTIX_CAPI_CONNECTION_LOST;
        const long long left = timeout_ms < 0 ? -1 : end - now_ms();
        if (timeout_ms >= 0 && left <= 0)
            return VEMTIX_CAPI_QUEUE_EMPTY;
        /* Wakes for the socket and for what another thread's call kept. A packet
         * that came, with the connection still there, is ready without another
         * look; anything else is looked at again above. */
        struct pollfd watch[2] = {{app->fd, POLLIN, 0}, {app->kept_fd, POLLIN, 0}};
        const int polled = poll(watch, 2, (int)left);
        if (polled < 0 && errno != EINTR)
            return VEMTIX_CAPI_CONNECTION_LOST;
        if (polled > 0 && watch[0].revents == POLLIN)
            return VEMTIX_CAPI_OK;
    }
}

int vemtix_capi_fileno(vemtix_capi_app *app)
{
    return app ? app->poll_fd : -1;
}

uint32_t vemtix_capi_messages_lost(vemtix_capi_app *app)
{
    if (!app)
        return 0;
    pthread_mutex_lock(&app->lock);
    const uint32_t lost = app->lost_total;
    pthread_mutex_unlock(&app->lock);
    return lost;
}

/* One operation without payload on a connection of its own; the answer's
 * info, or the library's own value when there was none. */
static unsigned ask_alone(uint16_t op, struct packet *answer)
{
    int fd = -1;
    const unsigned opened = open_connection(&fd);
    if (opened != VEMTIX_CAPI_OK)
        return opened;
    struct vemtix_capi_app *app = new_app(fd);
    if (!app)
        return VEMTIX_CAPI_NO_RESOURCES;
    unsigned char request[VEMTIX_CAPI_HEADER_SIZE] = {0};
    put_word(request, op);
    const unsigned info = ask(app, request, sizeof request, answer);
    free_app(app);
    return info;
}

static unsigned query(struct packet *answer)
{
    unsigned info = ask_alone(VEMTIX_CAPI_OP_QUERY, answer);
    if (info < VEMTIX_CAPI_NOT_RUNNING && answer->size < VEMTIX_CAPI_QUERY_REPLY_SIZE)
        info = VEMTIX_CAPI_CONNECTION_LOST;
    return info;
}

/* The info of the answer to "installed" belongs to vemtix_capi_installed alone;
 * the other fields are there whatever it says. */
static unsigned query_fields(struct packet *answer)
{
    const unsigned info = query(answer);
    return info >= VEMTIX_CAPI_NOT_RUNNING ? info : VEMTIX_CAPI_OK;
}

/* Expects an answer that query_fields has passed. A field whose offer bit is not set is reported
   as VEMTIX_CAPI_WRONG_COMMAND instead of being copied. */
static unsigned offered(const struct packet *answer, uint32_t offer)
{
    return (get_dword(answer->bytes + VEMTIX_CAPI_QUERY_OFFERS) & offer) ? VEMTIX_CAPI_OK : VEMTIX_CAPI_WRONG_COMMAND;
}

unsigned vemtix_capi_installed(void)
{
    struct packet answer;
    return query(&answer);
}

/* Stops at the first zero byte, at the end of the field, or one short of the buffer to leave space
   for the terminator: a field of 64 bytes without a zero gives 63 characters. */
static void copy_text(char *buffer, size_t size, const unsigned char *from, size_t room)
{
    size_t length = 0;
    while (length < room && length + 1 < size && from[length])
        ++length;
    memcpy(buffer, from, length);
    buffer[length] = '\0';
}

unsigned vemtix_capi_get_manufacturer(char buffer[64])
{
    struct packet answer;
    /* Emptied first, so the caller has a valid string on failure as well. */
    buffer[0] = '\0';
    unsigned info = query_fields(&answer);
    if (info == VEMTIX_CAPI_OK)
        info = offered(&answer, VEMTIX_CAPI_OFFERS_MANUFACTURER);
    if (info == VEMTIX_CAPI_OK)
        copy_text(buffer, 64, answer.bytes + VEMTIX_CAPI_QUERY_MANUFACTURER, 64);
    return info;
}

unsigned vemtix_capi_get_version(uint32_t version[4])
{
    struct packet answer;
    /* The array parameter is really a pointer, so the size is spelled out as 4 elements. On
       failure the caller finds zeros. */
    memset(version, 0, 4 * sizeof version[0]);
    unsigned info = query_fields(&answer);
    if (info == VEMTIX_CAPI_OK)
        info = offered(&answer, VEMTIX_CAPI_OFFERS_VERSION);
    if (info == VEMTIX_CAPI_OK)
        for (int i = 0; i < 4; ++i)
            version[i] = get_dword(answer.bytes + VEMTIX_CAPI_QUERY_VERSION + 4 * i);
    return info;
}

unsigned vemtix_capi_get_serial_number(char buffer[8])
{
    struct packet answer;
    buffer[0] = '\0';
    unsigned info = query_fields(&answer);
    if (info == VEMTIX_CAPI_OK)
        info = offered(&answer, VEMTIX_CAPI_OFFERS_SERIAL_NUMBER);
    if (info == VEMTIX_CAPI_OK)
        copy_text(buffer, 8, answer.bytes + VEMTIX_CAPI_QUERY_SERIAL, 8);
    return info;
}

unsigned vemtix_capi_get_offers(uint32_t *offers)
{
    struct packet answer;
    *offers = 0;
    /* Needs no offered() test, since the offers are themselves the field asked for. */
    const unsigned info = query_fields(&answer);
    if (info == VEMTIX_CAPI_OK)
        *offers = get_dword(answer.bytes + VEMTIX_CAPI_QUERY_OFFERS);
    return info;
}

unsigned vemtix_capi_get_numbers(vemtix_capi_numbers *numbers)
{
    if (!numbers)
        return VEMTIX_CAPI_MESSAGE_ERROR;
    memset(numbers, 0, sizeof *numbers);
    struct packet answer;
    const unsigned info = ask_alone(VEMTIX_CAPI_OP_NUMBERS, &answer);
    /* An older vemtix answers an operation it does not know as such. */
    if (info == VEMTIX_CAPI_WRONG_COMMAND)
        return VEMTIX_CAPI_NOT_OFFERED;
    if (info != VEMTIX_CAPI_OK)
        return info;
    if (answer.size < VEMTIX_CAPI_NUMBERS_REPLY_SIZE)
        return VEMTIX_CAPI_CONNECTION_LOST;
    uint16_t known = 0;
    for (int n = 0; n < VEMTIX_CAPI_MSN_COUNT; ++n) {
        const unsigned char *msn = answer.bytes + VEMTIX_CAPI_NUMBERS_MSN + n * VEMTIX_CAPI_MSN_SIZE;
        /* A number without its NUL is none this side can give whole. */
        if (!(get_word(answer.bytes + VEMTIX_CAPI_NUMBERS_KNOWN) & (1u << n)) ||
            memchr(msn, '\0', VEMTIX_CAPI_MSN_SIZE) == NULL)
            continue;
        memcpy(numbers->msn[n], msn, VEMTIX_CAPI_MSN_SIZE);
        known = (uint16_t)(known | (1u << n));
    }
    numbers->known = known;
    return VEMTIX_CAPI_OK;
}
