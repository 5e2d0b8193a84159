// The number dialog's serial work without its window, over real pseudo-terminals:
// against the adapter simulator, or an adapter in this process that answers from a
// table where the simulator cannot give the answer. Waits that are not under test
// run on the system clock; the long failing ones on the test clock.
#include "msn/MsnPort.h"

#include "msn/ResponseReader.h"
#include "msn/SettingsFile.h"
#include "platform/Comm.h"
#include "platform/Directories.h"
#include "platform/MessageBox.h"
#include "platform/ProfileFile.h"
#include "platform/TestClock.h"
#include "serial/LineSettings.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScriptedAdapter.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"
#include "tests/support/Transcript.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <memory>
#include <ostream>
#include <termios.h>
#include <unistd.h>

namespace {

const char* const kTimeout = " GetOkResponse GetTickCount Timeout !";

// The answer to "AT&Z?" as an adapter gives it, before its OK.
std::string numberTable(const std::string& lastLine)
{
    return "\r\nSubscriber numbers:\r\n0.(10) 1.(11)\r\n2.(12) 3.(13)\r\n4.(14) 5.(15)\r\n6.(16) 7.(17)\r\n" +
           lastLine + "\r\n\r\nOK\r\n";
}

class MsnPortTest : public testing::Test {
protected:
    MsnPortTest()
    {
        SetWindowsDirectory(dir.File("windows"));
        for (int port = 1; port <= 4; ++port)
            SetCommPortDevice(port, "");
    }
    ~MsnPortTest() override
    {
        if (g_nMsnCommId != kNoMsnPort)
            CloseComm(g_nMsnCommId);
        g_nMsnCommId = kNoMsnPort;
    }

    void WriteSetting(const char* key, const char* value)
    {
        WritePrivateProfileString(kSettingsSection, key, value, kSettingsFileName);
    }

    // ta-sim on `port`, with its numbers in a state file and a transcript.
    void StartSimulator(int port, std::vector<std::string> args = {})
    {
        args.insert(args.end(), {"--state", dir.File("numbers"), "--transcript", dir.File("transcript")});
        sim = std::make_unique<TaSim>(args);
        ASSERT_FALSE(sim->DevicePath().empty());
        SetCommPortDevice(port, sim->DevicePath());
    }
    std::string SimulatorReceived()
    {
        sim->Stop();
        return TranscriptReceived(dir.File("transcript"));
    }

    int RunSetup()
    {
        numbers = {};
        return MsnSetup(report, numbers);
    }

    // All ten, as the dialog writes them after a whole read, then the release: 1
    // when every one was stored.
    int WriteAllAndRelease(const MsnNumbers& written)
    {
        const MsnWrites writes = WriteMsnNumbers(report, written, AllNumbers(), true);
        ReleaseMsnPort();
        return AllStored(writes) ? 1 : 0;
    }

    // The port named g_nMsnCommId is closed: its id names no port.
    bool PortOpen() const
    {
        DCB dcb;
        return GetCommState(g_nMsnCommId, &dcb) == 0;
    }

    TempDir dir;
    std::unique_ptr<TaSim> sim;
    const ModemReport report{0, "Vemtix Windows Application"};
    MsnNumbers numbers;
    MessageBoxCapture boxes;
};

} // namespace

TEST_F(MsnPortTest, ReadsTheTenNumbersAndWritesAllTenBack)
{
    WriteFileText(dir.File("numbers"), "0=0301\n3=4711\n9=999\n");
    WriteSetting("ComId", "1");
    StartSimulator(2);

    ASSERT_EQ(RunSetup(), 1);
    EXPECT_EQ(numbers, (MsnNumbers{"0301", "", "", "4711", "", "", "", "", "", "999"}));
    EXPECT_TRUE(PortOpen());

    numbers[1] = "12345678901234567890";
    numbers[3] = "";
    EXPECT_EQ(WriteAllAndRelease(numbers), 1);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(g_nMsnCommId, kNoMsnPort);
    // The port is free again.
    const std::int16_t again = OpenComm("COM2", 16384, 16384);
    EXPECT_GE(again, 0);
    CloseComm(again);

    EXPECT_EQ(SimulatorReceived(), "AT\rATCM0\rAT&Z?\r"
                                   "AT&Z0=0301\rAT&Z1=12345678901234567890\rAT&Z2=\rAT&Z3=\rAT&Z4=\r"
                                   "AT&Z5=\rAT&Z6=\rAT&Z7=\rAT&Z8=\rAT&Z9=999\r");
    EXPECT_EQ(ReadFileText(dir.File("numbers")),
              "0=0301\n1=12345678901234567890\n2=\n3=\n4=\n5=\n6=\n7=\n8=\n9=999\n");
}

namespace {

struct ChoiceCase {
    const char* name;
    const char* comId;     // null: key missing
    const char* baudRate;  // null: key missing
    const char* port;
    UINT speed;
};

void PrintTo(const ChoiceCase& row, std::ostream* out) { *out << row.name; }

class PortChoice : public MsnPortTest, public testing::WithParamInterface<ChoiceCase> {};

} // namespace

TEST_P(PortChoice, ComesFromTheSettingsFile)
{
    if (GetParam().comId)
        WriteSetting("ComId", GetParam().comId);
    if (GetParam().baudRate)
        WriteSetting("BaudRate", GetParam().baudRate);
    const MsnPortChoice choice = ReadMsnPortChoice();
    EXPECT_EQ(MsnPortName(choice.portIndex), GetParam().port);
    EXPECT_EQ(LineSpeed(choice.speedIndex), GetParam().speed);
}

INSTANTIATE_TEST_SUITE_P(Keys, PortChoice, testing::Values(
    ChoiceCase{"NoFile", nullptr, nullptr, "COM3", 38400},
    ChoiceCase{"Written", "0", "3", "COM1", 57600},
    ChoiceCase{"FractionsAreCutOff", "1.9", "1", "COM2", 19200},
    ChoiceCase{"LeadingBlanksAndASign", " +3.5e0", " -0", "COM4", 9600},
    ChoiceCase{"AnExponent", "0.2e1", "0", "COM3", 9600},
    ChoiceCase{"TheFifthSpeed", "1", "4", "COM2", 64000},
    ChoiceCase{"AnUnknownSpeed", "1", "7", "COM2", 64000},
    ChoiceCase{"ANegativeSpeed", "1", "-1", "COM2", 64000},
    ChoiceCase{"OnlyTheLow16BitsOfTheSpeedCount", "1", "65538", "COM2", 38400},
    ChoiceCase{"TextThatIsNoNumberGives0", "COM2", "fast", "COM1", 9600},
    ChoiceCase{"HexadecimalAndInfinityAreNoNumbers", "0x2", "0x3", "COM1", 9600},
    ChoiceCase{"TwoSignsAreNoNumber", "+-1", "--3", "COM1", 9600},
    ChoiceCase{"APlusBeforeAMinusIsNoNumber", "1", "+-3", "COM2", 9600},
    ChoiceCase{"AnIndexBeyondThePortsNamesNoPort", "4", "2", "COM5", 38400},
    ChoiceCase{"OnlyTheLow8BitsOfTheNameCount", "257", "2", "COM2", 38400}), CaseName());

namespace {

struct SpeedCase {
    const char* name;
    const char* comId;
    const char* baudRate;
    int port;
    speed_t speed;
};

void PrintTo(const SpeedCase& row, std::ostream* out) { *out << row.name; }

class LineSpeedSet : public MsnPortTest, public testing::WithParamInterface<SpeedCase> {};

} // namespace

TEST_P(LineSpeedSet, OnThePortOfTheSettingsFile)
{
    if (GetParam().comId)
        WriteSetting("ComId", GetParam().comId);
    if (GetParam().baudRate)
        WriteSetting("BaudRate", GetParam().baudRate);
    StartSimulator(GetParam().port);
    // A descriptor of our own on the device, opened before the port takes it.
    const int device = open(sim->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(device, 0);

    ASSERT_EQ(RunSetup(), 1);
    termios settings{};
    ASSERT_EQ(tcgetattr(device, &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), GetParam().speed);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_NE(settings.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
    close(device);
}

INSTANTIATE_TEST_SUITE_P(Keys, LineSpeedSet, testing::Values(
    SpeedCase{"NoSettingsFile", nullptr, nullptr, 3, B38400},
    SpeedCase{"TheFifthSpeedIs115200Baud", "1.9", "4", 2, B115200},
    SpeedCase{"AnUnknownSpeedToo", "0", "7", 1, B115200}), CaseName());

TEST_F(MsnPortTest, APortThatCannotBeOpenedIsReportedAndLeftAlone)
{
    WriteSetting("ComId", "1");  // COM2, mapped to nothing
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Open Comm Port Failed!"});
    EXPECT_EQ(g_nMsnCommId, kNoMsnPort);
}

TEST_F(MsnPortTest, ASilentAdapterFailsTheProbeAndThePortIsClosed)
{
    TestClock clock;
    StartSimulator(3, {"--silent"});
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kTimeout, "CheckModemExist failed !"}));
    EXPECT_EQ(g_nMsnCommId, kNoMsnPort);
    // The probe's settle time and the full wait for its answer.
    EXPECT_EQ(clock.Now(), 2100u);
    EXPECT_EQ(SimulatorReceived(), "AT\r");
}

TEST_F(MsnPortTest, AnAdapterSilentAfterTheSwitchGivesTheWholeChainOfMessages)
{
    TestClock clock;
    ScriptedAdapter adapter(std::map<std::string, std::string>{{"ATCM0", ""}});
    SetCommPortDevice(3, adapter.DevicePath());
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kTimeout, " GetOkResponse Failed !", "InitModem failed !"}));
    for (const MessageBoxRecord& box : boxes.Boxes()) {
        EXPECT_EQ(box.owner, 0);
        EXPECT_EQ(box.caption, "Vemtix Windows Application");
    }
    EXPECT_EQ(g_nMsnCommId, kNoMsnPort);
}

// The last entry has no blank before it, so no line of the table is the usual
// last one: the table ends at the OK after the entries, without the 2000 ms, and
// the entry that is not there is not read.
TEST_F(MsnPortTest, AnAnswerWithoutTheLastEntryEndsAtItsOkWithThatEntryUnread)
{
    TestClock clock;
    ScriptedAdapter adapter({{"AT&Z?", numberTable("8.(18)9.(789)")}});
    SetCommPortDevice(3, adapter.DevicePath());
    MsnAnswer answer;
    EXPECT_EQ(MsnSetup(report, numbers, &answer), 1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    EXPECT_EQ(numbers, (MsnNumbers{"10", "11", "12", "13", "14", "15", "16", "17", "18", ""}));
    EXPECT_EQ(answer.read, (MsnRead{true, true, true, true, true, true, true, true, true, false}));
    EXPECT_TRUE(answer.echoed);
    // 100 ms after the probe, 200 after the switch and after the read command.
    EXPECT_EQ(clock.Now(), 500u);
    EXPECT_TRUE(PortOpen());
}

namespace {

// A test clock that notes, at each sleep, how far it went and what the adapter had
// received by then.
class PacingClock : public TestClock {
public:
    explicit PacingClock(PtyPair& adapter) : m_adapter(adapter) {}

    void SleepUntil(DWORD noted, DWORD ms) override
    {
        const DWORD before = Now();
        TestClock::SleepUntil(noted, ms);
        const DWORD slept = Now() - before;
        // A command takes 7 bytes: "AT&Zn=" and the CR.
        sleeps.push_back(std::to_string(slept) + " " + (slept == 100 ? m_adapter.Read(7) : m_adapter.ReadWaiting()));
    }

    std::vector<std::string> sleeps;

private:
    PtyPair& m_adapter;
};

} // namespace

TEST_F(MsnPortTest, EachOfTheTenWritesIsFollowedBy100ms)
{
    // An adapter that takes the commands in silence.
    PtyPair adapter;
    SetCommPortDevice(3, adapter.DevicePath());
    g_nMsnCommId = OpenComm("COM3", 16384, 16384);
    ASSERT_GE(g_nMsnCommId, 0);
    PacingClock clock(adapter);
    EXPECT_EQ(WriteAllAndRelease(MsnNumbers{}), 0);
    std::vector<std::string> pauses;
    for (int n = 0; n < 10; ++n)
        pauses.push_back("100 AT&Z" + std::to_string(n) + "=\r");
    ASSERT_GE(clock.sleeps.size(), pauses.size());
    EXPECT_EQ(std::vector<std::string>(clock.sleeps.begin(), clock.sleeps.begin() + 10), pauses);
    // Then the wait for the OK that does not come.
    EXPECT_EQ(clock.Now(), 1000u + 2000u);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kTimeout, "Write Msn Response Error!"}));
}

TEST_F(MsnPortTest, AnErrorBeforeTheLastEntryFailsAtOnce)
{
    TestClock clock;
    StartSimulator(3, {"--error", "AT&Z?"});
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{" GetSetPhoneResponse Failed !"});
    EXPECT_EQ(clock.Now(), 500u);
    EXPECT_TRUE(PortOpen());
}

TEST_F(MsnPortTest, ASwitchThatCannotBeWrittenIsReportedAtOnce)
{
    PtyPair pair;
    SetCommPortDevice(3, pair.DevicePath());
    const std::int16_t id = OpenComm("COM3", 16384, 16384);
    ASSERT_GE(id, 0);
    // The adapter hangs up after the probe, so that the write of "ATCM0\r" fails.
    pair.CloseMaster();
    TestClock clock;
    EXPECT_EQ(InitModem(id, report), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{" write ATCM0 Failed !"});
    EXPECT_EQ(clock.Now(), 0u);
    CloseComm(id);
}

namespace {

// Adapters on a bad line, in real time: each set-up ends, with the result the
// rules give for what arrived.
struct BadLineCase {
    const char* name;
    std::vector<std::string> args;
    int result;
    std::vector<std::string> boxes;
    bool portOpen;
    MsnNumbers numbers;
};

void PrintTo(const BadLineCase& row, std::ostream* out) { *out << row.name; }

class BadLine : public MsnPortTest, public testing::WithParamInterface<BadLineCase> {};

const MsnNumbers kStored{"0301", "", "", "", "", "55", "", "", "", "999"};

} // namespace

TEST_P(BadLine, TheSetUpEndsWithinItsLimits)
{
    WriteFileText(dir.File("numbers"), "0=0301\n5=55\n9=999\n");
    StartSimulator(3, GetParam().args);
    EXPECT_EQ(RunSetup(), GetParam().result);
    EXPECT_EQ(boxes.Texts(), GetParam().boxes);
    EXPECT_EQ(g_nMsnCommId != kNoMsnPort && PortOpen(), GetParam().portOpen);
    EXPECT_EQ(numbers, GetParam().numbers);
}

INSTANTIATE_TEST_SUITE_P(Adapters, BadLine, testing::Values(
    // Bytes between the answers, none of them a line end, "A", "O" or "K".
    BadLineCase{"NoiseAfterEachAnswer", {"--noise", "--seed", "11"}, 1, {}, true, kStored},
    // Adapters that lay their answers out otherwise: the numbers are all there.
    BadLineCase{"EchoOff", {"--echo-off"}, 1, {}, true, kStored},
    BadLineCase{"AHeadingLineBeforeTheTable", {"--extra-line"}, 1, {}, true, kStored},
    BadLineCase{"LineFeedsAlone", {"--lf-only"}, 1, {}, true, kStored},
    BadLineCase{"ATableLineLongerThan99Bytes", {"--long-table"}, 1, {}, true, kStored},
    // The probe and the switch are answered in time; the table, at 50 ms a byte,
    // is not there within 2000 ms.
    BadLineCase{"OneByteEvery50ms", {"--byte-delay", "50"}, 0, {" GetSetPhoneResponse Failed !"}, true, {}},
    // After the probe's answer, bytes without end and without a line end.
    BadLineCase{"BabbleWithoutEnd", {"--babble", "--seed", "11"}, 0,
                {kTimeout, " GetOkResponse Failed !", "InitModem failed !"}, false, {}}),
    CaseName());

TEST_F(MsnPortTest, ARefusedWriteIsToldForItsOwnNumberAndThePortStaysForAnotherTry)
{
    TestClock clock;
    ScriptedAdapter adapter({{"AT&Z?", numberTable("8.(18) 9.(19)")}, {"AT&Z3=13", "\r\nERROR\r\n"}});
    SetCommPortDevice(3, adapter.DevicePath());
    ASSERT_EQ(RunSetup(), 1);
    EXPECT_EQ(numbers, (MsnNumbers{"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}));
    MsnWrites expected;
    expected.fill(MsnWrite::Stored);
    expected[3] = MsnWrite::Refused;
    EXPECT_EQ(WriteMsnNumbers(report, numbers, AllNumbers(), true), expected);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{" GetOkResponse ERROR!", "Write Msn Response Error!"}));
    EXPECT_TRUE(PortOpen());
}

// The id of a closed port may come back for a port opened meanwhile (by the line);
// that port is not the dialog's to write to or close.
TEST_F(MsnPortTest, AfterItsPortIsClosedNothingReachesAPortOpenedUnderTheSameId)
{
    TestClock clock;
    StartSimulator(3, {"--silent"});
    ASSERT_EQ(RunSetup(), 0);
    PtyPair line;
    SetCommPortDevice(1, line.DevicePath());
    const std::int16_t lineId = OpenComm("COM1", 16384, 16384);
    ASSERT_GE(lineId, 0);
    const std::vector<std::string> setupBoxes = boxes.Texts();

    CloseMsnPort();
    EXPECT_EQ(WriteAllAndRelease(numbers), 0);
    // Nothing went out, so no answer is waited for.
    std::vector<std::string> expected = setupBoxes;
    expected.insert(expected.end(), 10, "Write Msn Error!");
    EXPECT_EQ(boxes.Texts(), expected);
    DCB dcb;
    EXPECT_EQ(GetCommState(lineId, &dcb), 0);
    EXPECT_EQ(line.ReadWaiting(), "");
    CloseComm(lineId);
}
