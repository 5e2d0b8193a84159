#include "capi/HostApi.h"

#include "platform/Comm.h"
#include "platform/DebugOutput.h"
#include "platform/Directories.h"
#include "platform/GlobalMemory.h"
#include "platform/ProfileFile.h"
#include "platform/TestClock.h"
#include "platform/Window.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gmock/gmock.h>

#include <cstring>

using testing::ElementsAre;

namespace {

const CapiHostApi& host = HostApiTable();

// COM4 opened on a pseudo-terminal; closed and mapped back when the test ends.
struct PortOnPty {
    PortOnPty() : saved(CommPortDevice(4))
    {
        SetCommPortDevice(4, pty.DevicePath());
        id = OpenComm("COM4", 1024, 1024);
    }
    ~PortOnPty()
    {
        CloseComm(id);
        SetCommPortDevice(4, saved);
    }

    PtyPair pty;
    std::string saved;
    std::int16_t id;
};

} // namespace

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
        reinterpret_cast<const void*>(host.GetPrivateProfileString),
        reinterpret_cast<const void*>(host.NotifyApplication),
        reinterpret_cast<const void*>(host.GetLineFailure),
    };
    for (const void* entry : entries)
        EXPECT_NE(entry, nullptr);
}

// The reason is cut to the buffer, always ended by a NUL; its whole length comes back.
TEST(HostApi, GetLineFailureFitsTheReasonToTheBuffer)
{
    SetLineFailure("no echo to AT");
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(host.GetLineFailure(buffer, 6), 13);
    EXPECT_STREQ(buffer, "no ec");
    EXPECT_EQ(buffer[6], '#');
    EXPECT_EQ(host.GetLineFailure(buffer, 0), 13);
    EXPECT_EQ(buffer[0], 'n');
    EXPECT_EQ(host.GetLineFailure(nullptr, 8), 13);
    SetLineFailure({});
    EXPECT_EQ(host.GetLineFailure(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

namespace {
std::vector<uint16_t> g_notified;
} // namespace

TEST(HostApi, NotifyApplicationReachesTheGatewaysNotifierAndNothingWithoutOne)
{
    host.NotifyApplication(3);
    SetApplicationNotifier([](uint16_t appId) { g_notified.push_back(appId); });
    host.NotifyApplication(7);
    host.NotifyApplication(2);
    SetApplicationNotifier(nullptr);
    host.NotifyApplication(5);
    EXPECT_EQ(g_notified, (std::vector<uint16_t>{7, 2}));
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

TEST(HostApi, ProfileReadsFindThePlatformsFilesAndCutToTheBuffer)
{
    TempDir dir;
    const std::string saved = GetWindowsDirectory();
    SetWindowsDirectory(dir.Path());
    ASSERT_TRUE(WritePrivateProfileString("CapiInfo", "InitString", "AT&F&C1", "Vemtix.INI"));

    char buffer[8] = {};
    // Names match without regard to case, as the platform's own reads do.
    EXPECT_EQ(host.GetPrivateProfileString("capiinfo", "initstring", "x", buffer, sizeof buffer, "vemtix.ini"), 7);
    EXPECT_STREQ(buffer, "AT&F&C1");
    EXPECT_EQ(host.GetPrivateProfileString("CapiInfo", "InitString", "x", buffer, 4, "Vemtix.INI"), 3);
    EXPECT_STREQ(buffer, "AT&");
    EXPECT_EQ(host.GetPrivateProfileString("CapiInfo", "ComId", "2", buffer, sizeof buffer, "Vemtix.INI"), 1);
    EXPECT_STREQ(buffer, "2");
    EXPECT_EQ(host.GetPrivateProfileString("CapiInfo", "ComId", nullptr, buffer, sizeof buffer, "None.INI"), 0);
    EXPECT_STREQ(buffer, "");
    SetWindowsDirectory(saved);
}

TEST(HostApi, CommCallsReachAnOpenPort)
{
    RecordingWindow window;
    PortOnPty port;
    PtyPair& pty = port.pty;
    const std::int16_t id = port.id;
    ASSERT_GE(id, 0);

    EXPECT_EQ(host.WriteComm(id, "AT\r", 3), 3);
    EXPECT_EQ(pty.Read(3), "AT\r");
    EXPECT_NE(host.EnableCommNotification(id, window.Handle(), 1, -1), 0);
    ASSERT_TRUE(pty.Write("OK"));
    // The bound only ends a failing test; nothing here is timed.
    for (int round = 0; round < 100 && window.Count(WM_COMMNOTIFY) == 0; ++round)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_EQ(window.Count(WM_COMMNOTIFY), 1);
    EXPECT_EQ(window.received[0].wParam, static_cast<WPARAM>(id));
    EXPECT_EQ(window.received[0].lParam, CN_RECEIVE);
    char buffer[8] = {};
    EXPECT_EQ(host.ReadComm(id, buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "OK");
    EXPECT_EQ(host.FlushComm(id, 0), 0);

    EXPECT_EQ(CloseComm(id), 0);
    EXPECT_LT(host.ReadComm(id, buffer, sizeof buffer), 0);
    EXPECT_LT(host.WriteComm(id, "x", 1), 0);
    EXPECT_EQ(host.EnableCommNotification(id, window.Handle(), 1, -1), 0);
}
