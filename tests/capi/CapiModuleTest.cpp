// The driver module header seen from C (tests/capi/CapiModuleView.c) and from
// the program must agree, value for value and byte for byte.
#include "capi/CapiModule.h"

#include "platform/Comm.h"
#include "platform/GlobalMemory.h"
#include "platform/Window.h"
#include "service/CVemtixView.h"
#include "tests/capi/CapiModuleView.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>

namespace {

// Turns the C side's entry array into a map keyed by name, so the tests can look up constants and
// layout values by the same strings. Layout keys carry the prefix "offsetof " or "sizeof ", which
// keeps them apart from the constant names. If two entries shared a name, the later one would
// replace the earlier.
std::map<std::string, std::uint32_t> ModuleView()
{
    std::size_t count = 0;
    const CapiViewEntry* entries = CapiModuleViewEntries(&count);
    std::map<std::string, std::uint32_t> view;
    for (std::size_t i = 0; i < count; ++i)
        view[entries[i].name] = entries[i].value;
    return view;
}

// One row compares three sources: the literal here, the program's constant and, through the name,
// the value compiled as C.
struct Constant {
    const char* name;
    std::uint32_t fixed;   // the value drivers are built against
    std::uint32_t program; // the program's own constant of that name
};

// The literals matter because C and C++ read the same header and would still agree after an edit
// to it. If CTL_READY became 4 there, both views would say 4 and only the literal 5 would fail. A
// name added here also needs a VALUE entry in CapiModuleView.c.
const Constant kConstants[] = {
    {"WM_COMMNOTIFY", 0x0044, WM_COMMNOTIFY}, {"CN_RECEIVE", 1, CN_RECEIVE},
    {"CN_TRANSMIT", 2, CN_TRANSMIT}, {"CN_EVENT", 4, CN_EVENT},
    {"GMEM_MOVEABLE", 0x0002, GMEM_MOVEABLE}, {"GMEM_ZEROINIT", 0x0040, GMEM_ZEROINIT},
    {"GMEM_SHARE", 0x2000, GMEM_SHARE},
    {"REQ_OPEN_LINE", 1, REQ_OPEN_LINE}, {"REQ_CLOSE_LINE", 2, REQ_CLOSE_LINE},
    {"REQ_SET_SETTINGS", 3, REQ_SET_SETTINGS}, {"REQ_START_TIMER", 4, REQ_START_TIMER},
    {"REQ_SET_TIMER", 5, REQ_SET_TIMER}, {"REQ_CLEAR_TIMER", 6, REQ_CLEAR_TIMER},
    {"REQ_RESET_TIMER", 7, REQ_RESET_TIMER}, {"REQ_STOP_TIMER", 8, REQ_STOP_TIMER},
    {"REQ_CALLBACK", 9, REQ_CALLBACK}, {"REQ_ADD_LIST", 10, REQ_ADD_LIST},
    {"REQ_SET_TRACE_BLOCK", 11, REQ_SET_TRACE_BLOCK}, {"REQ_SET_AUX_BLOCK", 12, REQ_SET_AUX_BLOCK},
    {"CTL_SET_WINDOW", 1, CTL_SET_WINDOW}, {"CTL_USER_TRACE_ON", 2, CTL_USER_TRACE_ON},
    {"CTL_USER_TRACE_OFF", 3, CTL_USER_TRACE_OFF}, {"CTL_READY", 5, CTL_READY},
    {"CTL_SET_COMM_ID", 6, CTL_SET_COMM_ID}, {"CTL_RD_TRACE_ON", 7, CTL_RD_TRACE_ON},
    {"CTL_RD_TRACE_OFF", 8, CTL_RD_TRACE_OFF},
    {"EVT_CALLBACK", 1, EVT_CALLBACK}, {"EVT_COMM_NOTIFY", 2, EVT_COMM_NOTIFY},
    {"CAPI_INFO_OK", 0, CAPI_INFO_OK}, {"CAPI_INFO_REGISTER_ERROR", 0x1001, CAPI_INFO_REGISTER_ERROR},
    {"CAPI_INFO_WRONG_APP_ID", 0x1002, CAPI_INFO_WRONG_APP_ID},
    {"CAPI_INFO_MESSAGE_ERROR", 0x1003, CAPI_INFO_MESSAGE_ERROR},
    {"CAPI_INFO_WRONG_COMMAND", 0x1004, CAPI_INFO_WRONG_COMMAND},
    {"CAPI_INFO_QUEUE_FULL", 0x1005, CAPI_INFO_QUEUE_FULL},
    {"CAPI_INFO_QUEUE_EMPTY", 0x1006, CAPI_INFO_QUEUE_EMPTY},
    {"CAPI_INFO_MESSAGES_LOST", 0x1007, CAPI_INFO_MESSAGES_LOST},
    {"CAPI_MANUFACTURER_SIZE", 64, CAPI_MANUFACTURER_SIZE}, {"CAPI_SERIAL_NUMBER_SIZE", 8, CAPI_SERIAL_NUMBER_SIZE},
};

// Builds the same key text as the OFFSET macro in CapiModuleView.c; the two spellings must stay
// identical or the lookup finds nothing.
#define OFFSET(member) {"offsetof " #member, offsetof(CapiHostApi, member)}

// No numbers are fixed here, since offsets depend on the pointer size of the platform. The C++
// figures are held against those the C compiler gave.
const std::pair<const char*, std::size_t> kLayout[] = {
    {"sizeof CapiHostApi", sizeof(CapiHostApi)},
    OFFSET(size), OFFSET(RegisterWindowMessage), OFFSET(SendMessage), OFFSET(PostMessage),
    OFFSET(GlobalAlloc), OFFSET(GlobalLock), OFFSET(GlobalUnlock), OFFSET(GlobalFree),
    OFFSET(GlobalSize), OFFSET(GlobalHandle), OFFSET(EnableCommNotification), OFFSET(ReadComm),
    OFFSET(WriteComm), OFFSET(FlushComm), OFFSET(GetTickCount), OFFSET(OutputDebugString),
    OFFSET(GetPrivateProfileString), OFFSET(NotifyApplication),
};

} // namespace

TEST(CapiModuleHeader, ConstantsHaveTheirFixedValuesInCAndInTheProgram)
{
    const auto view = ModuleView();
    for (const Constant& constant : kConstants) {
        SCOPED_TRACE(constant.name);
        // ASSERT ends the test on a missing name, because at() below would throw for it.
        ASSERT_EQ(view.count(constant.name), 1u);
        EXPECT_EQ(view.at(constant.name), constant.fixed);
        EXPECT_EQ(constant.program, constant.fixed);
    }
}

TEST(CapiModuleHeader, HostTableHasOneLayoutInCAndInTheProgram)
{
    const auto view = ModuleView();
    for (const auto& [name, value] : kLayout) {
        SCOPED_TRACE(name);
        ASSERT_EQ(view.count(name), 1u);
        EXPECT_EQ(view.at(name), value);
    }
}

// The table as its first version had it; modules built then read only these.
struct FirstHostApi {
    // With 8-byte pointers, size takes 4 bytes and 4 bytes of padding follow, so entries starts at
    // 8 and the whole struct is 8 + 15 * 8 = 128 bytes.
    uint32_t size;
    void* entries[15];
};

TEST(CapiModuleHeader, HostTableGrewOnlyAtItsEnd)
{
    EXPECT_EQ(offsetof(CapiHostApi, RegisterWindowMessage), offsetof(FirstHostApi, entries));
    // OutputDebugString is the fifteenth entry, index 14, so with 8-byte pointers it sits at 8 +
    // 14 * 8 = 120.
    EXPECT_EQ(offsetof(CapiHostApi, OutputDebugString), offsetof(FirstHostApi, entries) + 14 * sizeof(void*));
    // The next entry must begin exactly where the first version ended, at 128 in that example. An
    // entry inserted earlier would shift this offset and make older modules call the wrong
    // function.
    EXPECT_EQ(offsetof(CapiHostApi, GetPrivateProfileString), sizeof(FirstHostApi));
}

// The name a module written in C registers is the one the service window answers.
TEST(CapiModuleHeader, MessageNameIsTheRegisteredOne)
{
    EXPECT_STREQ(CapiModuleViewMessageName(), "CAPI_NOTIFY_MESSAGE");
    // Registering the same name again yields the same number, so equality with g_nCapiNotifyMsg
    // shows that both sides mean one message.
    EXPECT_EQ(RegisterWindowMessage(CapiModuleViewMessageName()), g_nCapiNotifyMsg);
}
