#include "gateway/GatewaySession.h"

#include "capi/Capi.h"
#include "gateway/GatewayPacket.h"
#include "msn/NumberRecord.h"
#include "platform/DebugOutput.h"
#include "platform/GlobalMemory.h"
#include "service/CVemtixView.h"

#include <vemtix/capi-app.h>
#include <vemtix/capi-gateway.h>

#include <cstring>
#include <utility>

namespace {

// The wire's offers are the driver's own bits.
static_assert(unsigned{VEMTIX_CAPI_OFFERS_GET_MESSAGE} == CapiDriver::kOffersGetMessage &&
              unsigned{VEMTIX_CAPI_OFFERS_INSTALLED} == CapiDriver::kOffersInstalled &&
              unsigned{VEMTIX_CAPI_OFFERS_MANUFACTURER} == CapiDriver::kOffersManufacturer &&
              unsigned{VEMTIX_CAPI_OFFERS_VERSION} == CapiDriver::kOffersVersion &&
              unsigned{VEMTIX_CAPI_OFFERS_SERIAL_NUMBER} == CapiDriver::kOffersSerialNumber);

constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT;
// CAPI 1.1's DISCONNECT_B3: its NCCI goes, and with it its blocks.
constexpr BYTE kDisconnectB3 = 0x84;
// The module's rule for B3 data is the wire's.
static_assert(int{VEMTIX_CAPI_COMMAND_DATA_B3} == CAPI_COMMAND_DATA_B3 &&
              int{VEMTIX_CAPI_DATA_B3_NCCI} == int{CAPI_DATA_B3_NCCI} &&
              int{VEMTIX_CAPI_DATA_B3_DATA_LENGTH} == int{CAPI_DATA_B3_DATA_LENGTH} &&
              int{VEMTIX_CAPI_DATA_B3_DATA} == int{CAPI_DATA_B3_DATA} &&
              int{VEMTIX_CAPI_DATA_B3_LENGTH} == int{CAPI_DATA_B3_LENGTH});

void FreeBlock(HGLOBAL& handle)
{
    if (!handle)
        return;
    GlobalUnlock(handle);
    GlobalFree(handle);
    handle = 0;
}

} // namespace

GatewaySession::GatewaySession(std::function<bool(WORD)> idInUse) : m_idInUse(std::move(idInUse)) {}

GatewaySession::~GatewaySession()
{
    Release();
}

void GatewaySession::Take(const BYTE* bytes, std::size_t size)
{
    const GatewayPacket::Request request = GatewayPacket::Parse(bytes, size, m_nAppId);
    switch (request.kind) {
    case GatewayPacket::Kind::Register:
        Register(request.numbers);
        break;
    case GatewayPacket::Kind::Put:
        Put(request.message);
        break;
    case GatewayPacket::Kind::Release:
        Release();
        m_bReleased = true;
        Queue(GatewayPacket::Reply(request.op, VEMTIX_CAPI_OK));
        break;
    case GatewayPacket::Kind::Query:
        Query();
        break;
    case GatewayPacket::Kind::Numbers:
        Numbers();
        break;
    case GatewayPacket::Kind::Refused:
        Queue(GatewayPacket::Reply(request.op, request.info));
        break;
    }
}

// The message buffer is a global memory block that lives as long as the
// registration, and stays locked, so that its address holds for the driver.
void GatewaySession::Register(const WORD (&numbers)[4])
{
    m_hBuffer = GlobalAlloc(kBlockFlags, numbers[0]);
    m_hPut = GlobalAlloc(kBlockFlags, VEMTIX_CAPI_MESSAGE_MAX + VEMTIX_CAPI_DATA_MAX);
    void* buffer = m_hBuffer ? GlobalLock(m_hBuffer) : nullptr;
    const bool blocks = buffer && m_hPut && GlobalLock(m_hPut);
    const WORD appId = blocks ? CapiRegister(buffer, numbers[0], numbers[1], numbers[2], numbers[3]) : 0;
    // The driver gave an id that another connection holds: it may keep this
    // buffer for it, so the registration goes in the driver before the buffer does.
    if (appId != 0 && m_idInUse(appId))
        CapiRelease(appId);
    if (appId == 0 || m_idInUse(appId)) {
        FreeBlock(m_hBuffer);
        FreeBlock(m_hPut);
        Queue(GatewayPacket::RegisterReply(VEMTIX_CAPI_REGISTER_ERROR, 0));
        return;
    }
    m_nAppId = appId;
    m_nMostBlocks = numbers[2];
    m_nMostBlockLength = numbers[3];
    Queue(GatewayPacket::RegisterReply(VEMTIX_CAPI_OK, appId));
}

// The message and its B3 data lie in one block for the driver to read; its
// answer is the application's (0: taken).
void GatewaySession::Put(const std::string& message)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(message.data());
    if (GatewayPacket::IsDataB3(bytes, GatewayPacket::kRequest) &&
        GatewayPacket::DataLength(bytes) > m_nMostBlockLength) {
        Queue(GatewayPacket::Reply(VEMTIX_CAPI_OP_PUT, VEMTIX_CAPI_DATA_LENGTH_NOT_SUPPORTED));
        return;
    }
    auto* block = static_cast<BYTE*>(GlobalLock(m_hPut));
    WORD info = VEMTIX_CAPI_QUEUE_FULL;
    if (block) {
        std::memcpy(block, message.data(), message.size());
        info = CapiPutMessage(m_nAppId, block);
        GlobalUnlock(m_hPut);
    }
    // A block answered frees its place for the next DATA_B3_IND of its NCCI.
    if (info == VEMTIX_CAPI_OK && GatewayPacket::IsDataB3(bytes, GatewayPacket::kResponse) &&
        message.size() >= VEMTIX_CAPI_DATA_B3_NCCI + 2) {
        const auto waiting = m_unanswered.find(GatewayPacket::Word(message, VEMTIX_CAPI_DATA_B3_NCCI));
        if (waiting != m_unanswered.end() && --waiting->second == 0)
            m_unanswered.erase(waiting);
    }
    Queue(GatewayPacket::Reply(VEMTIX_CAPI_OP_PUT, info));
}

void GatewaySession::Query()
{
    GatewayPacket::DriverFacts facts;
    facts.offers = CapiOffers();
    facts.installed = (facts.offers & VEMTIX_CAPI_OFFERS_INSTALLED) ? CapiInstalled() : WORD{VEMTIX_CAPI_WRONG_COMMAND};
    if (facts.offers & VEMTIX_CAPI_OFFERS_VERSION)
        CapiGetVersion(facts.version);
    char text[CAPI_MANUFACTURER_SIZE] = {};
    if (facts.offers & VEMTIX_CAPI_OFFERS_MANUFACTURER && CapiGetManufacturer(text) == CAPI_INFO_OK)
        facts.manufacturer.assign(text, strnlen(text, sizeof text));
    char serial[CAPI_SERIAL_NUMBER_SIZE] = {};
    if (facts.offers & VEMTIX_CAPI_OFFERS_SERIAL_NUMBER && CapiGetSerialNumber(serial) == CAPI_INFO_OK)
        facts.serialNumber.assign(serial, strnlen(serial, sizeof serial));
    Queue(GatewayPacket::QueryReply(facts));
}

// The numbers of the adapter on the open line, as the number record knows them.
// A record that cannot be trusted is warned of once, not at every call's set-up.
void GatewaySession::Numbers()
{
    GatewayPacket::AdapterNumbers numbers;
    const CVemtixView* view = ServiceWindow();
    const std::string device = view ? view->LineDevice() : std::string();
    if (!device.empty()) {
        std::string warning;
        const KnownNumbers known = RecordedNumbers(device, warning);
        static std::string s_lastWarning;
        if (!warning.empty() && warning != s_lastWarning)
            OutputWarning(warning);
        s_lastWarning = warning;
        for (int n = 0; n < kMsnCount; ++n) {
            numbers.known[n] = known.known[n];
            numbers.msn[n] = known.numbers[n];
        }
    }
    Queue(GatewayPacket::NumbersReply(numbers));
}

void GatewaySession::Release()
{
    if (m_nAppId != 0)
        CapiRelease(m_nAppId);
    m_nAppId = 0;
    FreeBlock(m_hBuffer);
    FreeBlock(m_hPut);
}

void GatewaySession::Deliver(const BYTE* message)
{
    std::string packet = GatewayPacket::MessagePacket(message);
    if (packet.empty()) {
        Lose();
        return;
    }
    const std::size_t at = VEMTIX_CAPI_HEADER_SIZE;
    if (GatewayPacket::IsDataB3(message, GatewayPacket::kIndication)) {
        // More than the application registered for has no room on its side.
        const WORD ncci = GatewayPacket::Word(packet, at + VEMTIX_CAPI_DATA_B3_NCCI);
        const auto found = m_unanswered.find(ncci);
        const WORD waiting = found == m_unanswered.end() ? 0 : found->second;
        if (GatewayPacket::DataLength(message) > m_nMostBlockLength || waiting >= m_nMostBlocks)
            Lose();
        else if (QueueMessage(std::move(packet)))
            m_unanswered[ncci] = static_cast<WORD>(waiting + 1);
        return;
    }
    if (message[4] == kDisconnectB3 && message[5] == GatewayPacket::kIndication)
        m_unanswered.erase(GatewayPacket::Word(packet, at + VEMTIX_CAPI_DATA_B3_NCCI));
    QueueMessage(std::move(packet));
}

// A message that cannot be sent is told as lost, at once when nothing else waits.
void GatewaySession::Lose()
{
    ++m_nLost;
    if (m_outbox.empty()) {
        Queue(GatewayPacket::LostPacket(m_nLost));
        m_nLost = 0;
    }
}

void GatewaySession::DriverLost()
{
    QueueMessage(GatewayPacket::LostPacket(0));
}

void GatewaySession::Queue(std::string packet)
{
    m_outbox.push_back(std::move(packet));
}

bool GatewaySession::QueueMessage(std::string packet)
{
    if (m_outbox.size() >= kOutboxMax) {
        ++m_nLost;
        return false;
    }
    if (m_nLost > 0) {
        Queue(GatewayPacket::LostPacket(m_nLost));
        m_nLost = 0;
    }
    Queue(std::move(packet));
    return true;
}

void GatewaySession::PopOut()
{
    m_outbox.pop_front();
    // The client has caught up: it hears of the loss before anything newer.
    if (m_outbox.empty() && m_nLost > 0) {
        Queue(GatewayPacket::LostPacket(m_nLost));
        m_nLost = 0;
    }
}
