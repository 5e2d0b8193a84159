#pragma once

// A static text (left-aligned or centred, wrapping at word ends) or icon.
#include "framework/CWnd.h"

class CStatic : public CWnd {
protected:
    bool AcceptsWidget(QWidget* widget) const override;
};
