#pragma once

// The application object.
#include "framework/CWinApp.h"

class CVemtixApp : public CWinApp {
public:
    CVemtixApp();

    BOOL InitInstance() override;
    bool OnCmdMsg(UINT id, CCmdUI* state) override;

    void OnAppAbout();

private:
    static const MessageEntry<CVemtixApp> s_messages[];
};

// The window caption, in place of the title of the frame's resource string.
inline constexpr const char* kMainCaption = "CAPI 1.1A CONFIGURATION";
