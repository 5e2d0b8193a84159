#ifndef VEMTIX_CAPI_MODULE_H
#define VEMTIX_CAPI_MODULE_H

/*
 * The interface between vemtix and an external CAPI driver module: a shared
 * library given with --driver PATH. The module exports the seven functions below
 * with C linkage; vemtix binds them by name and calls CapiAttachHost once, right
 * after loading, with the table of system functions the module may call. Five
 * more exports are optional (see "Optional exports"): bound by name when the
 * module has them, and what the module lacks the program simply does not offer
 * to the applications that reach it through its local gateway. The
 * module sends its service requests as the registered window message
 * CAPI_NOTIFY_MESSAGE to the window announced with CTL_SET_WINDOW, with the
 * request type in wParam and its argument in lParam. Everything runs on the
 * program's one thread; a request sent from inside any call into the module is
 * handled at once, nested in that call.
 *
 * A module's exports must be re-entrant: while a request that the module sends
 * shows a message box (REQ_ADD_LIST when the trace log's disk is full), the
 * program keeps ticking and forwarding serial notifications, so CapiTimerExpired
 * and CapiServiceEvent may be called again before the module's call that sent the
 * request has returned.
 *
 * Usable from C and C++. Inside vemtix itself CAPI_HOST_PROGRAM is defined: the
 * program's calls into the driver carry the same names as the exports, and its
 * own system layer already supplies the window, comm and memory constants. A
 * module defines nothing.
 *
 * Installed as <vemtix/CapiModule.h>, found through pkg-config:
 *
 *     #include <vemtix/CapiModule.h>
 *
 *     cc -shared -fPIC $(pkg-config --cflags vemtix-capi) -o mydriver.so mydriver.c
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The registered window message of the service requests. */
#define CAPI_NOTIFY_MESSAGE "CAPI_NOTIFY_MESSAGE"

/* Service requests: wParam of CAPI_NOTIFY_MESSAGE. */
enum CapiRequest {
    REQ_OPEN_LINE = 1,       /* low word: port index 0 to 3; 1 on success, else 0 */
    REQ_CLOSE_LINE = 2,      /* low word: comm device id; 1 on success, else 0 */
    REQ_SET_SETTINGS = 3,    /* low word: SettingsBlock handle */
    REQ_START_TIMER = 4,     /* 1 if the tick timer started now, else 0 */
    REQ_SET_TIMER = 5,       /* low word: period in ticks; slot 1 to 8, or 0 */
    REQ_CLEAR_TIMER = 6,     /* low word: slot number */
    REQ_RESET_TIMER = 7,     /* low word: slot number */
    REQ_STOP_TIMER = 8,      /* 1 if the tick timer was running, else 0 */
    REQ_CALLBACK = 9,        /* lParam comes back through CapiServiceEvent */
    REQ_ADD_LIST = 10,       /* show and log the line in the TraceBlock */
    REQ_SET_TRACE_BLOCK = 11, /* low word: TraceBlock handle */
    REQ_SET_AUX_BLOCK = 12   /* low word: a global memory handle */
};

/* Codes of CapiControl. Code 4 is never sent. */
enum CapiControlCode {
    CTL_SET_WINDOW = 1,      /* value: the service window's handle */
    CTL_USER_TRACE_ON = 2,
    CTL_USER_TRACE_OFF = 3,
    CTL_READY = 5,           /* right after CTL_SET_WINDOW */
    CTL_SET_COMM_ID = 6,     /* value: comm device id of the port just opened */
    CTL_RD_TRACE_ON = 7,
    CTL_RD_TRACE_OFF = 8
};

/* Kinds of CapiServiceEvent. */
enum CapiEventKind {
    EVT_CALLBACK = 1,        /* word: 9; value: the REQ_CALLBACK argument, unchanged */
    EVT_COMM_NOTIFY = 2      /* word: comm device id; value: the notification flags */
};

#ifndef CAPI_HOST_PROGRAM
/* Window message of serial notifications, and its flags in lParam. */
enum {
    WM_COMMNOTIFY = 0x0044,
    CN_RECEIVE = 0x0001,
    CN_TRANSMIT = 0x0002,
    CN_EVENT = 0x0004
};

/* Flags of GlobalAlloc. */
enum {
    GMEM_MOVEABLE = 0x0002,
    GMEM_ZEROINIT = 0x0040,
    GMEM_SHARE = 0x2000
};
#endif

/* Info values of CAPI 1.1 that the program and a module's optional exports answer. */
enum CapiInfo {
    CAPI_INFO_OK = 0x0000,
    CAPI_INFO_REGISTER_ERROR = 0x1001,   /* the application could not be registered */
    CAPI_INFO_WRONG_APP_ID = 0x1002,     /* no application of that id */
    CAPI_INFO_MESSAGE_ERROR = 0x1003,    /* a message's length or fields are wrong */
    CAPI_INFO_WRONG_COMMAND = 0x1004,    /* an operation that is not offered */
    CAPI_INFO_QUEUE_FULL = 0x1005,       /* the message cannot be taken now */
    CAPI_INFO_QUEUE_EMPTY = 0x1006,      /* no message is waiting */
    CAPI_INFO_MESSAGES_LOST = 0x1007,    /* messages were lost since the last get */
    CAPI_INFO_DATA_LENGTH_NOT_SUPPORTED = 0x320D /* more B3 data than registered */
};

/*
 * B3 data. In CAPI 1.1 a DATA_B3_REQ or DATA_B3_IND carries a 32-bit far pointer
 * to its data, which no 64-bit address fits. So in every DATA_B3 message that
 * the program hands to the module (CapiPutMessage) and that the module hands to
 * the program (CapiGetMessage), the data follows the message immediately, in
 * the same buffer, and the 32-bit Data field holds the offset in bytes from the
 * message's first byte to its data: the message's own length word. The data
 * length field counts the data bytes, at most the most B3 block length that the
 * application registered. Messages of every other kind have nothing after them.
 *
 * The fields of DATA_B3_REQ and DATA_B3_IND, as offsets into the message:
 */
#define CAPI_COMMAND_DATA_B3 0x86
enum CapiDataB3Field {
    CAPI_DATA_B3_NCCI = 8,         /* word */
    CAPI_DATA_B3_DATA_LENGTH = 10, /* word: bytes of data */
    CAPI_DATA_B3_DATA = 12,        /* double word: offset of the data */
    CAPI_DATA_B3_HANDLE = 16,      /* byte */
    CAPI_DATA_B3_FLAGS = 17,       /* word */
    CAPI_DATA_B3_LENGTH = 19       /* the message's length, data not counted */
};

/* Buffer sizes of CapiGetManufacturer and CapiGetSerialNumber, NUL included. */
#define CAPI_MANUFACTURER_SIZE 64
#define CAPI_SERIAL_NUMBER_SIZE 8

/*
 * The system functions a module may call, with the behaviour of the API they
 * are named after: handles of windows and memory blocks are 16 bits, 0 names
 * none; comm results are negative on failure.
 */
struct CapiHostApi {
    uint32_t size; /* sizeof(struct CapiHostApi); later versions only grow */
    uint16_t (*RegisterWindowMessage)(const char *name);
    int32_t (*SendMessage)(uint16_t hwnd, uint16_t msg, uint16_t wParam, int32_t lParam);
    int (*PostMessage)(uint16_t hwnd, uint16_t msg, uint16_t wParam, int32_t lParam);
    uint16_t (*GlobalAlloc)(uint16_t flags, uint32_t bytes);
    void *(*GlobalLock)(uint16_t handle);
    int (*GlobalUnlock)(uint16_t handle);
    uint16_t (*GlobalFree)(uint16_t handle);
    uint32_t (*GlobalSize)(uint16_t handle);
    uint16_t (*GlobalHandle)(const void *address);
    int (*EnableCommNotification)(int16_t commId, uint16_t hwnd, int16_t inTrigger,
                                  int16_t outTrigger);
    int16_t (*ReadComm)(int16_t commId, void *buffer, int16_t count);
    int16_t (*WriteComm)(int16_t commId, const void *buffer, int16_t count);
    int16_t (*FlushComm)(int16_t commId, int16_t queue);
    uint32_t (*GetTickCount)(void);
    void (*OutputDebugString)(const char *text);
    /* A private profile file's value: at most size-1 characters, always ended by a
     * NUL; defaultText (null: "") when the file, section or key is missing. A name
     * without a directory lives in the program's settings folder. */
    int (*GetPrivateProfileString)(const char *section, const char *key,
                                   const char *defaultText, char *buffer, int size,
                                   const char *fileName);
    /* Present when size reaches past it. The module has queued a message for
     * application appId, to be fetched with CapiGetMessage. The program fetches it
     * on its next loop turn, never inside this call, so a module may call this from
     * anywhere, any number of times. */
    void (*NotifyApplication)(uint16_t appId);
    /* Present when size reaches past it. Why the last REQ_OPEN_LINE answered 0, as
     * the program knows it ("no echo to AT within 100 ms from /dev/ttyS0; ..."),
     * for a module to show the user: at most size-1 characters, always ended by a
     * NUL; empty when the last one succeeded or none was made. Returns the whole
     * text's length. */
    int (*GetLineFailure)(char *buffer, int size);
};

/* Pointers to the exports, as the program binds them. */
typedef void (*CapiControlProc)(uint16_t code, uint32_t value);
typedef void (*CapiTimerExpiredProc)(uint16_t slot, uint16_t param);
typedef void (*CapiServiceEventProc)(uint16_t kind, uint16_t word, uint32_t value);
typedef uint16_t (*CapiRegisterProc)(void *buffer, uint16_t a, uint16_t b, uint16_t c,
                                     uint16_t d);
typedef uint16_t (*CapiReleaseProc)(uint16_t appId);
typedef uint16_t (*CapiPutMessageProc)(uint16_t appId, void *message);
typedef int (*CapiAttachHostProc)(const struct CapiHostApi *host);
typedef uint16_t (*CapiGetMessageProc)(uint16_t appId, void **message);
typedef uint16_t (*CapiInstalledProc)(void);
typedef uint16_t (*CapiGetManufacturerProc)(char *buffer);
typedef uint16_t (*CapiGetVersionProc)(uint32_t *version);
typedef uint16_t (*CapiGetSerialNumberProc)(char *buffer);

#ifndef CAPI_HOST_PROGRAM
/*
 * The exports of a driver module. The program's own windows use no result of
 * these; its application gateway reads two: CapiRegister's, the new
 * application's id (0: refused), and CapiPutMessage's, which follows CAPI 1.1:
 * CAPI_INFO_OK (0) when the module took the message, and any other value is the
 * info value given back to the application (CAPI_INFO_WRONG_APP_ID,
 * CAPI_INFO_MESSAGE_ERROR, CAPI_INFO_QUEUE_FULL, ...). The message, with its B3
 * data after it (see "B3 data"), is the module's to read during the call only.
 */
void CapiControl(uint16_t code, uint32_t value);                     /* ordinal 19 */
void CapiTimerExpired(uint16_t slot, uint16_t param);                /* ordinal 22 */
void CapiServiceEvent(uint16_t kind, uint16_t word, uint32_t value); /* ordinal 23 */
uint16_t CapiRegister(void *buffer, uint16_t a, uint16_t b, uint16_t c, uint16_t d); /* 10 */
uint16_t CapiRelease(uint16_t appId);                                /* ordinal 11 */
uint16_t CapiPutMessage(uint16_t appId, void *message);              /* ordinal 12 */
/* Called once after loading; the table stays valid while the module is loaded.
 * A non-zero result refuses, and the program ends. */
int CapiAttachHost(const struct CapiHostApi *host);

/*
 * Optional exports. Each answers a CAPI 1.1 info value, CAPI_INFO_OK on success.
 *
 * CapiGetMessage: the next message queued for appId, oldest first. On CAPI_INFO_OK
 *   *message points to the whole message (its first word is its length), a
 *   DATA_B3_IND's data after it; it stays valid until the module is next called
 *   for that application. CAPI_INFO_QUEUE_EMPTY
 *   when none waits, CAPI_INFO_WRONG_APP_ID for an id the module does not know, and
 *   CAPI_INFO_MESSAGES_LOST once (with *message null) after a confirmation or
 *   indication for the application could not be kept (its queue overflowed, say);
 *   the messages kept come with the calls that follow. A module that loses one
 *   calls NotifyApplication then too, so that the application hears of it even
 *   when nothing follows.
 * CapiInstalled: CAPI_INFO_OK when the module is ready for applications.
 * CapiGetManufacturer: fills buffer (CAPI_MANUFACTURER_SIZE bytes) with a NUL-ended text.
 * CapiGetVersion: fills version[4]: the CAPI major and minor version (1, 1), then
 *   the module's own major and minor version.
 * CapiGetSerialNumber: fills buffer (CAPI_SERIAL_NUMBER_SIZE bytes) with up to seven
 *   digits and a NUL; empty when the module has no serial number.
 */
uint16_t CapiGetMessage(uint16_t appId, void **message);
uint16_t CapiInstalled(void);
uint16_t CapiGetManufacturer(char *buffer);
uint16_t CapiGetVersion(uint32_t *version);
uint16_t CapiGetSerialNumber(char *buffer);
#endif

#ifdef __cplusplus
}
#endif

#endif
