// The service window's requests that only store a handle or call back, and the
// forwarding of serial notifications.
#include "capi/CapiModule.h"
#include "platform/GlobalMemory.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/CaseName.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace {

struct Handles {
    HGLOBAL settings;
    HGLOBAL trace;
    HGLOBAL aux;
    bool operator==(const Handles&) const = default;
};

Handles handlesOf(const CVemtixView* view)
{
    return {view->m_hSettings, view->m_hTrace, view->m_hAux};
}

struct StoreCase {
    WORD type;
    LPARAM argument;
    Handles expected;  // settings, trace, aux after the request
};

void PrintTo(const StoreCase& row, std::ostream* out)
{
    *out << "type " << row.type << " with " << std::hex << row.argument;
}

class StoringRequests : public testing::TestWithParam<StoreCase> {};

} // namespace

TEST_P(StoringRequests, StoreTheLowWordAndAnswerOne)
{
    RunningProgram::Options options;
    options.deliverSettings = false;
    RunningProgram program(options);
    EXPECT_EQ(program.Request(GetParam().type, GetParam().argument), 1);
    EXPECT_EQ(handlesOf(program.View()), GetParam().expected);
    EXPECT_TRUE(program.driver.CallsOf("CapiServiceEvent").empty());
}

INSTANTIATE_TEST_SUITE_P(Types, StoringRequests, testing::Values(
    StoreCase{REQ_SET_SETTINGS, 0x00001234, {0x1234, 0, 0}},
    StoreCase{REQ_SET_SETTINGS, static_cast<LPARAM>(0xABCD1234), {0x1234, 0, 0}},
    StoreCase{REQ_SET_TRACE_BLOCK, static_cast<LPARAM>(0x7FFF0042), {0, 0x0042, 0}},
    StoreCase{REQ_SET_AUX_BLOCK, static_cast<LPARAM>(0x80000007), {0, 0, 0x0007}},
    // outside 1 to 12: nothing changes
    StoreCase{0, 0x12345678, {0, 0, 0}},
    StoreCase{13, 0x12345678, {0, 0, 0}},
    StoreCase{0xFFFF, -1, {0, 0, 0}}), CaseName());

TEST(Requests, ASecondSettingsBlockReplacesTheHandleWithoutReloadingThePage)
{
    RunningProgram program;
    const std::string before = program.View()->m_comboPort.GetWindowText();
    const HGLOBAL other = MakeSettingsBlock({3, 0, "ATX", 64});
    EXPECT_EQ(program.Request(REQ_SET_SETTINGS, other), 1);
    EXPECT_EQ(program.View()->m_hSettings, other);
    EXPECT_EQ(program.View()->m_comboPort.GetWindowText(), before);
    GlobalFree(other);
}

TEST(Requests, CallbackHandsAllThirtyTwoBitsBack)
{
    RunningProgram program;
    EXPECT_EQ(program.Request(REQ_CALLBACK, static_cast<LPARAM>(0xDEADBEEF)), 1);
    EXPECT_EQ(program.driver.CallsOf("CapiServiceEvent"),
              (std::vector<DriverCall>{{"CapiServiceEvent", {EVT_CALLBACK, 9, 0xDEADBEEF}}}));
}

TEST(Requests, SerialNotificationsGoToTheDriverExactly)
{
    RunningProgram program;
    EXPECT_EQ(SendMessage(program.View()->GetSafeHwnd(), WM_COMMNOTIFY, 3, 1), 1);
    EXPECT_EQ(SendMessage(program.View()->GetSafeHwnd(), WM_COMMNOTIFY, 0xFFFF, static_cast<LPARAM>(0x80000004)), 1);
    EXPECT_EQ(program.driver.CallsOf("CapiServiceEvent"),
              (std::vector<DriverCall>{{"CapiServiceEvent", {EVT_COMM_NOTIFY, 3, 1}},
                                       {"CapiServiceEvent", {EVT_COMM_NOTIFY, 0xFFFF, 0x80000004}}}));
}

TEST(Requests, ARequestFromInsideADriverCallIsHandledAtOnce)
{
    RunningProgram program;
    LRESULT nested = 0;
    program.driver.onServiceEvent = [&](WORD kind, WORD, DWORD) {
        if (kind == EVT_CALLBACK)
            nested = program.Request(REQ_SET_AUX_BLOCK, 0x55);
    };
    program.Request(REQ_CALLBACK, 1);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(program.View()->m_hAux, 0x55);
}

TEST(Requests, PostedRequestsAreServedByTheLoop)
{
    RunningProgram program;
    ASSERT_TRUE(PostMessage(program.View()->GetSafeHwnd(), g_nCapiNotifyMsg, REQ_SET_TRACE_BLOCK, 0x99));
    EXPECT_EQ(program.View()->m_hTrace, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(program.View()->m_hTrace, 0x99);
}

// Posted requests and serial notifications, with sent requests among them and inside
// them, reach the driver in the order the loop handled them one message at a time.
TEST(Requests, PostedAndSentRequestsKeepTheOrderOfOneMessageAtATime)
{
    RunningProgram program;
    const HWND hwnd = program.View()->GetSafeHwnd();
    program.driver.onServiceEvent = [&](WORD kind, WORD, DWORD value) {
        if (kind == EVT_CALLBACK && value == 1) {
            program.Request(REQ_CALLBACK, 11);
            PostMessage(hwnd, g_nCapiNotifyMsg, REQ_CALLBACK, 4);
            program.Request(REQ_CALLBACK, 12);
        }
    };
    PostMessage(hwnd, g_nCapiNotifyMsg, REQ_CALLBACK, 1);
    program.Request(REQ_CALLBACK, 10);
    PostMessage(hwnd, WM_COMMNOTIFY, 2, 1);
    PostMessage(hwnd, g_nCapiNotifyMsg, REQ_CALLBACK, 2);
    program.Request(REQ_CALLBACK, 13);
    PostMessage(hwnd, WM_COMMNOTIFY, 3, 1);
    PostMessage(hwnd, g_nCapiNotifyMsg, REQ_CALLBACK, 3);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();

    const auto callback = [](DWORD value) { return DriverCall{"CapiServiceEvent", {EVT_CALLBACK, 9, value}}; };
    const auto notify = [](DWORD id) { return DriverCall{"CapiServiceEvent", {EVT_COMM_NOTIFY, id, 1}}; };
    EXPECT_EQ(program.driver.CallsOf("CapiServiceEvent"),
              (std::vector<DriverCall>{callback(10), callback(13), callback(1), callback(11), callback(12), notify(2),
                                       callback(2), notify(3), callback(3), callback(4)}));
}

// A driver that posts its lines hands each its own TraceBlock first: the blocks and
// the lines must not be taken in another order.
TEST(Requests, PostedTraceBlocksAndLinesAreTakenInTheirOrder)
{
    RunningProgram program;
    const HWND hwnd = program.View()->GetSafeHwnd();
    const auto block = [](const char* line) {
        const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 64);
        std::strcpy(static_cast<char*>(GlobalLock(handle)), line);
        GlobalUnlock(handle);
        return handle;
    };
    const HGLOBAL first = block("first");
    const HGLOBAL second = block("second");
    const HGLOBAL third = block("third");
    for (const HGLOBAL handle : {first, second, third}) {
        PostMessage(hwnd, g_nCapiNotifyMsg, REQ_SET_TRACE_BLOCK, handle);
        PostMessage(hwnd, g_nCapiNotifyMsg, REQ_ADD_LIST, 0);
    }
    QCoreApplication::sendPostedEvents();

    CListBox& list = program.View()->m_listTrace;
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetText(0), "first");
    EXPECT_EQ(list.GetText(1), "second");
    EXPECT_EQ(list.GetText(2), "third");
    for (const HGLOBAL handle : {first, second, third})
        GlobalFree(handle);
}

// What a handled request posts is left to the next turn of the loop, so that a
// driver that keeps posting cannot keep the loop from its other work.
TEST(Requests, ARequestPostedWhileHandlingOneComesInTheSameTurnBehindThoseBeforeIt)
{
    RunningProgram program;
    const HWND hwnd = program.View()->GetSafeHwnd();
    program.driver.onServiceEvent = [&](WORD, WORD, DWORD value) {
        if (value == 1)
            PostMessage(hwnd, g_nCapiNotifyMsg, REQ_CALLBACK, 3);
    };
    PostMessage(hwnd, g_nCapiNotifyMsg, REQ_CALLBACK, 1);
    PostMessage(hwnd, g_nCapiNotifyMsg, REQ_CALLBACK, 2);
    QCoreApplication::sendPostedEvents();
    std::vector<DWORD> values;
    for (const DriverCall& call : program.driver.CallsOf("CapiServiceEvent"))
        values.push_back(call.values.back());
    EXPECT_EQ(values, (std::vector<DWORD>{1, 2, 3}));
}

TEST(Requests, ARequestThatPostsItselfForeverLetsTheLoopGoOn)
{
    RunningProgram program;
    const HWND hwnd = program.View()->GetSafeHwnd();
    program.driver.onServiceEvent = [&](WORD, WORD, DWORD value) {
        PostMessage(hwnd, g_nCapiNotifyMsg, REQ_CALLBACK, value + 1);
    };
    PostMessage(hwnd, g_nCapiNotifyMsg, REQ_CALLBACK, 1);
    // One turn comes to an end, and the next goes on where it stopped.
    QCoreApplication::sendPostedEvents();
    const std::size_t firstTurn = program.driver.CallsOf("CapiServiceEvent").size();
    EXPECT_GT(firstTurn, 1u);
    QCoreApplication::sendPostedEvents();
    const std::vector<DriverCall> calls = program.driver.CallsOf("CapiServiceEvent");
    ASSERT_GT(calls.size(), firstTurn);
    EXPECT_EQ(calls.back().values.back(), calls.size());
    program.driver.onServiceEvent = nullptr;
}
