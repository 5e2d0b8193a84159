/* The module's view of capi/CapiModule.h, compiled as C: what a driver module
 * written in C sees, for the test to hold against the program's own view. */
#include "capi/CapiModule.h"

#include "tests/capi/CapiModuleView.h"

#include <stddef.h>

/* The prototypes and the pointer types the program binds must agree. */
#define SAME_TYPE(function, proc) \
    _Static_assert(__builtin_types_compatible_p(__typeof__(&function), proc), #function)
/* The checks run while compiling: a prototype that differs from its pointer type stops the build,
   with the function's name as the message. This matters because a function looked up by name in a
   loaded module is called through the pointer type, where no compiler or linker compares the two. */
SAME_TYPE(CapiControl, CapiControlProc);
SAME_TYPE(CapiTimerExpired, CapiTimerExpiredProc);
SAME_TYPE(CapiServiceEvent, CapiServiceEventProc);
SAME_TYPE(CapiRegister, CapiRegisterProc);
SAME_TYPE(CapiRelease, CapiReleaseProc);
SAME_TYPE(CapiPutMessage, CapiPutMessageProc);
SAME_TYPE(CapiAttachHost, CapiAttachHostProc);
SAME_TYPE(CapiGetMessage, CapiGetMessageProc);
SAME_TYPE(CapiInstalled, CapiInstalledProc);
SAME_TYPE(CapiGetManufacturer, CapiGetManufacturerProc);
SAME_TYPE(CapiGetVersion, CapiGetVersionProc);
SAME_TYPE(CapiGetSerialNumber, CapiGetSerialNumberProc);

/* The # operator takes the argument before macro expansion, so the string keeps the constant's
   name while the second field gets its value. Passing the name through another macro first would
   turn the string into the expanded value. */
#define VALUE(name) { #name, (uint32_t)(name) }
/* C needs the struct keyword here unless the header adds a typedef. */
#define OFFSET(member) { "offsetof " #member, (uint32_t)offsetof(struct CapiHostApi, member) }

/* The order is free, because the test looks entries up by name. Static storage keeps the array
   valid after the accessor returns. */
static const struct CapiViewEntry g_entries[] = {
    VALUE(WM_COMMNOTIFY), VALUE(CN_RECEIVE), VALUE(CN_TRANSMIT), VALUE(CN_EVENT),
    VALUE(GMEM_MOVEABLE), VALUE(GMEM_ZEROINIT), VALUE(GMEM_SHARE),
    VALUE(REQ_OPEN_LINE), VALUE(REQ_CLOSE_LINE), VALUE(REQ_SET_SETTINGS), VALUE(REQ_START_TIMER),
    VALUE(REQ_SET_TIMER), VALUE(REQ_CLEAR_TIMER), VALUE(REQ_RESET_TIMER), VALUE(REQ_STOP_TIMER),
    VALUE(REQ_CALLBACK), VALUE(REQ_ADD_LIST), VALUE(REQ_SET_TRACE_BLOCK), VALUE(REQ_SET_AUX_BLOCK),
    VALUE(CTL_SET_WINDOW), VALUE(CTL_USER_TRACE_ON), VALUE(CTL_USER_TRACE_OFF), VALUE(CTL_READY),
    VALUE(CTL_SET_COMM_ID), VALUE(CTL_RD_TRACE_ON), VALUE(CTL_RD_TRACE_OFF),
    VALUE(EVT_CALLBACK), VALUE(EVT_COMM_NOTIFY),
    { "sizeof CapiHostApi", (uint32_t)sizeof(struct CapiHostApi) },
    OFFSET(size), OFFSET(RegisterWindowMessage), OFFSET(SendMessage), OFFSET(PostMessage),
    OFFSET(GlobalAlloc), OFFSET(GlobalLock), OFFSET(GlobalUnlock), OFFSET(GlobalFree),
    OFFSET(GlobalSize), OFFSET(GlobalHandle), OFFSET(EnableCommNotification), OFFSET(ReadComm),
    OFFSET(WriteComm), OFFSET(FlushComm), OFFSET(GetTickCount), OFFSET(OutputDebugString),
    OFFSET(GetPrivateProfileString), OFFSET(NotifyApplication),
    VALUE(CAPI_INFO_OK), VALUE(CAPI_INFO_REGISTER_ERROR), VALUE(CAPI_INFO_WRONG_APP_ID),
    VALUE(CAPI_INFO_MESSAGE_ERROR), VALUE(CAPI_INFO_WRONG_COMMAND), VALUE(CAPI_INFO_QUEUE_FULL),
    VALUE(CAPI_INFO_QUEUE_EMPTY), VALUE(CAPI_INFO_MESSAGES_LOST),
    VALUE(CAPI_MANUFACTURER_SIZE), VALUE(CAPI_SERIAL_NUMBER_SIZE),
};

/* Writes the number of entries through count, which must not be null. The number comes from the
   array itself, so a new entry needs no change here. */
const struct CapiViewEntry *CapiModuleViewEntries(size_t *count)
{
    *count = sizeof(g_entries) / sizeof(g_entries[0]);
    /* The caller gets a pointer to the static array and must not free it. */
    return g_entries;
}

const char *CapiModuleViewMessageName(void)
{
    /* Returns the text as the C compiler sees it in the header, so the test can compare it with
       the name the program registers. */
    return CAPI_NOTIFY_MESSAGE;
}
