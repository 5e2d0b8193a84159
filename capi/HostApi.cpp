#include "capi/HostApi.h"

#include "platform/Clock.h"
#include "platform/Comm.h"
#include "platform/DebugOutput.h"
#include "platform/GlobalMemory.h"
#include "platform/Window.h"

namespace {

int HostPostMessage(uint16_t hwnd, uint16_t msg, uint16_t wParam, int32_t lParam)
{
    return PostMessage(hwnd, msg, wParam, lParam);
}

int HostGlobalUnlock(uint16_t handle)
{
    return GlobalUnlock(handle);
}

int HostEnableCommNotification(int16_t commId, uint16_t hwnd, int16_t inTrigger,
                               int16_t outTrigger)
{
    return EnableCommNotification(commId, hwnd, inTrigger, outTrigger);
}

// A module's null buffer is refused here, so no platform code copies through it.
int16_t HostReadComm(int16_t commId, void* buffer, int16_t count)
{
    if (!buffer && count > 0)
        return -1;
    return ReadComm(commId, buffer, count);
}

int16_t HostWriteComm(int16_t commId, const void* buffer, int16_t count)
{
    if (!buffer && count > 0)
        return -1;
    return WriteComm(commId, buffer, count);
}

CapiHostApi BuildHostApi()
{
    CapiHostApi host{};
    host.size = sizeof(CapiHostApi);
    host.RegisterWindowMessage = &RegisterWindowMessage;
    host.SendMessage = &SendMessage;
    host.PostMessage = &HostPostMessage;
    host.GlobalAlloc = &GlobalAlloc;
    host.GlobalLock = &GlobalLock;
    host.GlobalUnlock = &HostGlobalUnlock;
    host.GlobalFree = &GlobalFree;
    host.GlobalSize = &GlobalSize;
    host.GlobalHandle = &GlobalHandle;
    host.EnableCommNotification = &HostEnableCommNotification;
    host.ReadComm = &HostReadComm;
    host.WriteComm = &HostWriteComm;
    host.FlushComm = &FlushComm;
    host.GetTickCount = &GetTickCount;
    host.OutputDebugString = &OutputDebugString;
    return host;
}

} // namespace

const CapiHostApi& HostApiTable()
{
    static const CapiHostApi table = BuildHostApi();
    return table;
}
