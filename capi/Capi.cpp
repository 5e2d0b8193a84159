#include "capi/Capi.h"

namespace {
CapiDriver* g_pDriver = nullptr;
}

void SetCapiDriver(CapiDriver* driver)
{
    g_pDriver = driver;
}

CapiDriver* InstalledCapiDriver()
{
    return g_pDriver;
}

void CapiControl(WORD code, DWORD value)
{
    if (g_pDriver)
        g_pDriver->CapiControl(code, value);
}

void CapiTimerExpired(WORD slot, WORD param)
{
    if (g_pDriver)
        g_pDriver->CapiTimerExpired(slot, param);
}

void CapiServiceEvent(WORD kind, WORD word, DWORD value)
{
    if (g_pDriver)
        g_pDriver->CapiServiceEvent(kind, word, value);
}

WORD CapiRegister(void* buffer, WORD a, WORD b, WORD c, WORD d)
{
    return g_pDriver ? g_pDriver->CapiRegister(buffer, a, b, c, d) : 0;
}

WORD CapiRelease(WORD appId)
{
    return g_pDriver ? g_pDriver->CapiRelease(appId) : 0;
}

WORD CapiPutMessage(WORD appId, void* message)
{
    return g_pDriver ? g_pDriver->CapiPutMessage(appId, message) : 0;
}

unsigned CapiOffers()
{
    return g_pDriver ? g_pDriver->Offers() : 0;
}

WORD CapiGetMessage(WORD appId, void** message)
{
    *message = nullptr;
    return g_pDriver ? g_pDriver->CapiGetMessage(appId, message) : WORD{CAPI_INFO_WRONG_COMMAND};
}

WORD CapiInstalled()
{
    return g_pDriver ? g_pDriver->CapiInstalled() : WORD{CAPI_INFO_WRONG_COMMAND};
}

WORD CapiGetManufacturer(char* buffer)
{
    return g_pDriver ? g_pDriver->CapiGetManufacturer(buffer) : WORD{CAPI_INFO_WRONG_COMMAND};
}

WORD CapiGetVersion(DWORD* version)
{
    return g_pDriver ? g_pDriver->CapiGetVersion(version) : WORD{CAPI_INFO_WRONG_COMMAND};
}

WORD CapiGetSerialNumber(char* buffer)
{
    return g_pDriver ? g_pDriver->CapiGetSerialNumber(buffer) : WORD{CAPI_INFO_WRONG_COMMAND};
}
