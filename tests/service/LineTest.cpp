// Bringing the line up and releasing it over a real pseudo-terminal, against the
// adapter simulator (or, where it cannot play the part, a small adapter in this
// process). The adapter answers in real time, so the bring-ups run on the system
// clock; releases whose timing is not under test run on the test clock, so that
// their 2000 ms cost nothing.
#include "capi/CapiModule.h"
#include "capi/HostApi.h"
#include "capi/SettingsBlock.h"
#include "platform/Comm.h"
#include "platform/DebugOutput.h"
#include "platform/GlobalMemory.h"
#include "platform/MessageBox.h"
#include "platform/TestClock.h"
#include "res/ResourceIds.h"
#include "tests/support/CaseName.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/ScriptedAdapter.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"
#include "tests/support/Transcript.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <memory>
#include <ostream>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr WORD kPortIndex = 1; // COM2
// "V1" and the four line ends around the answer's blank line; "OK" and its line end cut.
const std::string kV1Shown = "V1\\\\\\\\";

// Why the last bring-up failed, as a driver module asks the host table.
std::string LineFailure()
{
    char text[512];
    HostApiTable().GetLineFailure(text, sizeof text);
    return text;
}

// An adapter that answers OK to each command, except that its answer to "ATI1"
// ends after the echo; a lone CR gets no answer.
const std::map<std::string, std::string> kEchoOnlyIdent = {{"ATI1", ""}, {"", ""}};

class LineTest : public testing::Test {
protected:
    ~LineTest() override
    {
        // A failed check may leave the port open; later tests need the name free.
        if (id >= 0)
            CloseComm(id);
    }

    void StartAdapter(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--transcript", TranscriptPath()});
        sim = std::make_unique<TaSim>(args);
        ASSERT_FALSE(sim->DevicePath().empty());
        SetCommPortDevice(kPortIndex + 1, sim->DevicePath());
    }

    void StartProgram(const SettingsContent& settings = {kPortIndex, 4, "AT&F", 64})
    {
        RunningProgram::Options options;
        options.settings = settings;
        options.onControl = [this](WORD code, DWORD value) {
            if (code != CTL_SET_COMM_ID)
                return;
            // The port belongs to the line from here on; the line is not up yet.
            msnWhenIdGiven = MainFrame()->m_bMsn;
            lineOpenWhenIdGiven = ServiceWindow()->m_bLineOpen;
            id = static_cast<std::int16_t>(value);
        };
        program = std::make_unique<RunningProgram>(options);
        ASSERT_TRUE(program->Started());
    }

    std::string TranscriptPath() const { return dir.File("transcript"); }

    // What the adapter received, once it has stopped.
    std::string Received()
    {
        sim->Stop();
        return TranscriptReceived(TranscriptPath());
    }

    int CommIdCalls() const
    {
        int count = 0;
        for (const DriverCall& call : program->driver.CallsOf("CapiControl"))
            count += call.values[0] == CTL_SET_COMM_ID;
        return count;
    }

    std::string Pane() const { return program->Frame()->m_wndStatusBar.GetPaneText(0); }

    // The line's state as the rest of the program sees it.
    void ExpectLineOpen(bool open)
    {
        CVemtixView* view = program->View();
        EXPECT_EQ(view->m_bLineOpen, open ? 1 : 0);
        EXPECT_EQ(program->Frame()->m_bMsn, open ? 0 : 1);
        EXPECT_EQ(view->m_btnApply.IsWindowEnabled(), !open);
        EXPECT_EQ(view->m_editInit.IsWindowEnabled(), !open);
        EXPECT_EQ(view->m_comboBaud.IsWindowEnabled(), !open);
        EXPECT_EQ(view->m_comboPort.IsWindowEnabled(), !open);
        EXPECT_TRUE(view->m_listTrace.IsWindowEnabled());
        EXPECT_TRUE(view->GetDlgItem(IDC_EXIT)->IsWindowEnabled());
    }

    // The port is closed: its id is free and a fresh open of the name succeeds.
    void ExpectPortClosed(bool deviceStillThere = true)
    {
        DCB dcb;
        const std::int16_t state = GetCommState(id, &dcb);
        EXPECT_EQ(state, IE_BADID);
        if (deviceStillThere) {
            const std::int16_t fresh = OpenComm("COM2", 16384, 16384);
            EXPECT_GE(fresh, 0);
            CloseComm(fresh);
        }
        // A port left open is closed when the test ends, so that later tests find the name free.
        if (state == IE_BADID)
            id = -1;
    }

    // The release with its 2000 ms on the test clock; the time it took there.
    DWORD ReleaseOnTestClock()
    {
        TestClock clock(70000);
        EXPECT_EQ(program->Request(REQ_CLOSE_LINE, id), 1);
        id = -1;
        return clock.Now() - 70000;
    }

    TempDir dir;
    std::unique_ptr<TaSim> sim;
    std::unique_ptr<RunningProgram> program;
    std::int16_t id = -1;
    BOOL msnWhenIdGiven = -1;
    BOOL lineOpenWhenIdGiven = -1;
};

} // namespace

TEST_F(LineTest, BringsTheAdapterUpAndReleasesIt)
{
    StartAdapter({"--ident", "V1"});
    // A descriptor of our own on the device, to read the settings the port got.
    const int device = open(sim->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(device, 0);
    StartProgram({kPortIndex, 4, "AT&F", 64});
    SetLineFailure("a bring-up before");

    EXPECT_EQ(program->Request(REQ_OPEN_LINE, kPortIndex), 1);
    EXPECT_EQ(LineFailure(), "");
    ASSERT_GE(id, 0);
    EXPECT_EQ(CommIdCalls(), 1);
    EXPECT_EQ(msnWhenIdGiven, 0);
    EXPECT_EQ(lineOpenWhenIdGiven, 0);
    ExpectLineOpen(true);
    EXPECT_EQ(Pane(), kV1Shown);

    termios settings{};
    ASSERT_EQ(tcgetattr(device, &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B115200));
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8 | CRTSCTS));
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
    DCB dcb;
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    EXPECT_EQ(dcb.BaudRate, 64000);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fOutxCtsFlow, 1);
    EXPECT_EQ(dcb.fRtsflow, 1);
    EXPECT_EQ(dcb.fOutX, 0);
    EXPECT_EQ(dcb.fInX, 0);

    // The platform refuses to open the open port again: the line stays as it is.
    EXPECT_EQ(program->Request(REQ_OPEN_LINE, kPortIndex), 0);
    EXPECT_EQ(CommIdCalls(), 1);
    ExpectLineOpen(true);
    // A release for an id that names no port fails at its first write.
    EXPECT_EQ(program->Request(REQ_CLOSE_LINE, id + 1), 0);
    ExpectLineOpen(true);

    EXPECT_EQ(program->Request(REQ_CLOSE_LINE, id), 1);
    ExpectLineOpen(false);
    ExpectPortClosed();
    close(device);
    EXPECT_EQ(Received(), "AT\rAT&F\rATI1\rATCM2\rATCM0\r");
}

TEST_F(LineTest, EachBringUpShowsItsOwnIdentificationAndAReleaseLasts2000ms)
{
    const std::string longIdent = "ta-sim ISDN TA with a much longer identification V2.31";
    StartAdapter({"--ident", longIdent});
    StartProgram();
    ASSERT_EQ(program->Request(REQ_OPEN_LINE, kPortIndex), 1);
    EXPECT_EQ(Pane(), longIdent + "\\\\\\\\");
    // 2000 ms from the write of "ATCM0\r", the settle time included.
    EXPECT_EQ(ReleaseOnTestClock(), 2000u);
    ExpectLineOpen(false);

    StartAdapter({"--ident", "V1"});
    ASSERT_EQ(program->Request(REQ_OPEN_LINE, kPortIndex), 1);
    EXPECT_EQ(Pane(), kV1Shown);
    ReleaseOnTestClock();

    // The driver changed the block meanwhile: it is read again at each bring-up.
    auto* block = static_cast<BYTE*>(GlobalLock(program->settingsBlock));
    block[SettingsBlock::kInitStringOffset] = '\0';
    GlobalUnlock(program->settingsBlock);
    ScriptedAdapter adapter(kEchoOnlyIdent);
    SetCommPortDevice(kPortIndex + 1, adapter.DevicePath());
    ASSERT_EQ(program->Request(REQ_OPEN_LINE, kPortIndex), 1);
    EXPECT_EQ(Pane(), "");
    const std::string bringUp = "AT\r\rATI1\rATCM2\r";
    EXPECT_EQ(adapter.WaitForReceived(bringUp.size()), bringUp);
    ReleaseOnTestClock();
    ExpectLineOpen(false);
}

namespace {

struct SpeedCase {
    const char* name;
    WORD speedIndex;
    speed_t baud;
    UINT dcbBaudRate;
};

void PrintTo(const SpeedCase& row, std::ostream* out) { *out << row.name; }

class LineSpeedTest : public LineTest, public testing::WithParamInterface<SpeedCase> {};

} // namespace

TEST_P(LineSpeedTest, SetsTheSpeedOfTheBlocksIndex)
{
    StartAdapter({});
    // The speed as the device has it, through a descriptor of our own.
    const int device = open(sim->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(device, 0);
    StartProgram({kPortIndex, GetParam().speedIndex, "ATZ", 64});
    ASSERT_EQ(program->Request(REQ_OPEN_LINE, kPortIndex), 1);
    DCB dcb;
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    EXPECT_EQ(dcb.BaudRate, GetParam().dcbBaudRate);
    termios settings{};
    EXPECT_EQ(tcgetattr(device, &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), GetParam().baud);
    close(device);
    ReleaseOnTestClock();
}

INSTANTIATE_TEST_SUITE_P(Indexes, LineSpeedTest,
    testing::Values(SpeedCase{"Index0", 0, B9600, 9600}, SpeedCase{"Index3", 3, B57600, 57600},
                    SpeedCase{"Index4", 4, B115200, 64000}, SpeedCase{"Index5", 5, B115200, 64000}),
    CaseName());

namespace {

struct RefusedCase {
    const char* name;
    bool deliverSettings;
    WORD blockPort;
    LPARAM argument;
    std::string cause;
    DWORD blockSize = 64;
};

void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

class RefusedOpenTest : public testing::TestWithParam<RefusedCase> {};

} // namespace

TEST_P(RefusedOpenTest, OpensNothing)
{
    // Every name the request could lead to is a live device.
    PtyPair pair;
    for (int port = 1; port <= 5; ++port)
        SetCommPortDevice(port, pair.DevicePath());
    RunningProgram::Options options;
    options.deliverSettings = GetParam().deliverSettings;
    options.settings = {GetParam().blockPort, 4, "ATZ", GetParam().blockSize};
    RunningProgram quiet(options);

    EXPECT_EQ(quiet.Request(REQ_OPEN_LINE, GetParam().argument), 0);
    EXPECT_EQ(LineFailure(), GetParam().cause);
    for (const DriverCall& call : quiet.driver.CallsOf("CapiControl"))
        EXPECT_NE(call.values[0], CTL_SET_COMM_ID);
    EXPECT_EQ(quiet.Frame()->m_bMsn, 1);
    EXPECT_EQ(quiet.View()->m_bLineOpen, 0);
    EXPECT_EQ(pair.ReadWaiting(), "");
    const std::int16_t fresh = OpenComm("COM2", 16384, 16384);
    EXPECT_GE(fresh, 0);
    CloseComm(fresh);
}

INSTANTIATE_TEST_SUITE_P(Requests, RefusedOpenTest,
    testing::Values(RefusedCase{"PortIndexFour", true, 4, 4, "port index 4 names none of COM1 to COM4"},
                    RefusedCase{"PortIndexMinusOne", true, 0xFFFF, 0xFFFF, "port index -1 names none of COM1 to COM4"},
                    RefusedCase{"OtherPortThanTheBlocks", true, 2, 1, "the SettingsBlock holds port index 2, not 1"},
                    RefusedCase{"BlockWithoutASpeedIndex", true, 1, 1,
                                "the SettingsBlock is too small to hold a port and a speed", 3},
                    RefusedCase{"NoSettingsBlock", false, 1, 1, "the driver has handed over no SettingsBlock"}),
    CaseName());

namespace {

struct PortCase {
    const char* name;
    WORD index;
};

void PrintTo(const PortCase& row, std::ostream* out) { *out << row.name; }

class LinePortTest : public testing::TestWithParam<PortCase> {};

} // namespace

TEST_P(LinePortTest, ComesUpAndIsReleased)
{
    ScriptedAdapter adapter({});
    SetCommPortDevice(GetParam().index + 1, adapter.DevicePath());
    RunningProgram::Options options;
    options.settings = {GetParam().index, 4, "ATZ", 64};
    RunningProgram program(options);
    ASSERT_TRUE(program.Started());

    ASSERT_EQ(program.Request(REQ_OPEN_LINE, GetParam().index), 1);
    CVemtixView* view = program.View();
    EXPECT_EQ(view->m_bLineOpen, 1);
    EXPECT_EQ(view->m_strLinePort, GetParam().name);
    {
        const TestClock release(70000);
        EXPECT_EQ(program.Request(REQ_CLOSE_LINE, view->m_nLineCommId), 1);
    }
    EXPECT_EQ(view->m_bLineOpen, 0);
    // The release's "ATCM0\r" may be discarded unread: its settle time passed on the test clock.
    const std::string bringUp = "AT\rATZ\rATI1\rATCM2\r";
    EXPECT_EQ(adapter.WaitForReceived(bringUp.size()).substr(0, bringUp.size()), bringUp);
}

// The first and the last of the four.
INSTANTIATE_TEST_SUITE_P(Ports, LinePortTest,
    testing::Values(PortCase{"COM1", 0}, PortCase{"COM4", 3}), CaseName());

namespace {

struct FailingAdapterCase {
    const char* name;
    std::vector<std::string> args;
    std::string received;
    bool hangsUp;
    // The warning that says why, with DEVICE for the adapter's device; not looked
    // at when empty (which step a hang-up hits depends on the moment it comes). The
    // host table gives the driver the same reason.
    std::string warning;
};

void PrintTo(const FailingAdapterCase& row, std::ostream* out) { *out << row.name; }

class FailingAdapterTest : public LineTest, public testing::WithParamInterface<FailingAdapterCase> {};

} // namespace

TEST_P(FailingAdapterTest, ClosesThePortAgainAndFreesItForTheNumberDialog)
{
    StartAdapter(GetParam().args);
    StartProgram({kPortIndex, 4, "ATZ", 64});
    WarningCapture warnings;
    EXPECT_EQ(program->Request(REQ_OPEN_LINE, kPortIndex), 0);
    if (!GetParam().warning.empty()) {
        std::string expected = GetParam().warning;
        expected.replace(expected.find("DEVICE"), 6, sim->DevicePath());
        EXPECT_EQ(warnings.Texts(), std::vector<std::string>{expected});
    } else {
        EXPECT_FALSE(warnings.Texts().empty());
    }
    if (!warnings.Texts().empty()) {
        EXPECT_EQ(LineFailure(), warnings.Texts().back());
    }
    // The driver was given the id before the bring-up failed.
    EXPECT_EQ(CommIdCalls(), 1);
    EXPECT_EQ(msnWhenIdGiven, 0);
    ExpectLineOpen(false);
    if (GetParam().hangsUp) {
        EXPECT_EQ(sim->WaitForExit(), 0);
    }
    ExpectPortClosed(!GetParam().hangsUp);
    EXPECT_EQ(Received(), GetParam().received);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingAdapterTest,
    testing::Values(FailingAdapterCase{"EchoOff", {"--echo-off"}, "AT\r", false,
                                       "the adapter on COM2 (DEVICE) did not echo AT: is its echo off (ATE1&W)?"},
                    FailingAdapterCase{"Silent", {"--silent"}, "AT\r", false,
                                       "the adapter on COM2 (DEVICE) gave no echo to AT within 100 ms: is the adapter on, "
                                       "and its echo on?"},
                    FailingAdapterCase{"HangUpAfterTheProbe", {"--hangup-after", "1"}, "AT\r", true, ""},
                    FailingAdapterCase{"HangUpAfterTheInitString", {"--hangup-after", "2"}, "AT\rATZ\r", true, ""}),
    CaseName());

namespace {

struct BadLineCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const BadLineCase& row, std::ostream* out) { *out << row.name; }

class BadLineTest : public LineTest, public testing::WithParamInterface<BadLineCase> {};

} // namespace

// The bring-up reads what has arrived after each settle time and nothing more, so
// on each of these lines it ends in its usual time and the line opens; the release
// still ends it.
TEST_P(BadLineTest, TheLineComesUpAndIsReleasedAllTheSame)
{
    StartAdapter(GetParam().args);
    StartProgram({kPortIndex, 4, "ATZ", 64});
    EXPECT_EQ(program->Request(REQ_OPEN_LINE, kPortIndex), 1);
    ExpectLineOpen(true);
    EXPECT_LE(Pane().size(), 75u);
    EXPECT_EQ(ReleaseOnTestClock(), 2000u);
    ExpectLineOpen(false);
    ExpectPortClosed();
}

INSTANTIATE_TEST_SUITE_P(Adapters, BadLineTest,
    testing::Values(BadLineCase{"NoiseAfterEachAnswer", {"--noise", "--seed", "5"}},
                    BadLineCase{"OneByteEvery50ms", {"--byte-delay", "50"}},
                    BadLineCase{"BabbleAfterTheProbe", {"--babble", "--seed", "5"}}),
    CaseName());

TEST_F(LineTest, AnInitStringTooLongForOneWriteFailsTheBringUp)
{
    // A driver's block may hold any bytes: here a string without end that, with its
    // CR, is one byte more than 65536.
    ScriptedAdapter adapter(kEchoOnlyIdent);
    SetCommPortDevice(kPortIndex + 1, adapter.DevicePath());
    StartProgram({kPortIndex, 4, std::string(65536, 'A'), 4 + 65536});
    EXPECT_EQ(program->Request(REQ_OPEN_LINE, kPortIndex), 0);
    EXPECT_EQ(LineFailure(),
              "the initialisation string could not be written to the adapter on COM2 (" + adapter.DevicePath() + ")");
    ExpectLineOpen(false);
    ExpectPortClosed();
    EXPECT_EQ(adapter.WaitForReceived(3), "AT\r");
}

TEST_F(LineTest, ADriverThatClosesTheIdAtOnceLeavesOtherPortsAlone)
{
    // Another holder's port, open first, has id 0.
    PtyPair other;
    SetCommPortDevice(3, other.DevicePath());
    const std::int16_t otherId = OpenComm("COM3", 16384, 16384);
    ASSERT_EQ(otherId, 0);
    DCB before;
    ASSERT_EQ(GetCommState(otherId, &before), 0);

    PtyPair line;
    SetCommPortDevice(kPortIndex + 1, line.DevicePath());
    RunningProgram::Options options;
    options.settings = {kPortIndex, 4, "ATZ", 64};
    options.onControl = [](WORD code, DWORD value) {
        if (code == CTL_SET_COMM_ID)
            CloseComm(static_cast<std::int16_t>(value));
    };
    RunningProgram driverClosing(options);
    EXPECT_EQ(driverClosing.Request(REQ_OPEN_LINE, kPortIndex), 0);
    EXPECT_EQ(driverClosing.Frame()->m_bMsn, 1);

    DCB after;
    ASSERT_EQ(GetCommState(otherId, &after), 0);
    EXPECT_EQ(after.BaudRate, before.BaudRate);
    EXPECT_EQ(after.fOutxCtsFlow, before.fOutxCtsFlow);
    CloseComm(otherId);
}

namespace {

// What the driver does from inside the CTL_SET_COMM_ID of a bring-up.
struct NestedCase {
    const char* name;
    bool release;   // releases the port it was just told of
    int reopen;     // then brings a line up on this port index itself; -1: does not
};

void PrintTo(const NestedCase& row, std::ostream* out)
{
    *out << row.name;
}

class NestedBringUpTest : public testing::TestWithParam<NestedCase> {};

} // namespace

TEST_P(NestedBringUpTest, EndsTheOuterBringUpAndLeavesTheDriversLineAlone)
{
    const NestedCase& row = GetParam();
    ScriptedAdapter com2({});
    ScriptedAdapter com3({});
    SetCommPortDevice(2, com2.DevicePath());
    SetCommPortDevice(3, com3.DevicePath());
    const HGLOBAL otherBlock = MakeSettingsBlock({static_cast<WORD>(row.reopen), 4, "ATZ", 64});
    int idCalls = 0;
    LRESULT nested = -1;
    RunningProgram::Options options;
    options.settings = {kPortIndex, 4, "ATZ", 64};
    options.onControl = [&](WORD code, DWORD value) {
        if (code != CTL_SET_COMM_ID || idCalls++ > 0)
            return;
        const HWND view = ServiceWindow()->GetSafeHwnd();
        if (row.release) {
            const TestClock release(70000);
            EXPECT_EQ(SendMessage(view, g_nCapiNotifyMsg, REQ_CLOSE_LINE, static_cast<LPARAM>(value)), 1);
        }
        if (row.reopen >= 0) {
            SendMessage(view, g_nCapiNotifyMsg, REQ_SET_SETTINGS, otherBlock);
            nested = SendMessage(view, g_nCapiNotifyMsg, REQ_OPEN_LINE, row.reopen);
        }
    };
    RunningProgram program(options);
    ASSERT_TRUE(program.Started());

    EXPECT_EQ(program.Request(REQ_OPEN_LINE, kPortIndex), 0);
    EXPECT_EQ(LineFailure(), "the driver released or replaced the line while it was brought up");
    CVemtixView* view = program.View();
    const bool driversLine = row.reopen >= 0;
    EXPECT_EQ(nested, driversLine ? 1 : -1);
    EXPECT_EQ(view->m_bLineOpen, driversLine ? 1 : 0);
    EXPECT_EQ(program.Frame()->m_bMsn, driversLine ? 0 : 1);
    if (driversLine) {
        const TestClock release(90000);
        EXPECT_EQ(program.Request(REQ_CLOSE_LINE, view->m_nLineCommId), 1);
    }
    EXPECT_EQ(view->m_bLineOpen, 0);
    EXPECT_EQ(program.Frame()->m_bMsn, 1);
    // Neither bring-up keeps a port: both names open afresh.
    for (const char* name : {"COM2", "COM3"}) {
        const std::int16_t fresh = OpenComm(name, 16384, 16384);
        EXPECT_GE(fresh, 0) << name;
        CloseComm(fresh);
    }
    GlobalFree(otherBlock);
}

INSTANTIATE_TEST_SUITE_P(Driver, NestedBringUpTest, testing::Values(
    NestedCase{"ReleasesThePort", true, -1},
    NestedCase{"ReleasesAndReopensTheLine", true, kPortIndex},
    NestedCase{"BringsALineUpOnAnotherPort", false, 2}),
    CaseName());

TEST_F(LineTest, AnAdapterGoneWhileTheLineIsOpenIsReleasedAndTheLineOpensAgainOnceItIsBack)
{
    // The adapter hangs up after it has answered the bring-up's last command.
    StartAdapter({"--hangup-after", "4"});
    StartProgram();
    ASSERT_EQ(program->Request(REQ_OPEN_LINE, kPortIndex), 1);
    ASSERT_EQ(sim->WaitForExit(), 0);

    {
        // Nothing is left to switch back or to wait for.
        TestClock clock(70000);
        EXPECT_EQ(program->Request(REQ_CLOSE_LINE, id), 1);
        EXPECT_EQ(clock.Now(), 70000u);
    }
    ExpectLineOpen(false);
    ExpectPortClosed(false);

    StartAdapter({"--ident", "V1"});
    ASSERT_EQ(program->Request(REQ_OPEN_LINE, kPortIndex), 1);
    ExpectLineOpen(true);
    EXPECT_EQ(Pane(), kV1Shown);
    ReleaseOnTestClock();
    ExpectLineOpen(false);
}

TEST_F(LineTest, AWriteFailureOnAnAdapterStillThereKeepsTheLineOpen)
{
    StartAdapter({});
    StartProgram();
    ASSERT_EQ(program->Request(REQ_OPEN_LINE, kPortIndex), 1);
    // Output held back, as by flow control, so that "ATCM0\r" cannot be queued.
    ASSERT_EQ(EscapeCommFunction(id, SETXOFF), 0);
    EXPECT_EQ(program->Request(REQ_CLOSE_LINE, id), 0);
    ExpectLineOpen(true);
    DCB dcb;
    EXPECT_EQ(GetCommState(id, &dcb), 0);

    ASSERT_EQ(EscapeCommFunction(id, SETXON), 0);
    EXPECT_EQ(ReleaseOnTestClock(), 2000u);
    ExpectLineOpen(false);
}

TEST_F(LineTest, APortThatCannotBeOpenedIsToldOnStandardErrorAloneAndOnce)
{
    const std::string missing = dir.File("ttyUSB9");
    SetCommPortDevice(kPortIndex + 1, missing);
    StartProgram();
    const int traceLines = program->View()->m_listTrace.GetCount();
    const std::string pane = Pane();
    WarningCapture warnings;
    MessageBoxCapture boxes;

    EXPECT_EQ(program->Request(REQ_OPEN_LINE, kPortIndex), 0);
    ASSERT_EQ(warnings.Texts().size(), 1u);
    EXPECT_EQ(warnings.Texts()[0], "OpenComm: COM2 (" + missing + "): cannot open the device: No such file or directory");
    EXPECT_EQ(LineFailure(), "COM2 (" + missing + "): cannot open the device: No such file or directory");
    EXPECT_EQ(CommIdCalls(), 0);
    ExpectLineOpen(false);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(program->View()->m_listTrace.GetCount(), traceLines);
    EXPECT_EQ(Pane(), pane);
}
