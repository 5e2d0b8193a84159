/* A driver module with every optional export, for the loader's tests: each gives
 * a fixed answer that the test can tell from any other. */
#include "capi/CapiModule.h"

#include <string.h>

static unsigned char g_message[10] = {10, 0, 3, 0, 0x05, 0x01, 0x02, 0x01, 0, 0};

int CapiAttachHost(const struct CapiHostApi *host)
{
    (void)host;
    return 0;
}

void CapiControl(uint16_t code, uint32_t value) { (void)code, (void)value; }
void CapiTimerExpired(uint16_t slot, uint16_t param) { (void)slot, (void)param; }
void CapiServiceEvent(uint16_t kind, uint16_t word, uint32_t value) { (void)kind, (void)word, (void)value; }

uint16_t CapiRegister(void *buffer, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    (void)buffer, (void)a, (void)b, (void)c, (void)d;
    return 3;
}

uint16_t CapiRelease(uint16_t appId) { return appId == 3; }
uint16_t CapiPutMessage(uint16_t appId, void *message) { return appId == 3 && message; }

uint16_t CapiGetMessage(uint16_t appId, void **message)
{
    *message = appId == 3 ? g_message : NULL;
    return appId == 3 ? CAPI_INFO_OK : CAPI_INFO_WRONG_APP_ID;
}

uint16_t CapiInstalled(void) { return CAPI_INFO_OK; }

uint16_t CapiGetManufacturer(char *buffer)
{
    strcpy(buffer, "optional maker");
    return CAPI_INFO_OK;
}

uint16_t CapiGetVersion(uint32_t *version)
{
    version[0] = 1, version[1] = 1, version[2] = 7, version[3] = 9;
    return CAPI_INFO_OK;
}

uint16_t CapiGetSerialNumber(char *buffer)
{
    strcpy(buffer, "4711");
    return CAPI_INFO_OK;
}
