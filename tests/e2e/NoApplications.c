/* The application exports of a test driver module that serves no application:
 * the program never calls them in these tests, but a module must have them. */
#include "capi/CapiModule.h"

uint16_t CapiRegister(void *buffer, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    (void)buffer, (void)a, (void)b, (void)c, (void)d;
    return 0;
}

uint16_t CapiRelease(uint16_t appId)
{
    (void)appId;
    return 0;
}

uint16_t CapiPutMessage(uint16_t appId, void *message)
{
    (void)appId, (void)message;
    return 0;
}
