#include "capi/HostApi.h"

#include "platform/Comm.h"
#include "platform/DebugOutput.h"
#include "platform/GlobalMemory.h"
#include "platform/TestClock.h"
#include "platform/Window.h"
#include "tests/support/RecordingWindow.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

using testing::ElementsAre;

namespace {
const CapiHostApi& host = HostApiTable();
}

TEST(HostApi, TableIsCompleteAndGivesItsSize)
{
    EXPECT_EQ(host.size, sizeof(CapiHostApi));
    EXPECT_EQ(&HostApiTable(), &host);
    const void* entries[] = {
        reinterpret_cast<const void*>(host.RegisterWindowMessage),
        reinterpret_cast<const void*>(host.SendMessage),
        reinterpret_cast<const void*>(host.PostMessage),
        reinterpret_cast<const void*>(host.GlobalAlloc),
        reinterpret_cast<const void*>(host.GlobalLock),
        reinterpret_cast<const void*>(host.GlobalUnlock),
        reinterpret_cast<const void*>(host.GlobalFree),
        reinterpret_cast<const void*>(host.GlobalSize),
        reinterpret_cast<const void*>(host.GlobalHandle),
        reinterpret_cast<const void*>(host.EnableCommNotification),
        reinterpret_cast<const void*>(host.ReadComm),
        reinterpret_cast<const void*>(host.WriteComm),
        reinterpret_cast<const void*>(host.FlushComm),
        reinterpret_cast<const void*>(host.GetTickCount),
        reinterpret_cast<const void*>(host.OutputDebugString),
    };
    for (const void* entry : entries)
        EXPECT_NE(entry, nullptr);
}

TEST(HostApi, RegisteredMessageHasTheProgramsNumber)
{
    const UINT number = host.RegisterWindowMessage("CAPI_NOTIFY_MESSAGE");
    EXPECT_GE(number, 0xC000);
    EXPECT_EQ(number, RegisterWindowMessage("capi_notify_message"));
    EXPECT_EQ(host.RegisterWindowMessage(nullptr), 0);
}

TEST(HostApi, SendMessageRunsTheWindowAtOnceAndReturnsAll32Bits)
{
    RecordingWindow window;
    window.handler = [](UINT, WPARAM, LPARAM) { return LRESULT{-0x12345678}; };

    EXPECT_EQ(host.SendMessage(window.Handle(), 0xC123, 0xFFFF, -2), -0x12345678);
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].message, 0xC123);
    EXPECT_EQ(window.received[0].wParam, 0xFFFF);
    EXPECT_EQ(window.received[0].lParam, -2);
    EXPECT_EQ(host.SendMessage(0, 0xC123, 0, 0), 0);
}

TEST(HostApi, PostMessageArrivesWithTheEventLoopAndRefusesAnUnknownWindow)
{
    RecordingWindow window;
    EXPECT_NE(host.PostMessage(window.Handle(), 0xC124, 9, 0x7FFFFFFF), 0);
    EXPECT_TRUE(window.received.empty());
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].lParam, 0x7FFFFFFF);

    window.DestroyHandle();
    EXPECT_EQ(host.PostMessage(window.Handle(), 0xC124, 9, 0), 0);
}

TEST(HostApi, GlobalMemoryThroughTheTableIsThePlatformsMemory)
{
    const HGLOBAL handle = host.GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, 100);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(GlobalSize(handle), 100u);
    EXPECT_EQ(host.GlobalSize(handle), 100u);

    auto* address = static_cast<char*>(host.GlobalLock(handle));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(GlobalLock(handle), address);
    EXPECT_EQ(host.GlobalHandle(address + 99), handle);
    EXPECT_EQ(host.GlobalHandle(nullptr), 0);

    EXPECT_NE(host.GlobalUnlock(handle), 0); // the platform's lock is still held
    EXPECT_EQ(host.GlobalFree(handle), handle);
    EXPECT_EQ(host.GlobalUnlock(handle), 0);
    EXPECT_EQ(host.GlobalFree(handle), 0);
    EXPECT_EQ(GlobalSize(handle), 0u);
    EXPECT_EQ(host.GlobalLock(handle), nullptr);
}

TEST(HostApi, TickCountFollowsTheInstalledClock)
{
    TestClock clock(0xFFFFFFF0u);
    EXPECT_EQ(host.GetTickCount(), 0xFFFFFFF0u);
    clock.Advance(0x20);
    EXPECT_EQ(host.GetTickCount(), 0x10u);
}

TEST(HostApi, DebugTextsReachTheDebuggerOutput)
{
    DebugOutputCapture capture;
    host.OutputDebugString("from the driver\n");
    host.OutputDebugString(nullptr);
    EXPECT_THAT(capture.Texts(), ElementsAre("from the driver\n"));
}

TEST(HostApi, CommCallsOnAPortNotOpenFail)
{
    char buffer[8] = {};
    EXPECT_LT(host.ReadComm(30, buffer, sizeof buffer), 0);
    EXPECT_LT(host.WriteComm(30, buffer, sizeof buffer), 0);
    EXPECT_LT(host.FlushComm(30, 0), 0);
    EXPECT_EQ(host.EnableCommNotification(30, 0, 1, -1), 0);
}

TEST(HostApi, ANullBufferIsRefusedBeforeThePort)
{
    EXPECT_EQ(host.ReadComm(0, nullptr, 10), -1);
    EXPECT_EQ(host.WriteComm(0, nullptr, 10), -1);
}
