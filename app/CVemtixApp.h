#pragma once

// The application object.
#include "framework/CWinApp.h"

class CVemtixApp : public CWinApp {
public:
    CVemtixApp();

    BOOL InitInstance() override;
    bool OnCmdMsg(UINT id, CCmdUI* state) override;

    void OnAppAbout();
    // Whether another instance runs, which this one then says once on standard error
    // (a warning). The program's main asks before it loads a driver module, so that a
    // second instance calls no module at all.
    bool AnotherInstanceRuns();

private:
    bool m_bToldOfOtherInstance = false;

    static const MessageEntry<CVemtixApp> s_messages[];
};

// The window caption, in place of the title of the frame's resource string.
inline constexpr const char* kMainCaption = "CAPI 1.1A CONFIGURATION";
