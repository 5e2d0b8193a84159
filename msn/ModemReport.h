#pragma once

// How the dialogue with the adapter shows a failure: at once, in a message box with
// one OK button and the application's name as caption, owned by the number dialog's
// window once that exists (0: no owner, while the dialog is being built). The
// dialogue goes on when the box is closed.
#include "platform/Types.h"

#include <string>

struct ModemReport {
    HWND owner = 0;
    std::string caption;

    void Show(const char* text) const;
};
