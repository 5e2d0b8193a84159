// The gateway's packet handling in any order of operations: any bytes as a
// client's packets, several applications at once, the driver queueing messages
// (and saying it lost some) whenever it likes, B3 data both ways with fields that
// keep the rule or break it, clients that read now and then or never, and
// connections that end at any moment. The sessions run without their
// sockets; what a client would be sent is checked as it leaves the outbox.
#include "capi/Capi.h"
#include "gateway/GatewaySession.h"
#include "platform/GlobalMemory.h"
#include "tests/gateway/EchoDriver.h"
#include "tests/support/FakeDriver.h"

#include <vemtix/capi-gateway.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::size_t kSessions = 4;
// An outbox never holds more than its bound, a LOST packet and the answer to
// the packet that was being served.
constexpr std::size_t kOutboxLimit = GatewaySession::kOutboxMax + 2;

void Check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "gateway fuzz: %s\n", what);
        std::abort();
    }
}

WORD Word(const std::string& packet, std::size_t at)
{
    return static_cast<WORD>(static_cast<BYTE>(packet[at]) | (static_cast<BYTE>(packet[at + 1]) << 8));
}

void PutWord(std::string& bytes, std::size_t at, WORD value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// A DATA_B3 message of `appId` with `data` behind it, often with its fields right,
// sometimes with one of them off.
std::string DataB3(FuzzedDataProvider& input, WORD appId, BYTE subcommand)
{
    const std::string data = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 2100));
    std::string message(VEMTIX_CAPI_DATA_B3_LENGTH, '\0');
    PutWord(message, 0, VEMTIX_CAPI_DATA_B3_LENGTH);
    PutWord(message, 2, appId);
    message[4] = static_cast<char>(VEMTIX_CAPI_COMMAND_DATA_B3);
    message[5] = static_cast<char>(subcommand);
    PutWord(message, VEMTIX_CAPI_DATA_B3_NCCI, input.ConsumeIntegralInRange<WORD>(0, 3));
    PutWord(message, VEMTIX_CAPI_DATA_B3_DATA_LENGTH, static_cast<WORD>(data.size()));
    PutWord(message, VEMTIX_CAPI_DATA_B3_DATA, VEMTIX_CAPI_DATA_B3_LENGTH);
    if (input.ConsumeBool())
        PutWord(message, input.ConsumeIntegralInRange<std::size_t>(0, VEMTIX_CAPI_DATA_B3_LENGTH - 2),
                input.ConsumeIntegral<WORD>());
    return message + data;
}

// Every packet a client is sent is one the header describes.
void CheckOut(const std::string& packet, WORD appId)
{
    Check(packet.size() >= VEMTIX_CAPI_HEADER_SIZE && packet.size() <= VEMTIX_CAPI_PACKET_MAX, "packet size");
    const WORD op = Word(packet, 0);
    if (op == VEMTIX_CAPI_OP_MESSAGE) {
        const std::size_t size = packet.size() - VEMTIX_CAPI_HEADER_SIZE;
        Check(size >= VEMTIX_CAPI_MESSAGE_MIN, "message length");
        const WORD length = Word(packet, 4);
        const bool data = packet[8] == static_cast<char>(VEMTIX_CAPI_COMMAND_DATA_B3) && packet[9] == 0x02;
        if (data) {
            Check(length >= VEMTIX_CAPI_DATA_B3_LENGTH && Word(packet, 4 + VEMTIX_CAPI_DATA_B3_DATA) == length &&
                      Word(packet, 6 + VEMTIX_CAPI_DATA_B3_DATA) == 0 &&
                      length + Word(packet, 4 + VEMTIX_CAPI_DATA_B3_DATA_LENGTH) == size,
                  "B3 data not right behind its indication");
        } else {
            Check(length == size, "message length");
        }
        Check(Word(packet, 6) == appId, "a message of another application");
    } else if (op == VEMTIX_CAPI_OP_LOST) {
        Check(packet.size() == VEMTIX_CAPI_LOST_SIZE && Word(packet, 2) == 0x1007, "lost packet");
    } else {
        Check((op & VEMTIX_CAPI_REPLY) != 0, "an operation the program does not send");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    EchoDriver driver;
    driver.offersGetMessage = input.ConsumeBool();
    ScopedCapiDriver installed(driver);
    std::array<std::unique_ptr<GatewaySession>, kSessions> sessions;
    const auto inUse = [&sessions](WORD appId) {
        for (const auto& session : sessions)
            if (session && session->AppId() == appId)
                return true;
        return false;
    };
    for (auto& session : sessions)
        session = std::make_unique<GatewaySession>(inUse);

    // The id each session had last: what its outbox still holds after a RELEASE.
    std::array<WORD, kSessions> lastIds{};
    while (input.remaining_bytes() > 0) {
        const std::size_t index = input.ConsumeIntegralInRange<std::size_t>(0, kSessions - 1);
        GatewaySession& session = *sessions[index];
        const WORD ownId = session.AppId();
        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0: {
            // A packet as a client may send one, often well formed enough to go deep;
            // none while the outbox is full, as the gateway then reads none.
            if (session.OutboxFull())
                break;
            std::string packet = input.ConsumeBool()
                                     ? std::string("\x02\x00\x00\x00", 4) + DataB3(input, ownId, input.ConsumeIntegralInRange<BYTE>(0, 3))
                                     : input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 200));
            if (packet.size() >= 8 && Word(packet, 0) != VEMTIX_CAPI_OP_PUT && input.ConsumeBool()) {
                packet[4] = static_cast<char>((packet.size() - 4) & 0xFF);
                packet[5] = 0;
                packet[6] = static_cast<char>(ownId & 0xFF);
                packet[7] = static_cast<char>(ownId >> 8);
            }
            session.Take(reinterpret_cast<const BYTE*>(packet.data()), packet.size());
            break;
        }
        case 1: {
            const bool data = input.ConsumeBool();
            std::string message = data ? DataB3(input, ownId, 0x02)
                                       : input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(8, 180));
            if (message.size() < 8)
                break;
            if (data) {
                // A module's buffer holds what its fields say, whatever they say.
                message.resize(std::max<std::size_t>(message.size(), VEMTIX_CAPI_MESSAGE_MAX + VEMTIX_CAPI_DATA_MAX));
            } else {
                PutWord(message, 0, static_cast<WORD>(message.size()));
            }
            PutWord(message, 2, ownId);
            // What the gateway fetches for an application, as FetchPending does.
            driver.Queue(message);
            void* got = nullptr;
            while (ownId && CapiGetMessage(ownId, &got) == CAPI_INFO_OK && got)
                session.Deliver(static_cast<const BYTE*>(got));
            break;
        }
        case 2:
            session.DriverLost();
            break;
        case 3:
            // The client reads a few packets.
            for (int n = input.ConsumeIntegralInRange(0, 40); n > 0 && !session.OutboxEmpty(); --n) {
                CheckOut(session.NextOut(), session.AppId() ? session.AppId() : lastIds[index]);
                session.PopOut();
            }
            break;
        case 4: {
            // The connection ends, however it ended; a new client takes its place.
            const std::size_t gone = input.ConsumeIntegralInRange<std::size_t>(0, kSessions - 1);
            auto& slot = sessions[gone];
            const WORD appId = slot->AppId();
            slot = std::make_unique<GatewaySession>(inUse);
            lastIds[gone] = 0;
            Check(appId == 0 || driver.queues.count(appId) == 0, "a connection's end left its application registered");
            // `session` may have been the one that went.
            continue;
        }
        default:
            break;
        }
        Check(session.OutboxCount() <= kOutboxLimit, "the outbox outgrew its bound");
        if (session.AppId())
            lastIds[index] = session.AppId();
    }
    for (auto& session : sessions)
        session.reset();
    Check(driver.queues.empty(), "an application outlived its connection");
    return 0;
}
