// The comm functions against a real pseudo-terminal: the port opens its device
// side by path, and the test plays the adapter on the master.
#include "platform/Comm.h"
#include "platform/CommPort.h"
#include "platform/DebugOutput.h"
#include "platform/Window.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDir.h"
#include "tests/support/CaseName.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using testing::HasSubstr;
using testing::Not;

namespace {

constexpr tcflag_t kLineFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
constexpr tcflag_t kInputFlags = INPCK | IXON | IXOFF;

// Collects the messages posted to it.
class MessageWindow : public WindowTarget {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    MessageWindow() : m_hwnd(CreateWindowHandle(*this)) {}
    ~MessageWindow() override { DestroyWindowHandle(m_hwnd); }

    HWND Handle() const { return m_hwnd; }
    const std::vector<Message>& Messages() const { return m_messages; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        m_messages.push_back({message, wParam, lParam});
        if (onMessage)
            onMessage();
        if (m_loop)
            m_loop->quit();
        return 0;
    }

    // What the window does with each message, as a reader would.
    std::function<void()> onMessage;

    // Runs the event loop until `count` messages came in all. The guard only
    // bounds a failing test; nothing is timed.
    bool WaitForMessages(std::size_t count)
    {
        QEventLoop loop;
        bool givenUp = false;
        QTimer::singleShot(2000, &loop, [&] {
            givenUp = true;
            loop.quit();
        });
        m_loop = &loop;
        while (m_messages.size() < count && !givenUp)
            loop.exec();
        m_loop = nullptr;
        return m_messages.size() >= count;
    }

private:
    HWND m_hwnd;
    std::vector<Message> m_messages;
    QEventLoop* m_loop = nullptr;
};

// Lets the event loop run each ready notifier and deliver what they post.
void ProcessPendingEvents()
{
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
}

termios SettingsOf(int fd)
{
    termios settings{};
    EXPECT_EQ(tcgetattr(fd, &settings), 0) << std::strerror(errno);
    return settings;
}

void ExpectSameSettings(const termios& actual, const termios& expected)
{
    EXPECT_EQ(actual.c_iflag, expected.c_iflag);
    EXPECT_EQ(actual.c_oflag, expected.c_oflag);
    EXPECT_EQ(actual.c_cflag, expected.c_cflag);
    EXPECT_EQ(actual.c_lflag, expected.c_lflag);
    EXPECT_EQ(cfgetispeed(&actual), cfgetispeed(&expected));
    EXPECT_EQ(cfgetospeed(&actual), cfgetospeed(&expected));
    EXPECT_TRUE(std::equal(std::begin(actual.c_cc), std::end(actual.c_cc), std::begin(expected.c_cc)));
}

int ExclusiveFlag(int fd)
{
    int exclusive = -1;
    EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    return exclusive;
}

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string Pattern(std::size_t length, std::size_t start = 0)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((start + i) % 251);
    return bytes;
}

// COM2 maps to the device side of a fresh pseudo-terminal; the map and every
// port are put back when the test ends.
class CommTest : public testing::Test {
protected:
    CommTest()
    {
        for (int port = 1; port <= 9; ++port)
            m_savedMap[port - 1] = CommPortDevice(port);
        SetCommPortDevice(2, pty.DevicePath());
    }

    ~CommTest() override
    {
        for (std::int16_t id = 0; id < 9; ++id)
            CloseComm(id);
        for (int port = 1; port <= 9; ++port)
            SetCommPortDevice(port, m_savedMap[port - 1]);
    }

    std::int16_t Open()
    {
        const std::int16_t id = OpenComm("COM2", 1024, 1024);
        EXPECT_GE(id, 0) << debug.Joined();
        return id;
    }

    // Reads through ReadComm until `length` bytes came, `chunk` at most at a time.
    std::string ReadAll(std::int16_t id, std::size_t length, std::int16_t chunk)
    {
        std::string bytes;
        for (int attempt = 0; bytes.size() < length && attempt < 100; ++attempt) {
            if (!pty.WaitForDeviceInput())
                break;
            char buffer[256];
            const std::int16_t taken = ReadComm(id, buffer, chunk);
            EXPECT_GE(taken, 0);
            EXPECT_LE(taken, chunk);
            if (taken > 0)
                bytes.append(buffer, static_cast<std::size_t>(taken));
        }
        return bytes;
    }

    DebugOutputCapture debug;
    PtyPair pty;

private:
    std::array<std::string, 9> m_savedMap;
};

} // namespace

// --- opening and closing ---

class CommNameTest : public CommTest, public testing::WithParamInterface<std::string> {};

TEST_P(CommNameTest, AnythingButComOneToNineIsAnUnknownPort)
{
    EXPECT_EQ(OpenComm(GetParam().c_str(), 1024, 1024), IE_BADID);
    ASSERT_EQ(debug.Texts().size(), 1u);
    EXPECT_THAT(debug.Texts()[0], HasSubstr("OpenComm: "));
    EXPECT_EQ(debug.Texts()[0].back(), '\n');
    EXPECT_EQ(CountOf(debug.Texts()[0], "\n"), 1);
    // The near miss left COM2's device alone.
    EXPECT_EQ(OpenComm("COM2", 0, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, CommNameTest,
    testing::Values("", "COM", "COM0", "COM20", "COM2:", "COM2 ", " COM2", "COM+2", "LPT2",
                    "CON", "COMa", "C0M2", "\xff\xfe\x01\n", "COM2\r\n", std::string(300, 'x'),
                    "/dev/ttyS0", "COM\xb2"), CaseName());

TEST_F(CommTest, NullNameIsAnUnknownPort)
{
    EXPECT_EQ(OpenComm(nullptr, 0, 0), IE_BADID);
    EXPECT_THAT(debug.Joined(), HasSubstr("OpenComm: (null)"));
}

TEST_F(CommTest, NamesInAnyCaseOpenTheMappedDeviceAsSmallIds)
{
    PtyPair other;
    SetCommPortDevice(3, other.DevicePath());
    EXPECT_EQ(OpenComm("com2", 0, 0), 0);
    EXPECT_EQ(OpenComm("cOm3", 0, 0), 1);
    EXPECT_EQ(CloseComm(0), 0);
    EXPECT_EQ(OpenComm("COM2", 0, 0), 0);
}

TEST_F(CommTest, OpeningPutsTheDeviceInRawModeAtItsSpeedAndTakesItExclusively)
{
    // A device in cooked mode, as a terminal is, so that every raw setting must be made.
    termios cooked = SettingsOf(pty.Device());
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_oflag |= OPOST;
    cooked.c_iflag |= ICRNL | IXON | ISTRIP;
    cooked.c_cc[VMIN] = 1;
    ASSERT_EQ(tcsetattr(pty.Device(), TCSANOW, &cooked), 0);
    const speed_t speed = cfgetospeed(&cooked);
    Open();
    const termios raw = SettingsOf(pty.Device());
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB | CRTSCTS), CS8);
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&raw), speed);
    EXPECT_EQ(ExclusiveFlag(pty.Device()), 1);
}

TEST_F(CommTest, ClosingGivesTheDeviceItsOriginalSettingsBack)
{
    termios original = SettingsOf(pty.Device());
    cfsetispeed(&original, B2400);
    cfsetospeed(&original, B2400);
    original.c_cflag |= CSTOPB;
    original.c_cc[VMIN] = 1;
    ASSERT_EQ(tcsetattr(pty.Device(), TCSANOW, &original), 0);
    original = SettingsOf(pty.Device());

    const std::int16_t id = Open();
    DCB dcb{.Id = static_cast<BYTE>(id), .BaudRate = 57600, .fOutxCtsFlow = 1, .fOutX = 1, .fInX = 1};
    ASSERT_EQ(SetCommState(&dcb), 0);
    EXPECT_EQ(CloseComm(id), 0);

    ExpectSameSettings(SettingsOf(pty.Device()), original);
    EXPECT_EQ(ExclusiveFlag(pty.Device()), 0);
    EXPECT_EQ(CloseComm(id), IE_BADID);
    EXPECT_EQ(CloseComm(-1), IE_BADID);
    EXPECT_EQ(CloseComm(9), IE_BADID);
}

TEST_F(CommTest, AnOpenPortCannotBeOpenedAgainAndItsDeviceIsNotTouched)
{
    Open();
    SetCommPortDevice(2, "/nonexistent/tty");
    EXPECT_EQ(OpenComm("COM2", 0, 0), IE_OPEN);
    EXPECT_THAT(debug.Joined(), HasSubstr("open already"));
    EXPECT_THAT(debug.Joined(), Not(HasSubstr("No such file")));
}

TEST_F(CommTest, ADeviceHeldByAnotherHolderIsInUseAndKeepsItsExclusiveFlag)
{
    // The test holds the device as another program would: with TIOCEXCL, which
    // root's opens pass, with flock, or with both.
    struct Holder {
        const char* name;
        bool exclusive;
        bool locked;
    };
    for (const Holder& holder : {Holder{"TIOCEXCL", true, false}, Holder{"flock", false, true},
                                 Holder{"both", true, true}}) {
        if (holder.exclusive) {
            ASSERT_EQ(ioctl(pty.Device(), TIOCEXCL), 0);
        }
        if (holder.locked) {
            ASSERT_EQ(flock(pty.Device(), LOCK_EX | LOCK_NB), 0);
        }
        WarningCapture warnings;
        EXPECT_EQ(OpenComm("COM2", 0, 0), IE_OPEN) << holder.name;
        ASSERT_EQ(warnings.Texts().size(), 1u) << holder.name;
        EXPECT_THAT(warnings.Texts()[0],
                    HasSubstr("OpenComm: COM2 (" + pty.DevicePath() + "): the device is in use by another program"));
        EXPECT_EQ(ExclusiveFlag(pty.Device()), holder.exclusive ? 1 : 0) << holder.name;
        ASSERT_EQ(ioctl(pty.Device(), TIOCNXCL), 0);
        ASSERT_EQ(flock(pty.Device(), LOCK_UN), 0);
    }

    // Another name for a device this process holds.
    Open();
    SetCommPortDevice(5, pty.DevicePath());
    EXPECT_EQ(OpenComm("COM5", 0, 0), IE_OPEN);
    EXPECT_EQ(ExclusiveFlag(pty.Device()), 1);
}

TEST_F(CommTest, DevicesThatCannotBeOpenedAreHardwareFailures)
{
    TempDir dir;
    const std::string file = dir.File("plain");
    WriteFileText(file, "not a terminal");
    struct Row {
        std::string device;
        int result;
        const char* text;
    };
    const Row rows[] = {
        {"/nonexistent/ttyS0", IE_HARDWARE, "cannot open the device: No such file or directory"},
        {dir.Path(), IE_HARDWARE, "cannot open the device: Is a directory"},
        {file, IE_HARDWARE, "not a serial device: Inappropriate ioctl for device"},
        {"/dev/null", IE_HARDWARE, "not a serial device: Inappropriate ioctl for device"},
        {"", IE_BADID, "no device is mapped"},
    };
    for (const Row& row : rows) {
        SetCommPortDevice(6, row.device);
        DebugOutputCapture lines;
        WarningCapture warnings;
        EXPECT_EQ(OpenComm("COM6", 0, 0), row.result) << row.device;
        ASSERT_EQ(lines.Texts().size(), 1u) << row.device;
        EXPECT_THAT(lines.Texts()[0], HasSubstr(row.text));
        EXPECT_THAT(lines.Texts()[0], HasSubstr("COM6"));
        // A device that is there to be named is told to the user too, once.
        if (row.device.empty()) {
            EXPECT_TRUE(warnings.Texts().empty());
            continue;
        }
        ASSERT_EQ(warnings.Texts().size(), 1u) << row.device;
        EXPECT_EQ(warnings.Texts()[0], "OpenComm: COM6 (" + row.device + "): " + row.text);
    }
}

namespace {

// The warnings of opening COM6 in a child process without root's right to pass
// file permissions.
std::string WarningOfADeviceWithoutPermission()
{
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        int code = 0;
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            code = 2;
        } else {
            WarningCapture warnings;
            OpenComm("COM6", 0, 0);
            for (const std::string& text : warnings.Texts())
                code |= write(out[1], (text + "\n").data(), text.size() + 1) < 0;
        }
        _exit(code);
    }
    close(out[1]);
    std::string text;
    char chunk[512];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2)
        return "the child could not drop root";
    return text;
}

} // namespace

TEST_F(CommTest, ADeviceTheUserMayNotOpenIsToldWithTheGroupThatCouldOpenIt)
{
    ASSERT_EQ(chmod(pty.DevicePath().c_str(), 0), 0);
    SetCommPortDevice(6, pty.DevicePath());
    EXPECT_EQ(WarningOfADeviceWithoutPermission(),
              "OpenComm: COM6 (" + pty.DevicePath() + "): cannot open the device: Permission denied"
              " (the user must be in the dialout group to use serial ports)\n");
}

TEST(CommFailureText, NamesTheCallThePortAndTheSystemsReason)
{
    const std::string text = CommFailureText("OpenComm", "COM1 (/dev/ttyS0)", "cannot open the device", ENOENT);
    EXPECT_EQ(text, "OpenComm: COM1 (/dev/ttyS0): cannot open the device: No such file or directory\n");
}

TEST(CommFailureText, APermissionErrorPointsToTheDialoutGroup)
{
    for (int error : {EACCES, EPERM}) {
        const std::string text = CommFailureText("OpenComm", "COM1 (/dev/ttyS0)", "cannot open the device", error);
        EXPECT_THAT(text, HasSubstr(std::strerror(error)));
        EXPECT_THAT(text, HasSubstr("dialout group"));
        EXPECT_EQ(CountOf(text, "\n"), 1);
        EXPECT_EQ(text.back(), '\n');
    }
}

// --- settings ---

struct MappingCase {
    const char* name;
    DCB dcb;
    speed_t speed;
    tcflag_t lineFlags;
    tcflag_t inputFlags;
};

void PrintTo(const MappingCase& row, std::ostream* out)
{
    *out << row.name;
}

class CommMappingTest : public testing::TestWithParam<MappingCase> {};

TEST_P(CommMappingTest, DcbBecomesRawTermiosAndComesBack)
{
    const MappingCase& row = GetParam();
    // Start from a device in cooked mode with every line option on.
    termios settings{};
    settings.c_iflag = ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    settings.c_cflag = CS5 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    settings.c_cc[VMIN] = 1;

    std::string why;
    ASSERT_EQ(CheckDcb(row.dcb, why), 0) << why;
    DcbToTermios(row.dcb, settings);
    EXPECT_EQ(cfgetospeed(&settings), row.speed);
    EXPECT_EQ(cfgetispeed(&settings), row.speed);
    EXPECT_EQ(settings.c_cflag & kLineFlags, row.lineFlags);
    EXPECT_EQ(settings.c_iflag & kInputFlags, row.inputFlags);
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_iflag & (ICRNL | ISTRIP | IXANY), 0u);
    EXPECT_EQ(settings.c_cc[VMIN], 0);
    EXPECT_EQ(settings.c_cc[VSTART], static_cast<cc_t>(row.dcb.XonChar));
    EXPECT_EQ(settings.c_cc[VSTOP], static_cast<cc_t>(row.dcb.XoffChar));

    DCB back{.BaudRate = 1, .ByteSize = 0, .Parity = 9, .StopBits = 9};
    DcbFromTermios(settings, back);
    EXPECT_EQ(back.BaudRate, row.dcb.BaudRate);
    EXPECT_EQ(back.ByteSize, row.dcb.ByteSize);
    EXPECT_EQ(back.Parity, row.dcb.Parity);
    EXPECT_EQ(back.StopBits, row.dcb.StopBits);
    EXPECT_EQ(back.fParity, row.dcb.fParity);
    EXPECT_EQ(back.fOutX, row.dcb.fOutX);
    EXPECT_EQ(back.fInX, row.dcb.fInX);
    const BYTE rtsCts = (row.dcb.fOutxCtsFlow || row.dcb.fRtsflow) ? 1 : 0;
    EXPECT_EQ(back.fOutxCtsFlow, rtsCts);
    EXPECT_EQ(back.fRtsflow, rtsCts);
    EXPECT_EQ(back.XonChar, row.dcb.XonChar);
    EXPECT_EQ(back.XoffChar, row.dcb.XoffChar);
    EXPECT_EQ(back.fBinary, 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, CommMappingTest,
    testing::Values(
        MappingCase{"Baud110_5N1", {.BaudRate = 110, .ByteSize = 5}, B110, CS5, 0},
        MappingCase{"Baud9600_8N1", {.BaudRate = 9600}, B9600, CS8, 0},
        MappingCase{"Baud2400_7E2", {.BaudRate = 2400, .ByteSize = 7, .Parity = EVENPARITY, .StopBits = TWOSTOPBITS},
                    B2400, CS7 | PARENB | CSTOPB, 0},
        MappingCase{"Baud1200_6O1", {.BaudRate = 1200, .ByteSize = 6, .Parity = ODDPARITY},
                    B1200, CS6 | PARENB | PARODD, 0},
        MappingCase{"Mark", {.BaudRate = 4800, .Parity = MARKPARITY}, B4800, CS8 | PARENB | PARODD | CMSPAR, 0},
        MappingCase{"Space", {.BaudRate = 300, .Parity = SPACEPARITY}, B300, CS8 | PARENB | CMSPAR, 0},
        MappingCase{"ParityCheck", {.BaudRate = 600, .Parity = EVENPARITY, .fParity = 1}, B600, CS8 | PARENB, INPCK},
        MappingCase{"Baud64000Is115200", {.BaudRate = 64000}, B115200, CS8, 0},
        MappingCase{"CtsFlow", {.BaudRate = 57600, .fOutxCtsFlow = 1}, B57600, CS8 | CRTSCTS, 0},
        MappingCase{"RtsFlow", {.BaudRate = 19200, .fRtsflow = 1}, B19200, CS8 | CRTSCTS, 0},
        MappingCase{"XonXoff", {.BaudRate = 38400, .fOutX = 1, .fInX = 1, .XonChar = 'Q', .XoffChar = 'S'},
                    B38400, CS8, IXON | IXOFF}),
    CaseName());

TEST(CommMapping, SpeedsReadBackAsTheirBaudNumberWhenItFits)
{
    const std::pair<speed_t, UINT> rows[] = {
        {B50, 50},       {B134, 134},     {B1800, 1800},  {B9600, 9600},  {B38400, 38400},
        {B57600, 57600}, {B115200, 64000}, {B230400, 0},  {B4000000, 0},
    };
    for (const auto& [speed, baud] : rows) {
        termios settings{};
        cfsetospeed(&settings, speed);
        DCB dcb;
        DcbFromTermios(settings, dcb);
        EXPECT_EQ(dcb.BaudRate, baud) << speed;
    }
}

struct StateCase {
    const char* name;
    DCB dcb;
    // What the pseudo-terminal is expected to hold afterwards. A line it cannot
    // hold is refused and the device keeps its previous settings.
    bool held;
    speed_t speed;
    tcflag_t lineFlags;
    tcflag_t inputFlags;
    const char* notTaken;
};

void PrintTo(const StateCase& row, std::ostream* out)
{
    *out << row.name;
}

class CommStateTest : public CommTest, public testing::WithParamInterface<StateCase> {};

TEST_P(CommStateTest, AppliedSettingsAreReadBackFromTheDevice)
{
    const StateCase& row = GetParam();
    const std::int16_t id = Open();
    const termios before = SettingsOf(pty.Device());
    DCB dcb = row.dcb;
    dcb.Id = static_cast<BYTE>(id);

    if (!row.held) {
        // The pseudo-terminal driver keeps CS8 and drops PARENB whatever is asked.
        EXPECT_EQ(SetCommState(&dcb), IE_DEFAULT);
        EXPECT_THAT(debug.Joined(), HasSubstr("the device did not take the " + std::string(row.notTaken) + "\n"));
        ExpectSameSettings(SettingsOf(pty.Device()), before);
        return;
    }
    ASSERT_EQ(SetCommState(&dcb), 0) << debug.Joined();
    const termios after = SettingsOf(pty.Device());
    EXPECT_EQ(cfgetospeed(&after), row.speed);
    EXPECT_EQ(cfgetispeed(&after), row.speed);
    EXPECT_EQ(after.c_cflag & kLineFlags, row.lineFlags);
    EXPECT_EQ(after.c_iflag & kInputFlags, row.inputFlags);
    EXPECT_EQ(after.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(after.c_cc[VSTART], static_cast<cc_t>(dcb.XonChar));
    EXPECT_EQ(after.c_cc[VSTOP], static_cast<cc_t>(dcb.XoffChar));

    DCB state;
    ASSERT_EQ(GetCommState(id, &state), 0);
    EXPECT_EQ(state.Id, id);
    EXPECT_EQ(state.BaudRate, dcb.BaudRate);
    EXPECT_EQ(state.StopBits, dcb.StopBits);
    EXPECT_EQ(state.fOutX, dcb.fOutX);
    EXPECT_EQ(state.fInX, dcb.fInX);
    EXPECT_EQ(state.fOutxCtsFlow, (dcb.fOutxCtsFlow || dcb.fRtsflow) ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, CommStateTest,
    testing::Values(
        StateCase{"Baud9600", {.BaudRate = 9600}, true, B9600, CS8, 0, ""},
        StateCase{"Baud19200", {.BaudRate = 19200}, true, B19200, CS8, 0, ""},
        StateCase{"Baud38400TwoStopBits", {.BaudRate = 38400, .StopBits = TWOSTOPBITS}, true, B38400,
                  CS8 | CSTOPB, 0, ""},
        StateCase{"Baud57600", {.BaudRate = 57600}, true, B57600, CS8, 0, ""},
        StateCase{"Baud64000Is115200", {.BaudRate = 64000}, true, B115200, CS8, 0, ""},
        StateCase{"RtsCts", {.BaudRate = 9600, .fOutxCtsFlow = 1, .fRtsflow = 1}, true, B9600, CS8 | CRTSCTS, 0, ""},
        StateCase{"XonXoff", {.BaudRate = 9600, .fOutX = 1, .fInX = 1, .XonChar = 0x11, .XoffChar = 0x13},
                  true, B9600, CS8, IXON | IXOFF, ""},
        StateCase{"ParityCheck", {.BaudRate = 9600, .fParity = 1}, true, B9600, CS8, INPCK, ""},
        StateCase{"SevenEvenTwo",
                  {.BaudRate = 9600, .ByteSize = 7, .Parity = EVENPARITY, .StopBits = TWOSTOPBITS},
                  false, 0, 0, 0, "byte size, parity"},
        StateCase{"Odd", {.BaudRate = 9600, .Parity = ODDPARITY}, false, 0, 0, 0, "parity"},
        StateCase{"Space", {.BaudRate = 9600, .Parity = SPACEPARITY}, false, 0, 0, 0, "parity"}),
    CaseName());

struct RefusedCase {
    const char* name;
    DCB dcb;
    int result;
    const char* why;
};

void PrintTo(const RefusedCase& row, std::ostream* out)
{
    *out << row.name;
}

class CommRefusedStateTest : public CommTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(CommRefusedStateTest, ChangesNothing)
{
    const std::int16_t id = Open();
    DCB kept{.Id = static_cast<BYTE>(id), .BaudRate = 9600, .XonLim = 7};
    ASSERT_EQ(SetCommState(&kept), 0);
    const termios before = SettingsOf(pty.Device());

    DCB dcb = GetParam().dcb;
    dcb.Id = static_cast<BYTE>(id);
    dcb.XonLim = 99;
    EXPECT_EQ(SetCommState(&dcb), GetParam().result);
    EXPECT_THAT(debug.Joined(), HasSubstr("SetCommState: COM2 (" + pty.DevicePath() + "): " + GetParam().why));
    ExpectSameSettings(SettingsOf(pty.Device()), before);
    DCB state;
    ASSERT_EQ(GetCommState(id, &state), 0);
    EXPECT_EQ(state.XonLim, 7);
}

INSTANTIATE_TEST_SUITE_P(Settings, CommRefusedStateTest,
    testing::Values(
        RefusedCase{"Baud64001", {.BaudRate = 64001}, IE_BAUDRATE, "speed 64001 is not supported"},
        RefusedCase{"Baud14400", {.BaudRate = 14400}, IE_BAUDRATE, "speed 14400"},
        RefusedCase{"Baud0", {.BaudRate = 0}, IE_BAUDRATE, "speed 0"},
        RefusedCase{"Baud115", {.BaudRate = 115}, IE_BAUDRATE, "speed 115"},
        RefusedCase{"ByteSize4", {.BaudRate = 9600, .ByteSize = 4}, IE_BYTESIZE, "byte size 4"},
        RefusedCase{"ByteSize9", {.BaudRate = 9600, .ByteSize = 9}, IE_BYTESIZE, "byte size 9"},
        RefusedCase{"Parity5", {.BaudRate = 9600, .Parity = 5}, IE_DEFAULT, "parity 5"},
        RefusedCase{"OneAndAHalfStopBits", {.BaudRate = 9600, .StopBits = ONE5STOPBITS}, IE_DEFAULT, "1.5 stop bits"},
        RefusedCase{"StopBits3", {.BaudRate = 9600, .StopBits = 3}, IE_DEFAULT, "stop bits 3"},
        RefusedCase{"DsrFlow", {.BaudRate = 9600, .fOutxDsrFlow = 1}, IE_DEFAULT, "DSR/DTR flow control"},
        RefusedCase{"DtrFlow", {.BaudRate = 9600, .fDtrflow = 1}, IE_DEFAULT, "DSR/DTR flow control"}),
    CaseName());

TEST_F(CommTest, StateCallsNeedAnOpenPortAndARecord)
{
    const std::int16_t id = Open();
    DCB dcb{.Id = 7, .BaudRate = 9600};
    EXPECT_EQ(SetCommState(&dcb), IE_BADID);
    EXPECT_EQ(SetCommState(nullptr), IE_DEFAULT);
    EXPECT_EQ(GetCommState(7, &dcb), IE_BADID);
    EXPECT_EQ(GetCommState(-3, &dcb), IE_BADID);
    EXPECT_EQ(GetCommState(id, nullptr), IE_DEFAULT);
    EXPECT_THAT(debug.Joined(), HasSubstr("GetCommState: port id 7: no port is open with this id\n"));
}

TEST_F(CommTest, FieldsTermiosCannotHoldAreKeptAsLastSet)
{
    const std::int16_t id = Open();
    DCB state;
    ASSERT_EQ(GetCommState(id, &state), 0);
    EXPECT_EQ(state.Id, id);
    EXPECT_EQ(state.fBinary, 1);
    EXPECT_EQ(state.ByteSize, 8);
    EXPECT_EQ(state.XonLim, 0);
    EXPECT_EQ(state.fDtrDisable, 0);

    // Driving DTR and RTS finds no modem lines on a pseudo-terminal, which is
    // not a failure of the settings.
    DCB dcb{.Id = static_cast<BYTE>(id), .BaudRate = 19200, .RlsTimeout = 1, .CtsTimeout = 2,
            .DsrTimeout = 3, .fRtsDisable = 1, .fDtrDisable = 1, .fPeChar = 1, .fNull = 1,
            .fChEvt = 1, .XonLim = 100, .XoffLim = 200, .PeChar = '?', .EofChar = 0x1A,
            .EvtChar = '\r', .TxDelay = 5};
    ASSERT_EQ(SetCommState(&dcb), 0) << debug.Joined();
    ASSERT_EQ(GetCommState(id, &state), 0);
    EXPECT_EQ(state.BaudRate, 19200);
    EXPECT_EQ(state.RlsTimeout, 1);
    EXPECT_EQ(state.CtsTimeout, 2);
    EXPECT_EQ(state.DsrTimeout, 3);
    EXPECT_EQ(state.fRtsDisable, 1);
    EXPECT_EQ(state.fDtrDisable, 1);
    EXPECT_EQ(state.fPeChar, 1);
    EXPECT_EQ(state.fNull, 1);
    EXPECT_EQ(state.fChEvt, 1);
    EXPECT_EQ(state.XonLim, 100);
    EXPECT_EQ(state.XoffLim, 200);
    EXPECT_EQ(state.PeChar, '?');
    EXPECT_EQ(state.EofChar, 0x1A);
    EXPECT_EQ(state.EvtChar, '\r');
    EXPECT_EQ(state.TxDelay, 5);
}

TEST_F(CommTest, StateIsReadFromTheDeviceNotFromTheLastCall)
{
    const std::int16_t id = Open();
    termios settings = SettingsOf(pty.Device());
    cfsetispeed(&settings, B1200);
    cfsetospeed(&settings, B1200);
    settings.c_cflag |= CSTOPB | CRTSCTS;
    settings.c_iflag |= IXOFF;
    ASSERT_EQ(tcsetattr(pty.Device(), TCSANOW, &settings), 0);
    DCB state;
    ASSERT_EQ(GetCommState(id, &state), 0);
    EXPECT_EQ(state.BaudRate, 1200);
    EXPECT_EQ(state.StopBits, TWOSTOPBITS);
    EXPECT_EQ(state.fOutxCtsFlow, 1);
    EXPECT_EQ(state.fRtsflow, 1);
    EXPECT_EQ(state.fInX, 1);
    EXPECT_EQ(state.fOutX, 0);
}

// --- transfer ---

TEST_F(CommTest, EveryByteValueReachesTheFarEndUnchanged)
{
    const std::int16_t id = Open();
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
    EXPECT_EQ(WriteComm(id, bytes.data(), 256), 256);
    EXPECT_EQ(pty.Read(256), bytes);
    EXPECT_EQ(pty.ReadWaiting(), "");
}

TEST_F(CommTest, ReceivedBytesAreTakenAtMostCountAtATime)
{
    const std::int16_t id = Open();
    char empty[4];
    EXPECT_EQ(ReadComm(id, empty, 4), 0);

    const std::string bytes = Pattern(200);
    ASSERT_TRUE(pty.Write(bytes));
    EXPECT_EQ(ReadAll(id, 1, 1), bytes.substr(0, 1));
    EXPECT_EQ(ReadAll(id, 199, 80), bytes.substr(1));
    EXPECT_EQ(ReadComm(id, empty, 4), 0);
}

TEST_F(CommTest, TransferArgumentsAreChecked)
{
    const std::int16_t id = Open();
    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 'k');
    EXPECT_EQ(ReadComm(5, buffer, 8), -1);
    EXPECT_EQ(ReadComm(-1, buffer, 8), -1);
    EXPECT_EQ(ReadComm(id, nullptr, 8), -1);
    EXPECT_EQ(ReadComm(id, buffer, 0), 0);
    EXPECT_EQ(ReadComm(id, buffer, -8), 0);
    EXPECT_EQ(std::string(buffer, 8), "kkkkkkkk");

    EXPECT_EQ(WriteComm(5, "x", 1), IE_BADID);
    EXPECT_EQ(WriteComm(id, nullptr, 1), IE_DEFAULT);
    EXPECT_EQ(WriteComm(id, nullptr, 0), 0);
    EXPECT_EQ(WriteComm(id, "x", 0), 0);
    EXPECT_EQ(WriteComm(id, "x", -1), 0);
    EXPECT_EQ(pty.ReadWaiting(), "");
}

TEST_F(CommTest, AFullDeviceQueueTakesWhatFitsAndCountsItExactly)
{
    const std::int16_t id = Open();
    std::size_t total = 0;
    std::int16_t last = 4096;
    for (int round = 0; round < 1000 && last == 4096; ++round) {
        const std::string chunk = Pattern(4096, total);
        last = WriteComm(id, chunk.data(), 4096);
        ASSERT_GE(last, 0);
        total += static_cast<std::size_t>(last);
    }
    EXPECT_LT(last, 4096);
    EXPECT_THAT(debug.Joined(), HasSubstr("took only"));
    EXPECT_EQ(pty.Read(total), Pattern(total));
    EXPECT_EQ(pty.ReadWaiting(), "");
}

TEST_F(CommTest, FlushDiscardsReceivedBytes)
{
    const std::int16_t id = Open();
    ASSERT_TRUE(pty.Write("stale"));
    ASSERT_TRUE(pty.WaitForDeviceInput(5));
    EXPECT_EQ(FlushComm(id, 1), 0);
    char buffer[8];
    EXPECT_EQ(ReadComm(id, buffer, 8), 0);
    EXPECT_EQ(FlushComm(id, 0), 0);
    EXPECT_EQ(FlushComm(id, 2), IE_DEFAULT);
    EXPECT_EQ(FlushComm(id, -1), IE_DEFAULT);
    EXPECT_EQ(FlushComm(8, 0), IE_BADID);

    ASSERT_TRUE(pty.Write("fresh"));
    EXPECT_EQ(ReadAll(id, 5, 8), "fresh");
}

// --- line control ---

TEST_F(CommTest, ModemLinesOfAPseudoTerminalFailCleanly)
{
    const std::int16_t id = Open();
    for (std::int16_t function : {SETDTR, CLRDTR, SETRTS, CLRRTS}) {
        DebugOutputCapture lines;
        EXPECT_LT(EscapeCommFunction(id, function), 0) << function;
        ASSERT_EQ(lines.Texts().size(), 1u);
        EXPECT_THAT(lines.Texts()[0], HasSubstr("EscapeCommFunction: COM2"));
        EXPECT_THAT(lines.Texts()[0], HasSubstr("no modem lines"));
    }
    EXPECT_LT(EscapeCommFunction(id, 0), 0);
    EXPECT_LT(EscapeCommFunction(id, 7), 0);
    EXPECT_EQ(EscapeCommFunction(9, SETDTR), IE_BADID);
    // The port is as good as before.
    EXPECT_EQ(WriteComm(id, "ok", 2), 2);
    EXPECT_EQ(pty.Read(2), "ok");
}

TEST_F(CommTest, XoffHoldsOutputUntilXon)
{
    const std::int16_t id = Open();
    EXPECT_EQ(EscapeCommFunction(id, SETXOFF), 0);
    EXPECT_EQ(WriteComm(id, "ab", 2), 0);
    EXPECT_EQ(EscapeCommFunction(id, SETXON), 0);
    EXPECT_EQ(WriteComm(id, "cd", 2), 2);
    EXPECT_EQ(pty.Read(2), "cd");
}

// --- a device that goes away ---

enum class FirstCall { Read, Write, GetState, SetState, Flush, Escape };

void PrintTo(FirstCall call, std::ostream* out)
{
    static const char* const names[] = {"Read", "Write", "GetState", "SetState", "Flush", "Escape"};
    *out << names[static_cast<int>(call)];
}

class CommVanishedTest : public CommTest, public testing::WithParamInterface<FirstCall> {
protected:
    int Call(FirstCall call, std::int16_t id)
    {
        char buffer[8] = {};
        DCB dcb{.Id = static_cast<BYTE>(id), .BaudRate = 9600};
        switch (call) {
        case FirstCall::Read: return ReadComm(id, buffer, 8);
        case FirstCall::Write: return WriteComm(id, "x", 1);
        case FirstCall::GetState: return GetCommState(id, &dcb);
        case FirstCall::SetState: return SetCommState(&dcb);
        case FirstCall::Flush: return FlushComm(id, 1);
        case FirstCall::Escape: return EscapeCommFunction(id, SETXON);
        }
        return 0;
    }
};

TEST_P(CommVanishedTest, EveryCallFailsAfterwardsAndTheIdIsFreedOnClose)
{
    const std::int16_t id = Open();
    pty.CloseMaster();
    EXPECT_LT(Call(GetParam(), id), 0);
    EXPECT_THAT(debug.Joined(), testing::AnyOf(HasSubstr("hung up"), HasSubstr("Input/output error")));
    for (FirstCall call : {FirstCall::Read, FirstCall::Write, FirstCall::GetState, FirstCall::SetState,
                           FirstCall::Flush, FirstCall::Escape})
        EXPECT_LT(Call(call, id), 0) << static_cast<int>(call);
    MessageWindow window;
    EXPECT_EQ(EnableCommNotification(id, window.Handle(), 1, 0), FALSE);
    EXPECT_EQ(CloseComm(id), 0);
    EXPECT_EQ(CloseComm(id), IE_BADID);
}

INSTANTIATE_TEST_SUITE_P(Calls, CommVanishedTest,
    testing::Values(FirstCall::Read, FirstCall::Write, FirstCall::GetState, FirstCall::SetState,
                    FirstCall::Flush, FirstCall::Escape), CaseName());

// --- receive notification ---

TEST_F(CommTest, ArrivingBytesPostOneNotificationUntilTheProgramReads)
{
    const std::int16_t id = Open();
    MessageWindow window;
    ASSERT_EQ(EnableCommNotification(id, window.Handle(), 1, 0), TRUE);

    ASSERT_TRUE(pty.Write("x"));
    ASSERT_TRUE(window.WaitForMessages(1));
    EXPECT_EQ(window.Messages()[0].message, WM_COMMNOTIFY);
    EXPECT_EQ(window.Messages()[0].wParam, static_cast<WPARAM>(id));
    EXPECT_EQ(window.Messages()[0].lParam, CN_RECEIVE);

    // More bytes, still unread: no second notice.
    ASSERT_TRUE(pty.Write("y"));
    ASSERT_TRUE(pty.WaitForDeviceInput(2));
    ProcessPendingEvents();
    EXPECT_EQ(window.Messages().size(), 1u);

    char buffer[8];
    EXPECT_EQ(ReadComm(id, buffer, 8), 2);
    ProcessPendingEvents();
    EXPECT_EQ(window.Messages().size(), 1u);

    ASSERT_TRUE(pty.Write("z"));
    ASSERT_TRUE(window.WaitForMessages(2));
    EXPECT_EQ(window.Messages()[1].wParam, static_cast<WPARAM>(id));
}

// Most often the program reads inside the notification itself: what comes later
// notifies again.
TEST_F(CommTest, AProgramThatReadsInsideTheNotificationHearsOfWhatComesNext)
{
    const std::int16_t id = Open();
    MessageWindow window;
    std::string read;
    window.onMessage = [&] {
        char buffer[8];
        const std::int16_t got = ReadComm(id, buffer, sizeof buffer);
        if (got > 0)
            read.append(buffer, static_cast<std::size_t>(got));
    };
    ASSERT_EQ(EnableCommNotification(id, window.Handle(), 1, 0), TRUE);
    ASSERT_TRUE(pty.Write("x"));
    ASSERT_TRUE(window.WaitForMessages(1));
    ASSERT_TRUE(pty.Write("y"));
    ASSERT_TRUE(window.WaitForMessages(2));
    EXPECT_EQ(read, "xy");
}

TEST_F(CommTest, FlushingTheReceiveQueueRearmsTheNotification)
{
    const std::int16_t id = Open();
    MessageWindow window;
    ASSERT_EQ(EnableCommNotification(id, window.Handle(), 1, 0), TRUE);
    ASSERT_TRUE(pty.Write("x"));
    ASSERT_TRUE(window.WaitForMessages(1));
    EXPECT_EQ(FlushComm(id, 1), 0);
    ASSERT_TRUE(pty.Write("y"));
    EXPECT_TRUE(window.WaitForMessages(2));
}

// The reader is told once, so that its read fails now; the user is told once too.
TEST_F(CommTest, AHangUpDropsTheWatchOnceWithOneLastNotification)
{
    const std::int16_t id = Open();
    MessageWindow window;
    ASSERT_EQ(EnableCommNotification(id, window.Handle(), 1, 0), TRUE);
    WarningCapture warnings;
    pty.CloseMaster();
    ProcessPendingEvents();
    ProcessPendingEvents();
    EXPECT_EQ(CountOf(debug.Joined(), "the device hung up; notifications stop"), 1) << debug.Joined();
    ASSERT_EQ(window.Messages().size(), 1u);
    EXPECT_EQ(window.Messages()[0].wParam, static_cast<WPARAM>(id));
    char buffer[4];
    EXPECT_EQ(ReadComm(id, buffer, 4), -1);
    EXPECT_EQ(WriteComm(id, "x", 1), IE_NOPEN);
    EXPECT_EQ(warnings.Texts(), std::vector<std::string>{"COM2 (" + pty.DevicePath() +
                                                         "): the device has gone away; the port is of no use "
                                                         "until it is closed"});
    EXPECT_EQ(CloseComm(id), 0);
}

TEST_F(CommTest, NotificationNeedsAPortAndAWindowAndCanBeTurnedOff)
{
    const std::int16_t id = Open();
    MessageWindow window;
    EXPECT_EQ(EnableCommNotification(5, window.Handle(), 1, 0), FALSE);
    EXPECT_EQ(EnableCommNotification(id, 0x3FFF, 1, 0), FALSE);

    ASSERT_EQ(EnableCommNotification(id, window.Handle(), 1, 0), TRUE);
    EXPECT_EQ(EnableCommNotification(id, window.Handle(), -1, 0), TRUE);
    ASSERT_TRUE(pty.Write("a"));
    ASSERT_TRUE(pty.WaitForDeviceInput());
    ProcessPendingEvents();
    EXPECT_TRUE(window.Messages().empty());

    ASSERT_EQ(EnableCommNotification(id, window.Handle(), 1, 0), TRUE);
    EXPECT_EQ(EnableCommNotification(id, 0, 1, 0), TRUE);
    ProcessPendingEvents();
    EXPECT_TRUE(window.Messages().empty());
}

TEST_F(CommTest, ClosingThePortOrTheWindowEndsTheWatch)
{
    std::int16_t id = Open();
    MessageWindow window;
    ASSERT_EQ(EnableCommNotification(id, window.Handle(), 1, 0), TRUE);
    EXPECT_EQ(CloseComm(id), 0);
    // Input for the device, which has its own settings back.
    ASSERT_TRUE(pty.Write("a\n"));
    ASSERT_TRUE(pty.WaitForDeviceInput());
    ProcessPendingEvents();
    EXPECT_TRUE(window.Messages().empty());

    id = Open();
    {
        MessageWindow gone;
        ASSERT_EQ(EnableCommNotification(id, gone.Handle(), 1, 0), TRUE);
    }
    ProcessPendingEvents();
    EXPECT_EQ(CountOf(debug.Joined(), "the window is gone"), 1) << debug.Joined();
}
