// A driver module written in C++ that lacks CapiPutMessage.
#include "capi/CapiModule.h"

extern "C" {

void CapiControl(uint16_t, uint32_t) {}
void CapiTimerExpired(uint16_t, uint16_t) {}
void CapiServiceEvent(uint16_t, uint16_t, uint32_t) {}
uint16_t CapiRegister(void*, uint16_t, uint16_t, uint16_t, uint16_t) { return 0; }
uint16_t CapiRelease(uint16_t) { return 0; }
int CapiAttachHost(const CapiHostApi*) { return 0; }

}
