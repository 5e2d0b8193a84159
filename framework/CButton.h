#pragma once

// A push button. A click sends WM_COMMAND (its id, BN_CLICKED) to the window that
// holds it.
#include "framework/CWnd.h"

class CButton : public CWnd {
protected:
    bool AcceptsWidget(QWidget* widget) const override;
};
