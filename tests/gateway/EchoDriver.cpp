#include "tests/gateway/EchoDriver.h"

#include "capi/HostApi.h"
#include "platform/GlobalMemory.h"

#include <cstdio>

WORD EchoDriver::CapiRegister(void* buffer, WORD a, WORD b, WORD c, WORD d)
{
    const HGLOBAL handle = GlobalHandle(buffer);
    buffers.push_back(handle);
    m_lastBuffer = handle;
    registrations.push_back(std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                            std::to_string(d) + " " + std::to_string(handle ? GlobalSize(handle) : 0));
    const WORD appId = sameIdAgain ? m_nNextId - 1 : m_nNextId++;
    queues[appId];
    return appId;
}

WORD EchoDriver::CapiRelease(WORD appId)
{
    released.push_back(appId);
    releasedWithBufferGone = releasedWithBufferGone || (m_lastBuffer && GlobalSize(m_lastBuffer) == 0);
    releasedInsideAPut = releasedInsideAPut || m_nPutDepth > 0;
    return queues.erase(appId) ? 1 : 0;
}

WORD EchoDriver::CapiPutMessage(WORD appId, void* message)
{
    const auto* bytes = static_cast<const BYTE*>(message);
    std::size_t size = bytes[0] | (bytes[1] << 8);
    // A DATA_B3_REQ's data follows it, the Data field giving its offset.
    if (bytes[4] == CAPI_COMMAND_DATA_B3 && bytes[5] == 0x00 && size >= CAPI_DATA_B3_LENGTH)
        size += bytes[CAPI_DATA_B3_DATA_LENGTH] | (bytes[CAPI_DATA_B3_DATA_LENGTH + 1] << 8);
    const std::string copy(reinterpret_cast<const char*>(bytes), size);
    if (recordPuts)
        put.push_back(copy);
    if (copy[5] == 0x00) {
        std::string confirmation = copy.substr(0, 8) + std::string(2, '\0');
        confirmation[0] = 10;
        confirmation[5] = 0x01;
        Queue(confirmation);
    }
    // Its data comes back, as from a far end that echoes.
    if (copy.size() >= CAPI_DATA_B3_LENGTH && copy[4] == static_cast<char>(CAPI_COMMAND_DATA_B3) && copy[5] == 0x00) {
        std::string indication = copy;
        indication[5] = 0x02;
        Queue(indication);
    }
    const bool known = queues.count(appId) != 0;
    if (insidePut) {
        ++m_nPutDepth;
        insidePut();
        --m_nPutDepth;
    }
    if (!known)
        return CAPI_INFO_WRONG_APP_ID;
    return putResult;
}

unsigned EchoDriver::Offers() const
{
    return offersGetMessage ? kOffersGetMessage | kOffersManufacturer : 0;
}

WORD EchoDriver::CapiGetMessage(WORD appId, void** message)
{
    *message = nullptr;
    if (!offersGetMessage)
        return CAPI_INFO_WRONG_COMMAND;
    const auto found = queues.find(appId);
    if (found == queues.end())
        return CAPI_INFO_WRONG_APP_ID;
    if (loseNext) {
        loseNext = false;
        return CAPI_INFO_MESSAGES_LOST;
    }
    if (found->second.empty())
        return CAPI_INFO_QUEUE_EMPTY;
    m_given = found->second.front();
    found->second.pop_front();
    *message = m_given.data();
    return CAPI_INFO_OK;
}

WORD EchoDriver::CapiGetManufacturer(char* buffer)
{
    std::snprintf(buffer, CAPI_MANUFACTURER_SIZE, "echo driver");
    return offersGetMessage ? CAPI_INFO_OK : CAPI_INFO_WRONG_COMMAND;
}

void EchoDriver::Queue(const std::string& message)
{
    const WORD appId = static_cast<WORD>(static_cast<BYTE>(message[2]) | (static_cast<BYTE>(message[3]) << 8));
    const auto found = queues.find(appId);
    if (found == queues.end())
        return;
    found->second.push_back(message);
    HostApiTable().NotifyApplication(appId);
}
