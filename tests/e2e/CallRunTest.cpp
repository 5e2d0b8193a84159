// Whole calls through the built programs, as a user makes them: vemtix headless with
// its stand-in driver on ta-sim's pseudo-terminal, and vemtix-capi (on
// libvemtix-capi) calling out and answering. What the far ends saw comes from
// ta-sim's network log.
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPatienceMs = 10000;

class CallRun : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"run", "windows", "root"})
            ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0700), 0);
        {
            std::ofstream numbers(dir.File("numbers"));
            numbers << "3=200\n";
        }
        sim = std::make_unique<TaSim>(std::vector<std::string>{"--state", dir.File("numbers"), "--control",
                                                               dir.File("control"), "--network-log",
                                                               dir.File("network")});
        ASSERT_FALSE(sim->DevicePath().empty());
        vemtix = SpawnChild(VEMTIX_PATH,
                            {"--headless", "--windir", dir.File("windows"), "--drive-root", dir.File("root"), "--port",
                             "COM1=" + sim->DevicePath()},
                            -1, -1, Environment());
        ASSERT_GT(vemtix, 0);
        ASSERT_TRUE(WaitFor([&] { return access(dir.File("run/vemtix/capi").c_str(), F_OK) == 0; }, kPatienceMs))
            << "vemtix made no socket";
    }

    void TearDown() override
    {
        if (vemtix > 0) {
            kill(vemtix, SIGTERM);
            EXPECT_EQ(ReapChild(vemtix, kPatienceMs), 0);
        }
    }

    std::vector<std::string> Environment() const
    {
        return {"XDG_RUNTIME_DIR=" + dir.File("run"), "XDG_CONFIG_HOME=" + dir.File("config"),
                "XDG_STATE_HOME=" + dir.File("state")};
    }

    ChildRun Capi(const std::vector<std::string>& args) { return RunChild(VEMTIX_CAPI_PATH, args, Environment(), kPatienceMs); }

    bool NetworkSaw(const std::string& line)
    {
        return WaitFor([&] { return ReadFileText(dir.File("network")).find("ta-sim: " + line + "\n") != std::string::npos; },
                       kPatienceMs);
    }

    void Control(const std::string& line)
    {
        const int fd = open(dir.File("control").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string text = line + "\n";
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }

    std::string DataFile(const std::string& data)
    {
        const std::string path = dir.File("data" + std::to_string(++files));
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }

    TempDir dir;
    std::unique_ptr<TaSim> sim;
    pid_t vemtix = -1;
    int files = 0;
};

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Every byte value, the escape back to command mode among them.
std::string Bytes(std::size_t count)
{
    std::string data = "ATCM0\r";
    for (std::size_t i = 0; data.size() < count; ++i)
        data += static_cast<char>(i * 7 + 3);
    return data.substr(0, count);
}

TEST_F(CallRun, TheEchoNumberSendsBackBlocksOf1And2048BytesAndOfTheRegisteredLimit)
{
    const struct {
        std::size_t bytes;
        std::vector<std::string> registerArgs;
    } cases[] = {{1, {}}, {2048, {}}, {700, {"--register", "1024,2,7,700"}}, {5000, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string data = Bytes(c.bytes);
        std::vector<std::string> args = c.registerArgs;
        for (const char* arg : {"call", "100", "--file"})
            args.push_back(arg);
        args.push_back(DataFile(data));
        const ChildRun run = Capi(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.size(), data.size());
        EXPECT_TRUE(run.out == data) << "the data came back changed";
        EXPECT_NE(run.err.find("100 answered"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(NetworkSaw("call to 100: cleared by application 1"));
}

struct FarEndRow {
    const char* name;
    const char* number;
    int exitCode;
    const char* told;    // on vemtix-capi's standard error
    const char* network; // in ta-sim's log
};

void PrintTo(const FarEndRow& row, std::ostream* os)
{
    *os << row.name;
}

class CallRunFarEnd : public CallRun, public testing::WithParamInterface<FarEndRow> {};

TEST_P(CallRunFarEnd, EachFarEndEndsTheCallWithItsOwnStatus)
{
    const ChildRun run = Capi({"--wait", "300", "call", GetParam().number, "--data", "x"});
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
    EXPECT_NE(run.err.find(GetParam().told), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(NetworkSaw(GetParam().network)) << ReadFileText(dir.File("network"));
}

INSTANTIATE_TEST_SUITE_P(Rows, CallRunFarEnd, testing::Values(
    FarEndRow{"Busy", "101", 3, "the call ended: 0x3491 user busy", "call to 101: busy"},
    FarEndRow{"NoAnswer", "102", 4, "102 did not answer within 300 ms", "call to 102: cleared by application 1"},
    FarEndRow{"Rejected", "103", 5, "the call ended: 0x3495 call rejected", "call to 103: rejected with cause 21"},
    FarEndRow{"NoSuchNumber", "4711", 5, "the call ended: 0x3481 unallocated number", "call to 4711: no such number"}),
    CaseName());

TEST_F(CallRun, AnIncomingCallIsAnsweredAndItsDataEchoed)
{
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t answer = SpawnChild(VEMTIX_CAPI_PATH, {"--json", "--wait", "8000", "answer", "--echo"}, out[1], -1,
                                    Environment());
    close(out[1]);
    ASSERT_GT(answer, 0);
    // Once its listen is in, the call finds it.
    ASSERT_TRUE(WaitFor(
        [&] {
            Control("call 555 200 hello there");
            return ReadFileText(dir.File("network")).find("offered to application") != std::string::npos;
        },
        kPatienceMs));
    const std::string events = ReadPipe(out[0], "\"event\":\"cleared\"", kPatienceMs);
    close(out[0]);
    EXPECT_EQ(ReapChild(answer, kPatienceMs), 0);
    EXPECT_NE(events.find("{\"event\":\"call\",\"from\":\"555\",\"eaz\":\"3\"}"), std::string::npos) << events;
    EXPECT_NE(events.find("{\"event\":\"data\",\"length\":11,\"text\":\"hello there\"}"), std::string::npos) << events;
    EXPECT_NE(events.find("\"info\":\"0x3490\""), std::string::npos) << events;
    EXPECT_TRUE(NetworkSaw("call from 555 to 200: 11 bytes came back"));
    EXPECT_TRUE(NetworkSaw("call from 555 to 200: the far end hung up"));
}

TEST_F(CallRun, AnIncomingCallForNobodyOrNoMsnIsRejected)
{
    Control("call 555 200");
    EXPECT_TRUE(NetworkSaw("call from 555 to 200: rejected, nobody listens"));
    Control("call 555 201");
    EXPECT_TRUE(NetworkSaw("call from 555 to 201: rejected, the adapter has no such MSN"));
    // Nothing was offered; an answer that waits gets no call.
    const ChildRun run = Capi({"--wait", "200", "answer"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("no call came within 200 ms"), std::string::npos) << run.err;
}

TEST_F(CallRun, AClientKilledInTheMiddleOfACallClearsIt)
{
    const pid_t caller = SpawnChild(VEMTIX_CAPI_PATH, {"--wait", "20000", "call", "102"}, -1, -1, Environment());
    ASSERT_GT(caller, 0);
    ASSERT_TRUE(NetworkSaw("call to 102: ringing"));
    kill(caller, SIGKILL);
    ReapChild(caller, kPatienceMs);
    // Its release closed the line, and the adapter's going back to command mode
    // ended the call.
    EXPECT_TRUE(NetworkSaw("call to 102: cleared, the line went back to command mode"))
        << ReadFileText(dir.File("network"));

    // With another application on the line, the adapter is told of the release.
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t monitor = SpawnChild(VEMTIX_CAPI_PATH, {"monitor"}, out[1], out[1], Environment());
    close(out[1]);
    ASSERT_GT(monitor, 0);
    ReadPipe(out[0], "registered as application 1", kPatienceMs);
    const pid_t second = SpawnChild(VEMTIX_CAPI_PATH, {"--wait", "20000", "call", "102"}, -1, -1, Environment());
    ASSERT_TRUE(WaitFor([&] { return Count(ReadFileText(dir.File("network")), "call to 102: ringing") == 2; },
                        kPatienceMs))
        << ReadFileText(dir.File("network"));
    kill(second, SIGKILL);
    ReapChild(second, kPatienceMs);
    EXPECT_TRUE(NetworkSaw("call to 102: cleared, application 2 was released")) << ReadFileText(dir.File("network"));
    kill(monitor, SIGTERM);
    EXPECT_EQ(ReapChild(monitor, kPatienceMs), 0);
    close(out[0]);
}

} // namespace
