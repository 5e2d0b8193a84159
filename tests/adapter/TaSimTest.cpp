// ta-sim as the program under test meets it: a child process on a real
// pseudo-terminal, spoken to through the device path it prints.
#include "tests/support/CaseName.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"
#include "tests/support/Transcript.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Upper bound for any wait on the port; the answers come in milliseconds.
constexpr auto kPatience = std::chrono::seconds(5);

// The program's side of the line, opened as a serial port would be.
class Port {
public:
    explicit Port(const std::string& path)
        : m_fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        termios settings{};
        if (m_fd >= 0 && tcgetattr(m_fd, &settings) == 0) {
            cfmakeraw(&settings);
            settings.c_cflag |= CLOCAL | CREAD;
            tcsetattr(m_fd, TCSANOW, &settings);
        }
    }
    ~Port()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    void Send(std::string_view bytes)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!bytes.empty() && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = write(m_fd, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            pollfd out{m_fd, POLLOUT, 0};
            poll(&out, 1, 50);
        }
        EXPECT_TRUE(bytes.empty()) << "the adapter took not all bytes";
    }

    // Reads until what came ends with `ending`.
    std::string ReadUntil(const std::string& ending)
    {
        return Read([&](const std::string& got) { return got.ends_with(ending); });
    }

    // Reads whatever comes within `wait`.
    std::string ReadFor(std::chrono::milliseconds wait)
    {
        return Read([](const std::string&) { return false; }, wait);
    }

    // Reads until the adapter hangs up; `hungUp` tells whether it did.
    std::string ReadUntilHangUp(bool& hungUp)
    {
        m_hungUp = false;
        std::string got = Read([](const std::string&) { return false; });
        hungUp = m_hungUp;
        return got;
    }

private:
    template <typename Done>
    std::string Read(Done done, std::chrono::steady_clock::duration patience = kPatience)
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done(got) && std::chrono::steady_clock::now() < deadline) {
            pollfd in{m_fd, POLLIN, 0};
            if (poll(&in, 1, 50) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno == EIO || (in.revents & POLLHUP) != 0) {
                m_hungUp = true;
                break;
            }
        }
        return got;
    }

    int m_fd;
    bool m_hungUp = false;
};

std::string Exchange(Port& port, const std::string& command, const std::string& ending = "OK\r\n")
{
    port.Send(command);
    return port.ReadUntil(ending);
}

TEST(TaSim, PrintsADeviceThatOpensAndLinksIt)
{
    TempDir dir;
    const std::string link = dir.File("ta.tty");
    ASSERT_EQ(symlink("/nonexistent", link.c_str()), 0);
    TaSim sim({"--link", link});
    ASSERT_NE(sim.DevicePath(), "");
    Port port(sim.DevicePath());
    EXPECT_TRUE(port.IsOpen());
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(target, sim.DevicePath());

    EXPECT_EQ(sim.Stop(), 0);
    struct stat info{};
    EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link outlived ta-sim";
}

TEST(TaSim, RefusesToReplaceAFileWithItsLink)
{
    TempDir dir;
    WriteFileText(dir.File("file"), "keep");
    const ChildRun run = RunTaSim({"--link", dir.File("file")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFileText(dir.File("file")), "keep");
}

TEST(TaSim, AnswersAcrossReopensOfThePort)
{
    TaSim sim({"--ident", "V1"});
    ASSERT_NE(sim.DevicePath(), "");
    for (int round = 0; round < 3; ++round) {
        Port port(sim.DevicePath());
        ASSERT_TRUE(port.IsOpen());
        EXPECT_EQ(Exchange(port, "ATI1\r"), "ATI1\r\r\nV1\r\n\r\nOK\r\n") << round;
        EXPECT_EQ(Exchange(port, "at\r"), "at\r\r\nOK\r\n") << round;
    }
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(TaSim, NumbersSurviveARestart)
{
    TempDir dir;
    const std::vector<std::string> args = {"--state", dir.File("state")};
    {
        TaSim sim(args);
        Port port(sim.DevicePath());
        EXPECT_EQ(Exchange(port, "AT&Z3=123\r"), "AT&Z3=123\r\r\nOK\r\n");
    }
    TaSim sim(args);
    Port port(sim.DevicePath());
    EXPECT_EQ(Exchange(port, "AT&Z?\r"),
              "AT&Z?\r\r\nSubscriber numbers:\r\n0.() 1.()\r\n2.() 3.(123)\r\n4.() 5.()\r\n"
              "6.() 7.()\r\n8.() 9.()\r\n\r\nOK\r\n");
}

TEST(TaSim, TranscriptHoldsBothDirections)
{
    TempDir dir;
    const std::string path = dir.File("transcript");
    TaSim sim({"--transcript", path});
    {
        Port port(sim.DevicePath());
        Exchange(port, "AT\r");
        Exchange(port, "\x01\xff\\\r\n", "ERROR\r\n");
    }
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(TranscriptReceived(path), "AT\r\x01\xff\\\r\n");
    EXPECT_EQ(TranscriptSent(path), "AT\r\r\nOK\r\n\x01\xff\\\r\r\nERROR\r\n");
}

// CAPI 1.1 messages: a LISTEN request and a CONNECT request (to "102", which rings
// and is never answered) of application 1, an INFO indication (which the controller
// takes from no one), a DATA_B3 request of application 2 with its 11 bytes of data
// (for an NCCI it does not have), and the confirmations of the requests.
const std::string kListenReq = "\x11\x00\x01\x00\x05\x00\x02\x00\x00\x00\x00\x00\x00\x08\x00\x80\x00"s;
const std::string kListenConf = "\x0b\x00\x01\x00\x05\x01\x02\x00\x00\x00\x00"s;
const std::string kConnectReq =
    "\x16\x00\x01\x00\x02\x00\x03\x00\x00\x83\x00\x00\x00\x00\x07\x00\x30\x04\x81\x31\x30\x32"s;
const std::string kConnectConf = "\x0c\x00\x01\x00\x02\x01\x03\x00\x01\x00\x00\x00"s;
const std::string kInfoInd = "\x0a\x00\x01\x00\x07\x02\x04\x00\x00\x00"s;
const std::string kDataB3Req =
    "\x13\x00\x02\x00\x86\x00\x34\x12\x01\x01\x0b\x00\x13\x00\x00\x00\x00\x00\x00"s + std::string(11, 'd');
const std::string kDataB3Conf = "\x0d\x00\x02\x00\x86\x01\x34\x12\x01\x01\x00\x03\x20"s;

TEST(TaSim, CapiModeConfirmsRequestsUntilAtcm0)
{
    TempDir dir;
    const std::string path = dir.File("transcript");
    TaSim sim({"--transcript", path});
    std::string sent;
    std::string got;
    {
        Port port(sim.DevicePath());
        const auto exchange = [&](const std::string& bytes, const std::string& ending) {
            port.Send(bytes);
            sent += bytes;
            const std::string answer = port.ReadUntil(ending);
            got += answer;
            return answer;
        };
        EXPECT_EQ(exchange("ATCM2\r", "OK\r\n"), "ATCM2\r\r\nOK\r\n");
        EXPECT_EQ(exchange(kListenReq + kInfoInd + kConnectReq, kConnectConf), kListenConf + kConnectConf);
        // The pauses only make it likely that the request reaches ta-sim in three reads.
        port.Send(kDataB3Req.substr(0, 1));
        std::this_thread::sleep_for(10ms);
        port.Send(kDataB3Req.substr(1, 8));
        std::this_thread::sleep_for(10ms);
        sent += kDataB3Req.substr(0, 9);
        EXPECT_EQ(exchange(kDataB3Req.substr(9), kDataB3Conf), kDataB3Conf);
        EXPECT_EQ(exchange("ATCM0\r", "OK\r\n"), "\r\nOK\r\n");
        EXPECT_EQ(exchange("AT\r", "OK\r\n"), "AT\r\r\nOK\r\n");
    }
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(TranscriptReceived(path), sent);
    EXPECT_EQ(TranscriptSent(path), got);
}

// An incoming call asked for by a switch, offered to the application that listens
// for the MSN called (EAZ 3, where the state file keeps "200").
TEST(TaSim, AnIncomingCallOfASwitchIsOfferedToItsListener)
{
    TempDir dir;
    {
        std::ofstream numbers(dir.File("numbers"));
        numbers << "3=200\n";
    }
    TaSim sim({"--state", dir.File("numbers"), "--incoming", "555:200:300"});
    Port port(sim.DevicePath());
    EXPECT_EQ(Exchange(port, "ATCM2\r"), "ATCM2\r\r\nOK\r\n");
    port.Send(kListenReq);
    const std::string connectInd = "\x13\x00\x01\x00\x02\x02\x00\x80\x01\x00\x00\x07\x00\x33\x04\x81" "555"s;
    EXPECT_EQ(port.ReadUntil(connectInd), kListenConf + connectInd);
}

TEST(TaSim, DelayedConfirmationsComeInOrderWhileTheAdapterReadsOn)
{
    TaSim sim({"--conf-delay", "500"});
    Port port(sim.DevicePath());
    EXPECT_EQ(Exchange(port, "ATCM2\r"), "ATCM2\r\r\nOK\r\n");
    port.Send(kListenReq);
    port.Send(kConnectReq);
    // Without the delay both would have come within this wait.
    EXPECT_EQ(port.ReadFor(100ms), "");
    EXPECT_EQ(port.ReadUntil(kConnectConf), kListenConf + kConnectConf);
    // ATCM0 is read and answered while a confirmation waits; that one goes with the
    // CAPI session, not into the command mode that follows.
    port.Send(kDataB3Req + "ATCM0\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(port.ReadFor(1000ms), "");
    EXPECT_EQ(Exchange(port, "AT\r"), "AT\r\r\nOK\r\n");
}

TEST(TaSim, DroppedConfirmationsNeverCome)
{
    TaSim sim({"--drop-conf"});
    Port port(sim.DevicePath());
    EXPECT_EQ(Exchange(port, "ATCM2\r"), "ATCM2\r\r\nOK\r\n");
    port.Send(kListenReq + kConnectReq);
    EXPECT_EQ(port.ReadFor(1000ms), "");
    EXPECT_EQ(Exchange(port, "ATCM0\r"), "\r\nOK\r\n");
}

TEST(TaSim, NoiseFollowsCommandAnswersButNeverAConfirmation)
{
    TaSim sim({"--noise", "--hangup-after", "2"});
    Port port(sim.DevicePath());
    port.Send("ATCM2\r" + kListenReq + "ATCM0\r");
    bool hungUp = false;
    const std::string got = port.ReadUntilHangUp(hungUp);
    const std::string answer = "ATCM2\r\r\nOK\r\n";
    ASSERT_TRUE(got.starts_with(answer));
    // Noise holds no LF, so the confirmation, which starts with one, is found.
    const std::size_t confirmation = got.find(kListenConf, answer.size());
    ASSERT_NE(confirmation, std::string::npos);
    EXPECT_GE(confirmation - answer.size(), 1u);
    EXPECT_LE(confirmation - answer.size(), 8u);
    const std::string rest = got.substr(confirmation + kListenConf.size());
    ASSERT_TRUE(rest.starts_with("\r\nOK\r\n"));
    EXPECT_GE(rest.size() - 6, 1u);
    EXPECT_LE(rest.size() - 6, 8u);
}

TEST(TaSim, BabbleFollowsTheFirstAnswerWithoutEndAndWithoutLineEnds)
{
    TaSim sim({"--babble", "--seed", "3"});
    Port port(sim.DevicePath());
    EXPECT_EQ(port.ReadFor(200ms), "");
    port.Send("AT\r");
    const std::string answer = "AT\r\r\nOK\r\n";
    std::string got = port.ReadFor(200ms);
    ASSERT_TRUE(got.starts_with(answer)) << got.substr(0, 20);
    // Later commands get no answer, only more of the babble.
    port.Send("ATI1\r");
    got = got.substr(answer.size()) + port.ReadFor(200ms);
    EXPECT_GT(got.size(), 1000u);
    EXPECT_EQ(got.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(got.find("ta-sim"), std::string::npos);
}

std::string Junk()
{
    std::string junk;
    for (int i = 0; i < 10000; ++i)
        junk += static_cast<char>(i % 256 == '\r' ? 0 : i % 256);
    return junk;
}

// Each row ends in a hang-up, so everything ta-sim sends is known to have arrived
// once the port sees it.
struct HangUpRow {
    const char* name;
    std::vector<std::string> args;
    std::string send;
    std::string expected;
};

void PrintTo(const HangUpRow& row, std::ostream* os)
{
    *os << row.name;
}

class HangUpTest : public testing::TestWithParam<HangUpRow> {};

TEST_P(HangUpTest, PortSeesTheAnswersThenTheHangUp)
{
    TaSim sim(GetParam().args);
    Port port(sim.DevicePath());
    ASSERT_TRUE(port.IsOpen());
    port.Send(GetParam().send);
    bool hungUp = false;
    EXPECT_EQ(port.ReadUntilHangUp(hungUp), GetParam().expected);
    EXPECT_TRUE(hungUp);
    EXPECT_EQ(sim.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, HangUpTest, testing::Values(
    HangUpRow{"AfterOne", {"--hangup-after", "1"}, "AT\r", "AT\r\r\nOK\r\n"},
    HangUpRow{"AfterTwoInOneWrite", {"--hangup-after", "2", "--ident", "V1"}, "AT\r\rATI1\rAT\r",
              "AT\r\r\nOK\r\n\rATI1\r\r\nV1\r\n\r\nOK\r\n"},
    HangUpRow{"EchoOff", {"--echo-off", "--hangup-after", "1"}, "AT\r", "\r\nOK\r\n"},
    HangUpRow{"Silent", {"--silent", "--hangup-after", "1"}, "AT\r", ""},
    HangUpRow{"ErrorSwitch", {"--error", "ATI1", "--hangup-after", "1"}, "ati1\r", "ati1\r\r\nERROR\r\n"},
    HangUpRow{"ByteDelay", {"--byte-delay", "1", "--hangup-after", "1"}, "AT\r", "AT\r\r\nOK\r\n"},
    HangUpRow{"CapiByteDelay", {"--byte-delay", "1", "--hangup-after", "2"}, "ATCM2\r" + kListenReq + "ATCM0\r",
              "ATCM2\r\r\nOK\r\n" + kListenConf + "\r\nOK\r\n"},
    HangUpRow{"JunkThenCommand", {"--echo-off", "--hangup-after", "2"}, Junk() + "\rAT\r",
              "\r\nERROR\r\n\r\nOK\r\n"}),
    CaseName());

TEST(TaSim, NoiseFollowsTheAnswerAndRepeatsWithItsSeed)
{
    std::string noise[2];
    for (std::string& burst : noise) {
        TaSim sim({"--noise", "--seed", "7", "--hangup-after", "1"});
        Port port(sim.DevicePath());
        port.Send("AT\r");
        bool hungUp = false;
        const std::string got = port.ReadUntilHangUp(hungUp);
        ASSERT_TRUE(got.starts_with("AT\r\r\nOK\r\n")) << got;
        burst = got.substr(9);
    }
    EXPECT_GE(noise[0].size(), 1u);
    EXPECT_LE(noise[0].size(), 8u);
    EXPECT_EQ(noise[0].find_first_of("\r\nAOK"), std::string::npos);
    EXPECT_EQ(noise[0], noise[1]);
}

struct CommandLineRow {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
};

void PrintTo(const CommandLineRow& row, std::ostream* os)
{
    *os << row.name;
}

class CommandLineTest : public testing::TestWithParam<CommandLineRow> {};

TEST_P(CommandLineTest, EndsWithItsExitCode)
{
    const ChildRun run = RunTaSim(GetParam().args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    if (GetParam().exitCode == 0) {
        EXPECT_NE(run.out.find("--hangup-after"), std::string::npos) << run.out;
    } else {
        EXPECT_EQ(run.out, "");
        ASSERT_TRUE(run.err.ends_with("\n")) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLineTest, testing::Values(
    CommandLineRow{"Help", {"--help"}, 0},
    CommandLineRow{"UnknownOption", {"--bogus"}, 2},
    CommandLineRow{"BadNumber", {"--byte-delay", "x"}, 2},
    CommandLineRow{"MissingValue", {"--hangup-after"}, 2}),
    CaseName());

} // namespace
