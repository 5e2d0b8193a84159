// The gateway in the test's own event loop, with a driver that answers at once.
// The clients run on threads of their own, through libvemtix-capi or a bare
// socket, since the gateway serves them only while this thread runs the loop.
#include "gateway/Gateway.h"

#include "client/SocketPath.h"
#include "platform/DebugOutput.h"
#include "platform/GlobalMemory.h"
#include "tests/gateway/EchoDriver.h"
#include "tests/support/CaseName.h"
#include "tests/support/FakeDriver.h"
#include "tests/support/TempDir.h"

#include <vemtix/capi-app.h>
#include <vemtix/capi-gateway.h>

#include <QCoreApplication>
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Low byte first, as the packets and messages carry their numbers: 0x0102 becomes the bytes 02 01.
std::string Word(WORD value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// The length word counts the 8 header bytes as well as the parameters, so four parameter bytes
// give 12. The application is at bytes 2 and 3, the command and subcommand at 4 and 5, the number
// at 6 and 7; the tests read replies at these offsets.
std::string Message(WORD appId, BYTE command, BYTE subcommand, WORD number, const std::string& parameters = "")
{
    return Word(static_cast<WORD>(8 + parameters.size())) + Word(appId) + static_cast<char>(command) +
           static_cast<char>(subcommand) + Word(number) + parameters;
}

constexpr BYTE kListen = 0x05;
constexpr BYTE kConnect = 0x02;
constexpr BYTE kDataB3 = 0x86;

std::string Dword(DWORD value)
{
    return Word(static_cast<WORD>(value & 0xFFFF)) + Word(static_cast<WORD>(value >> 16));
}

// A DATA_B3 message of application 1 on `ncci` with `data` right behind it, its
// Data field (by default) the data's offset and its length field (by default)
// the data's.
std::string DataB3(BYTE subcommand, WORD number, WORD ncci, const std::string& data, DWORD dataField = 19,
                   int dataLength = -1)
{
    const auto length = static_cast<WORD>(dataLength < 0 ? data.size() : static_cast<std::size_t>(dataLength));
    return Message(1, kDataB3, subcommand, number, Word(ncci) + Word(length) + Dword(dataField) + std::string(3, '\0')) +
           data;
}

std::string DataB3Resp(WORD number, WORD ncci)
{
    return Message(1, kDataB3, 0x03, number, Word(ncci) + std::string(1, '\0'));
}

class GatewayTest : public testing::Test {
protected:
    // A constructor cannot use ASSERT, which returns from its function, so the result is kept and
    // each test asserts it before relying on the gateway.
    GatewayTest() { started = gateway.Start(); }

    // Runs `client` on a thread while this one serves the loop (at most 20 s, a
    // bound that only ends a failing test).
    void RunClients(const std::vector<std::function<void()>>& clients)
    {
        // Counts clients that have returned. It is atomic because each client thread raises it
        // while this thread polls it.
        std::atomic<std::size_t> done{0};
        std::vector<std::thread> threads;
        for (const auto& client : clients)
            threads.emplace_back([&done, client] {
                client();
                ++done;
            });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The clients block on answers that only this thread's event loop can produce, so the loop
        // has to run before the joins; joining first would leave both sides waiting for each
        // other.
        while (done < clients.size() && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (std::thread& thread : threads)
            thread.join();
        // A client may close its connection as its last act. This extra time lets the gateway
        // notice that, so tests can check releases and the connection count straight afterwards.
        ServeFor(std::chrono::milliseconds(20));
    }

    void RunClient(const std::function<void()>& client) { RunClients({client}); }

    // processEvents returns when nothing is pending, so this polls until the time is up instead of
    // sleeping. It must run on the thread that owns the gateway, which is the test's own.
    static void ServeFor(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // The order of these members matters. The driver is installed before the gateway is built, and
    // destruction goes the other way round, so the gateway ends while the driver is still
    // installed and alive.
    EchoDriver driver;
    ScopedCapiDriver installed{driver};
    Gateway gateway;
    bool started = false;
};

// A connection without the library, for packets the library would never send.
class RawClient {
public:
    // SOCK_SEQPACKET keeps packet boundaries, so one send arrives as one packet and one recv
    // returns one packet. The tests depend on this to send packets that are cut short or too long.
    explicit RawClient(const std::string& path) : m_fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; the zeroed address then supplies the
        // terminator.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        connected = connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { Close(); }
    // May be called more than once: the descriptor becomes -1, so the destructor does nothing
    // after a test has closed the connection early.
    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Send(const std::string& packet) { return send(m_fd, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size()); }
    // The next packet within 5 s; empty at the end or on time-out.
    std::string Receive(int patienceMs = 5000)
    {
        timeval wait{patienceMs / 1000, (patienceMs % 1000) * 1000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char packet[512];
        const ssize_t got = recv(m_fd, packet, sizeof packet, 0);
        return got > 0 ? std::string(packet, static_cast<std::size_t>(got)) : std::string();
    }
    // The answer to `packet`, "op info" in hex, e.g. "8002 1003"; the driver's
    // messages that come first are passed over.
    std::string Ask(const std::string& packet)
    {
        if (!Send(packet))
            return "not sent";
        std::string answer = Receive();
        while (answer.size() >= 2 && (answer[0] == VEMTIX_CAPI_OP_MESSAGE || answer[0] == VEMTIX_CAPI_OP_LOST) &&
               answer[1] == 0)
            answer = Receive();
        char text[16];
        std::snprintf(text, sizeof text, "%04x %04x", answer.size() >= 4 ? (BYTE)answer[0] | ((BYTE)answer[1] << 8) : 0,
                      answer.size() >= 4 ? (BYTE)answer[2] | ((BYTE)answer[3] << 8) : 0);
        return text;
    }
    int Fd() const { return m_fd; }
    bool connected = false;

private:
    int m_fd;
};

// Every packet starts with four bytes, the operation and a second word that is zero in requests
// and carries the info in answers.
std::string Packet(WORD op, const std::string& payload = "")
{
    return Word(op) + Word(0) + payload;
}

// Four header bytes and four words make 12 bytes, so the bad-packet test's cut to 10 loses exactly
// the last word.
std::string RegisterPacket(WORD size = 200)
{
    return Packet(VEMTIX_CAPI_OP_REGISTER, Word(size) + Word(2) + Word(7) + Word(2048));
}

std::string RegisterReplyOf(WORD appId)
{
    return Word(0x8001) + Word(0) + Word(appId);
}

} // namespace

TEST_F(GatewayTest, AnApplicationRegistersPutsAndFetchesItsConfirmation)
{
    ASSERT_TRUE(started);
    struct stat folder {};
    ASSERT_EQ(stat((std::string(getenv("XDG_RUNTIME_DIR")) + "/vemtix").c_str(), &folder), 0);
    // Owner only: neither the group nor others may enter the folder that holds the socket.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    unsigned registered = 0, put = 0, waited = 0, got = 0, release = 0;
    std::string confirmation;
    WORD appId = 0;
    RunClient([&] {
        vemtix_capi_app* app = nullptr;
        registered = vemtix_capi_register(300, 2, 7, 2048, &app);
        if (!app)
            return;
        appId = vemtix_capi_app_id(app);
        const std::string request = Message(appId, kListen, 0x00, 0x0102, "\xaa\xbb\xcc\xdd");
        put = vemtix_capi_put_message(app, request.data());
        waited = vemtix_capi_wait_for_message(app, 5000);
        const void* message = nullptr;
        got = vemtix_capi_get_message(app, &message);
        // Byte 0 alone gives the length here, which is enough for the 10-byte confirmation
        // expected.
        if (message)
            confirmation.assign(static_cast<const char*>(message), static_cast<const BYTE*>(message)[0]);
        release = vemtix_capi_release(app);
    });
    EXPECT_EQ(registered, VEMTIX_CAPI_OK);
    // Each test has a new EchoDriver, whose ids begin at 1.
    EXPECT_EQ(appId, 1);
    // The message buffer is a global memory block of the size the client asked for.
    EXPECT_THAT(driver.registrations, ElementsAre("300,2,7,2048 300"));
    EXPECT_EQ(put, VEMTIX_CAPI_OK);
    EXPECT_EQ(waited, VEMTIX_CAPI_OK);
    EXPECT_EQ(got, VEMTIX_CAPI_OK);
    // The request was 12 bytes long, with four bytes of parameters. Its confirmation carries the
    // same number 0x0102, but subcommand 1 and two zero bytes in their place.
    EXPECT_EQ(confirmation, Message(1, kListen, 0x01, 0x0102, std::string(2, '\0')));
    EXPECT_EQ(release, VEMTIX_CAPI_OK);
    EXPECT_THAT(driver.released, ElementsAre(1));
    EXPECT_EQ(gateway.ConnectionCount(), 0u);
}

TEST_F(GatewayTest, TwoApplicationsAtOnceGetOnlyTheirOwnConfirmationsInOrder)
{
    ASSERT_TRUE(started);
    constexpr int kRounds = 300;
    // One list per client thread, so neither needs a lock; this thread reads them only after
    // RunClients has joined both.
    std::vector<std::string> wrong[2];
    const auto client = [&](int which) {
        // The index is captured by copy because the parameter it comes from is gone once this
        // outer call returns, well before the thread uses it.
        return [&, which] {
            vemtix_capi_app* app = nullptr;
            if (vemtix_capi_register(1024, 2, 7, 2048, &app) != VEMTIX_CAPI_OK) {
                wrong[which].push_back("not registered");
                return;
            }
            const WORD appId = vemtix_capi_app_id(app);
            int expected = 0;
            for (int number = 0; number < kRounds; ++number) {
                // The round serves as the message number, which the driver echoes, so a
                // confirmation that is lost, repeated or out of order shows up as a mismatch with
                // `expected`.
                const std::string request = Message(appId, kConnect, 0x00, static_cast<WORD>(number));
                if (vemtix_capi_put_message(app, request.data()) != VEMTIX_CAPI_OK)
                    wrong[which].push_back("put refused");
                // Read sometimes only, so that confirmations also pile up behind puts.
                while (number % 7 == 6 || number == kRounds - 1) {
                    if (expected > number || vemtix_capi_wait_for_message(app, 5000) != VEMTIX_CAPI_OK)
                        break;
                    const void* message = nullptr;
                    if (vemtix_capi_get_message(app, &message) != VEMTIX_CAPI_OK)
                        break;
                    const auto* bytes = static_cast<const BYTE*>(message);
                    // Checks both the owner and the order: a confirmation meant for the other
                    // client would carry the other application's id.
                    if ((bytes[2] | (bytes[3] << 8)) != appId || (bytes[6] | (bytes[7] << 8)) != expected)
                        wrong[which].push_back("app " + std::to_string(bytes[2]) + " #" + std::to_string(bytes[6]));
                    ++expected;
                }
            }
            if (expected != kRounds)
                wrong[which].push_back(std::to_string(expected) + " confirmations");
            vemtix_capi_release(app);
        };
    };
    RunClients({client(0), client(1)});
    EXPECT_THAT(wrong[0], ElementsAre());
    EXPECT_THAT(wrong[1], ElementsAre());
    EXPECT_EQ(driver.put.size(), 2u * kRounds);
}

// One thread puts while another waits and gets on the same handle: neither may take
// the other's packets off the socket, nor see the kept messages half moved. The
// putter may outrun the reader, whose messages the library keeps only so far: each
// confirmation comes in its order or is counted among the lost where it went missing.
TEST_F(GatewayTest, AHandleSharedByTwoThreadsGivesEachCallItsOwnAnswer)
{
    ASSERT_TRUE(started);
    constexpr int kRounds = 2000;
    std::vector<std::string> wrong;
    int messages = 0;
    uint32_t lost = 0;
    RunClient([&] {
        vemtix_capi_app* app = nullptr;
        if (vemtix_capi_register(1024, 2, 7, 2048, &app) != VEMTIX_CAPI_OK) {
            wrong.push_back("not registered");
            return;
        }
        const WORD appId = vemtix_capi_app_id(app);
        // Written only by the putter and read only after its join, so it needs no lock. `wrong`
        // belongs to the reading thread for the same reason.
        std::vector<unsigned> refused;
        std::atomic<bool> putsDone{false};
        std::thread putter([&] {
            for (int number = 0; number < kRounds; ++number) {
                const std::string request = Message(appId, kConnect, 0x00, static_cast<WORD>(number));
                const unsigned info = vemtix_capi_put_message(app, request.data());
                if (info != VEMTIX_CAPI_OK) {
                    refused.push_back(info);
                    break;
                }
            }
            putsDone = true;
        });
        int expected = 0;
        // Gets without waiting while the puts go on, so that both calls meet often.
        while (expected < kRounds) {
            const void* message = nullptr;
            const unsigned info = vemtix_capi_get_message(app, &message);
            if (info == VEMTIX_CAPI_QUEUE_EMPTY) {
                // While puts go on, an empty queue only means trying again. Once they are done, a
                // message may still be on its way, so the reader waits up to 5 s and gives up only
                // if none comes.
                if (putsDone && vemtix_capi_wait_for_message(app, 5000) != VEMTIX_CAPI_OK)
                    break;
                continue;
            }
            if (info == VEMTIX_CAPI_MESSAGES_LOST) {
                // The library's count is a total, not the latest gap, so the next number is
                // recomputed from both totals: after 40 messages received and 10 lost, number 50
                // is due.
                expected = messages + static_cast<int>(vemtix_capi_messages_lost(app));
                continue;
            }
            if (info != VEMTIX_CAPI_OK) {
                wrong.push_back("get answered " + std::string(vemtix_capi_info_name(info)));
                break;
            }
            const auto* bytes = static_cast<const BYTE*>(message);
            if ((bytes[6] | (bytes[7] << 8)) != expected) {
                wrong.push_back("#" + std::to_string(bytes[6] | (bytes[7] << 8)) + " in place of #" +
                                std::to_string(expected));
                break;
            }
            ++expected;
            ++messages;
        }
        // The putter uses the same handle and `refused`, so it has to finish before the list is
        // read and the handle released. This join is also reached after a break above.
        putter.join();
        for (const unsigned info : refused)
            wrong.push_back("put answered " + std::string(vemtix_capi_info_name(info)));
        lost = vemtix_capi_messages_lost(app);
        vemtix_capi_release(app);
    });
    EXPECT_THAT(wrong, ElementsAre());
    // Each put is accounted for exactly once, as received or as lost.
    EXPECT_EQ(messages + static_cast<int>(lost), kRounds);
}

TEST_F(GatewayTest, EveryBadPacketIsRefusedWithItsReasonAndTheClientStaysConnected)
{
    ASSERT_TRUE(started);
    const std::string listen = Message(1, kListen, 0x00, 9);
    std::string tooLong = Message(1, kListen, 0x00, 9, std::string(173, 'x'));
    const std::string data = DataB3(0x00, 10, 1, "abcd");
    std::vector<std::string> answers;
    RunClient([&] {
        RawClient client(gateway.SocketPath());
        const std::vector<std::string> packets = {
            "\x02",                                          // too short for a header
            "",                                              // empty: not the connection's end
            Packet(0x8001),                                  // an answer's operation word
            Packet(VEMTIX_CAPI_OP_PUT, listen),              // before REGISTER
            Packet(VEMTIX_CAPI_OP_RELEASE),                  // before REGISTER
            Packet(0x0042),                                  // no such operation
            RegisterPacket(0),                               // no buffer
            RegisterPacket().substr(0, 10),                  // cut short
            Packet(VEMTIX_CAPI_OP_REGISTER, Word(200) + Word(2) + Word(7) + Word(2049)), // blocks no packet carries
            RegisterPacket(),                                // registers application 1
            RegisterPacket(),                                // a second time
            Packet(VEMTIX_CAPI_OP_PUT, Message(2, kListen, 0x00, 9)),              // speaks for another
            Packet(VEMTIX_CAPI_OP_PUT, Word(13) + listen.substr(2)),              // length word too big
            Packet(VEMTIX_CAPI_OP_PUT, Word(8) + listen.substr(2) + "\x01\x02"), // length word too small
            Packet(VEMTIX_CAPI_OP_PUT, Word(7) + listen.substr(2, 5)),            // shorter than a header
            Packet(VEMTIX_CAPI_OP_PUT, tooLong),                                   // 181 bytes
            Packet(VEMTIX_CAPI_OP_PUT, std::string(VEMTIX_CAPI_PACKET_MAX + 100, '\xb4')), // longer than any packet
            Packet(VEMTIX_CAPI_OP_PUT, DataB3(0x00, 10, 1, "abcd", 0)),           // data field not its offset
            Packet(VEMTIX_CAPI_OP_PUT, DataB3(0x00, 10, 1, "abcd", 19, 5)),       // less data than it says
            Packet(VEMTIX_CAPI_OP_PUT, DataB3(0x00, 10, 1, "abcd", 19, 3)),       // more data than it says
            Packet(VEMTIX_CAPI_OP_PUT, data.substr(0, 12) + "abcd"),              // without its fields
            Packet(VEMTIX_CAPI_OP_PUT, listen + "abcd"),                          // data behind another message
            Packet(VEMTIX_CAPI_OP_PUT, DataB3(0x00, 10, 1, std::string(2049, 'd'))), // beyond the registered block
            Packet(VEMTIX_CAPI_OP_QUERY, "x"),               // QUERY takes nothing
            Packet(VEMTIX_CAPI_OP_NUMBERS, "x"),             // nor does NUMBERS
            Packet(VEMTIX_CAPI_OP_PUT, listen),              // still connected: taken
            Packet(VEMTIX_CAPI_OP_PUT, data),                // and with data
        };
        for (const std::string& packet : packets)
            answers.push_back(client.Ask(packet));
    });
    EXPECT_THAT(answers, ElementsAre("8000 1003", "8000 1003", "8000 1004", "8002 1002", "8003 1002", "8042 1004",
                                     "8001 1001", "8001 1003", "8001 1001", "8001 0000", "8001 1001", "8002 1002",
                                     "8002 1003", "8002 1003", "8002 1003", "8002 1003", "8002 1003", "8002 1003",
                                     "8002 1003", "8002 1003", "8002 1003", "8002 1003", "8002 320d", "8004 1003",
                                     "8005 1003", "8002 0000", "8002 0000"));
    // Only the sound messages reached the driver, the data with its own.
    EXPECT_THAT(driver.put, ElementsAre(listen, data));
    // The connection's end released it.
    EXPECT_THAT(driver.released, ElementsAre(1));
}

// Without an open line no adapter's numbers are known; the answer has the
// layout of <vemtix/capi-gateway.h> all the same, for a registered client too.
TEST_F(GatewayTest, WithoutAnOpenLineEveryNumberIsUnknown)
{
    ASSERT_TRUE(started);
    std::string raw;
    std::string registered;
    unsigned info = 0xFFFF;
    vemtix_capi_numbers numbers;
    std::memset(&numbers, 'x', sizeof numbers);
    RunClient([&] {
        info = vemtix_capi_get_numbers(&numbers);
        RawClient client(gateway.SocketPath());
        client.Send(Packet(VEMTIX_CAPI_OP_NUMBERS));
        raw = client.Receive();
        registered = client.Ask(RegisterPacket());
        registered += " " + client.Ask(Packet(VEMTIX_CAPI_OP_NUMBERS));
    });
    EXPECT_EQ(info, VEMTIX_CAPI_OK);
    EXPECT_EQ(numbers.known, 0);
    for (const auto& msn : numbers.msn)
        EXPECT_EQ(std::string(msn, sizeof msn), std::string(VEMTIX_CAPI_MSN_SIZE, '\0'));
    EXPECT_EQ(raw, Word(0x8005) + Word(0) + Word(0) + std::string(10 * VEMTIX_CAPI_MSN_SIZE, '\0'));
    EXPECT_EQ(registered, "8001 0000 8005 0000");
}

// A vemtix from before NUMBERS answers it as an operation it does not know.
TEST(GatewayNumbers, AVemtixThatDoesNotKnowTheOperationIsToldAsNotOfferingIt)
{
    const std::string folder = std::string(getenv("XDG_RUNTIME_DIR")) + "/vemtix";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    (folder + "/capi").copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::thread older([listener] {
        const int fd = accept(listener, nullptr, nullptr);
        char packet[16];
        const ssize_t got = recv(fd, packet, sizeof packet, 0);
        const std::string answer = Word(static_cast<WORD>((got >= 2 ? (BYTE)packet[0] | ((BYTE)packet[1] << 8) : 0) |
                                                          VEMTIX_CAPI_REPLY)) +
                                   Word(VEMTIX_CAPI_WRONG_COMMAND);
        send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        close(fd);
    });
    vemtix_capi_numbers numbers;
    std::memset(&numbers, 'x', sizeof numbers);
    EXPECT_EQ(vemtix_capi_get_numbers(&numbers), VEMTIX_CAPI_NOT_OFFERED);
    older.join();
    close(listener);
    unlink((folder + "/capi").c_str());
    EXPECT_EQ(numbers.known, 0);
    EXPECT_EQ(numbers.msn[9][0], '\0');
    EXPECT_STREQ(vemtix_capi_info_name(VEMTIX_CAPI_NOT_OFFERED), "not offered by the running vemtix");
}

TEST(GatewayNumbers, WithoutARunningVemtixEveryNumberIsUnknown)
{
    vemtix_capi_numbers numbers;
    std::memset(&numbers, 'x', sizeof numbers);
    EXPECT_EQ(vemtix_capi_get_numbers(&numbers), VEMTIX_CAPI_NOT_RUNNING);
    EXPECT_EQ(numbers.known, 0);
    EXPECT_EQ(numbers.msn[0][0], '\0');
}

// The client's next message: "" for none within `timeoutMs`, "lost" for a loss.
std::string NextMessage(vemtix_capi_app* app, int timeoutMs = 5000)
{
    if (vemtix_capi_wait_for_message(app, timeoutMs) != VEMTIX_CAPI_OK)
        return "";
    const void* message = nullptr;
    const unsigned info = vemtix_capi_get_message(app, &message);
    if (info == VEMTIX_CAPI_MESSAGES_LOST)
        return "lost";
    if (info != VEMTIX_CAPI_OK || !message)
        return vemtix_capi_info_name(info);
    const auto* bytes = static_cast<const char*>(message);
    std::size_t size = static_cast<BYTE>(bytes[0]);
    if (bytes[4] == static_cast<char>(kDataB3) && bytes[5] == 0x02)
        size += static_cast<BYTE>(bytes[10]) | (static_cast<BYTE>(bytes[11]) << 8);
    return std::string(bytes, size);
}

TEST_F(GatewayTest, B3DataCrossesBothWaysRightBehindItsMessage)
{
    ASSERT_TRUE(started);
    std::vector<std::string> wrong;
    std::vector<std::string> echoed;
    RunClient([&] {
        vemtix_capi_app* app = nullptr;
        if (vemtix_capi_register(1024, 2, 7, 2048, &app) != VEMTIX_CAPI_OK)
            return;
        for (const std::size_t size : {std::size_t{1}, std::size_t{2048}}) {
            std::string data(size, '\0');
            for (std::size_t i = 0; i < size; ++i)
                data[i] = static_cast<char>(i * 7 + size);
            const std::string request = DataB3(0x00, static_cast<WORD>(size), 1, data);
            if (vemtix_capi_put_message(app, request.data()) != VEMTIX_CAPI_OK)
                wrong.push_back("put of " + std::to_string(size) + " refused");
            NextMessage(app); // the confirmation
            echoed.push_back(NextMessage(app));
            if (echoed.back() != DataB3(0x02, static_cast<WORD>(size), 1, data))
                wrong.push_back("the indication of " + std::to_string(size) + " bytes is not the data");
            const std::string answer = DataB3Resp(static_cast<WORD>(size), 1);
            vemtix_capi_put_message(app, answer.data());
        }
        vemtix_capi_release(app);
    });
    EXPECT_THAT(wrong, ElementsAre());
    // The driver read each request's data behind it, its Data field the offset 19.
    ASSERT_EQ(driver.put.size(), 4u);
    EXPECT_EQ(driver.put[0].size(), 19u + 1);
    EXPECT_EQ(driver.put[2].size(), 19u + 2048);
    EXPECT_EQ(driver.put[2].substr(12, 4), Dword(19));
}

// The registration is a promise of room on the application's side: a block longer
// than it asked for, or one more than it may hold unanswered on an NCCI, is lost
// and counted; a DATA_B3_RESP makes room again. The library counts every loss.
TEST_F(GatewayTest, B3BlocksBeyondTheRegistrationAreRefusedOrLostAndEveryLossCounted)
{
    ASSERT_TRUE(started);
    std::vector<std::string> got;
    unsigned tooLong = 0;
    uint32_t lost = 0;
    RunClient([&] {
        vemtix_capi_app* app = nullptr;
        if (vemtix_capi_register(1024, 1, 1, 16, &app) != VEMTIX_CAPI_OK)
            return;
        const auto put = [app](const std::string& message) { return vemtix_capi_put_message(app, message.data()); };
        const auto drain = [&] {
            for (std::string next = NextMessage(app, 300); !next.empty(); next = NextMessage(app, 300))
                got.push_back(next == "lost" || next[5] != 0x02 ? next.substr(0, 4) : "IND #" + std::to_string(next[6]));
        };
        tooLong = put(DataB3(0x00, 1, 1, std::string(17, 'x')));
        put(DataB3(0x00, 2, 1, "ab"));
        put(DataB3(0x00, 3, 1, "cd")); // its indication finds the one block taken
        drain();
        put(DataB3Resp(2, 1));
        put(DataB3(0x00, 4, 1, "ef"));
        put(DataB3(0x00, 5, 1, "gh"));
        drain();
        lost = vemtix_capi_messages_lost(app);
        vemtix_capi_release(app);
    });
    EXPECT_EQ(tooLong, VEMTIX_CAPI_DATA_LENGTH_NOT_SUPPORTED);
    const std::string conf = Word(10) + Word(1);
    EXPECT_THAT(got, ElementsAre(conf, "IND #2", conf, "lost", conf, "IND #4", conf, "lost"));
    EXPECT_EQ(lost, 2u);
}

TEST_F(GatewayTest, AnIndicationLongerThanTheRegisteredBlockIsLostAndTold)
{
    ASSERT_TRUE(started);
    RawClient client(gateway.SocketPath());
    ASSERT_TRUE(client.Send(Packet(VEMTIX_CAPI_OP_REGISTER, Word(200) + Word(1) + Word(7) + Word(16))));
    ServeFor(std::chrono::milliseconds(50));
    ASSERT_EQ(client.Receive().size(), 6u);
    driver.Queue(DataB3(0x02, 1, 1, std::string(17, 'x')));
    ServeFor(std::chrono::milliseconds(50));
    EXPECT_EQ(client.Receive(), Packet(VEMTIX_CAPI_OP_LOST).substr(0, 2) + Word(0x1007) + Dword(1));
    // A module's indication whose data is not where the rule puts it is lost too.
    driver.Queue(DataB3(0x02, 2, 1, "abcd", 0x1000));
    driver.Queue(DataB3(0x02, 3, 1, std::string(16, 'y')));
    ServeFor(std::chrono::milliseconds(50));
    EXPECT_EQ(client.Receive(), Packet(VEMTIX_CAPI_OP_LOST).substr(0, 2) + Word(0x1007) + Dword(1));
    EXPECT_EQ(client.Receive(), Packet(VEMTIX_CAPI_OP_MESSAGE) + DataB3(0x02, 3, 1, std::string(16, 'y')));
}

TEST_F(GatewayTest, ThePutAnswerIsTheDriversInfoValue)
{
    ASSERT_TRUE(started);
    driver.putResult = 0x2002;
    unsigned put = 0;
    RunClient([&] {
        vemtix_capi_app* app = nullptr;
        if (vemtix_capi_register(1024, 2, 7, 2048, &app) != VEMTIX_CAPI_OK)
            return;
        const std::string request = Message(vemtix_capi_app_id(app), kConnect, 0x00, 1);
        put = vemtix_capi_put_message(app, request.data());
        vemtix_capi_release(app);
    });
    EXPECT_EQ(put, 0x2002u);
}

// A message that arrives while a put waits for its answer is kept by the library,
// off the socket: the descriptor the caller polls still says it is there, and a
// wait on another thread wakes for it.
TEST_F(GatewayTest, AMessageKeptDuringAPutKeepsTheDescriptorReadableAndWakesAWaiter)
{
    ASSERT_TRUE(started);
    // The confirmation goes out before the put's answer.
    driver.insidePut = [] { QCoreApplication::processEvents(); };
    int readableAfterPut = -1, readableAfterGet = -1;
    unsigned pollBefore = 0, pollAfter = 0, waited = 0, got = 0;
    RunClient([&] {
        vemtix_capi_app* app = nullptr;
        if (vemtix_capi_register(1024, 2, 7, 2048, &app) != VEMTIX_CAPI_OK)
            return;
        const std::string request = Message(vemtix_capi_app_id(app), kListen, 0x00, 1);
        vemtix_capi_put_message(app, request.data());
        pollfd watch{vemtix_capi_fileno(app), POLLIN, 0};
        readableAfterPut = poll(&watch, 1, 0);
        pollBefore = vemtix_capi_wait_for_message(app, 0);
        const void* message = nullptr;
        got = vemtix_capi_get_message(app, &message);
        readableAfterGet = poll(&watch, 1, 0);
        pollAfter = vemtix_capi_wait_for_message(app, 0);

        std::thread waiter([&] { waited = vemtix_capi_wait_for_message(app, 5000); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string next = Message(vemtix_capi_app_id(app), kListen, 0x00, 2);
        vemtix_capi_put_message(app, next.data());
        waiter.join();
        vemtix_capi_release(app);
    });
    EXPECT_EQ(readableAfterPut, 1);
    EXPECT_EQ(pollBefore, VEMTIX_CAPI_OK);
    EXPECT_EQ(got, VEMTIX_CAPI_OK);
    EXPECT_EQ(readableAfterGet, 0);
    EXPECT_EQ(pollAfter, VEMTIX_CAPI_QUEUE_EMPTY);
    EXPECT_EQ(waited, VEMTIX_CAPI_OK);
}

// A driver that gives a new registration an id in use may keep the buffer it was
// handed: the id is released in it before that buffer is freed.
TEST_F(GatewayTest, ARegistrationGivenAnIdInUseIsReleasedBeforeItsBufferGoes)
{
    ASSERT_TRUE(started);
    RawClient first(gateway.SocketPath());
    RawClient second(gateway.SocketPath());
    ASSERT_TRUE(first.Send(RegisterPacket()));
    ServeFor(std::chrono::milliseconds(50));
    ASSERT_EQ(first.Receive(), RegisterReplyOf(1));
    driver.sameIdAgain = true;
    ASSERT_TRUE(second.Send(RegisterPacket()));
    ServeFor(std::chrono::milliseconds(50));
    EXPECT_EQ(second.Receive().substr(0, 4), Word(0x8001) + Word(0x1001));
    EXPECT_THAT(driver.released, ElementsAre(1));
    EXPECT_FALSE(driver.releasedWithBufferGone);
    ASSERT_EQ(driver.buffers.size(), 2u);
    EXPECT_EQ(GlobalSize(driver.buffers[1]), 0u);
}

TEST_F(GatewayTest, AClientThatDoesNotReadCostsABoundedQueueAndHearsHowManyWereLost)
{
    ASSERT_TRUE(started);
    // This client lives on the test's own thread. That works because sending and receiving are
    // separated by ServeFor, which gives the gateway its turn before an answer is expected.
    RawClient client(gateway.SocketPath());
    ASSERT_TRUE(client.connected);
    ASSERT_TRUE(client.Send(RegisterPacket()));
    ServeFor(std::chrono::milliseconds(50));
    // The registration's answer is four header bytes and one more word. Taking it here leaves only
    // messages and loss notices for the loop below.
    ASSERT_EQ(client.Receive().size(), 6u);
    constexpr int kSent = 5000;
    for (int number = 0; number < kSent; ++number) {
        // All 5000 numbers fit in a word, so the number read back can be compared directly with
        // the count.
        driver.Queue(Message(1, 0x08, 0x02, static_cast<WORD>(number)));
        // Lets the gateway act on the notices in batches of 100 while the client still reads
        // nothing, so its outgoing queue fills and messages have to be dropped.
        if (number % 100 == 99)
            QCoreApplication::processEvents();
    }
    ServeFor(std::chrono::milliseconds(50));
    EXPECT_LE(gateway.OutboxSize(1), GatewaySession::kOutboxMax);
    // The program went on: the driver's queue was fetched to the end.
    EXPECT_TRUE(driver.queues[1].empty());

    int messages = 0;
    DWORD lost = 0;
    int expected = 0;
    bool inOrder = true;
    bool lossTold = false;
    for (;;) {
        // Each packet read can make room in the socket, but the gateway refills it only while the
        // loop runs. Without this turn, reading would end with whatever the socket already held.
        ServeFor(std::chrono::milliseconds(1));
        const std::string packet = client.Receive(200);
        // 200 ms without a packet counts as the end, since no new messages are being queued by
        // now.
        if (packet.empty())
            break;
        const WORD op = static_cast<WORD>((BYTE)packet[0] | ((BYTE)packet[1] << 8));
        if (op == VEMTIX_CAPI_OP_LOST) {
            ASSERT_EQ(packet.size(), 8u);
            EXPECT_EQ((BYTE)packet[2] | ((BYTE)packet[3] << 8), 0x1007);
            // Three bytes of the count are combined, ample for a total of 5000.
            const DWORD count = (BYTE)packet[4] | ((BYTE)packet[5] << 8) | ((BYTE)packet[6] << 16);
            lost += count;
            // A loss notice arrives in the place of the messages it stands for, so the expected
            // number jumps by its count: with 700 due and 300 lost, the next message must be
            // number 1000.
            expected += static_cast<int>(count);
            lossTold = true;
            continue;
        }
        ASSERT_EQ(op, VEMTIX_CAPI_OP_MESSAGE);
        // The message follows the 4-byte packet header, which moves its number from offset 6 to
        // offset 10.
        inOrder = inOrder && ((BYTE)packet[10] | ((BYTE)packet[11] << 8)) == expected;
        ++expected;
        ++messages;
    }
    EXPECT_TRUE(lossTold);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(messages + static_cast<int>(lost), kSent);
}

TEST_F(GatewayTest, AConnectionThatEndsWithoutReleaseIsReleased)
{
    ASSERT_TRUE(started);
    {
        // The end of this block closes the socket without a RELEASE packet, which is the case
        // under test.
        RawClient client(gateway.SocketPath());
        ASSERT_TRUE(client.Send(RegisterPacket()));
        ServeFor(std::chrono::milliseconds(50));
        EXPECT_EQ(gateway.ConnectionCount(), 1u);
    }
    ServeFor(std::chrono::milliseconds(50));
    EXPECT_THAT(driver.released, ElementsAre(1));
    EXPECT_EQ(gateway.ConnectionCount(), 0u);
    // Its message buffer went with it.
    ASSERT_EQ(driver.buffers.size(), 1u);
    // Shows that a real block was recorded at registration; without that, the size of 0 below
    // would prove nothing about it being freed.
    EXPECT_NE(driver.buffers[0], 0);
    EXPECT_EQ(GlobalSize(driver.buffers[0]), 0u);
}

// The gateway stops reading a client whose outbox is full; its hang-up must still
// end the connection.
TEST_F(GatewayTest, AClientThatHangsUpWhileItsOutboxIsFullIsReleased)
{
    ASSERT_TRUE(started);
    RawClient client(gateway.SocketPath());
    ASSERT_TRUE(client.Send(RegisterPacket()));
    ServeFor(std::chrono::milliseconds(50));
    ASSERT_EQ(client.Receive().size(), 6u);
    for (int number = 0; number < 2000; ++number) {
        driver.Queue(Message(1, 0x08, 0x02, static_cast<WORD>(number)));
        if (number % 100 == 99)
            QCoreApplication::processEvents();
    }
    ServeFor(std::chrono::milliseconds(50));
    ASSERT_EQ(gateway.OutboxSize(1), GatewaySession::kOutboxMax);
    client.Close();
    ServeFor(std::chrono::milliseconds(100));
    EXPECT_THAT(driver.released, ElementsAre(1));
    EXPECT_EQ(gateway.ConnectionCount(), 0u);
}

// A module's message box runs a loop inside its put, where the confirmation goes
// out to a client that has gone: the connection ends once the put has returned, not
// under it.
TEST_F(GatewayTest, AClientThatGoesWhileALoopRunsInsideItsPutIsReleasedAfterThePut)
{
    ASSERT_TRUE(started);
    RawClient client(gateway.SocketPath());
    ASSERT_TRUE(client.Send(RegisterPacket()));
    ServeFor(std::chrono::milliseconds(50));
    ASSERT_EQ(client.Receive().size(), 6u);
    driver.insidePut = [&] {
        driver.insidePut = nullptr;
        // Closes the client while CapiPutMessage is still on the stack, then runs a nested loop in
        // which the gateway can find the connection gone.
        client.Close();
        ServeFor(std::chrono::milliseconds(50));
    };
    ASSERT_TRUE(client.Send(Packet(VEMTIX_CAPI_OP_PUT, Message(1, kListen, 0x00, 9))));
    // Long enough to cover the 50 ms nested loop and leave time after the put has returned, when
    // the release is due.
    ServeFor(std::chrono::milliseconds(100));
    EXPECT_THAT(driver.released, ElementsAre(1));
    // The driver sets this if CapiRelease is called while its put depth is above zero, so it tells
    // a late release from one made under the put.
    EXPECT_FALSE(driver.releasedInsideAPut);
    EXPECT_EQ(gateway.ConnectionCount(), 0u);
}

// A loop inside a put sees the client's next packet waiting: it is served once the
// put has returned, so that the driver is never put to inside its own put. The
// puts are responses, which the driver confirms with nothing that would reach
// the client meanwhile.
TEST_F(GatewayTest, APacketThatComesWhileALoopRunsInsideAPutIsServedAfterThePut)
{
    ASSERT_TRUE(started);
    RawClient client(gateway.SocketPath());
    ASSERT_TRUE(client.Send(RegisterPacket()));
    ServeFor(std::chrono::milliseconds(50));
    ASSERT_EQ(client.Receive().size(), 6u);
    std::size_t putsInsideTheFirst = 0;
    bool nested = false;
    driver.insidePut = [&] {
        if (std::exchange(nested, true))
            return;
        ServeFor(std::chrono::milliseconds(50));
        putsInsideTheFirst = driver.put.size();
    };
    ASSERT_TRUE(client.Send(Packet(VEMTIX_CAPI_OP_PUT, DataB3Resp(1, 1))));
    ASSERT_TRUE(client.Send(Packet(VEMTIX_CAPI_OP_PUT, DataB3Resp(2, 1))));
    ServeFor(std::chrono::milliseconds(100));
    EXPECT_EQ(putsInsideTheFirst, 1u);
    EXPECT_EQ(driver.put, (std::vector<std::string>{DataB3Resp(1, 1), DataB3Resp(2, 1)}));
    for (int answer = 0; answer < 2; ++answer)
        EXPECT_EQ(client.Receive(), Word(0x8002) + Word(0)) << "answer " << answer;
}

TEST_F(GatewayTest, AnApplicationThatReadsAgainAfterALongPauseHearsHowManyItLost)
{
    ASSERT_TRUE(started);
    constexpr int kSent = 3000;
    std::atomic<bool> registered{false};
    std::atomic<bool> queued{false};
    int messages = 0;
    int losses = 0;
    uint32_t lost = 0;
    bool inOrder = true;
    // The thread is started by hand because the test goes in phases: the client registers, this
    // thread queues everything while the client stays idle, and only then does the client read.
    // RunClient would only serve the loop until the client ended.
    std::thread client([&] {
        vemtix_capi_app* app = nullptr;
        if (vemtix_capi_register(100, 1, 1, 1, &app) != VEMTIX_CAPI_OK)
            return;
        registered = true;
        while (!queued)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int expected = 0;
        // Ends when 500 ms pass without a message or the connection fails. The wait also succeeds
        // for a loss notice, which the get then reports in place of a message.
        while (vemtix_capi_wait_for_message(app, 500) == VEMTIX_CAPI_OK) {
            const void* message = nullptr;
            const unsigned info = vemtix_capi_get_message(app, &message);
            if (info == VEMTIX_CAPI_MESSAGES_LOST) {
                ++losses;
                // The lost count is a running total, so it is added to the messages received so
                // far and not to the old `expected`.
                expected = static_cast<int>(vemtix_capi_messages_lost(app)) + messages;
                continue;
            }
            if (info != VEMTIX_CAPI_OK)
                break;
            const auto* bytes = static_cast<const BYTE*>(message);
            inOrder = inOrder && (bytes[6] | (bytes[7] << 8)) == expected;
            ++expected;
            ++messages;
        }
        lost = vemtix_capi_messages_lost(app);
        vemtix_capi_release(app);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Queue drops messages for an unknown application, so nothing may be queued before the
    // registration has gone through.
    while (!registered && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int number = 0; number < kSent; ++number) {
        driver.Queue(Message(1, 0x08, 0x02, static_cast<WORD>(number)));
        if (number % 100 == 99)
            QCoreApplication::processEvents();
    }
    ServeFor(std::chrono::milliseconds(50));
    queued = true;
    // The gateway must be served while the client reads and releases. The driver's record of the
    // release shows that the client is finished, so the join below does not block a client that
    // still needs this loop.
    while (!driver.released.size() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    client.join();
    EXPECT_GE(losses, 1);
    EXPECT_GT(lost, 0u);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(messages + static_cast<int>(lost), kSent);
}

TEST_F(GatewayTest, WithADriverThatLacksTheOptionalExportsApplicationsStillRegisterAndPut)
{
    ASSERT_TRUE(started);
    // Changed after the gateway has started but before the client connects, so the calls below
    // meet a driver that offers nothing.
    driver.offersGetMessage = false;
    unsigned installed = 0, manufacturer = 0, offersInfo = 0, registered = 0, put = 0, waited = 0;
    // Starts at a value other than the expected 0, so the test can tell an answer of 0 from a
    // variable that was never written.
    uint32_t offers = 99;
    RunClient([&] {
        installed = vemtix_capi_installed();
        char text[64];
        manufacturer = vemtix_capi_get_manufacturer(text);
        offersInfo = vemtix_capi_get_offers(&offers);
        vemtix_capi_app* app = nullptr;
        registered = vemtix_capi_register(100, 1, 1, 1, &app);
        if (!app)
            return;
        const std::string request = Message(vemtix_capi_app_id(app), kListen, 0x00, 1);
        put = vemtix_capi_put_message(app, request.data());
        waited = vemtix_capi_wait_for_message(app, 300);
        vemtix_capi_release(app);
    });
    EXPECT_EQ(installed, VEMTIX_CAPI_WRONG_COMMAND);
    EXPECT_EQ(manufacturer, VEMTIX_CAPI_WRONG_COMMAND);
    EXPECT_EQ(offersInfo, VEMTIX_CAPI_OK);
    EXPECT_EQ(offers, 0u);
    EXPECT_EQ(registered, VEMTIX_CAPI_OK);
    EXPECT_EQ(put, VEMTIX_CAPI_OK);
    // The driver did queue a confirmation, but without the get export it cannot be fetched, so the
    // wait runs out after 300 ms.
    EXPECT_EQ(waited, VEMTIX_CAPI_QUEUE_EMPTY);
}

// Not built on GatewayTest, whose constructor would already have started a gateway at this path
// before the stale socket could be laid there.
TEST(GatewayStart, AStaleSocketOfAKilledRunIsReplacedAndTheSocketGoesAtTheEnd)
{
    const std::string folder = std::string(getenv("XDG_RUNTIME_DIR")) + "/vemtix";
    const std::string path = folder + "/capi";
    mkdir(folder.c_str(), 0755);
    const int stale = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Closing a bound socket leaves its file in place. A later bind to the same path fails while
    // that file exists, so the gateway has to remove it first.
    close(stale);
    {
        Gateway gateway;
        ASSERT_TRUE(gateway.Start());
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Declared after the gateway and so closed before it. The path is then checked outside the
        // block, once the gateway has ended.
        RawClient client(path);
        EXPECT_TRUE(client.connected);
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

namespace {

struct SocketPathCase {
    const char* name;
    const char* runtime;   // XDG_RUNTIME_DIR; null: unset
    const char* temporary; // TMPDIR; null: unset
    std::string expected;  // USER stands for the user's name
};

// Googletest finds this by argument lookup and prints the row's name in place of a dump of its
// bytes.
void PrintTo(const SocketPathCase& row, std::ostream* out)
{
    *out << row.name;
}

// Copies the value, since a later setenv may invalidate the pointer from getenv. An unset variable
// gives nullopt and an empty one an empty string, so Restore can bring back either.
std::optional<std::string> Variable(const char* name)
{
    const char* value = getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

void Put(const char* name, const char* value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// The environment belongs to the whole process, and other tests find their socket through it. The
// members below save it before the test body changes it, and the destructor restores it even when
// an assertion has ended the body early.
class SocketPathTest : public testing::TestWithParam<SocketPathCase> {
protected:
    ~SocketPathTest() override
    {
        Restore("XDG_RUNTIME_DIR", runtime);
        Restore("TMPDIR", temporary);
    }
    const std::optional<std::string> runtime = Variable("XDG_RUNTIME_DIR");
    const std::optional<std::string> temporary = Variable("TMPDIR");
};

// An empty or relative runtime folder is expected to act like an unset one and fall back to
// TMPDIR, then to /tmp.
const SocketPathCase kSocketPaths[] = {
    {"runtime folder", "/run/user/1000", "/var/tmp/t", "/run/user/1000/vemtix/capi"},
    {"no runtime folder", nullptr, "/var/tmp/t", "/var/tmp/t/runtime-USER/vemtix/capi"},
    {"no runtime folder nor TMPDIR", nullptr, nullptr, "/tmp/runtime-USER/vemtix/capi"},
    {"empty runtime folder", "", "/var/tmp/t", "/var/tmp/t/runtime-USER/vemtix/capi"},
    // Relative to wherever each program started: the two would miss each other.
    {"relative runtime folder", "run/user", "/var/tmp/t", "/var/tmp/t/runtime-USER/vemtix/capi"},
};

} // namespace

// The program listens and the library connects where this one rule says.
TEST_P(SocketPathTest, IsTheRuntimeFolderOrTheUsersOwnBelowTmpdir)
{
    Put("XDG_RUNTIME_DIR", GetParam().runtime);
    Put("TMPDIR", GetParam().temporary);
    std::string expected = GetParam().expected;
    const std::size_t user = expected.find("USER");
    // The first row has no placeholder, since a given runtime folder is used without the user's
    // name; the search is case-sensitive and passes over its "/user/". The name is that of the
    // effective user.
    if (user != std::string::npos)
        expected.replace(user, 4, getpwuid(geteuid())->pw_name);
    char path[256];
    ASSERT_EQ(vemtix_capi_socket_path(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, SocketPathTest, testing::ValuesIn(kSocketPaths), CaseName());

namespace {

// Whether thread `tid` of this process sleeps in poll().
bool InPoll(pid_t tid)
{
    std::ifstream state("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    state >> number;
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}

} // namespace

// The end of the connection stays readable: a wait must tell it, rather than spin
// on it until its time is up or take it for a message, whether the end came before
// the wait or while the wait sleeps.
TEST(GatewayEnd, AnApplicationWaitingWhenTheProgramEndsHearsThatTheConnectionWasLost)
{
    for (const bool whileWaiting : {false, true}) {
        SCOPED_TRACE(whileWaiting ? "the program ends while the wait sleeps" : "the program ends before the wait");
        EchoDriver driver;
        ScopedCapiDriver installed{driver};
        auto gateway = std::make_unique<Gateway>();
        ASSERT_TRUE(gateway->Start());
        std::atomic<pid_t> waiter{0};
        std::atomic<bool> ended{false};
        unsigned waited = 0, got = 0;
        std::thread client([&] {
            vemtix_capi_app* app = nullptr;
            const unsigned info = vemtix_capi_register(100, 1, 1, 1, &app);
            waiter = info == VEMTIX_CAPI_OK ? gettid() : -1;
            if (info != VEMTIX_CAPI_OK)
                return;
            while (!whileWaiting && !ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            waited = vemtix_capi_wait_for_message(app, 10000);
            const void* message = nullptr;
            got = vemtix_capi_get_message(app, &message);
            vemtix_capi_release(app);
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((waiter == 0 || (whileWaiting && waiter > 0 && !InPoll(waiter))) &&
               std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        gateway.reset();
        ended = true;
        client.join();
        EXPECT_EQ(waited, VEMTIX_CAPI_CONNECTION_LOST);
        EXPECT_EQ(got, VEMTIX_CAPI_CONNECTION_LOST);
    }
}

TEST_F(GatewayTest, AnotherUsersProgramIsRefusedAndTheRefusalWarned)
{
    ASSERT_TRUE(started);
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    const std::string folder = std::string(getenv("XDG_RUNTIME_DIR")) + "/vemtix";
    // The test's own temporary home, which only its owner may enter.
    chmod(getenv("HOME"), 0711);
    chmod(getenv("XDG_RUNTIME_DIR"), 0711);
    // As another user's client sees it: the library refuses a folder that is not
    // its user's; then, through a folder and socket someone opened up, a bare
    // connection is let in by the kernel and refused by the gateway.
    chmod(folder.c_str(), 0777);
    chmod(gateway.SocketPath().c_str(), 0777);
    WarningCapture warnings;
    std::vector<int> answers;
    // The library's client comes first and the bare one second, which fixes the order of the two
    // expected answers.
    for (const bool bare : {false, true}) {
        int result[2];
        ASSERT_EQ(pipe(result), 0);
        // Changing the user affects a whole process, so each client gets a child of its own and
        // the test stays root.
        const pid_t child = fork();
        if (child == 0) {
            close(result[0]);
            int answer = -1;
            // The group has to change first: once the user is no longer root, setgid would not be
            // permitted. If either step fails, the answer stays -1 and the expectation fails.
            if (setgid(65534) == 0 && setuid(65534) == 0) {
                if (bare) {
                    RawClient client(gateway.SocketPath());
                    // The end of the connection, with no answer: 0 bytes.
                    answer = client.connected ? static_cast<int>(client.Receive().size()) : -2;
                } else {
                    vemtix_capi_app* app = nullptr;
                    answer = static_cast<int>(vemtix_capi_register(100, 1, 1, 1, &app));
                }
            }
            (void)!write(result[1], &answer, sizeof answer);
            // Leaves without running the destructors of the copied fixture; the copied gateway
            // would otherwise remove the socket that the parent is still using.
            _exit(0);
        }
        // With the parent's write end closed, a child that dies without writing gives the read an
        // end of file and not an endless wait.
        close(result[1]);
        int answer = 0;
        // The read blocks until the child has its answer, so it runs on a client thread while this
        // one serves the gateway that the child is talking to.
        RunClient([&] { (void)!read(result[0], &answer, sizeof answer); });
        close(result[0]);
        waitpid(child, nullptr, 0);
        answers.push_back(answer);
    }
    EXPECT_THAT(answers, ElementsAre(VEMTIX_CAPI_REFUSED, 0));
    EXPECT_TRUE(driver.registrations.empty());
    // One warning for two attempts: the library turned its own client away before any connection
    // was made, so only the bare one reached the gateway.
    ASSERT_EQ(warnings.Texts().size(), 1u);
    EXPECT_THAT(warnings.Texts()[0], HasSubstr("of user 65534: only this user's programs and root's may use the driver"));
}

namespace {

bool Warned(const WarningCapture& warnings, const std::string& text)
{
    for (const std::string& warning : warnings.Texts())
        if (warning.find(text) != std::string::npos)
            return true;
    return false;
}

unsigned RegisterAnswer()
{
    vemtix_capi_app* app = nullptr;
    const unsigned info = vemtix_capi_register(100, 1, 1, 1, &app);
    if (app)
        vemtix_capi_release(app);
    return info;
}

// Without a runtime folder the socket's folder lies in $TMPDIR/runtime-USER, which
// here is a folder of the test's own.
class FallbackFolderTest : public testing::Test {
protected:
    FallbackFolderTest()
    {
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", temporary.Path().c_str(), 1);
        parent = temporary.File(std::string("runtime-") + getpwuid(geteuid())->pw_name);
    }
    ~FallbackFolderTest() override
    {
        Restore("XDG_RUNTIME_DIR", savedRuntime);
        Restore("TMPDIR", savedTemporary);
    }
    const std::optional<std::string> savedRuntime = Variable("XDG_RUNTIME_DIR");
    const std::optional<std::string> savedTemporary = Variable("TMPDIR");
    TempDir temporary;
    std::string parent;
};

} // namespace

TEST(GatewayFolder, AFileInTheFoldersPlaceIsToldAsSuch)
{
    const std::string folder = std::string(getenv("XDG_RUNTIME_DIR")) + "/vemtix";
    WriteFileText(folder, "not a folder");
    WarningCapture warnings;
    EXPECT_FALSE(Gateway().Start());
    EXPECT_TRUE(Warned(warnings, folder + " is a file or a link, not a folder"));
    EXPECT_EQ(RegisterAnswer(), VEMTIX_CAPI_NOT_A_FOLDER);
    EXPECT_EQ(ReadFileText(folder), "not a folder");
    unlink(folder.c_str());
}

TEST_F(FallbackFolderTest, AParentOpenToOthersIsRefusedByTheLibraryAndClosedByTheProgram)
{
    ASSERT_EQ(mkdir(parent.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((parent + "/vemtix").c_str(), 0700), 0);
    chmod(parent.c_str(), 0777);
    EXPECT_EQ(RegisterAnswer(), VEMTIX_CAPI_REFUSED);
    Gateway gateway;
    ASSERT_TRUE(gateway.Start());
    EXPECT_EQ(gateway.SocketPath(), parent + "/vemtix/capi");
    struct stat info {};
    ASSERT_EQ(stat(parent.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(FallbackFolderTest, AParentThatIsAFileOrAnotherUsersIsRefused)
{
    WriteFileText(parent, "");
    {
        WarningCapture warnings;
        EXPECT_FALSE(Gateway().Start());
        EXPECT_TRUE(Warned(warnings, parent + " is a file or a link, not a folder"));
        EXPECT_EQ(RegisterAnswer(), VEMTIX_CAPI_NOT_A_FOLDER);
    }
    unlink(parent.c_str());
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to another user";
    // Planted by another user, who could move the folder away at will.
    ASSERT_EQ(mkdir(parent.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((parent + "/vemtix").c_str(), 0700), 0);
    ASSERT_EQ(chown(parent.c_str(), 65534, 65534), 0);
    WarningCapture warnings;
    EXPECT_FALSE(Gateway().Start());
    EXPECT_TRUE(Warned(warnings, parent + " belongs to user 65534, not to this one"));
    EXPECT_EQ(RegisterAnswer(), VEMTIX_CAPI_REFUSED);
}
