#pragma once

// The program's calls into the driver library. Each forwards to the installed
// driver; with none installed it does nothing and returns 0.
#include "capi/CapiDriver.h"

// The caller keeps ownership and uninstalls (nullptr) before the driver goes.
void SetCapiDriver(CapiDriver* driver);
CapiDriver* InstalledCapiDriver();

void CapiControl(WORD code, DWORD value);
void CapiTimerExpired(WORD slot, WORD param);
void CapiServiceEvent(WORD kind, WORD word, DWORD value);
WORD CapiRegister(void* buffer, WORD a, WORD b, WORD c, WORD d);
WORD CapiRelease(WORD appId);
WORD CapiPutMessage(WORD appId, void* message);

// The optional exports; with no driver installed, none is offered.
unsigned CapiOffers();
WORD CapiGetMessage(WORD appId, void** message);
WORD CapiInstalled();
WORD CapiGetManufacturer(char* buffer);  // CAPI_MANUFACTURER_SIZE bytes
WORD CapiGetVersion(DWORD* version);     // four values
WORD CapiGetSerialNumber(char* buffer);  // CAPI_SERIAL_NUMBER_SIZE bytes
