#pragma once

// The built-in driver that takes the outside driver library's place. It reaches
// the program only through the platform API, as an outside library would: it
// registers the request message, owns the shared blocks and sends requests to
// the window announced with CTL_SET_WINDOW.
#include "capi/CapiDriver.h"

class StandInDriver : public CapiDriver {
public:
    StandInDriver();
    ~StandInDriver() override;
    StandInDriver(const StandInDriver&) = delete;
    StandInDriver& operator=(const StandInDriver&) = delete;

    void CapiControl(WORD code, DWORD value) override;
    void CapiTimerExpired(WORD slot, WORD param) override;
    void CapiServiceEvent(WORD kind, WORD word, DWORD value) override;
    WORD CapiRegister(void* buffer, WORD a, WORD b, WORD c, WORD d) override;
    WORD CapiRelease(WORD appId) override;
    WORD CapiPutMessage(WORD appId, void* message) override;

private:
    void OnSetWindow(HWND hwnd);
    void AllocateBlocks();
    void FillSettingsBlock();

    // One per request the driver sends.
    void SendSettingsBlock();
    void SendTraceBlock();
    void SendAuxBlock();
    LRESULT SendRequest(WORD type, LPARAM argument);

    UINT m_nNotifyMsg;
    HWND m_hWnd = 0;
    HGLOBAL m_hSettings = 0;
    HGLOBAL m_hTrace = 0;
    HGLOBAL m_hAux = 0;
};
