// The adapter simulator through the platform's own comm functions, over a real
// pseudo-terminal: what the program's serial code will see.
#include "platform/Comm.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"
#include "tests/support/Transcript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr int kPort = 2;

class TaSimOverComm : public testing::Test {
protected:
    void Open(const std::vector<std::string>& args)
    {
        sim = std::make_unique<TaSim>(args);
        ASSERT_FALSE(sim->DevicePath().empty());
        SetCommPortDevice(kPort, sim->DevicePath());
        id = OpenComm("COM2", 16384, 16384);
        ASSERT_GE(id, 0);
        DCB dcb;
        ASSERT_EQ(GetCommState(id, &dcb), 0);
        dcb.BaudRate = 64000;
        dcb.fOutxCtsFlow = 1;
        dcb.fRtsflow = 1;
        ASSERT_EQ(SetCommState(&dcb), 0);
    }

    void TearDown() override
    {
        if (id >= 0)
            CloseComm(id);
    }

    void Send(const std::string& command)
    {
        ASSERT_EQ(WriteComm(id, command.data(), static_cast<std::int16_t>(command.size())),
                  static_cast<std::int16_t>(command.size()));
    }

    // Reads with ReadComm until `ending` has arrived; the deadline only keeps a broken
    // adapter from hanging the test.
    std::string ReadUntil(const std::string& ending)
    {
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (answer.find(ending) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            char buffer[80];
            const std::int16_t taken = ReadComm(id, buffer, sizeof buffer);
            if (taken > 0)
                answer.append(buffer, static_cast<std::size_t>(taken));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return answer;
    }

    std::unique_ptr<TaSim> sim;
    std::int16_t id = -1;
};

} // namespace

TEST_F(TaSimOverComm, AnswersTheBringUpCommands)
{
    TempDir dir;
    Open({"--ident", "V1", "--transcript", dir.File("t")});
    const struct {
        std::string command;
        std::string answer;
    } rows[] = {
        {"AT\r", "AT\r\r\nOK\r\n"},
        {"ATZ\r", "ATZ\r\r\nOK\r\n"},
        {"ATI1\r", "ATI1\r\r\nV1\r\n\r\nOK\r\n"},
        {"XYZ\r", "XYZ\r\r\nERROR\r\n"},
    };
    std::string sent;
    for (const auto& row : rows) {
        Send(row.command);
        sent += row.command;
        EXPECT_EQ(ReadUntil(row.answer.substr(row.answer.size() - 4)), row.answer) << row.command;
    }
    Send("ATCM2\r");
    EXPECT_EQ(ReadUntil("OK\r\n"), "ATCM2\r\r\nOK\r\n");
    Send("\x01\x02 binary ATCM0\r");
    EXPECT_EQ(ReadUntil("OK\r\n"), "\r\nOK\r\n");
    sent += "ATCM2\r\x01\x02 binary ATCM0\r";
    sim->Stop();
    EXPECT_EQ(TranscriptReceived(dir.File("t")), sent);
}

TEST_F(TaSimOverComm, NumberTableHasTheLayoutTheReaderCounts)
{
    TempDir dir;
    Open({"--state", dir.File("numbers")});
    Send("AT&Z0=123\r");
    ReadUntil("OK\r\n");
    Send("AT&Z9=789\r");
    ReadUntil("OK\r\n");
    Send("AT&Z?\r");
    EXPECT_EQ(ReadUntil("\r\nOK\r\n"),
              "AT&Z?\r\r\nSubscriber numbers:\r\n0.(123) 1.()\r\n2.() 3.()\r\n4.() 5.()\r\n"
              "6.() 7.()\r\n8.() 9.(789)\r\n\r\nOK\r\n");
}

TEST_F(TaSimOverComm, HangUpMakesTheCommFunctionsFail)
{
    Open({"--hangup-after", "1"});
    Send("AT\r");
    ReadUntil("OK\r\n");
    sim->WaitForExit();
    char byte;
    EXPECT_LT(ReadComm(id, &byte, 1), 0);
    EXPECT_LT(WriteComm(id, "AT\r", 3), 0);
    EXPECT_EQ(CloseComm(id), 0);
    id = -1;
}

// A terminal adapter leaves CAPI mode when DTR drops; ta-sim does when the program
// that held its port closes it, so that the next one finds it answering AT commands.
TEST_F(TaSimOverComm, ClosingThePortInCapiModeBringsTheAdapterBackToCommandMode)
{
    TempDir dir;
    Open({"--network-log", dir.File("network")});
    Send("ATCM2\r");
    EXPECT_EQ(ReadUntil("OK\r\n"), "ATCM2\r\r\nOK\r\n");
    // A call that rings, so that the far end has something to see end.
    const std::string connect(
        "\x16\x00\x01\x00\x02\x00\x03\x00\x00\x83\x00\x00\x00\x00\x07\x00\x30\x04\x81\x31\x30\x32", 22);
    Send(connect);
    EXPECT_EQ(ReadUntil(std::string("\x00\x00", 2)).size(), 12u);
    CloseComm(id);
    id = -1;
    ASSERT_TRUE(WaitFor(
        [&] { return ReadFileText(dir.File("network")).find("cleared, the host closed the port") != std::string::npos; },
        5000))
        << ReadFileText(dir.File("network"));

    id = OpenComm("COM2", 16384, 16384);
    ASSERT_GE(id, 0);
    Send("AT\r");
    EXPECT_EQ(ReadUntil("OK\r\n"), "AT\r\r\nOK\r\n");
}
