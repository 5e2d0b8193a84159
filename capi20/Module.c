/* lib_capi_mod_vemtix.so.2: libcapi20's backend for vemtix. libcapi20 loads it
 * from its module folder and calls the operations of capi_mod.h; each CAPI 2.0
 * application becomes one libvemtix-capi application of the hosted CAPI 1.1
 * driver, its messages translated both ways by the bridge. */
#include "capi20/Bridge.h"
#include "capi20/Capi20Messages.h"
#include "capi20/MessageLayout.h"

#include <vemtix/capi-app.h>
#include <vemtix/capi-gateway.h>

#include <capi20.h>
#include <capi_mod.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

_Static_assert((int)BRIDGE_MSN_COUNT == (int)VEMTIX_CAPI_MSN_COUNT && (int)BRIDGE_MSN_ROOM == (int)VEMTIX_CAPI_MSN_SIZE,
               "the bridge keeps the numbers as the client library gives them");

enum {
    /* libcapi20 numbers its applications below this. */
    APPLICATIONS_MAX = 1024,
    /* Translated messages that wait for the application's get. */
    READY_MAX = 64,
    /* Kept DATA_B3_IND data at most: blocks of every connection that the
     * application registered for. */
    HELD_MAX = 256,
    MANUFACTURER_SIZE = 64,
    SERIAL_SIZE = 8
};

struct held_block {
    int used;
    uint32_t ncci;
    uint16_t handle;
    uint8_t data[BRIDGE_DATA_MAX];
};

struct application {
    pthread_mutex_t lock;
    vemtix_capi_app *client;
    /* Handed to libcapi20 as the application's descriptor, and closed by it:
     * readable while the driver's connection is, or a translated message
     * waits here. */
    int ready_fd;
    /* Readable while `ready` holds a message. */
    int event_fd;
    struct bridge bridge;
    struct bridge_message ready[READY_MAX];
    size_t ready_first, ready_count;
    int overflowed; /* translated messages did not fit and were dropped */
    struct bridge_message given;
    /* The data of the DATA_B3_IND given to the application, kept where their
     * 64-bit Data fields point until their DATA_B3_RESP. */
    struct held_block *held;
    size_t held_count;
};

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static struct application *g_applications[APPLICATIONS_MAX];

static struct application *find_application(unsigned appl_id)
{
    if (appl_id == 0 || appl_id >= APPLICATIONS_MAX)
        return NULL;
    pthread_mutex_lock(&g_lock);
    struct application *application = g_applications[appl_id];
    pthread_mutex_unlock(&g_lock);
    return application;
}

/* Sets the event while something waits, clears it otherwise. Either call can
 * only fail as EAGAIN (already set to its most, or already clear), which
 * leaves the event as it should be. */
static void signal_ready(struct application *application)
{
    uint64_t count = 1;
    const ssize_t done = application->ready_count > 0 || application->overflowed
                             ? write(application->event_fd, &count, sizeof count)
                             : read(application->event_fd, &count, sizeof count);
    (void)done;
}

static void keep_ready(struct application *application, const struct bridge_message *message)
{
    if (application->ready_count == READY_MAX) {
        application->overflowed = 1;
        return;
    }
    application->ready[(application->ready_first + application->ready_count) % READY_MAX] = *message;
    ++application->ready_count;
}

static struct held_block *find_held(struct application *application, uint32_t ncci, uint16_t handle)
{
    for (size_t i = 0; i < application->held_count; ++i) {
        struct held_block *held = &application->held[i];
        if (held->used && held->ncci == ncci && held->handle == handle)
            return held;
    }
    return NULL;
}

static int is_message(const struct bridge_message *message, uint8_t command, uint8_t subcommand)
{
    return message->size >= CAPI_HEADER_SIZE && message->bytes[4] == command && message->bytes[5] == subcommand;
}

/* Keeps a DATA_B3_IND's data where the application can read it and points its
 * 64-bit Data field there; 0 when no room is left. */
static int hold_data(struct application *application, struct bridge_message *message, const struct bridge_output *out)
{
    const uint32_t ncci = capi_get_dword(message->bytes + CAPI_HEADER_SIZE);
    const uint16_t handle = capi_get_word(message->bytes + C20_DATA_B3_HANDLE);
    struct held_block *held = find_held(application, ncci, handle);
    for (size_t i = 0; !held && i < application->held_count; ++i)
        if (!application->held[i].used)
            held = &application->held[i];
    if (!held || out->data_length > sizeof held->data || message->size < C20_DATA_B3_SIZE)
        return 0;
    held->used = 1;
    held->ncci = ncci;
    held->handle = handle;
    memcpy(held->data, out->driver_data, out->data_length);
    capi_put_qword(message->bytes + C20_DATA_B3_DATA64, (uint64_t)(uintptr_t)held->data);
    return 1;
}

/* A DATA_B3_IND that found no room is answered at once, as if the application
 * had, and counts as lost. */
static void refuse_data(struct application *application, const struct bridge_message *ind)
{
    uint8_t resp[14];
    capi_put_word(resp, sizeof resp);
    capi_put_word(resp + 2, application->bridge.app_id20);
    resp[4] = C20_DATA_B3;
    resp[5] = C20_RESP;
    capi_put_word(resp + 6, capi_get_word(ind->bytes + 6));
    capi_put_dword(resp + 8, capi_get_dword(ind->bytes + CAPI_HEADER_SIZE));
    capi_put_word(resp + 12, capi_get_word(ind->bytes + C20_DATA_B3_HANDLE));
    struct bridge_output out;
    bridge_from_app(&application->bridge, resp, sizeof resp, &out);
    for (size_t i = 0; i < out.to_driver_count; ++i)
        vemtix_capi_put_message(application->client, out.to_driver[i].bytes);
    application->overflowed = 1;
}

/* Puts the bridge's 1.1 messages to the driver, a DATA_B3_REQ with its data
 * from the application's message `from` after it, and keeps its 2.0 messages
 * for the application. The first refusal of the driver is the answer. */
static unsigned carry_out(struct application *application, struct bridge_output *out, const uint8_t *from)
{
    unsigned info = out->info;
    for (size_t i = 0; i < out->to_driver_count; ++i) {
        /* A 1.1 message and the B3 data that follows it, in one buffer. */
        uint8_t packet[VEMTIX_CAPI_MESSAGE_MAX + VEMTIX_CAPI_DATA_MAX];
        const struct bridge_message *message = &out->to_driver[i];
        if (message->size > VEMTIX_CAPI_MESSAGE_MAX)
            continue;
        memcpy(packet, message->bytes, message->size);
        if (from && out->data_length > 0 && out->data_length <= VEMTIX_CAPI_DATA_MAX &&
            is_message(message, VEMTIX_CAPI_COMMAND_DATA_B3, 0x00)) {
            const uint8_t *data = out->app_data_address != 0 ? (const uint8_t *)(uintptr_t)out->app_data_address
                                                             : from + capi_get_word(from);
            memcpy(packet + message->size, data, out->data_length);
        }
        const unsigned put = vemtix_capi_put_message(application->client, packet);
        if (put != VEMTIX_CAPI_OK && info == C20_OK)
            info = bridge_info_from_11(put);
    }
    for (size_t i = 0; i < out->to_app_count; ++i) {
        struct bridge_message *message = &out->to_app[i];
        if (!from && out->data_length > 0 && is_message(message, C20_DATA_B3, C20_IND) &&
            !hold_data(application, message, out)) {
            refuse_data(application, message);
            continue;
        }
        keep_ready(application, message);
    }
    signal_ready(application);
    return info;
}

/* The adapter's MSNs as vemtix knows them now, for the bridge. They are asked
 * for at each call's set-up, since the user may have changed them (in the
 * number dialog or with vemtix-msn) while the application ran; one question on
 * a connection of its own costs less than the call's own messages. Without an
 * answer (a vemtix too old to tell them, or none) every MSN is unknown, and the
 * bridge falls back on the EAZ digits. */
static void refresh_numbers(struct application *application)
{
    vemtix_capi_numbers given;
    struct bridge_numbers numbers;
    memset(&numbers, 0, sizeof numbers);
    if (vemtix_capi_get_numbers(&given) == VEMTIX_CAPI_OK) {
        numbers.known = given.known;
        for (size_t n = 0; n < BRIDGE_MSN_COUNT; ++n)
            memcpy(numbers.msn[n], given.msn[n], sizeof numbers.msn[n]);
    }
    bridge_set_numbers(&application->bridge, &numbers);
}

static int vemtix_is_installed(void)
{
    if (vemtix_capi_installed() != VEMTIX_CAPI_OK)
        return -1;
    /* libcapi20 keeps this descriptor as its sign of an installed CAPI and
     * closes it on the next release; the queries need none. */
    return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

static void free_application(struct application *application)
{
    if (application->client)
        vemtix_capi_release(application->client);
    if (application->event_fd >= 0)
        close(application->event_fd);
    free(application->held);
    pthread_mutex_destroy(&application->lock);
    free(application);
}

/* The descriptor that is readable whenever a message waits, in the driver's
 * connection or here. */
static int watch_both(struct application *application)
{
    const int fd = epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0)
        return -1;
    struct epoll_event event = {.events = EPOLLIN};
    const int client_fd = vemtix_capi_fileno(application->client);
    if (epoll_ctl(fd, EPOLL_CTL_ADD, client_fd, &event) != 0 ||
        epoll_ctl(fd, EPOLL_CTL_ADD, application->event_fd, &event) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static struct application *new_application(unsigned max_connections, unsigned max_blocks, unsigned max_size)
{
    /* The driver's registration takes words; its message buffer is sized for
     * the connections as CAPI advises, 1024 bytes and 1024 per connection. */
    if (max_connections > 0xFFFF || max_blocks > 0xFFFF || max_size > 0xFFFF)
        return NULL;
    struct application *application = calloc(1, sizeof *application);
    if (!application)
        return NULL;
    application->event_fd = -1;
    application->ready_fd = -1;
    if (pthread_mutex_init(&application->lock, NULL) != 0) {
        free(application);
        return NULL;
    }
    /* More B3 data in a block than the driver carries is refused block by
     * block, with the info that says the length is not supported. */
    if (max_size > VEMTIX_CAPI_DATA_MAX)
        max_size = VEMTIX_CAPI_DATA_MAX;
    const unsigned long buffer = 1024ul + 1024ul * max_connections;
    const uint16_t buffer_size = (uint16_t)(buffer > 0xFFFF ? 0xFFFF : buffer);
    application->event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (application->event_fd < 0 ||
        vemtix_capi_register(buffer_size, (uint16_t)max_connections, (uint16_t)max_blocks, (uint16_t)max_size,
                             &application->client) != VEMTIX_CAPI_OK) {
        free_application(application);
        return NULL;
    }
    unsigned blocks = (max_connections ? max_connections : 1) * (max_blocks ? max_blocks : 1);
    application->held_count = blocks > HELD_MAX ? HELD_MAX : blocks;
    application->held = calloc(application->held_count, sizeof *application->held);
    if (!application->held) {
        free_application(application);
        return NULL;
    }
    application->ready_fd = watch_both(application);
    if (application->ready_fd < 0) {
        free_application(application);
        return NULL;
    }
    return application;
}

static unsigned vemtix_register(unsigned max_connections, unsigned max_blocks, unsigned max_size, unsigned *appl_id)
{
    *appl_id = 0;
    struct application *application = new_application(max_connections, max_blocks, max_size);
    if (!application)
        return (unsigned)-1;
    const int fd = application->ready_fd;
    const unsigned id = capi_alloc_applid(fd);
    if (id == 0 || id >= APPLICATIONS_MAX) {
        if (id != 0)
            capi_freeapplid(id);
        close(fd);
        free_application(application);
        return (unsigned)-1;
    }
    bridge_init(&application->bridge, (uint16_t)id, vemtix_capi_app_id(application->client));
    refresh_numbers(application);
    pthread_mutex_lock(&g_lock);
    g_applications[id] = application;
    pthread_mutex_unlock(&g_lock);
    *appl_id = id;
    return (unsigned)fd;
}

static unsigned vemtix_release(int handle, int appl_id)
{
    (void)handle;
    if (appl_id <= 0 || appl_id >= APPLICATIONS_MAX)
        return C20_ILLEGAL_APP_ID;
    pthread_mutex_lock(&g_lock);
    struct application *application = g_applications[appl_id];
    g_applications[appl_id] = NULL;
    pthread_mutex_unlock(&g_lock);
    if (!application)
        return C20_ILLEGAL_APP_ID;
    /* libcapi20 closes the descriptor it was given. */
    free_application(application);
    return C20_OK;
}

static unsigned vemtix_put_message(int handle, unsigned appl_id, unsigned char *message)
{
    (void)handle;
    struct application *application = find_application(appl_id);
    if (!application)
        return C20_ILLEGAL_APP_ID;
    if (!message)
        return C20_ILLEGAL_COMMAND;
    pthread_mutex_lock(&application->lock);
    const uint16_t length = capi_get_word(message);
    if (length >= CAPI_HEADER_SIZE && message[4] == C20_CONNECT && message[5] == C20_REQ)
        refresh_numbers(application);
    struct bridge_output out;
    bridge_from_app(&application->bridge, message, length, &out);
    /* The application is done with an indication's data once the driver has
     * its answer. */
    if (length >= 14 && message[4] == C20_DATA_B3 && message[5] == C20_RESP && out.to_driver_count > 0) {
        struct held_block *held = find_held(application, capi_get_dword(message + CAPI_HEADER_SIZE),
                                            capi_get_word(message + 12));
        if (held)
            held->used = 0;
    }
    const unsigned info = carry_out(application, &out, message);
    pthread_mutex_unlock(&application->lock);
    return info;
}

static int take_ready(struct application *application)
{
    if (application->ready_count == 0)
        return 0;
    application->given = application->ready[application->ready_first];
    application->ready_first = (application->ready_first + 1) % READY_MAX;
    --application->ready_count;
    signal_ready(application);
    return 1;
}

/* Reads the driver's messages until one translates into something for the
 * application or none is left. */
static unsigned next_message(struct application *application)
{
    for (;;) {
        if (application->overflowed) {
            application->overflowed = 0;
            signal_ready(application);
            return C20_RECEIVE_OVERFLOW;
        }
        if (take_ready(application))
            return C20_OK;
        const void *message = NULL;
        const unsigned got = vemtix_capi_get_message(application->client, &message);
        if (got == VEMTIX_CAPI_MESSAGES_LOST)
            return C20_RECEIVE_OVERFLOW;
        if (got != VEMTIX_CAPI_OK)
            return bridge_info_from_11(got);
        const uint8_t *bytes = message;
        /* A DATA_B3_IND's data follows it, as many bytes as its data length
         * says; the client library has them all. */
        size_t size = capi_get_word(bytes);
        if (size >= VEMTIX_CAPI_DATA_B3_LENGTH && bytes[4] == VEMTIX_CAPI_COMMAND_DATA_B3 && bytes[5] == 0x02)
            size += capi_get_word(bytes + VEMTIX_CAPI_DATA_B3_DATA_LENGTH);
        /* 1.1's CONNECT_IND: the EAZ it names is told as its MSN. */
        if (size >= CAPI_HEADER_SIZE && bytes[4] == 0x02 && bytes[5] == 0x02)
            refresh_numbers(application);
        struct bridge_output out;
        bridge_from_driver(&application->bridge, bytes, size, &out);
        carry_out(application, &out, NULL);
    }
}

static unsigned vemtix_get_message(int handle, unsigned appl_id, unsigned char **buffer)
{
    (void)handle;
    *buffer = NULL;
    struct application *application = find_application(appl_id);
    if (!application)
        return C20_ILLEGAL_APP_ID;
    pthread_mutex_lock(&application->lock);
    const unsigned info = next_message(application);
    if (info == C20_OK)
        *buffer = application->given.bytes;
    pthread_mutex_unlock(&application->lock);
    return info;
}

static unsigned vemtix_wait_for_message(int handle, unsigned appl_id, struct timeval *timeout)
{
    struct application *application = find_application(appl_id);
    if (!application)
        return C20_ILLEGAL_APP_ID;
    const int ms = timeout ? (int)(timeout->tv_sec * 1000 + timeout->tv_usec / 1000) : -1;
    struct pollfd watch = {handle, POLLIN, 0};
    int polled;
    do
        polled = poll(&watch, 1, ms);
    while (polled < 0 && errno == EINTR);
    return polled > 0 ? C20_OK : C20_RECEIVE_QUEUE_EMPTY;
}

/* The queries answer for controller 0 (CAPI itself) and the one controller. */
static int known_controller(unsigned controller)
{
    return controller <= 1;
}

/* A text of the driver into libcapi20's buffer of `size` bytes, NUL-padded. */
static unsigned char *give_text(unsigned char *buffer, const char *text, size_t size)
{
    memset(buffer, 0, size);
    memcpy(buffer, text, strnlen(text, size - 1));
    return buffer;
}

static unsigned char *vemtix_get_manufacturer(int handle, unsigned controller, unsigned char *buffer)
{
    (void)handle;
    char text[MANUFACTURER_SIZE];
    if (!known_controller(controller) || vemtix_capi_get_manufacturer(text) != VEMTIX_CAPI_OK)
        return NULL;
    return give_text(buffer, text, sizeof text);
}

static unsigned char *vemtix_get_version(int handle, unsigned controller, unsigned char *buffer)
{
    (void)handle;
    uint32_t driver[4];
    if (!known_controller(controller) || vemtix_capi_get_version(driver) != VEMTIX_CAPI_OK)
        return NULL;
    /* The CAPI version is the one the application sees; the manufacturer's
     * version is the driver's own. */
    const uint32_t version[4] = {2, 0, driver[2], driver[3]};
    memcpy(buffer, version, sizeof version);
    return buffer;
}

static unsigned char *vemtix_get_serial_number(int handle, unsigned controller, unsigned char *buffer)
{
    (void)handle;
    char text[SERIAL_SIZE];
    if (!known_controller(controller) || vemtix_capi_get_serial_number(text) != VEMTIX_CAPI_OK)
        return NULL;
    return give_text(buffer, text, sizeof text);
}

static unsigned vemtix_get_profile(int handle, unsigned controller, unsigned char *buffer)
{
    (void)handle;
    if (!known_controller(controller))
        return C20_ILLEGAL_IDENTIFIER;
    uint8_t profile[BRIDGE_PROFILE_SIZE];
    bridge_profile(profile);
    /* Controller 0 asks only how many controllers there are. */
    memcpy(buffer, profile, controller == 0 ? 2 : sizeof profile);
    return C20_OK;
}

static struct sModuleOperations g_operations = {
    .IsInstalled = vemtix_is_installed,
    .Register = vemtix_register,
    .Release = vemtix_release,
    .PutMessage = vemtix_put_message,
    .GetMessage = vemtix_get_message,
    .GetManufactor = vemtix_get_manufacturer,
    .GetVersion = vemtix_get_version,
    .GetSerialNumber = vemtix_get_serial_number,
    .GetProfile = vemtix_get_profile,
    .waitformessage = vemtix_wait_for_message,
};

__attribute__((visibility("default"))) int InitModule(struct sModule *module)
{
    module->pnName = strdup("vemtix");
    if (!module->pnName)
        return -1;
    module->nVersion = MODULE_LOADER_VERSION;
    module->psOperations = &g_operations;
    return 0;
}
