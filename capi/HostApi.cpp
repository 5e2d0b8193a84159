#include "capi/HostApi.h"

#include "capi/ModuleCall.h"
#include "platform/Clock.h"
#include "platform/Comm.h"
#include "platform/DebugOutput.h"
#include "platform/GlobalMemory.h"
#include "platform/ProfileFile.h"
#include "platform/Window.h"

#include <algorithm>
#include <utility>

namespace {

// The request is handled by the program, nested in the module's call: a crash there
// is the program's, not the module's.
int32_t HostSendMessage(uint16_t hwnd, uint16_t msg, uint16_t wParam, int32_t lParam)
{
    const ModuleCallScope programWork(nullptr);
    return SendMessage(hwnd, msg, wParam, lParam);
}

ApplicationNotifier g_notifier = nullptr;

void HostNotifyApplication(uint16_t appId)
{
    const ModuleCallScope programWork(nullptr);
    if (g_notifier)
        g_notifier(appId);
}

std::string g_lineFailure;

int HostGetLineFailure(char* buffer, int size)
{
    if (buffer && size > 0) {
        const std::size_t kept = std::min(g_lineFailure.size(), static_cast<std::size_t>(size - 1));
        g_lineFailure.copy(buffer, kept);
        buffer[kept] = '\0';
    }
    return static_cast<int>(g_lineFailure.size());
}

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

CapiHostApi BuildHostApi()
{
    CapiHostApi host{};
    host.size = sizeof(CapiHostApi);
    host.RegisterWindowMessage = &RegisterWindowMessage;
    host.SendMessage = &HostSendMessage;
    host.PostMessage = &HostPostMessage;
    host.GlobalAlloc = &GlobalAlloc;
    host.GlobalLock = &GlobalLock;
    host.GlobalUnlock = &HostGlobalUnlock;
    host.GlobalFree = &GlobalFree;
    host.GlobalSize = &GlobalSize;
    host.GlobalHandle = &GlobalHandle;
    host.EnableCommNotification = &HostEnableCommNotification;
    host.ReadComm = &ReadComm;
    host.WriteComm = &WriteComm;
    host.FlushComm = &FlushComm;
    host.GetTickCount = &GetTickCount;
    host.OutputDebugString = &OutputDebugString;
    host.GetPrivateProfileString = &GetPrivateProfileString;
    host.NotifyApplication = &HostNotifyApplication;
    host.GetLineFailure = &HostGetLineFailure;
    return host;
}

} // namespace

const CapiHostApi& HostApiTable()
{
    static const CapiHostApi table = BuildHostApi();
    return table;
}

void SetApplicationNotifier(ApplicationNotifier notifier)
{
    g_notifier = notifier;
}

void SetLineFailure(std::string cause)
{
    g_lineFailure = std::move(cause);
}
