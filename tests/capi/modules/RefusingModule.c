/* A driver module that has every export but refuses to attach. */
#include "capi/CapiModule.h"

void CapiControl(uint16_t code, uint32_t value) { (void)code; (void)value; }
void CapiTimerExpired(uint16_t slot, uint16_t param) { (void)slot; (void)param; }
void CapiServiceEvent(uint16_t kind, uint16_t word, uint32_t value) { (void)kind; (void)word; (void)value; }
uint16_t CapiRegister(void *buffer, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    (void)buffer; (void)a; (void)b; (void)c; (void)d;
    return 0;
}
uint16_t CapiRelease(uint16_t appId) { (void)appId; return 0; }
uint16_t CapiPutMessage(uint16_t appId, void *message) { (void)appId; (void)message; return 0; }

int CapiAttachHost(const struct CapiHostApi *host)
{
    (void)host;
    return 1;
}
