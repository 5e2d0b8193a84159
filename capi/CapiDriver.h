#pragma once

// The six exports of the driver library that the program calls, as one interface:
// the built-in stand-in driver, an external driver module and the test fakes
// implement it. The service window and the TEST dialog use no result of those six;
// the application gateway reads two (see capi/CapiModule.h). The optional exports
// come after them: a driver tells which it has through Offers(), and one it lacks
// answers CAPI_INFO_WRONG_COMMAND.
#include "platform/Types.h"

#ifndef CAPI_HOST_PROGRAM
#error "capi/CapiDriver.h is for the program: link vemtix_capi, which defines CAPI_HOST_PROGRAM"
#endif
#include "capi/CapiModule.h"

class CapiDriver {
public:
    virtual ~CapiDriver() = default;

    virtual void CapiControl(WORD code, DWORD value) = 0;                      // ordinal 19
    virtual void CapiTimerExpired(WORD slot, WORD param) = 0;                  // ordinal 22
    virtual void CapiServiceEvent(WORD kind, WORD word, DWORD value) = 0;      // ordinal 23
    virtual WORD CapiRegister(void* buffer, WORD a, WORD b, WORD c, WORD d) = 0; // ordinal 10
    virtual WORD CapiRelease(WORD appId) = 0;                                  // ordinal 11
    virtual WORD CapiPutMessage(WORD appId, void* message) = 0;               // ordinal 12

    static constexpr unsigned kOffersGetMessage = 1u << 0;
    static constexpr unsigned kOffersInstalled = 1u << 1;
    static constexpr unsigned kOffersManufacturer = 1u << 2;
    static constexpr unsigned kOffersVersion = 1u << 3;
    static constexpr unsigned kOffersSerialNumber = 1u << 4;
    virtual unsigned Offers() const { return 0; }
    virtual WORD CapiGetMessage(WORD, void** message)
    {
        *message = nullptr;
        return CAPI_INFO_WRONG_COMMAND;
    }
    virtual WORD CapiInstalled() { return CAPI_INFO_WRONG_COMMAND; }
    virtual WORD CapiGetManufacturer(char*) { return CAPI_INFO_WRONG_COMMAND; }
    virtual WORD CapiGetVersion(DWORD*) { return CAPI_INFO_WRONG_COMMAND; }
    virtual WORD CapiGetSerialNumber(char*) { return CAPI_INFO_WRONG_COMMAND; }
};
