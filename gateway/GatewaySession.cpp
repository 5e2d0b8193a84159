#include "gateway/GatewaySession.h"

#include "capi/Capi.h"
#include "gateway/GatewayPacket.h"
#include "platform/GlobalMemory.h"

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
    m_hPut = GlobalAlloc(kBlockFlags, VEMTIX_CAPI_MESSAGE_MAX);
    void* buffer = m_hBuffer ? GlobalLock(m_hBuffer) : nullptr;
    const bool blocks = buffer && m_hPut && GlobalLock(m_hPut);
    const WORD appId = blocks ? CapiRegister(buffer, numbers[0], numbers[1], numbers[2], numbers[3]) : 0;
    // An id another connection holds is not this one's to release.
    if (appId == 0 || m_idInUse(appId)) {
        FreeBlock(m_hBuffer);
        FreeBlock(m_hPut);
        Queue(GatewayPacket::RegisterReply(VEMTIX_CAPI_REGISTER_ERROR, 0));
        return;
    }
    m_nAppId = appId;
    Queue(GatewayPacket::RegisterReply(VEMTIX_CAPI_OK, appId));
}

// A driver that answers 1 took the message; anything else refused it.
void GatewaySession::Put(const std::string& message)
{
    auto* block = static_cast<BYTE*>(GlobalLock(m_hPut));
    WORD info = VEMTIX_CAPI_QUEUE_FULL;
    if (block) {
        std::memcpy(block, message.data(), message.size());
        info = CapiPutMessage(m_nAppId, block) == 1 ? VEMTIX_CAPI_OK : VEMTIX_CAPI_MESSAGE_ERROR;
        GlobalUnlock(m_hPut);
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
    if (!packet.empty())
        QueueMessage(std::move(packet));
}

void GatewaySession::DriverLost()
{
    QueueMessage(GatewayPacket::LostPacket(0));
}

void GatewaySession::Queue(std::string packet)
{
    m_outbox.push_back(std::move(packet));
}

void GatewaySession::QueueMessage(std::string packet)
{
    if (m_outbox.size() >= kOutboxMax) {
        ++m_nLost;
        return;
    }
    if (m_nLost > 0) {
        Queue(GatewayPacket::LostPacket(m_nLost));
        m_nLost = 0;
    }
    Queue(std::move(packet));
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
