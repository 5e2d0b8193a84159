#pragma once

// Makes the controls of a dialog template inside a window: one widget and one
// stand-in window object per item, at pixel positions from dialog units of the
// template's font. Used by CDialog and CFormView.
#include "framework/DialogTemplate.h"
#include "framework/DialogUnits.h"

class CWnd;
class QWidget;

class DialogBuilder {
public:
    // Sets the template's font on `window`'s widget and creates the items in template
    // order (which is the tab order). Returns the dialog units used.
    static DialogUnits Build(CWnd& window, const DialogTemplate& dialog);
    // Gives the focus to the first enabled, shown control with WS_TABSTOP in `host`,
    // in template order. FALSE when there is none.
    static bool FocusFirstTabStop(QWidget* host);
};
