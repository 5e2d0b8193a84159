// The stand-in driver in the running program: the program's own service window,
// tick, trace list and line bring-up, and an adapter on a pseudo-terminal that
// answers the bring-up's commands and whose CAPI side the test plays. The driver
// gets the program's host table with its two message calls recorded on the way.
// The bring-up runs on the system clock, as the adapter answers in real time;
// everything after it runs on the test clock.
#include "capi/Capi.h"
#include "capi/HostApi.h"
#include "capi/SettingsBlock.h"
#include "driver/StandInDriver.h"
#include "platform/Comm.h"
#include "platform/DebugOutput.h"
#include "platform/GlobalMemory.h"
#include "platform/TestClock.h"
#include "res/ResourceIds.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScriptedAdapter.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

using testing::Contains;
using testing::Not;

namespace {

// The request types the driver sent or posted, in order.
std::vector<WPARAM> g_requestTypes;

std::int32_t RecordedSend(std::uint16_t hwnd, std::uint16_t msg, std::uint16_t wParam, std::int32_t lParam)
{
    if (msg == g_nCapiNotifyMsg)
        g_requestTypes.push_back(wParam);
    return HostApiTable().SendMessage(hwnd, msg, wParam, lParam);
}

int RecordedPost(std::uint16_t hwnd, std::uint16_t msg, std::uint16_t wParam, std::int32_t lParam)
{
    if (msg == g_nCapiNotifyMsg)
        g_requestTypes.push_back(wParam);
    return HostApiTable().PostMessage(hwnd, msg, wParam, lParam);
}

CapiHostApi RecordingHost()
{
    CapiHostApi host = HostApiTable();
    host.SendMessage = &RecordedSend;
    host.PostMessage = &RecordedPost;
    return host;
}

std::string Word(WORD value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string Message(WORD appId, BYTE command, BYTE subcommand, WORD number, const std::string& parameters = "")
{
    return Word(static_cast<WORD>(8 + parameters.size())) + Word(appId) + static_cast<char>(command) +
           static_cast<char>(subcommand) + Word(number) + parameters;
}

// Puts `bytes` as an application does: from a global block that it frees after the call.
WORD Put(WORD appId, const std::string& bytes)
{
    const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(bytes.size()));
    auto* block = static_cast<char*>(GlobalLock(handle));
    std::memcpy(block, bytes.data(), bytes.size());
    const WORD result = CapiPutMessage(appId, block);
    GlobalUnlock(handle);
    GlobalFree(handle);
    return result;
}

constexpr BYTE kConnect = 0x02;
constexpr BYTE kDisconnect = 0x04;
const std::string kBringUp = "AT\rATZ\rATI1\rATCM2\r";

class StandInDriverProgramTest : public testing::Test {
protected:
    StandInDriverProgramTest() : savedPort(CommPortDevice(1))
    {
        g_requestTypes.clear();
        SetCommPortDevice(1, adapter.DevicePath());
        RunningProgram::Options options;
        options.deliverSettings = false;
        options.onControl = [this](WORD code, DWORD value) {
            if (code == CTL_SET_COMM_ID)
                commId = static_cast<std::int16_t>(value);
            driver.CapiControl(code, value);
        };
        program = std::make_unique<RunningProgram>(options);
        // The fake driver that the program has installed passes every call on.
        FakeDriver& fake = program->driver;
        fake.onTimerExpired = [this](WORD slot, WORD param) { driver.CapiTimerExpired(slot, param); };
        fake.onServiceEvent = [this](WORD kind, WORD word, DWORD value) { driver.CapiServiceEvent(kind, word, value); };
        fake.onRegister = [this](void* buffer, WORD a, WORD b, WORD c, WORD d) {
            return driver.CapiRegister(buffer, a, b, c, d);
        };
        fake.onRelease = [this](WORD appId) { return driver.CapiRelease(appId); };
        fake.onPutMessage = [this](WORD appId, void* message) { return driver.CapiPutMessage(appId, message); };
        // The start-up's own callback.
        QCoreApplication::sendPostedEvents();
    }

    ~StandInDriverProgramTest() override
    {
        program.reset();
        SetCommPortDevice(1, savedPort);
    }

    void Command(UINT id) { program->Frame()->SendMessage(WM_COMMAND, id, 0); }

    std::vector<std::string> TraceList() const
    {
        std::vector<std::string> lines;
        const CListBox& list = program->View()->m_listTrace;
        for (int i = 0; i < list.GetCount(); ++i)
            lines.push_back(list.GetText(i));
        return lines;
    }

    // Runs the program's loop until the line is in the trace list. The bound only
    // ends a failing test; nothing here is timed.
    bool WaitForTraceLine(const std::string& line)
    {
        for (int round = 0; round < 100; ++round) {
            const std::vector<std::string> lines = TraceList();
            if (std::find(lines.begin(), lines.end(), line) != lines.end())
                return true;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        return false;
    }

    std::string savedPort;
    CapiHostApi host = RecordingHost();
    StandInDriver driver{host};
    ScriptedAdapter adapter{{}};
    std::unique_ptr<RunningProgram> program;
    std::int16_t commId = -1;
};

} // namespace

TEST_F(StandInDriverProgramTest, AnOrdinarySessionUsesEveryRequestTypeAndLeavesNothingRunning)
{
    // Started: the page shows the driver's defaults, the tick is off again.
    CVemtixView* view = program->View();
    EXPECT_EQ(view->m_comboPort.GetCurSel(), 0);
    EXPECT_EQ(view->m_comboBaud.GetCurSel(), 2);
    EXPECT_EQ(view->m_editInit.GetWindowText(), "ATZ");
    EXPECT_EQ(TraceList(), std::vector<std::string>{"CAPI 1.1 stand-in driver ready on COM1 at 38400 bit/s"});
    EXPECT_EQ(g_bTickTimerOn, 0);

    Command(ID_USER_TRACE);
    ASSERT_EQ(CapiRegister(nullptr, 2, 3, 4, 5), 1);
    EXPECT_EQ(view->m_bLineOpen, 1);
    EXPECT_EQ(TraceList().back(), "app 1 registered, line open on COM1");
    EXPECT_EQ(adapter.WaitForReceived(kBringUp.size()), kBringUp);

    TestClock clock(1000);
    Command(ID_RD_TRACE);
    EXPECT_EQ(g_bTickTimerOn, 1);

    // A request reaches the adapter byte for byte; its confirmation comes back
    // through the serial notification and the posted callback.
    const std::string connect = Message(1, kConnect, 0x00, 5, std::string("\x00\x01\x02\x03\xFF\x80", 6));
    ASSERT_EQ(Put(1, connect), 0);
    EXPECT_EQ(adapter.WaitForReceived(kBringUp.size() + connect.size()), kBringUp + connect);
    ASSERT_TRUE(adapter.Send(Message(1, kConnect, 0x01, 5, Word(1) + Word(0))));
    EXPECT_TRUE(WaitForTraceLine("app 1 got CONNECT_CONF #5, info 0x0000"));

    // A request the adapter does not confirm times out after 300 ticks.
    ASSERT_EQ(Put(1, Message(1, kDisconnect, 0x00, 6)), 0);
    const std::string timedOut = "app 1 DISCONNECT_REQ #6 timed out: no confirmation within 3 s";
    clock.Advance(2990);
    EXPECT_THAT(TraceList(), Not(Contains(timedOut)));
    clock.Advance(10);
    EXPECT_THAT(TraceList(), Contains(timedOut));
    // The heartbeat marks 500 quiet ticks after the last traffic.
    EXPECT_THAT(TraceList(), Not(Contains(testing::HasSubstr("heartbeat"))));
    clock.Advance(2000);
    EXPECT_THAT(TraceList(), Contains(testing::EndsWith("expired: heartbeat, line open on comm " +
                                                        std::to_string(commId) + ", 1 app, 0 requests waiting")));

    // Nothing left to time: the tick stops.
    Command(ID_RD_TRACE);
    EXPECT_EQ(g_bTickTimerOn, 0);
    // The log's own timer writes the last lines out, then stops too.
    clock.Advance(100);
    EXPECT_EQ(clock.RunningCount(), 0);

    // Each message exactly once, and nothing else.
    const std::string sent = kBringUp + connect + Message(1, kDisconnect, 0x00, 6);
    EXPECT_EQ(adapter.WaitForReceived(sent.size()), sent);
    EXPECT_EQ(CapiRelease(1), 1);
    EXPECT_EQ(view->m_bLineOpen, 0);
    EXPECT_EQ(TraceList().back(), "app 1 released, line closed");

    const std::set<WPARAM> used(g_requestTypes.begin(), g_requestTypes.end());
    for (WPARAM type = REQ_OPEN_LINE; type <= REQ_SET_AUX_BLOCK; ++type)
        EXPECT_EQ(used.count(type), 1u) << "request type " << type;
    for (const std::string& line : TraceList())
        EXPECT_LE(line.size(), StandInDriver::kTraceLineMax);
}

TEST_F(StandInDriverProgramTest, TheTestDialogsMessageIsRefusedAndTheAdapterGetsNothing)
{
    Command(ID_USER_TRACE);
    ASSERT_EQ(CapiRegister(nullptr, 2, 3, 4, 5), 1);
    EXPECT_EQ(Put(1, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x01\x00", 10)), CAPI_INFO_MESSAGE_ERROR);
    EXPECT_EQ(TraceList().back(), "app 1 put refused: length 513 is not within 8..180");
    // The next message is the first the adapter gets.
    const std::string info = Message(1, 0x07, 0x00, 1);
    ASSERT_EQ(Put(1, info), 0);
    EXPECT_EQ(adapter.WaitForReceived(kBringUp.size() + info.size()), kBringUp + info);
    TestClock clock;
    EXPECT_EQ(CapiRelease(1), 1);
}

TEST_F(StandInDriverProgramTest, SettingsSavedWithSaveSettingsComeBackAtTheNextStart)
{
    CVemtixView* view = program->View();
    view->m_comboPort.SetCurSel(2);
    view->m_comboBaud.SetCurSel(3);
    view->m_editInit.SetWindowText("AT&F E0");
    Command(ID_SAVE_SETTINGS);

    // The next start of a driver, with this program's settings folder.
    StandInDriver next(HostApiTable());
    RecordingWindow window;
    HGLOBAL block = 0;
    window.handler = [&](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == g_nCapiNotifyMsg && wParam == REQ_SET_SETTINGS)
            block = static_cast<HGLOBAL>(lParam);
        return 1;
    };
    next.CapiControl(CTL_SET_WINDOW, window.Handle());
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(SettingsBlock::GetWord(bytes, SettingsBlock::kPortIndexOffset), 2);
    EXPECT_EQ(SettingsBlock::GetWord(bytes, SettingsBlock::kSpeedIndexOffset), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + SettingsBlock::kInitStringOffset), "AT&F E0");
    GlobalUnlock(block);
}

// The bring-up fails without a word of the program's own in the window; the driver's
// trace line carries the reason the program gives it.
TEST_F(StandInDriverProgramTest, ALineThatDoesNotComeUpShowsWhyInTheTraceList)
{
    TempDir dir;
    PtyPair silent;
    const std::string missing = dir.File("ttyUSB9");
    const std::pair<std::string, std::string> rows[] = {
        {missing, "COM1 (" + missing + "): cannot open the device: No such file or directory"},
        {silent.DevicePath(), "the adapter on COM1 (" + silent.DevicePath() +
                                  ") gave no echo to AT within 100 ms: is the adapter on, and its echo on?"},
    };
    for (const auto& [device, reason] : rows) {
        SetCommPortDevice(1, device);
        WarningCapture warnings;
        EXPECT_EQ(CapiRegister(nullptr, 2, 3, 4, 5), 0) << device;
        EXPECT_EQ(TraceList().back(), "line could not be brought up on COM1: " + reason);
        EXPECT_EQ(program->View()->m_bLineOpen, 0);
    }
}
